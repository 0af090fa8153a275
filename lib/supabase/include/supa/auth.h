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

// How mail links sign a user in: with the session's tokens in the link (implicit), or with a
// code that only this client, holding the request's verifier, turns into a session (PKCE).
enum class FlowType { Implicit, Pkce };

struct AuthResponse {
    User user;
    std::optional<Session> session; // none: the address awaits confirmation
};

// E-mail and password authentication, with the implicit flow or, once set, the PKCE flow.
//
// With PKCE, sign-up and recovery keep a verifier in the session storage until their link
// comes back. The password is set by the confirmed session: the password chosen at sign-up
// waits in memory only (never on disk) and is set once the link's session is there, which
// ends every other session of the account. When it is gone (the program was restarted) or
// the link was a recovery, passwordRequired() holds, across restarts, until a new password
// is saved or the user signs out.
class Auth : public QObject {
    Q_OBJECT
public:
    explicit Auth(Client *client);

    // The flow of sign-up and recovery requests from now on; implicit at first.
    void setFlowType(FlowType flow) { m_flowType = flow; }
    FlowType flowType() const { return m_flowType; }

    // Restores the stored session (refreshing it when it is due) and announces
    // InitialSession. Call once, before the first screen.
    QCoro::Task<> initialize();

    QCoro::Task<Session> signInWithPassword(QString email, QString password);
    // data becomes the user's metadata; redirectTo is where the confirmation link leads.
    QCoro::Task<AuthResponse> signUp(QString email, QString password, QJsonObject data = {},
                                     QString redirectTo = {});
    // flow: the client's own unless given; the implicit flow for a mail sent for someone else.
    QCoro::Task<> resetPasswordForEmail(QString email, QString redirectTo = {},
                                        std::optional<FlowType> flow = std::nullopt);
    QCoro::Task<User> updatePassword(QString password);
    QCoro::Task<User> updateUser(QJsonObject attributes);
    // Ends the session here whatever the service answers.
    QCoro::Task<> signOut();
    QCoro::Task<Session> refreshSession();
    // The user a token belongs to, as the service sees it.
    QCoro::Task<User> getUser(QString accessToken = {});

    // Takes <scheme>://login-callback/#tokens: the tokens are checked with the
    // service before they replace anything; or <scheme>://login-callback/?code=, which
    // is exchanged with the verifier kept for it. Returns false for any other link;
    // raises AuthError for a callback that reports a failure or carries bad tokens.
    QCoro::Task<bool> handleDeepLink(QUrl link);
    QCoro::Task<Session> exchangeCodeForSession(QString authCode);
    // The session may not be used until it has a new password (see above).
    bool passwordRequired() const { return m_passwordRequired; }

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
    QCoro::Task<QString> startPkce(QString kind, QString email);
    QCoro::Task<> settleLinkSession(Session session, QString kind);
    QCoro::Task<> setPasswordRequired(bool required);

    Client *m_client;
    std::optional<Session> m_session;
    std::optional<AuthState> m_latest;
    QTimer m_refreshTimer;
    bool m_refreshing = false;
    std::exception_ptr m_refreshError;
    bool m_passwordRequired = false;
    FlowType m_flowType = FlowType::Implicit;
    // The password of the latest sign-up awaiting its confirmation: memory only.
    QString m_pendingEmail, m_pendingPassword;
};

// The one spelling of an address that the auth service stores and compares: lower case as
// Unicode has it, then checked as the service checks it. nullopt for an address it refuses.
std::optional<QString> canonicalEmail(const QString &email);

// Decodes an error reply of the auth service (message from msg, message,
// error_description or error; the code when the reply names one).
AuthError authErrorFrom(int status, const QByteArray &body);

} // namespace supa
