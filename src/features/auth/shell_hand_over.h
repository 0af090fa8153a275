#pragma once
#include "core/app_config.h"
#include "core/session.h"

class QWidget;

namespace supa {
class Client;
}

namespace kavlo {

// The page a usable session leads to: the application shell over that session.
QWidget *makeShell(supa::Client *client, const AppSession &session,
                   const AppConfig &config = AppConfig::fromBuild());

} // namespace kavlo
