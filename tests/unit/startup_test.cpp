/*
 * Starts the launcher against an address where nobody answers, and passes messages between two
 * SingleInstance objects in one process, as two program starts would. A start yields either a main
 * window or an error window whose retry button runs the start again. For the hand-over, a start
 * first tries to give its message away and listens only if nobody takes it. Sockets and key files
 * live in temporary folders, so the cases do not meet each other.
 */
#include "support/kavlo_test.h"

#include "app/kavlo_app.h"
#include "app/launcher.h"
#include "app/startup_error_window.h"
#include "core/single_instance.h"
#include "features/auth/login_page.h"
#include "support/await.h"

#include <supa/client.h>
#include <supa/errors.h>
#include <supa/session_storage.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace kavlo;

namespace {
// The address is well formed and the key is set, so the settings pass the launcher's checks. A
// start that succeeds with them has therefore needed no answer from the service.
AppConfig unreachableBackend()
{
    AppConfig c;
    c.backendUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
    c.publishableKey = QStringLiteral("key");
    c.siteUrl = c.backendUrl;
    c.urlScheme = QStringLiteral("kavlo");
    return c;
}
} // namespace

// A failed start says what failed and offers another try.
class StartupFailure : public QObject {
    Q_OBJECT
private slots:
    void failed_client_shows_error_then_retry_starts()
    {
        Launcher launcher(unreachableBackend(), std::make_shared<supa::MemorySessionStorage>());
        int attempts = 0;
        // The factory replaces the building of the client: call 1 throws, call 2 returns a real
        // client on the storage the launcher hands in again.
        launcher.setClientFactory(
            [&attempts](const AppConfig &c, std::shared_ptr<supa::SessionStorage> storage) {
                if (++attempts == 1)
                    throw supa::Error(QStringLiteral("no credential store"));
                supa::ClientOptions o;
                o.sessionStorage = std::move(storage);
                return std::make_unique<supa::Client>(c.backendUrl, c.publishableKey, std::move(o));
            });
        // The exception from the factory must not come out of start(); it turns into a false
        // result and the text in the error window.
        QVERIFY(!kavlo::test::await(launcher.start()));
        QVERIFY(!launcher.window());
        QVERIFY(launcher.errorWindow() && launcher.errorWindow()->isVisible());
        QCOMPARE(launcher.errorWindow()->failureText(),
                 QStringLiteral("Lidhja me shërbimin nuk u krijua: no credential store"));

        // Connected before the click, since a signal emitted earlier than the spy exists would not
        // be counted.
        QSignalSpy started(&launcher, &Launcher::started);
        launcher.errorWindow()->retryButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 10000);
        QVERIFY(launcher.window());
        // The memory storage holds no session, so the gate has nobody to let in and shows the
        // login page.
        QVERIFY(qobject_cast<LoginPage *>(launcher.window()->gate()->current()));
        // Polled because the error window may go a little after started() is emitted;
        // errorWindow() is null once it has.
        QTRY_VERIFY_WITH_TIMEOUT(!launcher.errorWindow(), 5000);
        // One failed call and one from the retry: the click must not build the client twice.
        QCOMPARE(attempts, 2);
    }

    void unusable_build_settings_are_named_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        // Only a part of the failure text, searched for with contains(), so the sentence around it
        // may change without touching these rows.
        QTest::addColumn<QString>("names");
        QTest::newRow("no address") << ""
                                    << "k"
                                    << "adresa e shërbimit";
        // This parses as a URL with a scheme but an empty host, so checking the scheme alone would
        // accept it.
        QTest::newRow("no host") << "http://"
                                 << "k"
                                 << "adresa e shërbimit";
        QTest::newRow("other scheme") << "ftp://example.org"
                                      << "k"
                                      << "adresa e shërbimit";
        QTest::newRow("no key") << "http://127.0.0.1:9"
                                << ""
                                << "çelësi";
    }
    void unusable_build_settings_are_named()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(QString, names);
        // Begins with settings that work and swaps only address and key, so a failure can be
        // blamed on the row's value.
        AppConfig c = unreachableBackend();
        c.backendUrl = QUrl(url);
        c.publishableKey = key;
        Launcher launcher(c, std::make_shared<supa::MemorySessionStorage>());
        QVERIFY(!kavlo::test::await(launcher.start()));
        QVERIFY(launcher.errorWindow());
        QVERIFY2(launcher.errorWindow()->failureText().contains(names),
                 qPrintable(launcher.errorWindow()->failureText()));
    }

    void link_before_start_waits_for_the_window()
    {
        Launcher launcher(unreachableBackend(), std::make_shared<supa::MemorySessionStorage>());
        // A foreign link is ignored; it must neither crash nor open anything before the window exists.
        kavlo::test::await(launcher.openLink(QStringLiteral("kavlo://elsewhere/#access_token=x")));
        // openLink() has been awaited to its end by now, so it cannot be holding out for a window;
        // the start after it must be unaffected.
        QVERIFY(kavlo::test::await(launcher.start()));
        QVERIFY(launcher.window());
    }
};
KAVLO_TEST(StartupFailure)

// One program per user: later starts hand their link over and end.
class SingleInstanceHandOver : public QObject {
    Q_OBJECT
private slots:
    void second_start_hands_over_its_message_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("link") << "kavlo://login-callback/#access_token=a&refresh_token=b";
        QTest::newRow("raise the window") << "";
    }
    void second_start_hands_over_its_message()
    {
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString name = dir.filePath("kavlo.sock");
        SingleInstance first(name);
        // False is how a start learns that it is the first and should listen itself.
        QVERIFY(!kavlo::test::await(first.handOver(QString()))); // nobody runs yet
        QVERIFY(first.listen());
        QSignalSpy received(&first, &SingleInstance::messageReceived);
        SingleInstance second(name);
        QVERIFY(kavlo::test::await(second.handOver(message)));
        // The sender's success and the receiver's signal are separate events, so the count is
        // polled instead of compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
        QCOMPARE(received.first().first().toString(), message);
    }

    void socket_is_for_its_user_alone()
    {
#ifdef Q_OS_WIN
        QSKIP("a pipe has an access list, not file permissions");
#endif
        QTemporaryDir dir;
        SingleInstance first(dir.filePath("kavlo.sock"));
        QVERIFY(first.listen());
        // The path is taken from the listening server, since the name given need not be the file's
        // full path on every platform.
        const QFileInfo socket(first.serverPath());
        QVERIFY(socket.exists());
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(socket.permissions() & others, QFileDevice::Permissions());
    }

    // The name a start uses when none is given: on Linux in the user's runtime folder, named
    // by the user; on Windows a pipe name no other account can guess.
    void default_name_is_the_users_own()
    {
        QTemporaryDir runtime;
#ifdef Q_OS_WIN
        const QString name = SingleInstance::defaultName();
        QVERIFY2(name.startsWith("kavlo-") && !name.contains('\\') && !name.contains('/'), qPrintable(name));
        // Two calls must agree, or a second start would look for the first under another name.
        QCOMPARE(SingleInstance::defaultName(), name);
#else
        // The variable is changed only around the call and set back before the comparison, because
        // a failing QCOMPARE leaves the slot at once and later code would see the temporary
        // folder.
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        const QString name = SingleInstance::defaultName();
        qputenv("XDG_RUNTIME_DIR", saved);
        QCOMPARE(name, runtime.filePath(QString("kavlo-%1.sock").arg(::getuid())));
#endif
        SingleInstance first(name);
        QVERIFY(first.listen());
        SingleInstance second(name);
        QVERIFY(kavlo::test::await(second.handOver(QStringLiteral("x"))));
    }

    void private_name_is_random_kept_and_owner_only()
    {
        QTemporaryDir a, b;
        // This subfolder does not exist yet, so privateName() has to create it; `b` below covers a
        // folder that is already there.
        const QString dir = a.filePath("Kavlo");
        const QString name = SingleInstance::privateName(dir);
        QVERIFY2(QRegularExpression("^kavlo-[0-9a-f]{32}$").match(name).hasMatch(), qPrintable(name));
        QCOMPARE(SingleInstance::privateName(dir), name);
        QVERIFY(SingleInstance::privateName(b.path()) != name);
        const QString key = QDir(dir).filePath("instance-key");
#ifndef Q_OS_WIN
        // Qt keeps owner bits in 0x7000, current-user bits in 0x0700, group in 0x0070 and others
        // in 0x0007. The mask drops the current-user bits, which repeat the owner's here, so
        // exactly read and write for the owner, 0x6000, must remain.
        QCOMPARE(QFile::permissions(key) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
        // A damaged key is made again, over the old file.
        QFile damaged(key);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("not a key");
        damaged.close();
        const QString remade = SingleInstance::privateName(dir);
        // Same folder, new name: the name follows the key file's content, not its path. The equal
        // length shows that the damaged text was not used as it stood.
        QVERIFY(remade != name && remade.size() == name.size());
        QCOMPARE(SingleInstance::privateName(dir), remade);
    }

    void socket_left_by_an_ended_run_is_taken_over()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("kavlo.sock");
        // An ordinary file stands in for the leftover socket: the path is taken, but nobody
        // accepts connections there.
        QFile stale(name);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstance first(name);
        QVERIFY(!kavlo::test::await(first.handOver(QString())));
        // A Unix socket cannot be bound to an existing path, so listen() has to clear the leftover
        // first. The hand-over below proves that the new socket really answers.
        QVERIFY(first.listen());
        SingleInstance second(name);
        QVERIFY(kavlo::test::await(second.handOver(QStringLiteral("x"))));
    }
};
KAVLO_TEST(SingleInstanceHandOver)

#include "startup_test.moc"
