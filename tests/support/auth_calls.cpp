/*
 * Turns account operations into HTTP calls on one client bound to the backend's URL. Sign-in,
 * refresh and user look-up send the anon key, while admin calls and the mail listing send the
 * service key. Their replies go back to the test unjudged, except that createUser() and
 * newestLink() reduce them to a string.
 */
#include "auth_calls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace kavlo::test {
namespace {
QByteArray jsonBytes(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
QList<QPair<QByteArray, QByteArray>> withJson(QList<QPair<QByteArray, QByteArray>> h)
{
    h.append(QPair<QByteArray, QByteArray>("Content-Type", "application/json"));
    h.append(QPair<QByteArray, QByteArray>("X-Supabase-Api-Version", "2024-01-01"));
    return h;
}
} // namespace

QString AuthCalls::createUser(const QString &email, const QString &password, const QJsonObject &appMetadata)
{
    QJsonObject body{{"email", email}, {"password", password}, {"email_confirm", true}};
    if (!appMetadata.isEmpty())
        body["app_metadata"] = appMetadata;
    const auto r = admin("POST", "/auth/v1/admin/users", body);
    // Any status but 200 gives an empty id and drops the reason; a test that examines a refusal
    // calls admin() itself.
    return r.status == 200 ? r.json().object().value("id").toString() : QString();
}

HttpReply AuthCalls::signIn(const QString &email, const QString &password)
{
    return m_http.call(
        "POST", "/auth/v1/token?grant_type=password", withJson(authHeaders(m_be.anonKey())),
        jsonBytes({{"email", email}, {"password", password}, {"gotrue_meta_security", QJsonObject()}}));
}

HttpReply AuthCalls::refresh(const QString &refreshToken)
{
    return m_http.call("POST", "/auth/v1/token?grant_type=refresh_token",
                       withJson(authHeaders(m_be.anonKey())), jsonBytes({{"refresh_token", refreshToken}}));
}

HttpReply AuthCalls::getUser(const QString &accessToken)
{
    return m_http.call("GET", "/auth/v1/user", withJson(authHeaders(m_be.anonKey(), accessToken)));
}

HttpReply AuthCalls::admin(const QByteArray &method, const QString &path, const QJsonObject &body)
{
    // An empty object goes out as no body at all, not as "{}".
    return m_http.call(method, path, withJson(authHeaders(m_be.serviceKey())),
                       body.isEmpty() ? QByteArray() : jsonBytes(body));
}

QString AuthCalls::newestLink(const QString &to)
{
    // Encoding keeps a "+" in the address from being read as a space: "a+b" is sent as "a%2Bb".
    const auto r = m_http.call("GET", "/mail?to=" + QString::fromLatin1(QUrl::toPercentEncoding(to)),
                               authHeaders(m_be.serviceKey()));
    const auto mails = r.json().array();
    if (mails.isEmpty())
        return {};
    // A mail without links also ends as an empty string, because a missing JSON element reads as
    // undefined.
    return mails.first().toObject().value("links").toArray().first().toString();
}

HttpReply AuthCalls::open(const QString &absoluteUrl)
{
    const QUrl u(absoluteUrl);
    // The link carries its own origin, so it gets its own client; scheme, host and port go there,
    // and the rest is requested as "/a?b=c". FullyEncoded keeps escapes inside a token intact.
    HttpClient c(QUrl(u.scheme() + "://" + u.authority()));
    return c.call("GET", u.path(QUrl::FullyEncoded) + "?" + u.query(QUrl::FullyEncoded));
}

} // namespace kavlo::test
