#pragma once
#include "core/timer_source.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <functional>

namespace kavlo::test {

// Timers on a clock the test moves: advance() fires what falls due, in order of time.
class FakeTimers final : public kavlo::TimerSource {
public:
    quint64 start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_pending.append({++m_next, m_now + delay.count(), std::move(fire)});
        return m_next;
    }
    void cancel(quint64 handle) override
    {
        m_pending.removeIf([handle](const Pending &p) { return p.handle == handle; });
    }

    qint64 now() const { return m_now; }
    qsizetype pending() const { return m_pending.size(); }
    // Moves to the absolute time `to` (ms), firing due timers on the way.
    void advanceTo(qint64 to)
    {
        for (;;) {
            auto it = std::min_element(m_pending.begin(), m_pending.end(),
                                       [](const Pending &a, const Pending &b) { return a.due < b.due; });
            if (it == m_pending.end() || it->due > to)
                break;
            Pending p = *it;
            m_pending.erase(it);
            m_now = p.due;
            p.fire();
        }
        m_now = to;
    }

private:
    struct Pending {
        quint64 handle;
        qint64 due;
        std::function<void()> fire;
    };
    QList<Pending> m_pending;
    qint64 m_now = 0;
    quint64 m_next = 0;
};

} // namespace kavlo::test
