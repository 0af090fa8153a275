/*
 * Runs the supa client, the update check and the photo service against local servers that send too
 * much or leave a request hanging, and checks how each call ends. FloodServer takes a ready-made
 * head and a byte count and feeds out filler as the socket drains. failureOf waits for a task and
 * turns its exception into a value, which tooLarge then tests for the reply limit error. The photo
 * tests change static download limits, so cleanup() has to put them back before the next test
 * runs.
 */
#include "support/await.h"
#include "support/kavlo_test.h"
#include "support/silent_server.h"

#include "core/photo_service.h"
#include "core/store.h"
#include "core/update_check.h"

#include <supa/client.h>
#include <supa/errors.h>
#include <supa/reply_limit.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <exception>
#include <memory>

using namespace kavlo::test;

namespace {
// A server that answers every request with a head and then as many bytes as it is told, in
// pieces as the client takes them: a reply far larger than any the service sends.
class FloodServer : public QObject {
public:
    FloodServer(QByteArray head, qint64 bytes, char fill = ' ') : m_head(std::move(head)), m_left(bytes), m_fill(fill)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // The request is dropped unparsed. It may arrive in several pieces, so the
                    // "answered" property keeps a second readyRead from sending the head again.
                    s->readAll();
                    if (s->property("answered").toBool())
                        return;
                    s->setProperty("answered", true);
                    // The count is copied to the socket and m_left stays as it was, so each
                    // connection gets the full number of bytes.
                    s->setProperty("left", m_left);
                    s->write(m_head);
                    more(s);
                });
                connect(s, &QTcpSocket::bytesWritten, s, [this, s] {
                    // Refills while less than 1 MiB is waiting. With pieces of 256 KiB the buffer
                    // stays below 1.25 MiB, however large the whole reply is.
                    if (s->bytesToWrite() < 1024 * 1024)
                        more(s);
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

private:
    void more(QTcpSocket *s)
    {
        const qint64 left = s->property("left").toLongLong();
        // bytesWritten still fires while the last piece drains; stopping here avoids empty writes
        // and a second disconnect.
        if (left <= 0)
            return;
        const qint64 n = std::min<qint64>(left, 256 * 1024);
        s->setProperty("left", left - n);
        s->write(QByteArray(int(n), m_fill));
        // disconnectFromHost sends what is still buffered before it closes, and without a
        // Content-Length that close is what marks the end of the body.
        if (left - n <= 0)
            s->disconnectFromHost();
    }
    QTcpServer m_server;
    QByteArray m_head;
    qint64 m_left;
    char m_fill;
};

// An empty length leaves the Content-Length header out, so the client cannot tell the size in
// advance and has to count what arrives.
QByteArray head(const QByteArray &type, const QByteArray &length)
{
    QByteArray h = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n";
    if (!length.isEmpty())
        h += "Content-Length: " + length + "\r\n";
    return h + "Connection: close\r\n\r\n";
}

// What a task ended with: its exception, or none.
template <class T> std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        kavlo::test::await(std::move(task));
    } catch (...) {
        // The exception_ptr keeps the exception alive after the catch block, so the caller can
        // examine it later.
        return std::current_exception();
    }
    return nullptr;
}

// An exception_ptr shows its type only when rethrown. Null and every other exception give false,
// so a call that succeeds or fails for another reason does not pass as capped.
bool tooLarge(std::exception_ptr e)
{
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const supa::ReplyTooLargeError &) {
        return true;
    } catch (...) {
    }
    return false;
}
} // namespace

// The client against a server that is broken or hostile: every reply is capped in bytes, and a
// photo download that stalls ends with a message the clerk can read.
class HostileServer : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this after each test and data row, also after a failed one.
    void cleanup() { kavlo::PhotoService::setDownloadLimits(std::chrono::seconds(25), 32 * 1024 * 1024); }

    void api_replies_are_capped_data()
    {
        QTest::addColumn<QByteArray>("length"); // announced; empty: none, the bytes just keep coming
        QTest::newRow("announced past the cap") << QByteArray("100000000000");
        QTest::newRow("no length, past the cap") << QByteArray();
    }
    void api_replies_are_capped()
    {
        QFETCH(QByteArray, length);
        // The body goes 4 MiB past the cap. It is an opened JSON array followed by spaces, so a
        // parse error would be a different failure and tooLarge would reject it.
        FloodServer server(head("application/json", length) + "[", supa::kMaxReplyBytes + 4 * 1024 * 1024);
        supa::Client client(server.url(), QStringLiteral("key"));
        QVERIFY(tooLarge(failureOf(client.from(QStringLiteral("cars")).select().rows())));
    }

    // The filler is spaces, which JSON allows after the closing brace, so the padding does not
    // make the notice invalid.
    void a_large_update_notice_is_not_read()
    {
        // A valid notice of a newer version, padded far past what a notice needs.
        FloodServer server(head("application/json", {}) + R"({"version":"99.0.0","windows":"https://x/k.exe"})",
                           2 * 1024 * 1024);
        kavlo::AppConfig config;
        config.siteUrl = server.url();
        // Lower than the 99.0.0 on offer, so the version numbers give no reason to report nothing.
        config.version = QStringLiteral("1.0.0");
        config.updateCheckTimeout = std::chrono::seconds(20);
        QVERIFY(!kavlo::test::await(kavlo::checkForUpdate(config)));
    }

    void a_stalled_photo_download_ends_with_a_message()
    {
        SilentServer silent;
        // Only the time limit is shortened; the size cap keeps the value cleanup() sets.
        kavlo::PhotoService::setDownloadLimits(std::chrono::milliseconds(500), 32 * 1024 * 1024);
        kavlo::PhotoService photos(nullptr, QStringLiteral("c"));
        std::exception_ptr failure;
        bool done = false;
        // The lambda captures nothing because its closure dies at the end of this statement while
        // the coroutine goes on; parameters live in the coroutine frame. What they point to is
        // declared before task and so outlives it.
        auto task = [](kavlo::PhotoService &p, QUrl url, std::exception_ptr *failure, bool *done) -> QCoro::Task<> {
            try {
                co_await p.download(url);
            } catch (...) {
                *failure = std::current_exception();
            }
            *done = true;
        }(photos, silent.url(), &failure, &done);
        // done is set after failure, so once it is true the failure can be read.
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QVERIFY(failure);
        QCOMPARE(kavlo::friendlyError(failure),
                 QString("Gabim: Fotoja nuk u shkarkua: serveri nuk u përgjigj në kohë."));
        QTRY_COMPARE(silent.open(), 0); // the connection is not left behind
    }

    void a_photo_past_the_cap_is_refused()
    {
        FloodServer server(head("image/jpeg", {}), 8 * 1024 * 1024, 'j');
        // The reply is 8 MiB against a cap of 1 MiB with no length announced, and 20 seconds leave
        // room for the size to be what ends it.
        kavlo::PhotoService::setDownloadLimits(std::chrono::seconds(20), 1024 * 1024);
        kavlo::PhotoService photos(nullptr, QStringLiteral("c"));
        const auto failure = failureOf(photos.download(server.url()));
        QVERIFY(tooLarge(failure));
        QVERIFY(kavlo::friendlyError(failure).startsWith("Serveri dërgoi"));
    }
};
KAVLO_TEST(HostileServer)

#include "hostile_server_test.moc"
