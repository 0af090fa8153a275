/*
 * Decides whether the user sees the login page, the new password page or a loader for the
 * signed-in account. Each auth state change goes to rebuild, which asks decideGate and replaces
 * the page unless the answer matches the one on show. The loader then reads the session and puts
 * up the shell or the blocked page, or an error panel with a retry button. Loads are numbered, so
 * one that finishes late cannot overwrite a newer one.
 */
#include "features/auth/auth_gate.h"

#include "features/auth/auth_checks.h"
#include "features/auth/blocked_page.h"
#include "features/auth/login_page.h"
#include "features/auth/new_password_page.h"
#include "features/auth/page_stack.h"
#include "features/auth/shell_hand_over.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/icon_tile.h"
#include "widgets/spinner.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace kavlo {

SessionLoader::SessionLoader(supa::Client *client, QString userId, SessionLoad load, ShellFactory shell,
                             QWidget *parent)
    : QWidget(parent), m_client(client), m_userId(std::move(userId)), m_load(std::move(load)),
      m_shell(std::move(shell))
{
    setObjectName(QStringLiteral("sessionLoader"));
    m_stack = new QStackedLayout(this);

    m_progress = new QWidget;
    m_progress->setObjectName(QStringLiteral("loaderProgress"));
    auto *pv = new QVBoxLayout(m_progress);
    pv->addWidget(new Spinner(32, 3), 0, Qt::AlignCenter);
    m_stack->addWidget(m_progress);

    m_error = new QWidget;
    m_error->setObjectName(QStringLiteral("loaderError"));
    auto *ev = new QVBoxLayout(m_error);
    ev->setContentsMargins(24, 24, 24, 24);
    ev->addStretch(1);
    ev->addWidget(new IconTile(QStringLiteral("cloud_off"), KavloTone::blue, 60, 20), 0, Qt::AlignHCenter);
    ev->addSpacing(14);
    m_errorLabel = new QLabel;
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    ev->addWidget(m_errorLabel);
    ev->addSpacing(12);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto *retryButton = new QPushButton(QStringLiteral("Provo përsëri"));
    retryButton->setObjectName(QStringLiteral("retryButton"));
    retryButton->setProperty(roleProperty, "outlined");
    auto *out = new QPushButton(QStringLiteral("Dil"));
    out->setObjectName(QStringLiteral("signOutButton"));
    row->addWidget(retryButton);
    row->addWidget(out);
    row->addStretch(1);
    ev->addLayout(row);
    ev->addStretch(1);
    m_stack->addWidget(m_error);

    connect(retryButton, &QPushButton::clicked, this, &SessionLoader::retry);
    // The client is the context and the only thing captured, so the sign-out does not depend on
    // this loader, which the gate may replace as a result.
    connect(out, &QPushButton::clicked, client, [client] { signOutInBackground(client); });
    // Starts the first load. Its stateChanged is emitted before anyone outside can have connected,
    // so a creator has to read the state itself.
    retry();
}

QWidget *SessionLoader::current() const
{
    return m_stack->currentWidget();
}

// The label keeps its old text during a retry, so the state decides whether that text still
// counts.
QString SessionLoader::errorText() const
{
    return m_state == State::Failed ? m_errorLabel->text() : QString();
}

void SessionLoader::retry()
{
    // If load 1 is still running when retry starts load 2, load 1 ends with 1 against a current 2
    // and leaves the widgets alone.
    const int generation = ++m_generation;
    if (m_result)
        m_result->deleteLater();
    m_state = State::Loading;
    m_stack->setCurrentWidget(m_progress);
    emit stateChanged();
    QCoro::connect(load(generation), this, [] {});
}

void SessionLoader::show(QWidget *page, State state)
{
    m_result = page;
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    // The page and state are both in place before the signal, so listeners see them agree.
    m_state = state;
    emit stateChanged();
}

QCoro::Task<> SessionLoader::load(int generation)
{
    // The loader can be deleted during the wait, and `this` would then dangle. Afterwards `self`
    // is tested before any member is read.
    QPointer<SessionLoader> self(this);
    std::exception_ptr error;
    AppSession session;
    try {
        auto task = m_load(m_client);
        session = co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    // A loading that ends after its loader went away, or after a newer one began, changes nothing.
    if (!self || generation != m_generation)
        co_return;
    if (error) {
        m_errorLabel->setText(QStringLiteral("Nuk u lexua profili: ") + kavlo::errorText(error));
        m_state = State::Failed;
        m_stack->setCurrentWidget(m_error);
        emit stateChanged();
        co_return;
    }
    // An admin gets the shell whatever the status; anyone else needs exactly "ok".
    if (session.isAdmin() || session.status() == QLatin1String("ok"))
        show(m_shell(m_client, session), State::Shell);
    else
        show(new BlockedPage(m_client, session), State::Blocked);
}

// An empty shell or load falls back to makeShell and loadSession. The default shell copies
// m_config because `config` has been moved from by then, so m_config must stay declared before
// m_shell.
AuthGate::AuthGate(supa::Client *client, AppConfig config, ShellFactory shell, SessionLoad load,
                   QWidget *parent)
    : QWidget(parent), m_client(client), m_config(std::move(config)),
      m_shell(shell ? std::move(shell)
                    : ShellFactory([config = m_config](supa::Client *c, const AppSession &s) {
                          return makeShell(c, s, config);
                      })),
      m_load(load ? std::move(load) : SessionLoad(loadSession))
{
    setObjectName(QStringLiteral("authGate"));
    m_stack = new QStackedLayout(this);
    m_decision.page = GatePage::Loader; // differs from any first decision's page or user
    m_decision.userId = QStringLiteral("\n");
    client->auth()->onAuthStateChange(this, [this](const supa::AuthState &state) {
        m_latest = state;
        rebuild();
    });
    // Skipped if registering the listener already delivered a state and so built a page.
    if (!m_current)
        rebuild();
}

// Null while the login or new password page is showing.
SessionLoader *AuthGate::loader() const
{
    return qobject_cast<SessionLoader *>(m_current.data());
}

void AuthGate::rebuild()
{
    const GateDecision d = decideGate(m_latest, m_client->auth()->currentSession(), m_recovery,
                                      m_client->auth()->passwordRequired());
    // Carried from one call to the next, so a recovery lasts through later auth events until
    // decideGate or the new password page ends it.
    m_recovery = d.recovery;
    // A new event for the same user keeps the loader and the shell inside it; another user gets a
    // fresh loader. For the other two pages the page alone is compared.
    const bool same = m_current && d.page == m_decision.page &&
                      (d.page != GatePage::Loader || d.userId == m_decision.userId);
    m_decision = d;
    if (same)
        return;
    QWidget *next = nullptr;
    switch (d.page) {
    case GatePage::Login:
        next = new LoginPage(m_client, m_config);
        break;
    case GatePage::NewPassword:
        // Run by the new password page when it is done: with recovery off, rebuild can choose
        // another page.
        next = new NewPasswordPage(m_client, [this] {
            m_recovery = false;
            rebuild();
        });
        break;
    case GatePage::Loader:
        next = new SessionLoader(m_client, d.userId, m_load, m_shell);
        break;
    }
    if (m_current) {
        m_stack->removeWidget(m_current);
        // Deleted later, not at once, because rebuild may have been called from this very page's
        // callback, which still has to return.
        m_current->deleteLater();
    }
    m_current = next;
    m_stack->addWidget(next);
    m_stack->setCurrentWidget(next);
    emit pageChanged();
}

} // namespace kavlo
