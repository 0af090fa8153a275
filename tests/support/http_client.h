#pragma once
// Plain HTTP calls to a test backend, shaped the way the official clients send them.
#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace kavlo::test {

struct HttpReply {
    int status = 0; // 0: no HTTP answer (connection failed)
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString networkError;

    QByteArray header(const QByteArray &name) const;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    QString code() const; // "code" of an error body
};

class HttpClient {
public:
    explicit HttpClient(QUrl base) : m_base(std::move(base)) {}
    // pathAndQuery is sent as it is (already encoded), e.g. "/rest/v1/cars?select=*".
    QCoro::Task<HttpReply> send(QByteArray method, QString pathAndQuery,
                                QList<QPair<QByteArray, QByteArray>> headers = {}, QByteArray body = {});
    // The same, waiting for the answer (tests only).
    HttpReply call(const QByteArray &method, const QString &pathAndQuery,
                   const QList<QPair<QByteArray, QByteArray>> &headers = {}, const QByteArray &body = {});

private:
    QUrl m_base;
    QNetworkAccessManager m_nam;
};

// apikey + bearer headers as the official client sends them (bearer defaults to the key).
QList<QPair<QByteArray, QByteArray>> authHeaders(const QString &apikey, const QString &bearer = {});

// An HS256 token over the given claims, for forging and for user tokens in tests.
QString signToken(const QJsonObject &claims, const QString &secret);
// A signed-in user's access token as Auth issues it (role and audience "authenticated").
QString userToken(const QString &userId, const QString &secret, qint64 expiresIn = 3600);

} // namespace kavlo::test
