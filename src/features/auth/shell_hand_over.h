#pragma once
#include "core/session.h"

class QWidget;

namespace supa {
class Client;
}

namespace kavlo {

// The page a usable session leads to. Until the application shell takes over here, a
// page that names the signed-in user and offers sign-out.
QWidget *makeShell(supa::Client *client, const AppSession &session);

} // namespace kavlo
