#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/phoenix_socket.h"
#include "support/rest_world.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/resource.h>

using namespace kavlo::test;

namespace {
// Bytes sent as they are; the status of the answer, 0 when the connection closed without one.
int rawStatus(int port, const QByteArray &bytes, QByteArray *answer = nullptr)
{
    QTcpSocket s;
    s.connectToHost("127.0.0.1", quint16(port));
    if (!s.waitForConnected(10000))
        return -1;
    s.write(bytes);
    QByteArray all;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(20000))
        all += s.readAll();
    all += s.readAll();
    if (answer)
        *answer = all;
    const auto line = all.left(all.indexOf("\r\n")).split(' ');
    return line.size() > 1 ? line[1].toInt() : 0;
}

QByteArray request(const QByteArray &method, const QByteArray &target, const QList<QByteArray> &headers,
                   const QByteArray &body = {})
{
    QByteArray r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto &h : headers)
        r += h + "\r\n";
    if (!body.isEmpty() || method != "GET")
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}
} // namespace

// Requests that used to end the whole process: each gets its own answer (or its connection
// closed) and everyone else is still served.
class ProcessEndingRequests : public QObject {
    Q_OBJECT
    RestWorld w;

    bool stillServes()
    {
        const auto r = w.call("ownerA", "GET", "/rest/v1/cars?select=id");
        return r.status == 200 && r.json().array().size() == 2;
    }
    QByteArray key() const { return "apikey: " + w.backend->anonKey().toUtf8(); }
    QByteArray bearer(const QString &who) const
    {
        return "Authorization: Bearer " + userToken(CompanyWorld::id(who), w.backend->jwtSecret()).toUtf8();
    }

private slots:
    void initTestCase() { QVERIFY2(w.start(), qPrintable(w.error)); }

    void each_is_answered_and_the_server_keeps_serving_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status"); // 0: any answer, or the connection closed
        const QByteArray json = "Content-Type: application/json";
        QTest::newRow("header value of 70 000 bytes, no key")
            << request("GET", "/rest/v1/cars", {"X-Long: " + QByteArray(70000, 'a')}) << 431;
        QTest::newRow("header name of 70 000 bytes")
            << request("GET", "/rest/v1/cars", {QByteArray(70000, 'n') + ": 1"}) << 431;
        QTest::newRow("sign-up data nested 5 000 deep")
            << request("POST", "/auth/v1/signup", {key(), json},
                       R"({"email":"deep@example.com","password":"Fillimi-2026","data":)" + nested(5000) + "}")
            << 400;
        QTest::newRow("user data nested 5 000 deep")
            << request("PUT", "/auth/v1/user", {key(), bearer("ownerA"), json}, R"({"data":)" + nested(5000) + "}")
            << 400;
        const QByteArray multipart = "--kufi\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" +
                                     nested(5000) +
                                     "\r\n--kufi\r\nContent-Disposition: form-data; name=\"\"; "
                                     "filename=\"a.jpg\"\r\nContent-Type: image/jpeg\r\n\r\nJPEG\r\n--kufi--\r\n";
        QTest::newRow("upload metadata nested 5 000 deep")
            << request("POST", CompanyWorld::expand("/storage/v1/object/photos/companies/{companyA}/deep.jpg").toUtf8(),
                       {key(), bearer("ownerA"), "Content-Type: multipart/form-data; boundary=kufi"}, multipart)
            << 0;
        QByteArray tree = "id.eq.1";
        for (int i = 0; i < 8000; ++i)
            tree = "or(" + tree + ")";
        QTest::newRow("or tree 8 000 deep")
            << request("GET", "/rest/v1/cars?or=(" + tree + ")", {key()}) << 400;
        QTest::newRow("range of 20 digits")
            << request("GET", "/rest/v1/cars?select=id", {key(), "Range: 99999999999999999999-"}) << 200;
    }
    void each_is_answered_and_the_server_keeps_serving()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QByteArray answer;
        const int got = rawStatus(w.backend->port(), bytes, &answer);
        if (status)
            QVERIFY2(got == status, answer.left(400).constData());
        QVERIFY(stillServes());
    }

    void deep_logic_tree_is_a_grammar_error()
    {
        QString tree = "id.eq.{carA1}";
        for (int i = 0; i < 40; ++i)
            tree = "or(" + tree + ")";
        const auto r = w.call("ownerA", "GET", "/rest/v1/cars?select=id&or=(" + tree + ")");
        QCOMPARE(r.status, 400);
        QCOMPARE(r.code(), QString("PGRST100"));
        // A tree as deep as any filter needs still reads.
        tree = "id.eq.{carA1}";
        for (int i = 0; i < 5; ++i)
            tree = "or(" + tree + ")";
        const auto ok = w.call("ownerA", "GET", "/rest/v1/cars?select=id&or=(" + tree + ")");
        QCOMPARE(ok.status, 200);
        QCOMPARE(field(ok.json(), "id"), QStringList{CompanyWorld::id("carA1")});
    }

    void refused_realtime_sockets_end_alone_data()
    {
        QTest::addColumn<QString>("apikey");
        QTest::addColumn<QString>("vsn");
        QTest::newRow("no apikey") << "" << "2.0.0";
        QTest::newRow("wrong apikey") << "not-a-key" << "2.0.0";
        QTest::newRow("unknown serializer") << "anon" << "9.9.9";
    }
    void refused_realtime_sockets_end_alone()
    {
        QFETCH(QString, apikey);
        QFETCH(QString, vsn);
        // Another subscriber, already joined, must outlive the refusal.
        PhoenixSocket other(w.backend->url(), w.backend->anonKey());
        QVERIFY(other.open());
        PhoenixSocket s(w.backend->url(), apikey == "anon" ? w.backend->anonKey() : apikey, vsn);
        s.open(0); // closed by the server at once: nothing to wait for
        QVERIFY(s.waitDisconnected(20000));
        QVERIFY(other.roundTrip());
        QVERIFY(stillServes());
    }

    void deep_realtime_payload_is_ignored()
    {
        PhoenixSocket s(w.backend->url(), w.backend->anonKey());
        QVERIFY(s.open());
        QJsonValue deep = QJsonArray();
        for (int i = 0; i < 1000; ++i)
            deep = QJsonArray{deep};
        s.push("realtime:deep", "phx_join", QJsonObject{{"config", deep}});
        QVERIFY(s.roundTrip());
        QVERIFY(stillServes());
    }
};
KAVLO_TEST(ProcessEndingRequests)

// Values cut short on their way to PostgreSQL, bodies read before the caller is known, and
// connections that hold a descriptor without asking anything.
class RequestLimits : public QObject {
    Q_OBJECT
    RestWorld w;

private slots:
    void initTestCase() { QVERIFY2(w.start(), qPrintable(w.error)); }

    void nul_in_a_filter_matches_nothing()
    {
        const auto r = w.call("ownerA", "GET", "/rest/v1/cars?select=id&id=eq.{carA1}%00junk");
        QVERIFY2(r.status == 400, r.body.constData());
        QVERIFY(!r.body.contains(CompanyWorld::id("carA1").toUtf8()));
        const auto plate = w.call("ownerA", "PATCH", "/rest/v1/cars?id=eq.{carA1}", R"({"plate":"AA\u0000BB"})");
        QCOMPARE(plate.status, 400);
    }

    void refused_callers_are_answered_before_their_body_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("auth"); // header lines
        QTest::newRow("table write without a key") << QByteArray("/rest/v1/cars") << QByteArray();
        QTest::newRow("table write with a wrong key") << QByteArray("/rest/v1/cars") << QByteArray("apikey: nope");
        QTest::newRow("table write with a forged token")
            << QByteArray("/rest/v1/cars")
            << "apikey: " + w.backend->anonKey().toUtf8() + "\r\nAuthorization: Bearer " +
                   signToken({{"role", "service_role"}, {"exp", qint64(4102444800)}}, "guessed-secret-0000000000000000")
                       .toUtf8();
        QTest::newRow("upload without a key") << QByteArray("/storage/v1/object/photos/companies/x/a.jpg")
                                              << QByteArray();
        QTest::newRow("sign-up without a key") << QByteArray("/auth/v1/signup") << QByteArray();
        QTest::newRow("function without a key") << QByteArray("/functions/v1/admin-users") << QByteArray();
    }
    void refused_callers_are_answered_before_their_body()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, auth);
        // 60 MB announced, none sent: an answer can only come from the headers.
        QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                          "Content-Length: 60000000\r\n";
        if (!auth.isEmpty())
            head += auth + "\r\n";
        QByteArray answer;
        QCOMPARE(rawStatus(w.backend->port(), head + "\r\n{", &answer), 401);
        QVERIFY2(answer.contains("\"message\""), answer.constData());
    }

    void idle_connections_leave_room_for_a_request()
    {
        // A backend with a small descriptor limit, as processes get by default.
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = 400;
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
        TestBackend b;
        setrlimit(RLIMIT_NOFILE, &saved);
        QVERIFY2(b.ok(), qPrintable(b.error()));
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 1500; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            s->connectToHost("127.0.0.1", quint16(b.port()));
            idle.push_back(std::move(s));
        }
        for (auto &s : idle)
            s->waitForConnected(5000);
        QTest::qWait(200);
        HttpClient http(b.url());
        const auto r = http.call("GET", "/rest/v1/cars?select=id", authHeaders(b.anonKey()));
        QVERIFY2(r.status == 200, qPrintable(r.networkError + r.body));
        // A request on an idle connection of its own is still answered too.
        QByteArray answer;
        QCOMPARE(rawStatus(b.port(), request("GET", "/auth/v1/health", {"apikey: " + b.anonKey().toUtf8()}), &answer),
                 200);
    }
};
KAVLO_TEST(RequestLimits)

#include "hostile_requests_test.moc"
