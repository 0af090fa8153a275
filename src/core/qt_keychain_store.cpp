/*
 * Turns QtKeychain's signal-driven jobs into awaitable results. Each operation creates a job for
 * the service, sets its key and passes it to run(), which starts it, suspends until it finishes
 * and translates the outcome.
 */
#include "core/qt_keychain_store.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>

namespace kavlo {

namespace {

SecretResult::Status statusOf(QKeychain::Error e)
{
    switch (e) {
    case QKeychain::NoError:
        return SecretResult::Ok;
    case QKeychain::EntryNotFound:
        return SecretResult::NotFound;
    // Other errors, such as a denied access or no usable backend, become Failed, kept apart from a
    // merely absent entry.
    default:
        return SecretResult::Failed;
    }
}

// The job deletes itself once finished, also when nobody waits for it any more.
QCoro::Task<SecretResult> run(QKeychain::Job *job)
{
    job->setAutoDelete(true);
    // Without a usable credential store the job fails; QtKeychain must not keep the secret in
    // plain text instead.
    job->setInsecureFallback(false);
    job->start();
    QKeychain::Job *done = co_await qCoro(job, &QKeychain::Job::finished);
    SecretResult r;
    r.status = statusOf(done->error());
    // Write and delete jobs fail this cast and leave the data empty. The finished job is read
    // without another co_await, since it is about to delete itself.
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done); read && r.status == SecretResult::Ok)
        r.data = read->binaryData();
    co_return r;
}

} // namespace

QCoro::Task<SecretResult> QtKeychainStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    return run(job);
}

QCoro::Task<SecretResult> QtKeychainStore::write(QString key, QByteArray data)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setBinaryData(data);
    return run(job);
}

QCoro::Task<SecretResult> QtKeychainStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    return run(job);
}

} // namespace kavlo
