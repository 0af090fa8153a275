/*
 * Runs one-shot callbacks on Qt timers, kept by handle until they fire or are cancelled.
 */
#include "core/timer_source.h"

#include <QHash>
#include <QObject>
#include <QTimer>

namespace kavlo {

namespace {
class QtTimerSource final : public TimerSource {
public:
    quint64 start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        // Counting up before use keeps 0 free as "no timer".
        const quint64 handle = ++m_next;
        auto *timer = new QTimer(&m_owner);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, &m_owner, [this, handle, fire = std::move(fire)] {
            // Taken out before fire runs, so a cancel from inside the callback finds nothing.
            // deleteLater is needed because the timer is still emitting its signal.
            if (QTimer *t = m_timers.take(handle))
                t->deleteLater();
            fire();
        });
        m_timers.insert(handle, timer);
        timer->start(delay);
        return handle;
    }

    void cancel(quint64 handle) override
    {
        if (QTimer *t = m_timers.take(handle)) {
            t->stop();
            t->deleteLater();
        }
    }

private:
    QObject m_owner;
    QHash<quint64, QTimer *> m_timers;
    quint64 m_next = 0;
};
} // namespace

TimerSource &qtTimers()
{
    static QtTimerSource source;
    return source;
}

} // namespace kavlo
