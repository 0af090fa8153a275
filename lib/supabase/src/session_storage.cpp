/*
 * Keeps values by key in m_values; reading an absent key gives nullopt, which differs from a
 * stored empty value.
 */
#include "supa/session_storage.h"

namespace supa {

QCoro::Task<std::optional<QByteArray>> MemorySessionStorage::read(QString key)
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemorySessionStorage::write(QString key, QByteArray value)
{
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySessionStorage::remove(QString key)
{
    m_values.remove(key);
    co_return;
}

} // namespace supa
