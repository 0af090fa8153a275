#include "support/await.h"
#include "support/kavlo_test.h"

#include "core/keychain_session_storage.h"
#include "core/qt_keychain_store.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using kavlo::SecretResult;

namespace {

// A credential store whose answers the test decides.
class FakeKeychain final : public kavlo::SecretStore {
public:
    enum Mode { Works, Fails, Hangs };
    Mode mode = Works;
    QHash<QString, QByteArray> entries;

    QCoro::Task<SecretResult> read(QString key) override
    {
        if (mode == Hangs)
            co_await QCoro::sleepFor(std::chrono::hours(1));
        if (mode == Fails)
            co_return SecretResult{SecretResult::Failed, {}};
        if (!entries.contains(key))
            co_return SecretResult{SecretResult::NotFound, {}};
        co_return SecretResult{SecretResult::Ok, entries.value(key)};
    }
    QCoro::Task<SecretResult> write(QString key, QByteArray data) override
    {
        if (mode == Hangs)
            co_await QCoro::sleepFor(std::chrono::hours(1));
        if (mode == Fails)
            co_return SecretResult{SecretResult::Failed, {}};
        entries.insert(key, data);
        co_return SecretResult{SecretResult::Ok, {}};
    }
    QCoro::Task<SecretResult> remove(QString key) override
    {
        if (mode == Hangs)
            co_await QCoro::sleepFor(std::chrono::hours(1));
        if (mode == Fails)
            co_return SecretResult{SecretResult::Failed, {}};
        co_return SecretResult{entries.remove(key) ? SecretResult::Ok : SecretResult::NotFound, {}};
    }
};

// Owner, group and other bits (Qt adds the current user's bits on top).
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
#ifdef Q_OS_WIN
constexpr bool isWindows = true;
#else
constexpr bool isWindows = false;
#endif

} // namespace

class SessionStorageFallback : public QObject {
    Q_OBJECT
private slots:
    void write_then_read_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("inFile");
        QTest::newRow("keychain answers: nothing on disk") << int(FakeKeychain::Works) << false;
        QTest::newRow("keychain fails: owner-only file") << int(FakeKeychain::Fails) << true;
        QTest::newRow("keychain never answers: file after the wait") << int(FakeKeychain::Hangs) << true;
    }
    void write_then_read()
    {
        QFETCH(int, mode);
        QFETCH(bool, inFile);
        QTemporaryDir dir;
        auto keychain = std::make_shared<FakeKeychain>();
        keychain->mode = FakeKeychain::Mode(mode);
        kavlo::KeychainSessionStorage storage(keychain, dir.path() + "/session", std::chrono::milliseconds(200));
        const QByteArray secret = R"({"refresh_token":"r-123"})";

        kavlo::test::await(storage.write("sb-x-auth-token", secret));
        const QString path = storage.fallbackPath("sb-x-auth-token");
        QCOMPARE(QFile::exists(path), inFile);
        QCOMPARE(keychain->entries.contains("sb-x-auth-token"), !inFile);
        // Windows keeps access in ACLs, which Qt's permission bits do not show.
        if (inFile && !isWindows) {
            QCOMPARE(QFile::permissions(path) & 0x7077, kOwnerOnly); // nobody else, not even the group
            QVERIFY(!(QFile::permissions(dir.path() + "/session") & (QFileDevice::ReadOther | QFileDevice::ReadGroup)));
        }
        QCOMPARE(kavlo::test::await(storage.read("sb-x-auth-token")), std::optional<QByteArray>(secret));

        kavlo::test::await(storage.remove("sb-x-auth-token"));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(kavlo::test::await(storage.read("sb-x-auth-token")), std::optional<QByteArray>());
    }

    // The keychain failed once, the session went to the file; later the keychain
    // answers again but has no entry: the file still holds the session.
    void file_is_read_when_keychain_recovers_without_entry()
    {
        QTemporaryDir dir;
        auto keychain = std::make_shared<FakeKeychain>();
        kavlo::KeychainSessionStorage storage(keychain, dir.path(), std::chrono::milliseconds(200));
        keychain->mode = FakeKeychain::Fails;
        kavlo::test::await(storage.write("k", "one"));
        keychain->mode = FakeKeychain::Works;
        QCOMPARE(kavlo::test::await(storage.read("k")), std::optional<QByteArray>("one"));

        // A write that reaches the keychain leaves no copy behind on disk.
        kavlo::test::await(storage.write("k", "two"));
        QVERIFY(!QFile::exists(storage.fallbackPath("k")));
        QCOMPARE(kavlo::test::await(storage.read("k")), std::optional<QByteArray>("two"));
    }

    // A stale file is replaced whole (on Windows too, where a rename onto an existing file
    // fails), leaves nothing beside it, and stays owner-only.
    void rewrite_replaces_file_owner_only()
    {
        QTemporaryDir dir;
        auto keychain = std::make_shared<FakeKeychain>();
        keychain->mode = FakeKeychain::Fails;
        kavlo::KeychainSessionStorage storage(keychain, dir.path(), std::chrono::milliseconds(200));
        kavlo::test::await(storage.write("k", QByteArray(500, 'a')));
        QFile::setPermissions(storage.fallbackPath("k"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ReadOther);
        kavlo::test::await(storage.write("k", "short"));
        kavlo::test::await(storage.write("k", "shorter"));
        QCOMPARE(kavlo::test::await(storage.read("k")), std::optional<QByteArray>("shorter"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"k.json"});
        if (!isWindows)
            QCOMPARE(QFile::permissions(storage.fallbackPath("k")) & 0x7077, kOwnerOnly);
    }

    // The real credential store, whichever way this machine answers: the session
    // comes back, and any file holding it is the user's alone.
    void system_keychain_round_trip()
    {
        QTemporaryDir dir;
        kavlo::KeychainSessionStorage storage(std::make_shared<kavlo::QtKeychainStore>("kavlo-tests"), dir.path());
        const QString key = "sb-test-" + QString::number(QCoreApplication::applicationPid());
        kavlo::test::await(storage.write(key, "secret-value"));
        QCOMPARE(kavlo::test::await(storage.read(key)), std::optional<QByteArray>("secret-value"));
        if (QFile::exists(storage.fallbackPath(key)) && !isWindows)
            QCOMPARE(QFile::permissions(storage.fallbackPath(key)) & 0x7077, kOwnerOnly);
        kavlo::test::await(storage.remove(key));
        QCOMPARE(kavlo::test::await(storage.read(key)), std::optional<QByteArray>());
    }
};
KAVLO_TEST(SessionStorageFallback)

#include "session_storage_test.moc"
