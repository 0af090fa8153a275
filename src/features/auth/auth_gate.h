#pragma once
#include "core/app_config.h"
#include "core/session.h"
#include "features/auth/gate_decision.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QLabel;
class QStackedLayout;

namespace supa {
class Client;
}

namespace kavlo {

class LoginPage;
class NewPasswordPage;

// Builds the page a usable session leads to (the application shell).
using ShellFactory = std::function<QWidget *(supa::Client *, const AppSession &)>;
// Loads the signed-in user's session; replaceable so that the core's loader can take over.
using SessionLoad = std::function<QCoro::Task<AppSession>(supa::Client *)>;

// Builds one user's session, then shows the shell or the blocked page; on failure an
// error page with retry and sign-out.
class SessionLoader : public QWidget {
    Q_OBJECT
public:
    enum class State { Loading, Failed, Shell, Blocked };

    SessionLoader(supa::Client *client, QString userId, SessionLoad load, ShellFactory shell,
                  QWidget *parent = nullptr);
    const QString &userId() const { return m_userId; }
    State state() const { return m_state; }
    QWidget *current() const;
    QString errorText() const;
    int loadsStarted() const { return m_generation; }
    void retry();

signals:
    void stateChanged();

private:
    QCoro::Task<> load(int generation);
    void show(QWidget *page, State state);

    supa::Client *m_client;
    QString m_userId;
    SessionLoad m_load;
    ShellFactory m_shell;
    QStackedLayout *m_stack;
    QWidget *m_progress;
    QWidget *m_error;
    QLabel *m_errorLabel;
    QPointer<QWidget> m_result;
    State m_state = State::Loading;
    int m_generation = 0;
};

// The application's home: the login page with nobody signed in, the new-password page
// during a password recovery, else the session loader of the signed-in user.
class AuthGate : public QWidget {
    Q_OBJECT
public:
    AuthGate(supa::Client *client, AppConfig config, ShellFactory shell = {}, SessionLoad load = {},
             QWidget *parent = nullptr);

    GatePage page() const { return m_decision.page; }
    bool recovery() const { return m_recovery; }
    QWidget *current() const { return m_current; }
    SessionLoader *loader() const;

signals:
    void pageChanged();

private:
    void rebuild();

    supa::Client *m_client;
    AppConfig m_config;
    ShellFactory m_shell;
    SessionLoad m_load;
    QStackedLayout *m_stack;
    std::optional<supa::AuthState> m_latest;
    bool m_recovery = false;
    GateDecision m_decision;
    QPointer<QWidget> m_current;
};

} // namespace kavlo
