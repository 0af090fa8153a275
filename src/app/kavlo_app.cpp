#include "app/kavlo_app.h"

#include "features/auth/page_stack.h"
#include "widgets/messenger.h"

#include <QScreen>

namespace kavlo {

KavloApp::KavloApp(supa::Client *client, AppConfig config, ShellFactory shell, SessionLoad load,
                   QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Kavlo"));
    setLocale(QLocale(QLocale::Albanian, QLocale::Albania));
    m_gate = new AuthGate(client, std::move(config), std::move(shell), std::move(load));
    m_pages = new PageStack(m_gate);
    setCentralWidget(m_pages);
    // What the gate shows after a change of the auth state (a confirmation link that signed
    // in, a sign-out) is what the user must see, not a page pushed before it.
    connect(m_gate, &AuthGate::pageChanged, m_pages, &PageStack::popAll);
    Messenger::install(this);
    // At most the screen's free area: a scale factor (QT_SCALE_FACTOR=1.3) makes 1280 × 800
    // logical pixels larger than a laptop's screen.
    QSize size(1280, 800);
    if (const QScreen *s = screen())
        size = size.boundedTo(s->availableGeometry().size());
    resize(size);
}

void KavloApp::bringToFront()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

} // namespace kavlo
