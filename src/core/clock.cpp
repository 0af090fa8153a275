/*
 * Derives today from the virtual now(), so a fixed clock fixes both.
 */
#include "core/clock.h"

#include "core/format.h"

namespace kavlo {

QDateTime Clock::today() const
{
    return startOfDay(now());
}

namespace {
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
} // namespace

const Clock &systemClock()
{
    // Static, so the returned reference outlives the call.
    static const SystemClock clock;
    return clock;
}

} // namespace kavlo
