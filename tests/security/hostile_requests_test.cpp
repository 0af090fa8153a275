#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/phoenix_socket.h"
#include "support/rest_world.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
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

// A connection from a chosen loopback address (127.x.y.z are all this host's): one test plays
// many clients, as attackers with a few addresses would.
std::unique_ptr<QTcpSocket> connectFrom(const QString &source, int port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->bind(QHostAddress(source));
    s->connectToHost("127.0.0.1", quint16(port));
    return s;
}

QByteArray upgradeRequest(const QString &anonKey)
{
    return "GET /realtime/v1/websocket?apikey=" + anonKey.toUtf8() +
           "&vsn=2.0.0 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// A client's text frame, masked with a key of zeros (the bytes go as they are).
QByteArray textFrame(const QByteArray &payload)
{
    QByteArray f(1, char(0x81));
    if (payload.size() < 126) {
        f += char(0x80 | payload.size());
    } else if (payload.size() < 65536) {
        f += char(0x80 | 126);
        f += char(payload.size() >> 8);
        f += char(payload.size() & 0xff);
    } else {
        f += char(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            f += char((quint64(payload.size()) >> shift) & 0xff);
    }
    return f + QByteArray(4, '\0') + payload;
}

// Kilobytes of the process's memory: "VmRSS" now, "VmHWM" its peak so far.
qint64 memoryKb(qint64 pid, const QByteArray &field)
{
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const auto &line : f.readAll().split('\n'))
        if (line.startsWith(field + ":"))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// How long a plain request waits for its answer, in milliseconds.
qint64 answerMs(int port, const QByteArray &bytes, int *status)
{
    QElapsedTimer t;
    t.start();
    *status = rawStatus(port, bytes);
    return t.elapsed();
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
        QByteArray columns = "id";
        for (int i = 0; i < 1700; ++i)
            columns += ",id";
        QTest::newRow("select naming 1 701 columns")
            << request("GET", "/rest/v1/cars?select=" + columns, {key(), bearer("ownerA")}) << 400;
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

    void held_bodies_and_sockets_leave_room_for_a_new_client()
    {
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = 700;
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
        TestBackend b;
        setrlimit(RLIMIT_NOFILE, &saved);
        QVERIFY2(b.ok(), qPrintable(b.error()));
        // Anyone holds the public key: bodies announced and never sent, from two addresses,
        // and realtime sockets that never join, from nine.
        std::vector<std::unique_ptr<QTcpSocket>> held;
        const QByteArray body =
            "POST /auth/v1/signup HTTP/1.1\r\nHost: x\r\napikey: " + b.anonKey().toUtf8() +
            "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{";
        for (int i = 0; i < 900; ++i)
            held.push_back(connectFrom(QString("127.0.20.%1").arg(1 + i % 2), b.port()));
        for (int i = 0; i < 900; ++i)
            held.push_back(connectFrom(QString("127.0.21.%1").arg(1 + i % 9), b.port()));
        for (size_t i = 0; i < held.size(); ++i) {
            held[i]->waitForConnected(5000);
            held[i]->write(i < 900 ? body : upgradeRequest(b.anonKey()));
            held[i]->flush();
        }
        QTest::qWait(500);
        HttpClient http(b.url());
        const auto r = http.call("GET", "/rest/v1/cars?select=id", authHeaders(b.anonKey()));
        QVERIFY2(r.status == 200, qPrintable(r.networkError + r.body));
        // A refused upgrade says "Retry-After: 1"; the server keeps a fresh socket a few seconds
        // to join, then the oldest held one gives way, so a client that retries gets in.
        std::unique_ptr<PhoenixSocket> s;
        for (int attempt = 0; attempt < 30; ++attempt) {
            s = std::make_unique<PhoenixSocket>(b.url(), b.anonKey());
            if (s->open(5000))
                break;
            s.reset();
            QTest::qWait(1000);
        }
        QVERIFY(s);
        QVERIFY(s->roundTrip());
    }

    // One free account, from a few addresses, holds upload bodies that come slowly: a clerk
    // of another company still uploads a photo.
    void one_account_holds_a_few_bodies()
    {
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = 400;
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
        TestBackend b;
        setrlimit(RLIMIT_NOFILE, &saved);
        QVERIFY2(b.ok(), qPrintable(b.error()));
        QCOMPARE(CompanyWorld::build(b.db()), QString());
        const QByteArray attacker = userToken(CompanyWorld::id("staffB"), b.jwtSecret()).toUtf8();
        const QByteArray path = CompanyWorld::expand("/storage/v1/object/photos/companies/{companyB}/x/%1.jpg").toUtf8();
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 260; ++i) {
            held.push_back(connectFrom(QString("127.0.22.%1").arg(1 + i % 7), b.port()));
            held.back()->waitForConnected(5000);
            held.back()->write("POST " + QByteArray(path).replace("%1", QByteArray::number(i)) +
                               " HTTP/1.1\r\nHost: x\r\napikey: " + b.anonKey().toUtf8() +
                               "\r\nAuthorization: Bearer " + attacker +
                               "\r\nContent-Type: image/jpeg\r\nContent-Length: 10000000\r\n\r\nJPEG");
            held.back()->flush();
        }
        // Most of them are refused at once; a few are being read.
        std::vector<QByteArray> answers(held.size());
        const auto refused = [&] {
            int n = 0;
            for (size_t i = 0; i < held.size(); ++i) {
                answers[i] += held[i]->readAll();
                n += answers[i].startsWith("HTTP/1.1 503");
            }
            return n;
        };
        QDeadlineTimer deadline(30000);
        while (refused() < 260 - 8 && !deadline.hasExpired())
            QTest::qWait(100);
        QVERIFY2(refused() >= 260 - 8, qPrintable(QString("%1 refused; %2").arg(refused()).arg(b.log().right(1500))));
        HttpClient http(b.url());
        auto h = authHeaders(b.anonKey(), userToken(CompanyWorld::id("ownerA"), b.jwtSecret()));
        h << qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg"));
        const auto r = http.call("POST",
                                 CompanyWorld::expand("/storage/v1/object/photos/companies/{companyA}/x/clerk.jpg"),
                                 h, QByteArray(3 * 1024 * 1024, 'j'));
        QVERIFY2(r.status == 200, qPrintable(r.networkError + r.body));
    }
    // Realtime sockets of one account from several addresses: past its share a join is
    // refused and its socket closed; another account still joins.
    void one_account_holds_a_few_sockets()
    {
        TestBackend b;
        QVERIFY2(b.ok(), qPrintable(b.error()));
        QCOMPARE(CompanyWorld::build(b.db()), QString());
        const QString attacker = userToken(CompanyWorld::id("staffB"), b.jwtSecret());
        const QJsonArray bindings{QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "cars"}}};
        std::vector<std::unique_ptr<PhoenixSocket>> sockets;
        int joined = 0;
        for (int i = 0; i < 30; ++i) {
            sockets.push_back(std::make_unique<PhoenixSocket>(b.url(), b.anonKey()));
            QVERIFY(sockets.back()->open());
            const auto reply = sockets.back()->join("realtime:r" + QString::number(i), bindings, attacker);
            joined += reply && reply->payload["status"].toString() == "ok";
        }
        QCOMPARE(joined, 20);
        PhoenixSocket clerk(b.url(), b.anonKey());
        QVERIFY(clerk.open());
        const auto reply =
            clerk.join("realtime:clerk", bindings, userToken(CompanyWorld::id("ownerA"), b.jwtSecret()));
        QVERIFY(reply);
        QCOMPARE(reply->payload["status"].toString(), QString("ok"));
        // Once one of its sockets goes, the account joins again.
        sockets.front().reset();
        int attempt = 0;
        std::unique_ptr<PhoenixSocket> again;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                again = std::make_unique<PhoenixSocket>(b.url(), b.anonKey());
                if (!again->open())
                    return false;
                const auto r = again->join("realtime:again" + QString::number(attempt++), bindings, attacker);
                return r && r->payload["status"].toString() == "ok";
            }(),
            20000);
    }

    void a_wide_body_holds_up_nobody()
    {
        TestBackend b;
        QVERIFY2(b.ok(), qPrintable(b.error()));
        QByteArray data;
        for (int i = 0; i < 1000000; ++i)
            data += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":0";
        const QByteArray wide = request(
            "POST", "/auth/v1/signup", {"apikey: " + b.anonKey().toUtf8(), "Content-Type: application/json"},
            R"({"email":"gjere@example.com","password":"Fillimi-2026","data":{)" + data + "}}");
        QTcpSocket big;
        big.connectToHost("127.0.0.1", quint16(b.port()));
        QVERIFY(big.waitForConnected(10000));
        big.write(wide);
        while (big.bytesToWrite() > 0)
            QVERIFY(big.waitForBytesWritten(20000));
        // Plain requests meanwhile, until the wide one is answered: each as quick as ever (a
        // parse of it on the event loop took seconds).
        const QByteArray plain = request("GET", "/auth/v1/health", {"apikey: " + b.anonKey().toUtf8()});
        qint64 slowest = 0;
        QByteArray answer;
        for (int i = 0; i < 20 && !answer.contains("\r\n\r\n"); ++i) {
            int status = 0;
            slowest = std::max(slowest, answerMs(b.port(), plain, &status));
            QCOMPARE(status, 200);
            big.waitForReadyRead(1);
            answer += big.readAll();
        }
        QVERIFY2(slowest < 1000, qPrintable(QString::number(slowest)));
        while (!answer.contains("\r\n\r\n") && big.waitForReadyRead(20000))
            answer += big.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.left(200).constData());
    }
};
KAVLO_TEST(RequestLimits)

// What one client can make the server hold: a socket that stops reading, and joins that ask
// about tables that do not exist.
class MemoryBounds : public QObject {
    Q_OBJECT
    RestWorld w;

    qint64 rss() { return memoryKb(w.backend->pid(), "VmRSS"); }

private slots:
    void initTestCase() { QVERIFY2(w.start(), qPrintable(w.error)); }

    void a_socket_that_never_reads_is_cut_off()
    {
        const QString token = userToken(CompanyWorld::id("ownerA"), w.backend->jwtSecret());
        const QJsonArray bindings{QJsonObject{{"event", "*"},
                                              {"schema", "public"},
                                              {"table", "cars"},
                                              {"filter", CompanyWorld::expand("company_id=eq.{companyA}")}}};
        QTcpSocket slow;
        slow.connectToHost("127.0.0.1", quint16(w.backend->port()));
        QVERIFY(slow.waitForConnected(10000));
        slow.write(upgradeRequest(w.backend->anonKey()));
        QByteArray seen;
        while (!seen.contains("\r\n\r\n") && slow.waitForReadyRead(20000))
            seen += slow.readAll();
        QVERIFY2(seen.startsWith("HTTP/1.1 101"), seen.constData());
        for (int i = 0; i < 100; ++i) {
            const QJsonObject payload{{"config", QJsonObject{{"postgres_changes", bindings}}},
                                      {"access_token", token}};
            const QJsonArray frame{QString::number(i), QString::number(i),
                                   "realtime:kanali-" + QString::number(i), "phx_join", payload};
            slow.write(textFrame(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        }
        while (seen.count("Subscribed to PostgreSQL") < 100 && slow.waitForReadyRead(20000))
            seen += slow.readAll();
        QCOMPARE(seen.count("Subscribed to PostgreSQL"), 100);
        slow.setReadBufferSize(1); // from now on it reads nothing

        PhoenixSocket probe(w.backend->url(), w.backend->anonKey());
        QVERIFY(probe.open());
        QCOMPARE(probe.join("realtime:prova", bindings, token)->payload["status"].toString(), QString("ok"));
        const qint64 before = rss();
        const QString big(200 * 1024, 'x');
        for (int i = 0; i < 30; ++i)
            w.backend->db().query("update public.cars set notes = $1 where id = $2",
                                  {big + QString::number(i), CompanyWorld::id("carA1")});
        QVERIFY(probe.waitFor(
            [&](const PhoenixFrame &f) {
                return f.payload["data"]["record"]["notes"].toString().endsWith("x29");
            },
            60000));
        // Held in full, each change to each of the hundred channels would be 600 MB.
        const qint64 grownMb = (memoryKb(w.backend->pid(), "VmHWM") - before) / 1024;
        QVERIFY2(grownMb < 250, qPrintable(QString::number(grownMb) + " MB"));
    }

    // A signed link needs no key: readers that ask for a large file and then stop reading
    // hold a piece of it each, not the file, and everyone else is still served.
    void paused_readers_of_a_download_hold_little()
    {
        QByteArray photo(10 * 1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < photo.size(); ++i)
            photo[i] = char((i * 7919) >> 5);
        const QString path = CompanyWorld::expand("companies/{companyA}/cars/{carA1}/photos/madhe.jpg");
        HttpClient http(w.backend->url());
        const auto up = http.call("POST", "/storage/v1/object/photos/" + path,
                                  restHeaders(*w.backend, "ownerA", "POST", {{"Content-Type", "image/jpeg"}}), photo);
        QVERIFY2(up.status == 200, up.body.constData());
        const auto sign = w.call("ownerA", "POST", "/storage/v1/object/sign/photos/" + path, R"({"expiresIn":3600})");
        QCOMPARE(sign.status, 200);
        const QByteArray link = "/storage/v1" + sign.json().object().value("signedURL").toString().toUtf8();
        // Sent from the file a piece at a time, it still comes whole.
        const auto whole = http.call("GET", QString::fromUtf8(link));
        QCOMPARE(whole.status, 200);
        QVERIFY(whole.body == photo);

        const qint64 before = memoryKb(w.backend->pid(), "VmHWM");
        std::vector<std::unique_ptr<QTcpSocket>> paused;
        for (int i = 0; i < 100; ++i) {
            // A small receive window, so that the kernel's buffers hold little of the file either.
            auto s = std::make_unique<QTcpSocket>();
            s->bind(QHostAddress(QString("127.0.30.%1").arg(1 + i % 7)));
            s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            s->setReadBufferSize(1);
            s->connectToHost("127.0.0.1", quint16(w.backend->port()));
            paused.push_back(std::move(s));
        }
        for (auto &s : paused) {
            QVERIFY(s->waitForConnected(5000));
            s->write("GET " + link + " HTTP/1.1\r\nHost: x\r\n\r\n");
            s->flush();
        }
        // Until the server has taken every one of them (each line is logged as its answer starts).
        QTRY_VERIFY_WITH_TIMEOUT(w.backend->log().count("GET /storage/v1/object/sign") >= 101, 120000);
        QCOMPARE(rawStatus(w.backend->port(),
                           request("GET", "/auth/v1/health", {"apikey: " + w.backend->anonKey().toUtf8()})),
                 200);
        // Held whole, a hundred readers would be a gigabyte.
        const qint64 grownMb = (memoryKb(w.backend->pid(), "VmHWM") - before) / 1024;
        QVERIFY2(grownMb < 150, qPrintable(QString::number(grownMb) + " MB"));
    }

    void joins_to_unknown_tables_keep_nothing()
    {
        PhoenixSocket s(w.backend->url(), w.backend->anonKey());
        QVERIFY(s.open());
        QVERIFY(s.roundTrip());
        const qint64 before = rss();
        const QString name(100 * 1024, 't');
        for (int i = 0; i < 2000; ++i) {
            const QJsonArray bindings{QJsonObject{{"event", "*"},
                                                  {"schema", "public"},
                                                  {"table", name + QString::number(i)},
                                                  {"filter", "id=eq.1"}}};
            s.push("realtime:e-re-" + QString::number(i), "phx_join",
                   QJsonObject{{"config", QJsonObject{{"postgres_changes", bindings}}}});
            if (i % 100 == 99)
                QVERIFY(s.roundTrip());
        }
        QVERIFY(s.roundTrip());
        // Kept, the names alone would be 200 MB.
        const qint64 grownMb = (rss() - before) / 1024;
        QVERIFY2(grownMb < 50, qPrintable(QString::number(grownMb) + " MB"));
    }
};
KAVLO_TEST(MemoryBounds)

// The widest bodies a caller may send, each answered, and then a stop as a service manager
// asks for it: the process ends by itself, with status 0 and nothing reported on the way.
class CleanStop : public QObject {
    Q_OBJECT
    RestWorld w;

    QByteArray key() const { return "apikey: " + w.backend->anonKey().toUtf8(); }
    QByteArray bearer(const QString &who) const
    {
        return "Authorization: Bearer " + userToken(CompanyWorld::id(who), w.backend->jwtSecret()).toUtf8();
    }
    static QByteArray manyKeys(int n)
    {
        QByteArray data = "{";
        for (int i = 0; i < n; ++i)
            data += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":0";
        return data + "}";
    }
    // Written in full before the answer is read.
    int send(const QByteArray &bytes, QTcpSocket &s)
    {
        s.connectToHost("127.0.0.1", quint16(w.backend->port()));
        if (!s.waitForConnected(10000))
            return -1;
        s.write(bytes);
        while (s.bytesToWrite() > 0)
            if (!s.waitForBytesWritten(30000))
                return 0;
        return 1;
    }

private slots:
    void initTestCase() { QVERIFY2(w.start(), qPrintable(w.error)); }

    void wide_bodies_then_a_stop()
    {
        const QByteArray json = "Content-Type: application/json";
        QByteArray rows = "[";
        for (int i = 0; i < 200000; ++i)
            rows += (i ? ",{\"plate\":\"W" : "{\"plate\":\"W") + QByteArray::number(i) + "\"}";
        rows += "]";
        const QList<QByteArray> bodies{
            request("POST", "/auth/v1/signup", {key(), json},
                    R"({"email":"gjere@example.com","password":"Fillimi-2026","data":)" + manyKeys(1000000) + "}"),
            request("POST", "/rest/v1/cars", {key(), bearer("ownerA"), json},
                    "[" + QByteArray("0,").repeated(5000000 - 1) + "0]"),
            request("POST", "/rest/v1/cars", {key(), bearer("ownerA"), json},
                    "{\"notes\":\"" + QByteArray(30 * 1024 * 1024, 'x') + "\"}"),
            request("POST", "/rest/v1/cars", {key(), bearer("ownerA"), json}, rows),
            request("POST", "/functions/v1/admin-users", {key(), bearer("ownerA"), json}, manyKeys(1000000)),
        };
        for (const auto &bytes : bodies) {
            QTcpSocket s;
            QCOMPARE(send(bytes, s), 1);
            QByteArray answer;
            while (!answer.contains("\r\n\r\n") && s.waitForReadyRead(60000))
                answer += s.readAll();
            QVERIFY2(answer.startsWith("HTTP/1.1 "), bytes.left(60).constData());
        }
        // One more that is still being read when the stop comes.
        QTcpSocket late;
        QCOMPARE(send(bodies.front(), late), 1);
        w.backend->stop();
        const QString log = w.backend->log();
        // A sanitizer's report starts with its first line; the log's tail is the rest of the stop.
        qsizetype report = -1;
        for (const char *start : {"==ERROR", "Sanitizer", "runtime error", "corrupted", "double free"})
            if (const auto at = log.indexOf(start); at >= 0 && (report < 0 || at < report))
                report = at;
        const QString shown = report >= 0 ? log.mid(std::max<qsizetype>(0, report - 200), 6000) : log.right(3000);
        if (report >= 0)
            qWarning().noquote() << log.mid(report); // the message of a failure is cut short
        QVERIFY2(report < 0, qPrintable(shown));
        QVERIFY2(w.backend->stoppedCleanly(), qPrintable(shown));
    }
};
KAVLO_TEST(CleanStop)

#include "hostile_requests_test.moc"
