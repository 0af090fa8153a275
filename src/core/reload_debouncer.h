#pragma once
#include "core/timer_source.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>

namespace kavlo {

// Per-table reload timers: every notice restarts its table's timer, so a burst of
// notices gives one reload one interval after the last. Tables are independent.
class ReloadDebouncer {
public:
    ReloadDebouncer(TimerSource &timers, std::chrono::milliseconds interval, std::function<void(QString)> reload);
    ~ReloadDebouncer();
    ReloadDebouncer(const ReloadDebouncer &) = delete;
    ReloadDebouncer &operator=(const ReloadDebouncer &) = delete;

    void notice(const QString &table);
    bool pending(const QString &table) const { return m_timers.contains(table); }
    void cancelAll();

private:
    TimerSource &m_source;
    std::chrono::milliseconds m_interval;
    std::function<void(QString)> m_reload;
    QHash<QString, quint64> m_timers;
};

} // namespace kavlo
