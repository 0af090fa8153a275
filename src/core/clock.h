#pragma once
#include <QDateTime>

namespace kavlo {

// The one source of "now". Everything that depends on the time takes a clock (or a
// reading of it) so that tests can fix the moment and the day.
class Clock {
public:
    virtual ~Clock() = default;
    // Local time.
    virtual QDateTime now() const = 0;
    // Local midnight of today's date.
    QDateTime today() const;
};

// The machine's clock.
const Clock &systemClock();

} // namespace kavlo
