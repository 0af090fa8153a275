#include "core/keychain_session_storage.h"

#include <supa/errors.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <QCoro/QCoroSignal>

namespace kavlo {

namespace {

// Carries a keychain answer to whoever still waits for it.
class Answer : public QObject {
    Q_OBJECT
public:
    SecretResult result;
    bool hasResult = false;
signals:
    void arrived();
};

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

KeychainSessionStorage::KeychainSessionStorage(std::shared_ptr<SecretStore> keychain, QString fallbackDir,
                                               std::chrono::milliseconds keychainWait)
    : m_keychain(std::move(keychain)), m_dir(std::move(fallbackDir)), m_wait(keychainWait)
{
    if (m_dir.isEmpty())
        m_dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/session");
}

QString KeychainSessionStorage::fallbackPath(const QString &key) const
{
    QString safe;
    for (const QChar c : key)
        safe += (c.isLetterOrNumber() || c == u'-' || c == u'_') ? c : u'_';
    return m_dir + u'/' + safe + QStringLiteral(".json");
}

QCoro::Task<SecretResult> KeychainSessionStorage::ask(QCoro::Task<SecretResult> job)
{
    // The keychain may hang (a locked wallet, a stuck bus): wait a bounded time,
    // and let a late answer fall on nobody.
    auto answer = std::make_unique<Answer>();
    Answer *target = answer.get();
    QCoro::connect(std::move(job), target, [target](SecretResult r) {
        target->result = std::move(r);
        target->hasResult = true;
        emit target->arrived();
    });
    if (target->hasResult) // answered at once
        co_return target->result;
    auto arrived = qCoro(target, &Answer::arrived, m_wait);
    const auto got = co_await arrived;
    if (!got)
        co_return SecretResult{SecretResult::Failed, {}};
    co_return target->result;
}

QCoro::Task<std::optional<QByteArray>> KeychainSessionStorage::read(QString key)
{
    SecretResult r = co_await ask(m_keychain->read(key));
    if (r.status == SecretResult::Ok)
        co_return r.data;
    // Not in the keychain, or no keychain: the file holds it if an earlier write fell back.
    QFile f(fallbackPath(key));
    if (!f.exists())
        co_return std::nullopt;
    if (!f.open(QIODevice::ReadOnly))
        throw supa::Error(QStringLiteral("The saved session cannot be read"));
    co_return f.readAll();
}

QCoro::Task<> KeychainSessionStorage::write(QString key, QByteArray value)
{
    SecretResult r = co_await ask(m_keychain->write(key, value));
    const QString path = fallbackPath(key);
    if (r.status == SecretResult::Ok) {
        QFile::remove(path); // no copy left outside the keychain
        co_return;
    }
    if (!QDir().mkpath(m_dir))
        throw supa::Error(QStringLiteral("The session folder cannot be created"));
    QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Owner-only before the first byte, and moved over the old file only once complete.
    // QSaveFile replaces an existing file on Windows too, where std::rename refuses to.
    QSaveFile f(path);
    const bool saved = f.open(QIODevice::WriteOnly) && f.setPermissions(kOwnerOnly) &&
                       f.write(value) == value.size() && f.commit();
    if (!saved) {
        f.cancelWriting();
        throw supa::Error(QStringLiteral("The session cannot be saved"));
    }
}

QCoro::Task<> KeychainSessionStorage::remove(QString key)
{
    co_await ask(m_keychain->remove(key));
    const QString path = fallbackPath(key);
    if (QFile::exists(path) && !QFile::remove(path))
        throw supa::Error(QStringLiteral("The saved session cannot be removed"));
}

} // namespace kavlo

#include "keychain_session_storage.moc"
