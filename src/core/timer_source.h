#pragma once
#include <QtGlobal>

#include <chrono>
#include <functional>

namespace kavlo {

// One-shot timers on the UI thread, behind a seam so that tests can drive time.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    // Calls fire once after delay unless cancelled first; returns a handle (never 0).
    virtual quint64 start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    // Does nothing for a handle that fired or was cancelled.
    virtual void cancel(quint64 handle) = 0;
};

// Qt's timers.
TimerSource &qtTimers();

} // namespace kavlo
