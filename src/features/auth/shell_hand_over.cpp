#include "features/auth/shell_hand_over.h"

#include "features/shell/app_shell.h"

namespace kavlo {

QWidget *makeShell(supa::Client *client, const AppSession &session, const AppConfig &config)
{
    return AppShell::create(client, session, config);
}

} // namespace kavlo
