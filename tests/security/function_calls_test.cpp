#include "support/canned_ai.h"
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/silent_server.h"
#include "support/test_backend.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <optional>

using namespace kavlo::test;

namespace {
QString fixtureFunctions()
{
    return QStringLiteral(KAVLO_SOURCE_DIR) + "/tests/backend/edge_project/functions";
}

// The processes the backend started, with what /proc tells of each.
struct Child {
    qint64 pid = 0;
    QStringList args;
    QStringList env; // NAME=value
};
QList<Child> childrenOf(qint64 pid)
{
    QList<Child> out;
    // Each thread has children of its own: the workers are started from their watching threads.
    QByteArray ids;
    for (const auto &task : QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(QString("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (list.open(QIODevice::ReadOnly))
            ids += list.readAll() + ' ';
    }
    for (const auto &id : ids.split(' ')) {
        if (id.trimmed().isEmpty())
            continue;
        Child c;
        c.pid = id.trimmed().toLongLong();
        QFile cmd(QString("/proc/%1/cmdline").arg(c.pid)), env(QString("/proc/%1/environ").arg(c.pid));
        if (!cmd.open(QIODevice::ReadOnly) || !env.open(QIODevice::ReadOnly))
            continue;
        for (const auto &a : cmd.readAll().split('\0'))
            if (!a.isEmpty())
                c.args << QString::fromUtf8(a);
        for (const auto &e : env.readAll().split('\0'))
            if (!e.isEmpty())
                c.env << QString::fromUtf8(e);
        out << c;
    }
    return out;
}

// TCP ports a process listens on, from its descriptors and the kernel's socket table.
QList<int> listeningPorts(qint64 pid)
{
    QSet<QString> inodes;
    const QDir fds(QString("/proc/%1/fd").arg(pid));
    for (const auto &fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.contains("socket:["))
            inodes << target.section('[', 1).section(']', 0, 0);
    }
    QList<int> ports;
    QFile tcp("/proc/net/tcp");
    if (!tcp.open(QIODevice::ReadOnly))
        return ports;
    for (const auto &line : tcp.readAll().split('\n')) {
        const auto f = line.simplified().split(' ');
        if (f.size() > 9 && f[3] == "0A" && inodes.contains(QString::fromLatin1(f[9])))
            ports << f[1].split(':').value(1).toInt(nullptr, 16);
    }
    return ports;
}

int rawStatus(int port, const QByteArray &bytes)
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
    const auto line = all.left(all.indexOf("\r\n")).split(' ');
    return line.size() > 1 ? line[1].toInt() : 0;
}

// A call on its way: started now, its answer once it came. Shared with its coroutine, so a
// test that fails early leaves nothing behind that the answer would write into.
struct Pending {
    std::optional<HttpReply> reply;
    QCoro::Task<> task;
};
std::shared_ptr<Pending> start(HttpClient &http, QString path, QList<QPair<QByteArray, QByteArray>> headers,
                               QByteArray body = "{}")
{
    auto p = std::make_shared<Pending>();
    p->task = [](HttpClient &http, QString path, QList<QPair<QByteArray, QByteArray>> headers, QByteArray body,
                 std::shared_ptr<Pending> p) -> QCoro::Task<> {
        auto reply = co_await http.send("POST", "/functions/v1/" + path, headers, body);
        p->reply = std::move(reply);
    }(http, std::move(path), std::move(headers), std::move(body), p);
    return p;
}
} // namespace

// What one caller of a server function can do to the others: a call past its time, many calls
// at once, large bodies; and what a function can reach besides the gateway's calls.
class FunctionCalls : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> m_b;
    std::unique_ptr<HttpClient> m_http, m_other; // the clients outlive every call on the way

    QList<QPair<QByteArray, QByteArray>> as(const QString &user, const QByteArray &type = "application/json")
    {
        auto h = authHeaders(m_b->anonKey(), userToken(user, m_b->jwtSecret()));
        h << qMakePair(QByteArray("Content-Type"), type);
        return h;
    }
    static QString userA() { return "a0000000-0000-4000-8000-00000000f0a1"; }
    static QString userB() { return "b0000000-0000-4000-8000-00000000f0b1"; }

private slots:
    void initTestCase()
    {
        m_b = std::make_unique<TestBackend>(QStringList{"--functions-dir", fixtureFunctions(),
                                                        "--function-timeout", "3"});
        QVERIFY2(m_b->ok(), qPrintable(m_b->error()));
        m_http = std::make_unique<HttpClient>(m_b->url());
        m_other = std::make_unique<HttpClient>(m_b->url());
        QTRY_COMPARE_WITH_TIMEOUT(m_http->call("POST", "/functions/v1/echo", as(userA()), "{}").status, 201, 60000);
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << m_b->log().right(3000);
    }

    // The late call answers 546; a call of another caller that began after it, and ends after
    // its deadline, is answered as usual by the same process.
    void a_late_call_ends_alone()
    {
        auto late = start(*m_http, "echo?do=sleep", as(userA()));
        QTest::qWait(1000);
        auto onTime = start(*m_other, "echo?do=wait&ms=2500", as(userB()));
        QTRY_VERIFY_WITH_TIMEOUT(late->reply && onTime->reply, 60000);
        QCOMPARE(late->reply->status, 546);
        QCOMPARE(late->reply->json().object().value("code").toString(), QString("WORKER_LIMIT"));
        QVERIFY2(onTime->reply->status == 201, onTime->reply->body.constData());
        QVERIFY(!m_b->log().contains("the function echo stopped"));
    }

    void one_caller_has_a_few_calls_at_once()
    {
        std::vector<std::shared_ptr<Pending>> mine;
        for (int i = 0; i < 4; ++i)
            mine.push_back(start(*m_http, "echo?do=wait&ms=2000", as(userA())));
        QTest::qWait(500);
        const auto fifth = m_http->call("POST", "/functions/v1/echo", as(userA()), "{}");
        const auto theirs = m_other->call("POST", "/functions/v1/echo", as(userB()), "{}");
        QCOMPARE(fifth.status, 429);
        QVERIFY(!fifth.json().object().value("error").toString().isEmpty());
        QCOMPARE(theirs.status, 201);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(mine.begin(), mine.end(), [](auto &p) { return bool(p->reply); }),
                                 30000);
        for (const auto &p : mine)
            QCOMPARE(p->reply->status, 201);
        // Once they are answered, the caller calls again.
        QCOMPARE(m_http->call("POST", "/functions/v1/echo", as(userA()), "{}").status, 201);
    }

    void one_caller_has_a_few_megabytes_on_the_move()
    {
        const QByteArray big = "\"" + QByteArray(10 * 1024 * 1024, 'x') + "\"";
        auto first = start(*m_http, "echo?do=wait&ms=2000", as(userA()), big);
        QTest::qWait(1000);
        QCOMPARE(m_other->call("POST", "/functions/v1/echo", as(userA()), big).status, 429);
        QTRY_VERIFY_WITH_TIMEOUT(first->reply, 30000);
        QCOMPARE(first->reply->status, 201);
    }

    // A function may read any body as JSON: the depth rule holds whatever its type says.
    void deep_bodies_are_refused_whatever_their_type_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("application/JSON") << QByteArray("application/JSON");
        QTest::newRow("text/plain") << QByteArray("text/plain");
        QTest::newRow("application/octet-stream") << QByteArray("application/octet-stream");
    }
    void deep_bodies_are_refused_whatever_their_type()
    {
        QFETCH(QByteArray, type);
        const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
        const auto r = m_http->call("POST", "/functions/v1/echo", as(userA(), type), deep);
        QCOMPARE(r.status, 400);
    }

    // A worker listens on a loopback port that anyone on the host can reach: it serves only the
    // gateway, which alone knows the secret, and the function never sees that secret.
    void a_worker_serves_only_the_gateway()
    {
        const auto seen = m_http->call("POST", "/functions/v1/echo", as(userA()), "{}").json().object();
        for (const auto &name : seen.value("headers").toObject().keys())
            QVERIFY2(!name.contains("secret"), qPrintable(name));
        for (const auto &name : seen.value("env").toObject().value("names").toArray())
            QVERIFY2(!name.toString().startsWith("KAVLO_"), qPrintable(name.toString()));
        QList<int> ports;
        for (const auto &c : childrenOf(m_b->pid()))
            ports += listeningPorts(c.pid);
        QVERIFY(!ports.isEmpty());
        for (int port : ports) {
            const QByteArray call = "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\napikey: " +
                                    m_b->anonKey().toUtf8() +
                                    "\r\nx-kavlo-worker-secret: guessed\r\nContent-Length: 2\r\n\r\n{}";
            QCOMPARE(rawStatus(port, call), 401);
        }
    }

    // Net access of a function: the platform, nothing else on this host.
    void a_function_reaches_only_the_platform()
    {
        SilentServer elsewhere;
        const auto blocked = m_http->call("POST",
                                          "/functions/v1/echo?do=fetch&url=" +
                                              QUrl::toPercentEncoding(elsewhere.url().toString() + "/"),
                                          as(userA()), "{}");
        QCOMPARE(blocked.status, 201);
        QCOMPARE(blocked.json().object().value("reached").toBool(), false);
        QCOMPARE(elsewhere.accepted(), 0);
        const auto platform = m_http->call(
            "POST",
            "/functions/v1/echo?do=fetch&url=" + QUrl::toPercentEncoding(m_b->url().toString() + "/auth/v1/health"),
            as(userA()), "{}");
        QCOMPARE(platform.json().object().value("reached").toBool(), true);
    }
};
KAVLO_TEST(FunctionCalls)

// The project's own functions hold only the keys they use, and reach only the platform and,
// for the document reading, the AI service.
class FunctionGrants : public QObject {
    Q_OBJECT

private slots:
    void each_function_holds_only_what_it_uses()
    {
        CannedAi ai;
        TestBackend b({"--ai-key", "sk-grants-1", "--ai-endpoint", ai.url()});
        QVERIFY2(b.ok(), qPrintable(b.error()));
        HttpClient http(b.url());
        for (const char *name : {"admin-users", "scan-document"})
            QVERIFY(http.call("POST", QString("/functions/v1/") + name, authHeaders(b.anonKey()), "{}").status > 0);
        QList<Child> workers;
        QTRY_VERIFY_WITH_TIMEOUT((workers = childrenOf(b.pid())).size() >= 2, 30000);
        const QString aiHost = QUrl(ai.url()).host() + ":" + QString::number(QUrl(ai.url()).port());
        const QString platform = "127.0.0.1:" + QString::number(b.port());
        int seen = 0;
        for (const auto &w : workers) {
            const QString name = w.args.size() > 2 ? w.args.at(w.args.size() - 2) : QString();
            const QString env = w.env.join('\n');
            QString net;
            for (const auto &a : w.args)
                if (a.startsWith("--allow-net"))
                    net = a;
            QStringList hosts = net.section('=', 1).split(',', Qt::SkipEmptyParts);
            hosts.removeAll("127.0.0.1:0"); // its own port to listen on
            if (name == "scan-document") {
                ++seen;
                QVERIFY2(!env.contains(b.serviceKey()), "scan-document holds the service key");
                QVERIFY(env.contains("sk-grants-1"));
                QCOMPARE(QSet<QString>(hosts.begin(), hosts.end()), (QSet<QString>{platform, aiHost}));
            } else if (name == "admin-users") {
                ++seen;
                QVERIFY2(!env.contains("sk-grants-1"), "admin-users holds the AI key");
                QVERIFY(env.contains(b.serviceKey()));
                QCOMPARE(hosts, QStringList{platform});
            }
        }
        QCOMPARE(seen, 2);
    }
};
KAVLO_TEST(FunctionGrants)

#include "function_calls_test.moc"
