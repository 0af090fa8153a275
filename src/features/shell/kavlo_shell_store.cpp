#include "features/shell/kavlo_shell_store.h"

#include "core/store.h"

namespace kavlo {

KavloShellStore::KavloShellStore(AppSession session, supa::Client *client, const AppConfig &config,
                                 QObject *parent)
    : ShellStore(parent), m_store(std::make_unique<KavloStore>(std::move(session), client, config))
{
    connect(m_store.get(), &KavloStore::changed, this, [this] {
        // Only a load of all four tables without an error counts; a table reloaded on its
        // own leaves the failed load's error in place.
        if (m_store->loaded() && !m_store->error())
            m_full = true;
        emit changed();
    });
}

KavloShellStore::~KavloShellStore() = default;

bool KavloShellStore::loaded() const
{
    return m_store->loaded();
}

QString KavloShellStore::errorText() const
{
    const std::exception_ptr error = m_store->error();
    return error ? friendlyError(error) : QString();
}

const StoreData &KavloShellStore::data() const
{
    return m_store->data();
}

qint64 KavloShellStore::alertCount() const
{
    return m_store->alertCount();
}

QString KavloShellStore::brandName() const
{
    return m_store->brandName();
}

void KavloShellStore::load()
{
    if (m_store->disposed())
        return;
    // The store records its own failure and notifies; nothing here waits for it.
    QCoro::connect(m_store->load(), this, [] {});
}

void KavloShellStore::dispose()
{
    m_store->dispose();
}

QObject *KavloShellStore::scopeStore()
{
    return m_store.get();
}

StoreFactory KavloShellStore::factory(supa::Client *client, AppConfig config)
{
    return [client, config](const AppSession &session) -> ShellStore * {
        return new KavloShellStore(session, client, config);
    };
}

} // namespace kavlo
