/*
 * Signs users in and out through the /auth/v1 endpoints and keeps one session current in memory,
 * in the session store and on a timer. Requests pass through authCall, which turns a refusal into
 * AuthError; the session they bring goes to setSession, which plans its refresh, stores it and
 * tells the listeners. After start-up, refreshes go through sharedRefresh: while m_refreshing is
 * set, later callers wait for refreshSettled instead of sending the same refresh token again. A
 * failing session store is tolerated except when a PKCE verifier must be written.
 */
#include "supa/auth.h"

#include "supa/client.h"
#include "supa/login_callback.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <QCoro/QCoroSignal>

namespace supa {

namespace {

// Takes the first key, in the caller's order, that holds a non-empty string; a number, a null or
// empty text under an earlier key is passed over.
QString firstString(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    for (const char *k : keys) {
        const auto v = o.value(QLatin1String(k));
        if (v.isString() && !v.toString().isEmpty())
            return v.toString();
    }
    return {};
}

// A PKCE request's verifier waits this long for its link; the service ends the flow sooner.
constexpr qint64 kCodeVerifierSeconds = 3600;

// Status 400 puts a missing session among the final refusals, so accessToken() rethrows it instead
// of falling back on the old token.
AuthError sessionMissing() { return AuthError(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing")); }

// A refusal that no retry can mend (as opposed to a network failure or a 5xx).
bool isFinalRefusal(const std::exception_ptr &e)
{
    // An exception_ptr shows its type only when thrown again, and it must not be null here.
    // AuthErrors made with status 0 or 500, such as a token answer without a usable session, fall
    // outside 400 to 499, so they do not end the session.
    try {
        std::rethrow_exception(e);
    } catch (const AuthError &a) {
        return a.status() >= 400 && a.status() < 500;
    } catch (...) {
        return false;
    }
}

} // namespace

const char *eventName(AuthChangeEvent event)
{
    switch (event) {
    case AuthChangeEvent::InitialSession:
        return "INITIAL_SESSION";
    case AuthChangeEvent::SignedIn:
        return "SIGNED_IN";
    case AuthChangeEvent::SignedOut:
        return "SIGNED_OUT";
    case AuthChangeEvent::TokenRefreshed:
        return "TOKEN_REFRESHED";
    case AuthChangeEvent::UserUpdated:
        return "USER_UPDATED";
    case AuthChangeEvent::PasswordRecovery:
        return "PASSWORD_RECOVERY";
    }
    return "";
}

std::optional<QString> canonicalEmail(const QString &email)
{
    // Lower case as Unicode has it; only two letters outside ASCII lower to ASCII letters.
    QString s;
    const QString t = email.trimmed();
    s.reserve(t.size());
    for (const QChar c : t) {
        if (c.unicode() == 0x0130)
            s += QLatin1Char('i');
        else if (c.unicode() == 0x212A)
            s += QLatin1Char('k');
        else if (c.unicode() < 0x80)
            s += c.toLower();
        else
            return std::nullopt;
    }
    const int at = s.indexOf(QLatin1Char('@'));
    if (s.size() > 255 || at <= 0 || at + 1 >= s.size())
        return std::nullopt;
    static const QString localSigns = QStringLiteral(".!#$%&'*+/=?^_`{|}~-");
    // s is pure ASCII by now, so isLetterOrNumber() admits just a to z and 0 to 9.
    for (int i = 0; i < at; ++i)
        if (!s[i].isLetterOrNumber() && !localSigns.contains(s[i]))
            return std::nullopt;
    // The split is at the first '@', so a second one lands in a label and is refused there.
    // "a@b..c" fails on its empty label, while the single label of "a@localhost" passes.
    for (const QString &label : s.mid(at + 1).split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-')))
            return std::nullopt;
        for (const QChar c : label)
            if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
                return std::nullopt;
    }
    return s;
}

AuthError authErrorFrom(int status, const QByteArray &body)
{
    const auto doc = QJsonDocument::fromJson(body);
    const auto o = doc.object();
    // The order matters when several keys are present: {"error": "x", "msg": "y"} reads as "y". A
    // body that is not a JSON object yields no string here and becomes the message whole.
    QString message = firstString(o, {"msg", "message", "error_description", "error"});
    if (message.isEmpty())
        message = body.isEmpty() ? QStringLiteral("Received an empty response with status code %1").arg(status)
                                 : QString::fromUtf8(body);
    // "code" may also hold a number; only a string is taken from it, otherwise "error_code" is
    // read.
    QString code = o.value(u"code").isString() ? o.value(u"code").toString() : o.value(u"error_code").toString();
    return AuthError(message, status, code);
}

Auth::Auth(Client *client) : QObject(client), m_client(client)
{
    // A queued connection can carry an AuthState only once its type is registered.
    qRegisterMetaType<supa::AuthState>();
    // One shot, because the next due time differs: scheduleRefresh() sets it for a new session,
    // autoRefresh() after a failed try.
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { autoRefresh(); });
}

// The default uses the first label of the host, so "abc.example.com" gives "sb-abc-auth-token".
// The keys of the PKCE verifier and of the password flag are built on this one: changing it loses
// sight of all three stored entries.
QString Auth::storageKey() const
{
    const QString k = m_client->options().storageKey;
    if (!k.isEmpty())
        return k;
    return QStringLiteral("sb-%1-auth-token").arg(m_client->url().host().section(u'.', 0, 0));
}

// One call to the auth service; a refusal becomes AuthError.
static QCoro::Task<QJsonValue> authCall(Client *client, QByteArray method, QString path, QUrlQuery query,
                                        QJsonObject body, Bearer bearer, QString token = {})
{
    // The parameters are values, not references, because the coroutine still needs them after it
    // suspends, when a caller's temporaries may be gone.
    HttpRequest req;
    req.method = method;
    QUrl url = client->serviceUrl(QStringLiteral("/auth/v1") + path);
    if (!query.isEmpty())
        url.setQuery(query);
    req.url = url;
    req.bearer = bearer;
    req.token = token;
    req.addHeader("X-Supabase-Api-Version", "2024-01-01");
    // A GET goes without body and content type; other methods send a JSON object, "{}" when the
    // caller gave no fields.
    if (method != "GET") {
        req.addHeader("Content-Type", "application/json;charset=UTF-8");
        req.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    HttpResponse r = co_await client->send(req);
    if (!r.ok())
        throw authErrorFrom(r.status, r.body);
    // An empty or malformed body decodes to Undefined, which the callers' toObject() turns into an
    // empty object; Session::fromJson then finds no tokens in it.
    QJsonValue json = co_await client->decodeJson(r.body);
    co_return json;
}

static QUrlQuery redirectQuery(const QString &redirectTo)
{
    QUrlQuery q;
    // Encoded by hand, so that an '&', '=' or '#' inside the target does not split or end the
    // parameter.
    if (!redirectTo.isEmpty())
        q.addQueryItem(QStringLiteral("redirect_to"), QString::fromLatin1(QUrl::toPercentEncoding(redirectTo)));
    return q;
}

// The verifier of a PKCE request waits in the session storage under this key, with what
// the request was (as the official clients keep it): {"verifier", "kind", "email", "at"}.
static QString verifierKey(const QString &storageKey) { return storageKey + QStringLiteral("-code-verifier"); }
// The entry holds "1" while the session still has to set a password; no entry means it need not.
static QString passwordRequiredKey(const QString &storageKey)
{
    return storageKey + QStringLiteral("-password-required");
}

// Restores the stored session, refreshing it first if it is near its end. Listeners get a single
// InitialSession at the end, with or without a session, because doRefresh() announces nothing
// where sharedRefresh() would send TokenRefreshed.
QCoro::Task<> Auth::initialize()
{
    std::optional<QByteArray> raw;
    try {
        raw = co_await m_client->options().sessionStorage->read(storageKey());
    } catch (...) {
        raw.reset(); // an unreadable store means no stored session
    }
    if (raw) {
        auto stored = Session::fromJson(QJsonDocument::fromJson(*raw).object(), m_client->now());
        if (stored) {
            m_session = stored;
            if (stored->expiresWithin(m_client->now(), m_client->options().refreshMargin.count())) {
                std::exception_ptr failure;
                try {
                    Session fresh = co_await doRefresh(stored->refreshToken);
                    m_session = fresh;
                } catch (...) {
                    // Kept for after the handler: C++ does not allow co_await inside a catch
                    // block, and clearSession() must be awaited.
                    failure = std::current_exception();
                }
                // A final refusal drops the session. After another failure the stored one stays,
                // even if it has expired, and the timer started below tries again when autoRefresh
                // is on.
                if (failure && isFinalRefusal(failure))
                    co_await clearSession(false);
                else if (!failure)
                    co_await persist();
            }
        } else {
            // What was stored is not a usable session, so it is removed quietly; the announcement
            // below reports that nobody is signed in.
            co_await clearSession(false);
        }
    }
    if (m_session) {
        try {
            const auto required = co_await m_client->options().sessionStorage->read(passwordRequiredKey(storageKey()));
            m_passwordRequired = required && *required == "1";
        } catch (...) {
            m_passwordRequired = false;
        }
    }
    announce(AuthChangeEvent::InitialSession);
    scheduleRefresh();
}

// The current session is replaced only after a complete answer; a refusal or an answer without
// tokens or user throws before setSession().
QCoro::Task<Session> Auth::signInWithPassword(QString email, QString password)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("password"));
    QJsonObject body{{"email", email}, {"password", password}, {"gotrue_meta_security", QJsonObject{}}};
    QJsonValue json = co_await authCall(m_client, "POST", QStringLiteral("/token"), q, body, Bearer::Key);
    auto s = Session::fromJson(json.toObject(), m_client->now());
    if (!s)
        throw AuthError(QStringLiteral("Auth session or user missing"), 500);
    co_await setSession(*s, AuthChangeEvent::SignedIn);
    co_return *s;
}

// kind: "signup" or "recovery". Answers the S256 challenge of a new verifier.
QCoro::Task<QString> Auth::startPkce(QString kind, QString email)
{
    // 48 random bytes, filled as 12 words of 32 bits, make a verifier of 64 characters in Base64.
    // fillRange() counts words, so the size must stay a multiple of 4.
    QByteArray raw(48, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QByteArray verifier = raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // There is one entry per storage key, so a newer request overwrites the verifier of an earlier
    // one, whose link can then no longer be exchanged. An address that canonicalEmail() refuses is
    // recorded as empty.
    const QJsonObject record{{"verifier", QString::fromLatin1(verifier)},
                             {"kind", kind},
                             {"email", canonicalEmail(email).value_or(QString())},
                             {"at", m_client->now()}};
    // Without its verifier the link could not be used: a store that fails stops the request.
    co_await m_client->options().sessionStorage->write(verifierKey(storageKey()),
                                                       QJsonDocument(record).toJson(QJsonDocument::Compact));
    // The challenge hashes the verifier's text, not its 48 raw bytes; the 32-byte digest becomes
    // 43 characters without padding.
    co_return QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Ends in one of two ways: the answer holds a session and the user is signed in at once, or it
// holds just a user, who must first confirm by mail.
QCoro::Task<AuthResponse> Auth::signUp(QString email, QString password, QJsonObject data, QString redirectTo)
{
    QJsonObject body{{"email", email}, {"password", password}, {"data", data},
                     {"gotrue_meta_security", QJsonObject{}}};
    const bool pkce = m_flowType == FlowType::Pkce;
    // The verifier is stored before the request goes out, so a link cannot arrive ahead of it.
    if (pkce) {
        body["code_challenge"] = co_await startPkce(QStringLiteral("signup"), email);
        body["code_challenge_method"] = QStringLiteral("s256");
    }
    QJsonValue json = co_await authCall(m_client, "POST", QStringLiteral("/signup"), redirectQuery(redirectTo), body,
                                        Bearer::Key);
    const QJsonObject o = json.toObject();
    AuthResponse out;
    if (auto s = Session::fromJson(o, m_client->now())) {
        out.user = s->user;
        out.session = s;
        co_await setSession(*s, AuthChangeEvent::SignedIn);
        co_return out;
    }
    // The user comes either under "user" or as the answer itself.
    out.user = User::fromJson(o.value(u"user").isObject() ? o.value(u"user").toObject() : o);
    if (pkce) { // set by the confirmed session, once the link comes back to this run
        m_pendingEmail = canonicalEmail(email).value_or(QString());
        m_pendingPassword = password;
    }
    co_return out;
}

// flow, when given, overrides the client's flow type for this request alone.
QCoro::Task<> Auth::resetPasswordForEmail(QString email, QString redirectTo, std::optional<FlowType> flow)
{
    QJsonObject body{{"email", email}, {"gotrue_meta_security", QJsonObject{}}};
    if (flow.value_or(m_flowType) == FlowType::Pkce) {
        body["code_challenge"] = co_await startPkce(QStringLiteral("recovery"), email);
        body["code_challenge_method"] = QStringLiteral("s256");
    }
    co_await authCall(m_client, "POST", QStringLiteral("/recover"), redirectQuery(redirectTo), body, Bearer::Key);
}

QCoro::Task<User> Auth::updatePassword(QString password)
{
    return updateUser(QJsonObject{{"password", password}});
}

QCoro::Task<User> Auth::updateUser(QJsonObject attributes)
{
    if (!m_session)
        throw sessionMissing();
    QJsonValue json = co_await authCall(m_client, "PUT", QStringLiteral("/user"), {}, attributes, Bearer::User);
    User user = User::fromJson(json.toObject());
    // The session may have ended or changed to another account during the call, so the answer is
    // applied only if its user is still the signed-in one.
    if (m_session && m_session->user.id == user.id) {
        m_session->user = user;
        if (attributes.contains(u"password"))
            co_await setPasswordRequired(false);
        // Stored after the user and the password flag are up to date, and before listeners hear of
        // the change.
        co_await persist();
        announce(AuthChangeEvent::UserUpdated);
    }
    co_return user;
}

QCoro::Task<> Auth::signOut()
{
    if (m_session) {
        // Copied, since m_session can change while the call is awaited. Sent as Explicit, the
        // token is used as it is: Client::send() neither refreshes it first nor retries.
        const QString token = m_session->accessToken;
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("scope"), QStringLiteral("local"));
        try {
            co_await authCall(m_client, "POST", QStringLiteral("/logout"), q, {}, Bearer::Explicit, token);
        } catch (const Error &) {
            // The session ends here whatever the service says (gone, refused, unreachable).
        }
    }
    // Runs without a session too, so a stored leftover is removed and SignedOut is announced in
    // that case as well.
    co_await clearSession(true);
}

QCoro::Task<Session> Auth::refreshSession()
{
    return sharedRefresh();
}

// An empty accessToken asks with the current session's token; a given one is sent unchanged and
// leaves m_session alone.
QCoro::Task<User> Auth::getUser(QString accessToken)
{
    const Bearer bearer = accessToken.isEmpty() ? Bearer::User : Bearer::Explicit;
    QJsonValue json = co_await authCall(m_client, "GET", QStringLiteral("/user"), {}, {}, bearer, accessToken);
    User u = User::fromJson(json.toObject());
    if (u.isNull())
        throw AuthError(QStringLiteral("Auth session or user missing"), 500);
    co_return u;
}

// Returns false when the link is no login callback, so the caller may treat it otherwise; true
// means a session was settled. An error carried by the link, or a failed check, is thrown.
QCoro::Task<bool> Auth::handleDeepLink(QUrl link)
{
    const auto cb = parseLoginCallback(link, m_client->options().urlScheme);
    if (!cb)
        co_return false;
    if (cb->isError())
        throw AuthError(cb->errorDescription.isEmpty() ? cb->error : cb->errorDescription, 0,
                        cb->errorCode.isEmpty() ? cb->error : cb->errorCode);
    if (!cb->code.isEmpty()) {
        co_await exchangeCodeForSession(cb->code);
        co_return true;
    }
    // Whoever made the link, only tokens the service recognises sign anyone in.
    User user = co_await getUser(cb->accessToken);
    Session s;
    s.accessToken = cb->accessToken;
    s.refreshToken = cb->refreshToken;
    s.tokenType = cb->tokenType;
    s.expiresIn = cb->expiresIn;
    // The token's own expiry comes first, then the link's absolute time, then its lifetime. With
    // no "exp", expiresAt 0, now 1000 and expiresIn 3600, the session ends at 4600.
    s.expiresAt = jwtExpiry(s.accessToken).value_or(cb->expiresAt > 0 ? cb->expiresAt : m_client->now() + cb->expiresIn);
    s.user = user;
    co_await settleLinkSession(s, cb->isRecovery() ? QStringLiteral("recovery") : cb->type);
    co_return true;
}

QCoro::Task<Session> Auth::exchangeCodeForSession(QString authCode)
{
    const QString key = verifierKey(storageKey());
    std::optional<QByteArray> raw;
    try {
        raw = co_await m_client->options().sessionStorage->read(key);
    } catch (...) {
        // An unreadable store counts as no verifier and ends in the error below.
        raw.reset();
    }
    const QJsonObject record = raw ? QJsonDocument::fromJson(*raw).object() : QJsonObject();
    const QString verifier = record.value(u"verifier").toString();
    const qint64 at = qint64(record.value(u"at").toDouble());
    // A record without "at" reads as 0 and so counts as too old. A request made at 1000 can still
    // be exchanged at 4600, but not at 4601.
    if (verifier.isEmpty() || m_client->now() - at > kCodeVerifierSeconds)
        throw AuthError(QStringLiteral("The link was not asked from this device, or it is too old."), 0,
                        QStringLiteral("pkce_verifier_missing"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("pkce"));
    const QJsonObject body{{"auth_code", authCode}, {"code_verifier", verifier}};
    QJsonValue json = co_await authCall(m_client, "POST", QStringLiteral("/token"), q, body, Bearer::Key);
    // One use: the service spent the flow.
    try {
        // Removed only after the call succeeded; a failed exchange leaves the verifier for another
        // try. A failing removal does not spoil the sign-in.
        co_await m_client->options().sessionStorage->remove(key);
    } catch (...) {
    }
    auto s = Session::fromJson(json.toObject(), m_client->now());
    if (!s)
        throw AuthError(QStringLiteral("Auth session or user missing"), 500);
    co_await settleLinkSession(*s, record.value(u"kind").toString());
    const Session done = *s;
    co_return done;
}

// The session a mail link brought. After a sign-up's confirmation the password chosen at
// sign-up is set by this session, which ends every other one (whoever signed up the address
// before with a password of their own loses it); after a recovery, or when that password is
// not at hand, the session must set a new password first.
QCoro::Task<> Auth::settleLinkSession(Session session, QString kind)
{
    bool required = kind == QLatin1String("recovery");
    // An empty kind, from a record or link that names none, is handled as a sign-up in the PKCE
    // flow. Outside that flow only a recovery asks for a password.
    if (!required && m_flowType == FlowType::Pkce &&
        (kind == QLatin1String("signup") || kind.isEmpty())) {
        // The pending password lives in memory only. If the program was restarted between sign-up
        // and link, it is gone, and the session must set a new one.
        const bool ours = !m_pendingPassword.isEmpty() && canonicalEmail(session.user.email) == m_pendingEmail;
        required = !ours;
        if (ours) {
            std::exception_ptr failure;
            // Named first: g++ 12 trips over string literals given to a co_await inside try.
            const QByteArray put("PUT"), post("POST");
            const QString userPath = QStringLiteral("/user"), logoutPath = QStringLiteral("/logout");
            const QJsonObject passwordBody{{"password", m_pendingPassword}};
            try {
                co_await authCall(m_client, put, userPath, {}, passwordBody, Bearer::Explicit, session.accessToken);
            } catch (const AuthError &e) {
                // Already this password: nobody else set one, but other sessions still end below.
                if (e.code() != QLatin1String("same_password"))
                    failure = std::current_exception();
            } catch (...) {
                failure = std::current_exception();
            }
            // The other sessions are ended only once the password is known to be set. A failed set
            // keeps the pending values and turns into the duty to choose a password.
            if (!failure) {
                QUrlQuery q;
                q.addQueryItem(QStringLiteral("scope"), QStringLiteral("others"));
                try {
                    co_await authCall(m_client, post, logoutPath, q, {}, Bearer::Explicit, session.accessToken);
                } catch (const Error &) {
                    // The password change has ended them already when it went through.
                }
                m_pendingPassword.clear();
                m_pendingEmail.clear();
            }
            required = failure != nullptr;
        }
    }
    // clearSession() also removes the password flag, so it must run before the new flag is
    // written, not after.
    if (m_session && m_session->user.id != session.user.id)
        co_await clearSession(true); // another account: out first, then in
    // Set ahead of setSession(), so that the flag is already right when listeners are told of the
    // sign-in.
    co_await setPasswordRequired(required);
    co_await setSession(session, kind == QLatin1String("recovery") ? AuthChangeEvent::PasswordRecovery
                                                                    : AuthChangeEvent::SignedIn);
}

QCoro::Task<> Auth::setPasswordRequired(bool required)
{
    m_passwordRequired = required;
    const QString key = passwordRequiredKey(storageKey());
    try {
        if (required)
            co_await m_client->options().sessionStorage->write(key, QByteArray("1"));
        else
            co_await m_client->options().sessionStorage->remove(key);
    } catch (...) {
        // Held in memory for this run.
    }
}

// A listener added after the first announcement is called at once with the latest state, before
// this returns; one added earlier waits for initialize() to announce.
QMetaObject::Connection Auth::onAuthStateChange(QObject *context, std::function<void(const AuthState &)> listener)
{
    if (m_latest)
        listener(*m_latest);
    return connect(this, &Auth::authStateChanged, context, std::move(listener));
}

QCoro::Task<QString> Auth::accessToken()
{
    if (!m_session)
        co_return QString();
    // With a margin of 60 and expiry at 1000, a refresh is tried from 940 on. If the service is
    // unreachable at 950, the old token is returned; at 1000 it has expired and the error is
    // thrown.
    if (!m_session->expiresWithin(m_client->now(), m_client->options().refreshMargin.count())) {
        // A copy: QCoro 0.8 moves from an lvalue given to co_return.
        const QString token = m_session->accessToken;
        co_return token;
    }
    const QString before = m_session->accessToken;
    const qint64 expiresAt = m_session->expiresAt;
    std::exception_ptr failure;
    try {
        Session s = co_await sharedRefresh();
        co_return s.accessToken;
    } catch (...) {
        failure = std::current_exception();
    }
    // Not expired yet: the old token still serves while the service cannot be reached.
    if (!isFinalRefusal(failure) && expiresAt > m_client->now() && m_session && m_session->accessToken == before)
        co_return before;
    std::rethrow_exception(failure);
}

// Called with the token the service turned down. If the session already holds another token, a
// refresh has happened since and nothing is sent.
QCoro::Task<> Auth::refreshAfterRejection(QString token)
{
    if (m_refreshing) {
        // The outcome is not looked at here: Client::send() asks accessToken() again afterwards.
        co_await qCoro(this, &Auth::refreshSettled);
        co_return;
    }
    if (m_session && m_session->accessToken == token)
        co_await sharedRefresh();
}

// Only fetches a new session; storing and announcing it are left to the caller.
QCoro::Task<Session> Auth::doRefresh(QString refreshToken)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    QJsonObject body{{"refresh_token", refreshToken}};
    QJsonValue json = co_await authCall(m_client, "POST", QStringLiteral("/token"), q, body, Bearer::Key);
    auto s = Session::fromJson(json.toObject(), m_client->now());
    if (!s)
        throw AuthError(QStringLiteral("Auth session or user missing"), 500);
    co_return *s;
}

// The first caller does the refresh; those who come while it runs wait and then get the same
// error, or a copy of the session now in place.
QCoro::Task<Session> Auth::sharedRefresh()
{
    if (m_refreshing) {
        co_await qCoro(this, &Auth::refreshSettled);
        if (m_refreshError)
            std::rethrow_exception(m_refreshError);
        if (!m_session)
            throw sessionMissing();
        const Session current = *m_session; // co_return would move from the member
        co_return current;
    }
    if (!m_session)
        throw sessionMissing();
    m_refreshing = true;
    m_refreshError = nullptr;
    // Remembered to tell, after the await, whether m_session is still the session that was
    // refused; a newer sign-in must not be cleared.
    const QString used = m_session->refreshToken;
    std::optional<Session> fresh;
    try {
        fresh = co_await doRefresh(used);
    } catch (...) {
        m_refreshError = std::current_exception();
    }
    if (fresh) {
        co_await setSession(*fresh, AuthChangeEvent::TokenRefreshed);
    } else if (isFinalRefusal(m_refreshError) && m_session && m_session->refreshToken == used) {
        // The service will never take this session again.
        co_await clearSession(true);
    }
    // Lowered before the signal, so that a waiter resumed by it can start a new refresh instead of
    // waiting for a signal already sent.
    m_refreshing = false;
    // Copied before the signal: a refresh begun by a resumed waiter resets m_refreshError.
    const auto error = m_refreshError;
    emit refreshSettled();
    if (error)
        std::rethrow_exception(error);
    co_return *fresh;
}

// The session is in memory and its timer runs before the first suspension, so other callers
// already use it while it is being stored. Listeners hear of it last.
QCoro::Task<> Auth::setSession(Session session, AuthChangeEvent event)
{
    m_session = std::move(session);
    scheduleRefresh();
    co_await persist();
    announce(event);
}

// Memory is emptied first, so no caller picks up the old token while the store is busy. announceIt
// is false during start-up, where InitialSession follows.
QCoro::Task<> Auth::clearSession(bool announceIt)
{
    m_session.reset();
    m_refreshTimer.stop();
    try {
        co_await m_client->options().sessionStorage->remove(storageKey());
    } catch (...) {
        // Nothing more to do: the session is gone from memory.
    }
    if (m_passwordRequired)
        co_await setPasswordRequired(false);
    if (announceIt)
        announce(AuthChangeEvent::SignedOut);
}

QCoro::Task<> Auth::persist()
{
    if (!m_session)
        co_return;
    const QByteArray data = QJsonDocument(m_session->toJson()).toJson(QJsonDocument::Compact);
    try {
        co_await m_client->options().sessionStorage->write(storageKey(), data);
    } catch (...) {
        // Kept in memory only: the user stays signed in for this run.
    }
}

void Auth::announce(AuthChangeEvent event)
{
    // Kept before the signal goes out, so a listener registered from inside another one is given
    // this event, not the one before.
    m_latest = AuthState{event, m_session};
    emit authStateChanged(*m_latest);
}

void Auth::scheduleRefresh()
{
    m_refreshTimer.stop();
    if (!m_session || !m_client->options().autoRefresh)
        return;
    // With expiry at 10000, a margin of 60 and now at 9000, due is 940 and the timer gets 940000
    // ms. A past due time becomes 0 and fires on the next turn. The cap of a day, 86400000 ms,
    // keeps the product within int; firing then just refreshes early.
    const qint64 due = m_session->expiresAt - m_client->options().refreshMargin.count() - m_client->now();
    m_refreshTimer.start(int(std::clamp<qint64>(due, 0, 24 * 3600) * 1000));
}

// Run by the timer, with nobody to receive an exception, so failures end here. Success needs no
// restart of the timer, as setSession() has already planned the next one.
QCoro::Task<> Auth::autoRefresh()
{
    if (!m_session || m_refreshing)
        co_return;
    bool retry = false;
    try {
        co_await sharedRefresh();
    } catch (...) {
        // A refused refresh has signed the user out; anything else may pass.
        retry = m_session.has_value();
    }
    if (retry)
        m_refreshTimer.start(int(m_client->options().refreshRetry.count()));
}

} // namespace supa
