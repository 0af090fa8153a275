#pragma once
#include "core/app_config.h"
#include "features/auth/auth_gate.h"

#include <QMainWindow>

namespace supa {
class Client;
}

namespace kavlo {

class PageStack;

// The main window: title, the stack of full pages with the sign-in gate as its home,
// and the window's messenger.
class KavloApp : public QMainWindow {
    Q_OBJECT
public:
    KavloApp(supa::Client *client, AppConfig config, ShellFactory shell = {}, SessionLoad load = {},
             QWidget *parent = nullptr);
    PageStack *pages() const { return m_pages; }
    AuthGate *gate() const { return m_gate; }
    // Brings the window to the front (a second start asked for it).
    void bringToFront();

private:
    PageStack *m_pages;
    AuthGate *m_gate;
};

} // namespace kavlo
