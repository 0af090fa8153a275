#pragma once
// Auth calls against a test backend, shaped as the official client sends them: accounts made
// through the admin endpoint, sign-in, refresh and the newest mail link of an address.
#include "support/http_client.h"
#include "support/test_backend.h"

#include <QJsonObject>
#include <QString>

namespace kavlo::test {

class AuthCalls {
public:
    explicit AuthCalls(TestBackend &backend) : m_be(backend), m_http(backend.url()) {}

    // A confirmed account; answers its id (empty when refused).
    QString createUser(const QString &email, const QString &password, const QJsonObject &appMetadata = {});
    HttpReply signIn(const QString &email, const QString &password);
    HttpReply refresh(const QString &refreshToken);
    HttpReply getUser(const QString &accessToken);
    HttpReply admin(const QByteArray &method, const QString &path, const QJsonObject &body = {});
    // The first link of the newest mail to the address, or empty.
    QString newestLink(const QString &to);
    HttpReply open(const QString &absoluteUrl); // no redirects followed

    HttpClient &http() { return m_http; }

private:
    TestBackend &m_be;
    HttpClient m_http;
};

} // namespace kavlo::test
