#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace kavlo::test;

namespace {
struct Answer {
    int status = 0;
    QJsonObject body;
};

// One request from a chosen loopback address (127.x.y.z are all this host's), so that a test
// can play several clients; the backend listens on 127.0.0.1.
Answer callFrom(const QString &source, int port, const QString &anonKey, const QByteArray &target,
                const QJsonObject &body)
{
    QTcpSocket s;
    if (!s.bind(QHostAddress(source)))
        return {};
    s.connectToHost("127.0.0.1", quint16(port));
    if (!s.waitForConnected(10000))
        return {};
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    s.write("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\napikey: " +
            anonKey.toLatin1() + "\r\nX-Supabase-Api-Version: 2024-01-01\r\nContent-Type: application/json\r\n" +
            "Content-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json);
    QByteArray all;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(20000))
        all += s.readAll();
    all += s.readAll();
    Answer a;
    const auto line = all.left(all.indexOf("\r\n")).split(' ');
    a.status = line.size() > 1 ? line[1].toInt() : 0;
    a.body = QJsonDocument::fromJson(all.mid(all.indexOf("\r\n\r\n") + 4)).object();
    return a;
}

QJsonObject credentials(const QString &email)
{
    return {{"email", email}, {"password", "Fillimi-2026"}};
}
} // namespace

// The limits on sign-in, sign-up and mails: per client address, and per e-mail address and
// client together, each refusal a 429 the official client reads, and nobody else refused:
// strangers trying someone's address lock nobody out and hold back none of their mails.
class AuthRateLimits : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> m_be;

    Answer call(const QString &source, const QByteArray &target, const QJsonObject &body)
    {
        return callFrom(source, m_be->port(), m_be->anonKey(), target, body);
    }

private slots:
    void initTestCase()
    {
        m_be = std::make_unique<TestBackend>(QStringList{"--rate-limit-auth", "3", "--rate-limit-mail", "600",
                                                         "--rate-limit-mail-client", "4"});
        QVERIFY2(m_be->ok(), qPrintable(m_be->error()));
        QVERIFY2(call("127.0.0.2", "/auth/v1/recover", {{"email", "probe@example.com"}}).status == 200,
                 "requests from other loopback addresses do not reach the backend");
    }

    // Each row: requests that fill a limit (all let through), then one refused, then one from
    // another client or for another address that still gets through. Addresses and clients are
    // fresh per row, so the rows do not share counts.
    void each_limit_refuses_only_its_own_key_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QStringList>("sources");  // one per request; the last is refused
        QTest::addColumn<QStringList>("emails");   // one per request
        QTest::addColumn<QString>("otherSource");  // then allowed: this client ...
        QTest::addColumn<QString>("otherEmail");   // ... for this address
        QTest::addColumn<QString>("code");

        const QByteArray signIn = "/auth/v1/token?grant_type=password";
        QTest::newRow("sign-in, one address from one client, its owner elsewhere")
            << signIn << QStringList(4, "127.0.1.1") << QStringList(4, "victim@example.com") << "127.0.1.5"
            << "victim@example.com"
            << "over_request_rate_limit";
        QTest::newRow("sign-in, one client for many addresses")
            << signIn << QStringList(4, "127.0.2.1")
            << QStringList{"a2@example.com", "b2@example.com", "c2@example.com", "d2@example.com"} << "127.0.2.2"
            << "d2@example.com" << "over_request_rate_limit";
        QTest::newRow("sign-up, one client for many addresses")
            << QByteArray("/auth/v1/signup") << QStringList(4, "127.0.3.1")
            << QStringList{"a3@example.com", "b3@example.com", "c3@example.com", "d3@example.com"} << "127.0.3.2"
            << "d3@example.com" << "over_request_rate_limit";
        QTest::newRow("recovery mail, one address twice, its owner elsewhere")
            << QByteArray("/auth/v1/recover") << QStringList(2, "127.0.4.1")
            << QStringList(2, "mail4@example.com") << "127.0.4.2"
            << "mail4@example.com"
            << "over_email_send_rate_limit";
        QTest::newRow("recovery mails, one client for many addresses")
            << QByteArray("/auth/v1/recover") << QStringList(5, "127.0.5.1")
            << QStringList{"a5@example.com", "b5@example.com", "c5@example.com", "d5@example.com", "e5@example.com"}
            << "127.0.5.2" << "e5@example.com" << "over_email_send_rate_limit";
    }

    void each_limit_refuses_only_its_own_key()
    {
        QFETCH(QByteArray, target);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, emails);
        QFETCH(QString, otherSource);
        QFETCH(QString, otherEmail);
        QFETCH(QString, code);

        for (int i = 0; i + 1 < sources.size(); ++i) {
            const auto a = call(sources[i], target, credentials(emails[i]));
            QVERIFY2(a.status != 429 && a.status != 0,
                     qPrintable(QString("request %1 answered %2").arg(i + 1).arg(a.status)));
        }
        const auto refused = call(sources.last(), target, credentials(emails.last()));
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.body.value("code").toString(), code);
        QVERIFY(!refused.body.value("message").toString().isEmpty());

        const auto other = call(otherSource, target, credentials(otherEmail));
        QVERIFY2(other.status != 429 && other.status != 0, qPrintable(QString::number(other.status)));
    }

    // A sign-up mails a confirmation, so a recovery mail the same client just asked for holds it
    // back, whether or not the address has an account: the answer tells nobody which ones do.
    // Someone else's request holds back nobody's own sign-up.
    void a_sign_up_counts_as_a_mail_to_its_address()
    {
        QCOMPARE(call("127.0.6.1", "/auth/v1/recover", {{"email", "new6@example.com"}}).status, 200);
        const auto a = call("127.0.6.1", "/auth/v1/signup", credentials("new6@example.com"));
        QCOMPARE(a.status, 429);
        QCOMPARE(a.body.value("code").toString(), "over_email_send_rate_limit");
        const auto own = call("127.0.6.2", "/auth/v1/signup", credentials("new6@example.com"));
        QVERIFY2(own.status == 200, qPrintable(QString::number(own.status)));
    }

    // Strangers' wrong passwords, more than the limit, from addresses of their own: the owner's
    // right one still signs in.
    void strangers_do_not_lock_an_owner_out()
    {
        QJsonObject account = credentials("owner8@example.com");
        account["email_confirm"] = true;
        HttpClient http(m_be->url());
        const auto made = http.call("POST", "/auth/v1/admin/users", authHeaders(m_be->serviceKey()),
                                    QJsonDocument(account).toJson(QJsonDocument::Compact));
        QVERIFY2(made.status == 200, made.body.constData());
        for (int i = 0; i < 12; ++i) {
            const QString stranger = QString("127.0.8.%1").arg(1 + i / 3);
            call(stranger, "/auth/v1/token?grant_type=password",
                 {{"email", "owner8@example.com"}, {"password", "Gabim-" + QString::number(i)}});
        }
        const auto owner =
            call("127.0.8.100", "/auth/v1/token?grant_type=password", credentials("owner8@example.com"));
        QVERIFY2(owner.status == 200, qPrintable(QString::number(owner.status)));
        QVERIFY(!owner.body.value("access_token").toString().isEmpty());
    }
};

KAVLO_TEST(AuthRateLimits)
#include "auth_rate_limits_test.moc"
