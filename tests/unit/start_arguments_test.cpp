/*
 * Runs the command-line parser, the request that makes a running instance quit, and the removal of
 * a stored sign-in through their free functions. The parse and sign-in cases are table-driven: Qt
 * Test calls each `_data` slot first and then the slot of the same name once per row. Coroutines
 * are driven to their end by await(), on the one thread that also holds the listening instance, so
 * its message and timer have to be served during that wait.
 */
#include "support/kavlo_test.h"

#include "app/start_arguments.h"
#include "core/single_instance.h"
#include "support/await.h"

#include <supa/client.h>
#include <supa/session_storage.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace kavlo;

// What a start is asked on its command line, as xdg-open and Windows' shell pass it.
class StartArgumentsParse : public QObject {
    Q_OBJECT
private slots:
    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("quit");
        QTest::addColumn<bool>("licences");
        const QString callback = QStringLiteral("kavlo://login-callback/#access_token=a&refresh_token=b&type=signup");
        QTest::newRow("nothing") << QStringList{} << QString() << false << false;
        QTest::newRow("a link as the first argument") << QStringList{callback} << callback << false << false;
        // The scheme is matched without regard to case, yet the link comes back exactly as typed,
        // not lower-cased.
        QTest::newRow("the scheme in capitals, as typed in a mail")
            << QStringList{QStringLiteral("KAVLO://login-callback/#x=1")} << QStringLiteral("KAVLO://login-callback/#x=1")
            << false << false;
        QTest::newRow("the last of two links") << QStringList{QStringLiteral("kavlo://a"), callback} << callback << false
                                               << false;
        QTest::newRow("another scheme is no link") << QStringList{QStringLiteral("https://kavlo.example/")} << QString()
                                                   << false << false;
        // `C:` has the shape of a one-letter scheme, so a colon alone must not make an argument a
        // link.
        QTest::newRow("a Windows path is no link")
            << QStringList{QStringLiteral("C:\\Users\\ana\\kavlo.exe")} << QString() << false << false;
        // `kavlox` begins with `kavlo`; comparing only the scheme's letters, without the `://`
        // after them, would let this through.
        QTest::newRow("a scheme that only begins alike")
            << QStringList{QStringLiteral("kavlox://login-callback/")} << QString() << false << false;
        QTest::newRow("quit") << QStringList{QStringLiteral("--quit")} << QString() << true << false;
        QTest::newRow("licences") << QStringList{QStringLiteral("--licences")} << QString() << false << true;
    }
    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        QFETCH(bool, quit);
        QFETCH(bool, licences);
        // The list holds no program name: a link at index 0 must be found. The scheme is passed
        // bare, without `://`.
        const StartArguments start = parseStartArguments(arguments, QStringLiteral("kavlo"));
        QCOMPARE(start.link, link);
        QCOMPARE(start.quit, quit);
        QCOMPARE(start.licences, licences);
    }
};
KAVLO_TEST(StartArgumentsParse)

// The installer's "quit" reaches the running instance over its channel and waits for it to end.
class QuitRunningInstance : public QObject {
    Q_OBJECT
private slots:
    void running_instance_is_asked_and_awaited()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("kavlo.sock");
        // Held by pointer so that the handler below can destroy it, which stands in for the
        // running process ending.
        auto first = std::make_unique<SingleInstance>(name);
        QVERIFY(first->listen());
        QStringList received;
        // The running program ends a moment after it is told, as QCoreApplication::quit() does.
        connect(first.get(), &SingleInstance::messageReceived, this, [&first, &received](const QString &m) {
            received << m;
            // Deferred because the instance is still emitting this signal and must not be
            // destroyed under it. The 300 ms also make the asker wait for the end, not just for
            // delivery.
            if (m == quitMessage())
                QTimer::singleShot(300, [&first] { first.reset(); });
        });
        QVERIFY(kavlo::test::await(askRunningToQuit(name, std::chrono::seconds(10))));
        QCOMPARE(received, QStringList{quitMessage()});
        // The pointer is already empty here, so the call returned true only after the instance had
        // gone.
        QVERIFY(!first);
    }

    void nothing_running_is_no_wait()
    {
        QTemporaryDir dir;
        // False means that no instance was seen to end, either because none ran or, as in the next
        // test, because it outlasted the limit.
        QVERIFY(!kavlo::test::await(askRunningToQuit(dir.filePath("kavlo.sock"), std::chrono::seconds(10))));
    }

    void an_instance_that_stays_is_reported()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("kavlo.sock");
        // No handler is connected, so the quit message changes nothing and the 500 ms run out.
        SingleInstance first(name);
        QVERIFY(first.listen());
        QVERIFY(!kavlo::test::await(askRunningToQuit(name, std::chrono::milliseconds(500))));
    }
};
KAVLO_TEST(QuitRunningInstance)

// Uninstalling with the data removed forgets the stored sign-in, also when the service is out of reach.
class ForgetStoredSession : public QObject {
    Q_OBJECT
private slots:
    void stored_session_is_gone_data()
    {
        QTest::addColumn<QByteArray>("stored");
        const QJsonObject user{{"id", "u1"}, {"email", "ana@example.org"}};
        // Both sessions carry the same `expires_in`; only `expires_at`, in seconds since the
        // epoch, makes one live and the other expired.
        const auto session = [&](qint64 expiresAt) {
            return QJsonDocument(QJsonObject{{"access_token", "a"},
                                             {"refresh_token", "r"},
                                             {"token_type", "bearer"},
                                             {"expires_in", 3600},
                                             {"expires_at", double(expiresAt)},
                                             {"user", user}})
                .toJson();
        };
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QTest::newRow("a live session") << session(now + 3600);
        QTest::newRow("an expired one, not renewable offline") << session(now - 3600);
        QTest::newRow("an unreadable one") << QByteArray("{not json");
    }
    void stored_session_is_gone()
    {
        QFETCH(QByteArray, stored);
        auto storage = std::make_shared<supa::MemorySessionStorage>();
        // Storage and bytes are parameters by value, which a coroutine keeps in its own frame;
        // captures would live only as long as the lambda object.
        QVERIFY(kavlo::test::await([](std::shared_ptr<supa::MemorySessionStorage> s, QByteArray v) -> QCoro::Task<bool> {
            co_await s->write(QStringLiteral("sb-test-auth-token"), v);
            co_return true;
        }(storage, stored)));
        supa::ClientOptions o;
        o.sessionStorage = storage;
        // Must equal the key written above, or the client would look at another entry and the
        // stored one would stay.
        o.storageKey = QStringLiteral("sb-test-auth-token");
        // Nothing listens on port 9: the sign-out cannot reach the service.
        supa::Client client(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), std::move(o));
        // True is expected in every row, although the service cannot be told: clearing the local
        // entry is what counts.
        QVERIFY(kavlo::test::await(forgetStoredSession(client)));
        const auto left = kavlo::test::await(storage->read(QStringLiteral("sb-test-auth-token")));
        QVERIFY(!left);
    }
};
KAVLO_TEST(ForgetStoredSession)

#include "start_arguments_test.moc"
