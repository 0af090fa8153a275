/*
 * Restarts one timer per table on each notice and calls the reload callback with the table's name
 * when a timer runs out.
 */
#include "core/reload_debouncer.h"

namespace kavlo {

ReloadDebouncer::ReloadDebouncer(TimerSource &timers, std::chrono::milliseconds interval,
                                 std::function<void(QString)> reload)
    : m_source(timers), m_interval(interval), m_reload(std::move(reload))
{
}

ReloadDebouncer::~ReloadDebouncer()
{
    cancelAll();
}

void ReloadDebouncer::notice(const QString &table)
{
    if (const auto it = m_timers.constFind(table); it != m_timers.cend())
        m_source.cancel(*it);
    m_timers.insert(table, m_source.start(m_interval, [this, table] {
        // Dropped before the callback, so a notice raised inside it starts a new timer instead of
        // cancelling one that has fired.
        m_timers.remove(table);
        m_reload(table);
    }));
}

void ReloadDebouncer::cancelAll()
{
    for (const quint64 handle : std::as_const(m_timers))
        m_source.cancel(handle);
    m_timers.clear();
}

} // namespace kavlo
