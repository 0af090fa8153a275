#pragma once
#include "supa/auth_state.h"
#include "supa/errors.h"
#include "supa/session.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace supa {

class Client;

struct AuthResponse {
    User user;
    std::optional<Session> session; // none: the address awaits confirmation
};

// E-mail and password authentication with the implicit flow.
class Auth : public QObject {
    Q_OBJECT
public:
    explicit Auth(Client *client);

    // Restores the stored session (refreshing it when it is due) and announces
    // InitialSession. Call once, before the first screen.
    QCoro::Task<> initialize();

    QCoro::Task<Session> signInWithPassword(QString email, QString password);
    // data becomes the user's metadata; redirectTo is where the confirmation link leads.
    QCoro::Task<AuthResponse> signUp(QString email, QString password, QJsonObject data = {},
                                     QString redirectTo = {});
    QCoro::Task<> resetPasswordForEmail(QString email, QString redirectTo = {});
    QCoro::Task<User> updatePassword(QString password);
    QCoro::Task<User> updateUser(QJsonObject attributes);
    // Ends the session here whatever the service answers.
    QCoro::Task<> signOut();
    QCoro::Task<Session> refreshSession();
    // The user a token belongs to, as the service sees it.
    QCoro::Task<User> getUser(QString accessToken = {});

    // Takes <scheme>://login-callback/#tokens: the tokens are checked with the
    // service before they replace anything. Returns false for any other link;
    // raises AuthError for a callback that reports a failure or carries bad tokens.
    QCoro::Task<bool> handleDeepLink(QUrl link);

    std::optional<Session> currentSession() const { return m_session; }
    User currentUser() const { return m_session ? m_session->user : User{}; }
    std::optional<AuthState> latestState() const { return m_latest; }

    // Calls listener with the latest event at once (when there was one), then
    // with every event while context lives.
    QMetaObject::Connection onAuthStateChange(QObject *context, std::function<void(const AuthState &)> listener);

    // The bearer for a request: the session's token, refreshed first when it is
    // due, or an empty string without a session.
    QCoro::Task<QString> accessToken();
    // The service refused token as expired: refresh unless another call already did.
    QCoro::Task<> refreshAfterRejection(QString token);

signals:
    void authStateChanged(const supa::AuthState &state);
    void refreshSettled(); // internal: a shared refresh ended

private:
    QCoro::Task<Session> doRefresh(QString refreshToken);
    QCoro::Task<Session> sharedRefresh();
    QCoro::Task<> setSession(Session session, AuthChangeEvent event);
    QCoro::Task<> clearSession(bool announce);
    QCoro::Task<> persist();
    void announce(AuthChangeEvent event);
    void scheduleRefresh();
    QCoro::Task<> autoRefresh();
    QString storageKey() const;

    Client *m_client;
    std::optional<Session> m_session;
    std::optional<AuthState> m_latest;
    QTimer m_refreshTimer;
    bool m_refreshing = false;
    std::exception_ptr m_refreshError;
};

// Decodes an error reply of the auth service (message from msg, message,
// error_description or error; the code when the reply names one).
AuthError authErrorFrom(int status, const QByteArray &body);

} // namespace supa
