#include "core/instant_order.h"

namespace kavlo {

InstantKey LocalInstants::key(const QDateTime &t)
{
    if (!t.isValid())
        return {};
    if (t.timeSpec() == Qt::LocalTime) {
        // Calendar fields of a local time need no zone rules; its instant does.
        const qint64 day = t.date().toJulianDay();
        if (const auto offset = plainOffset(day))
            return {true,
                    (day - 2440588) * 86400000 + t.time().msecsSinceStartOfDay() - qint64(*offset) * 1000};
    }
    return {true, t.toMSecsSinceEpoch()};
}

std::optional<int> LocalInstants::plainOffset(qint64 julianDay)
{
    Day &recent = m_recent[size_t(julianDay) % m_recent.size()];
    if (recent.julianDay == julianDay)
        return recent.offset;
    const auto known = m_days.constFind(julianDay);
    if (known != m_days.cend()) {
        recent = Day{julianDay, *known};
        return *known;
    }
    // With one offset from the midnight before to the one two days after, no change lies
    // within a day of this day's readings, and no offset moves by more than a day: each
    // reading of the day is one instant.
    std::optional<int> offset = midnightOffset(julianDay - 1);
    for (qint64 d = julianDay; offset && d <= julianDay + 2; ++d)
        if (midnightOffset(d) != offset)
            offset.reset();
    m_days.insert(julianDay, offset);
    recent = Day{julianDay, offset};
    return offset;
}

std::optional<int> LocalInstants::midnightOffset(qint64 julianDay)
{
    const auto known = m_midnights.constFind(julianDay);
    if (known != m_midnights.cend())
        return *known;
    const QDateTime midnight(QDate::fromJulianDay(julianDay), QTime(0, 0));
    // A midnight in a gap has no offset.
    const std::optional<int> offset =
        midnight.isValid() ? std::optional<int>(midnight.offsetFromUtc()) : std::nullopt;
    m_midnights.insert(julianDay, offset);
    return offset;
}

} // namespace kavlo
