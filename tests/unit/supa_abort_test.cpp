#include "support/kavlo_test.h"
#include "support/silent_server.h"

#include "core/store.h"

#include <supa/abort_signal.h>
#include <supa/client.h>
#include <supa/errors.h>
#include <supa/realtime.h>

#include <QSignalSpy>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {
const int kWait = 30000;

// How a task ended, seen from outside it.
struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

template <class T> QCoro::Task<> track(QCoro::Task<T> task, std::shared_ptr<Outcome> out)
{
    try {
        co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

bool isAbort(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const supa::AbortError &) {
        return true;
    } catch (...) {
    }
    return false;
}

// Answers one request from its own thread, when told to: the answer can then arrive while
// the client's thread is busy, as on a loaded machine.
class ThreadedServer {
public:
    ThreadedServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), len);
        ::listen(m_fd, 4);
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ThreadedServer()
    {
        answer = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    std::atomic<bool> received{false};
    std::atomic<bool> answer{false};

private:
    void serve()
    {
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return;
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            head.append(buf, size_t(n));
        }
        received = true;
        while (!answer)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                             "Connection: close\r\n\r\n[]";
        [[maybe_unused]] const ssize_t sent = ::write(c, reply, sizeof reply - 1);
        ::close(c);
    }
    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// Long enough that only an abort ends a request to the silent server within a test.
supa::ClientOptions patient()
{
    supa::ClientOptions o;
    o.requestTimeout = std::chrono::minutes(10);
    o.autoRefresh = false;
    return o;
}
} // namespace

// Requests given an abort signal end when it aborts, without waiting for an answer.
class SupaAbort : public QObject {
    Q_OBJECT
private slots:
    void abort_ends_the_request_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("aborted before the request") << "before";
        QTest::newRow("aborted while it waits") << "open";
        QTest::newRow("signal destroyed while it waits") << "destroyed";
    }
    void abort_ends_the_request()
    {
        QFETCH(QString, when);
        kavlo::test::SilentServer server;
        supa::Client client(server.url(), "key", patient());
        auto signal = std::make_unique<supa::AbortSignal>();
        if (when == "before")
            signal->abort();
        auto out = std::make_shared<Outcome>();
        // Every page of a paged read carries the signal.
        auto read = client.from("cars").select().abortSignal(signal.get()).selectAll(10);
        auto tracked = track(std::move(read), out);
        if (when != "before") {
            QTRY_VERIFY_WITH_TIMEOUT(server.received().contains("GET /rest/v1/cars"), kWait);
            if (when == "open")
                signal->abort();
            else
                signal.reset();
            QVERIFY(!out->done); // ends on the next turn, not inside the call
        }
        QTRY_VERIFY_WITH_TIMEOUT(out->done, kWait);
        QVERIFY(isAbort(out->error));
        if (when == "before")
            QVERIFY(server.received().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(server.open(), 0, kWait);
    }
};
KAVLO_TEST(SupaAbort)

// A table write gives up after its own limit, a read or a procedure after the request
// limit, and a request given a limit of its own after that one: each case sets the other
// limits far beyond the test's wait.
class SupaTimeLimits : public QObject {
    Q_OBJECT
private slots:
    void each_request_has_its_limit_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("write");
        QTest::newRow("insert") << "insert" << true;
        QTest::newRow("upsert") << "upsert" << true;
        QTest::newRow("update") << "update" << true;
        QTest::newRow("delete") << "delete" << true;
        QTest::newRow("read") << "read" << false;
        QTest::newRow("procedure") << "procedure" << false;
        QTest::newRow("read with a limit of its own") << "own limit" << false;
    }
    void each_request_has_its_limit()
    {
        QFETCH(QString, request);
        QFETCH(bool, write);
        kavlo::test::SilentServer server;
        supa::ClientOptions options = patient();
        (write ? options.writeTimeout : options.requestTimeout) = std::chrono::milliseconds(200);
        (write ? options.requestTimeout : options.writeTimeout) = std::chrono::minutes(10);
        if (request == "own limit")
            options.requestTimeout = std::chrono::minutes(10);
        supa::Client client(server.url(), "key", options);
        const QJsonObject row{{"plate", "AA 1"}};
        supa::QueryBuilder q = client.from("cars");
        if (request == "insert")
            q.insert(row);
        else if (request == "upsert")
            q.upsert(row, "id");
        else if (request == "update")
            q.update(row).eq("id", "c1");
        else if (request == "delete")
            q.remove().eq("id", "c1");
        else if (request == "procedure")
            q = client.rpc("next_number");
        else if (request == "own limit")
            q.timeout(std::chrono::milliseconds(200));
        auto out = std::make_shared<Outcome>();
        auto tracked = track(q.rows(), out);
        QTRY_VERIFY_WITH_TIMEOUT(out->done, kWait);
        QVERIFY(out->error);
        try {
            std::rethrow_exception(out->error);
        } catch (const supa::TimeoutError &) {
        } catch (...) {
            QFAIL("not a time-out");
        }
    }

    // The answer and the end of the limit handled in one turn of the loop: the request ends
    // once, with the answer or a time-out, and nothing runs on after it.
    void an_answer_as_the_limit_ends_ends_the_request_once()
    {
        for (int round = 0; round < 5; ++round) {
            ThreadedServer server;
            supa::ClientOptions options = patient();
            options.requestTimeout = std::chrono::milliseconds(400);
            supa::Client client(server.url(), "key", options);
            auto out = std::make_shared<Outcome>();
            auto tracked = track(client.from("cars").select().rows(), out);
            QTRY_VERIFY_WITH_TIMEOUT(server.received, kWait);
            server.answer = true;
            QThread::msleep(600); // the answer arrives and the limit passes while this thread is busy
            QTRY_VERIFY_WITH_TIMEOUT(out->done, kWait);
            QTest::qWait(50);
            if (out->error) {
                try {
                    std::rethrow_exception(out->error);
                } catch (const supa::TimeoutError &) {
                } catch (...) {
                    QFAIL("neither the answer nor a time-out");
                }
            }
        }
    }
};
KAVLO_TEST(SupaTimeLimits)

// A store disposed while it loads ends its reads and touches nothing.
class StoreDisposal : public QObject {
    Q_OBJECT
private slots:
    void dispose_aborts_open_reads()
    {
        kavlo::test::SilentServer server;
        supa::Client client(server.url(), "key", patient());
        const kavlo::AppSession session(supa::User{}, QJsonObject{{"id", "p1"}}, QJsonObject{{"id", "c1"}},
                                        false);
        auto store = std::make_unique<kavlo::KavloStore>(session, &client);
        QSignalSpy changed(store.get(), &kavlo::KavloStore::changed);
        auto out = std::make_shared<Outcome>();
        auto load = store->load();
        auto tracked = track(std::move(load), out);
        // The four tables are read together; the two large ones first ask for their first and
        // last rows' times, to read spans of them at once.
        QTRY_COMPARE_WITH_TIMEOUT(server.received().count("GET /rest/v1/"), 6, kWait);
        store->dispose();
        QTRY_VERIFY_WITH_TIMEOUT(out->done, kWait);
        QVERIFY(!out->error);
        QTRY_COMPARE_WITH_TIMEOUT(server.open(), 0, kWait);
        QVERIFY(!store->loaded());
        QVERIFY(!store->error()); // the aborted reads are no load failure
        QCOMPARE(changed.size(), 0);
        QVERIFY(client.realtime()->channels().isEmpty());
    }
};
KAVLO_TEST(StoreDisposal)

#include "supa_abort_test.moc"
