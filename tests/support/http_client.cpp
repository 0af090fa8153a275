/*
 * Sends single HTTP requests and hands back status, body and headers as plain values, and builds
 * the tokens and headers that go with them. The coroutine does the network work, and the blocking
 * call only drives it to its end. Tokens are signed here with the shared secret, so a test can act
 * as any user without signing in first.
 */
#include "http_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QDateTime>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

namespace kavlo::test {

QByteArray HttpReply::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QString HttpReply::code() const
{
    return json().object().value("code").toString();
}

// The arguments come by value because the coroutine outlives the caller's expression: references
// to temporaries would dangle after the first suspension.
QCoro::Task<HttpReply> HttpClient::send(QByteArray method, QString pathAndQuery,
                                        QList<QPair<QByteArray, QByteArray>> headers, QByteArray body)
{
    QUrl url = m_base;
    // Path and query are set apart, as setPath would encode a question mark.
    // "/rest/v1/cars?select=*" splits at index 13 into "/rest/v1/cars" and "select=*".
    const auto q = pathAndQuery.indexOf('?');
    url.setPath(q < 0 ? pathAndQuery : pathAndQuery.left(q), QUrl::TolerantMode);
    if (q >= 0)
        url.setQuery(pathAndQuery.mid(q + 1), QUrl::TolerantMode);
    QNetworkRequest req(url);
    // A redirect comes back as its own 3xx reply, so its status and headers can be checked.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &h : headers)
        req.setRawHeader(h.first, h.second);
    QNetworkReply *reply = m_nam.sendCustomRequest(req, method, body);
    co_await reply;
    HttpReply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    // Qt also reports an error for 4xx and 5xx answers; those have a status, so networkError stays
    // empty for them.
    if (reply->error() != QNetworkReply::NoError && out.status == 0)
        out.networkError = reply->errorString();
    reply->deleteLater();
    co_return out;
}

HttpReply HttpClient::call(const QByteArray &method, const QString &pathAndQuery,
                           const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body)
{
    auto task = send(method, pathAndQuery, headers, body);
    // This runs an event loop until the reply is in, so other timers and slots on this thread fire
    // meanwhile.
    return QCoro::waitFor(std::move(task));
}

QList<QPair<QByteArray, QByteArray>> authHeaders(const QString &apikey, const QString &bearer)
{
    return {{"apikey", apikey.toUtf8()},
            {"Authorization", "Bearer " + (bearer.isEmpty() ? apikey : bearer).toUtf8()}};
}

QString signToken(const QJsonObject &claims, const QString &secret)
{
    const auto enc = [](const QByteArray &b) {
        return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    // The signature covers exactly these encoded bytes, so the same string must go into the token.
    const QByteArray input = enc(R"({"alg":"HS256","typ":"JWT"})") + "." +
                             enc(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray sig =
        QMessageAuthenticationCode::hash(input, secret.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(input + "." + enc(sig));
}

} // namespace kavlo::test

namespace kavlo::test {
QString userToken(const QString &userId, const QString &secret, qint64 expiresIn)
{
    // A negative expiresIn gives an expired token: -60 puts exp a minute before iat.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return signToken(QJsonObject{{"sub", userId},
                                 {"role", "authenticated"},
                                 {"aud", "authenticated"},
                                 {"iat", now},
                                 {"exp", now + expiresIn},
                                 {"session_id", QUuid::createUuid().toString(QUuid::WithoutBraces)}},
                     secret);
}
} // namespace kavlo::test
