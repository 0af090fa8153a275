#pragma once
// Stable orders of many records by a date-time. QDateTime compares local date-times
// through the system's zone rules, a slow call each time; here each value's instant is
// taken once, and for local times from one offset per local day.
#include <QDateTime>
#include <QHash>
#include <QList>

#include <algorithm>
#include <array>
#include <compare>
#include <limits>
#include <optional>
#include <vector>

namespace kavlo {

// A date-time's place in time: ordered as QDateTime orders them, invalid values before
// every valid one and equal among themselves.
struct InstantKey {
    bool valid = false;
    qint64 ms = 0; // since the epoch; 0 when invalid

    auto operator<=>(const InstantKey &) const = default;
};

// Instants of date-times read within one computation. A local day whose midnights
// around it all have one offset from UTC has neither a gap nor a repeated hour, so its
// wall-clock readings convert with that offset; values near a clock change, and values
// not in local time, ask QDateTime. Keep one only while the zone rules cannot change.
class LocalInstants {
public:
    InstantKey key(const QDateTime &t);

private:
    std::optional<int> plainOffset(qint64 julianDay);
    std::optional<int> midnightOffset(qint64 julianDay);

    struct Day {
        qint64 julianDay = std::numeric_limits<qint64>::min();
        std::optional<int> offset;
    };
    // Recent days by their low bits, before the hash of every day met: values of one
    // computation mostly fall on a few hundred days.
    std::array<Day, 512> m_recent{};
    // Offsets in seconds; none for a day near a change.
    QHash<qint64, std::optional<int>> m_days;
    QHash<qint64, std::optional<int>> m_midnights;
};

// A position with its key, for sorting.
struct InstantItem {
    InstantKey key;
    qsizetype pos;
};

// Sorts [first, last) by key, earliest first or, with `latestFirst`, latest first;
// ties by position. Positions differ, so this is the stable order of the keys.
template <class It> void sortByKey(It first, It last, bool latestFirst)
{
    if (latestFirst)
        std::sort(first, last, [](const InstantItem &a, const InstantItem &b) {
            return b.key < a.key || (a.key == b.key && a.pos < b.pos);
        });
    else
        std::sort(first, last, [](const InstantItem &a, const InstantItem &b) {
            return a.key < b.key || (a.key == b.key && a.pos < b.pos);
        });
}

// Positions 0..n-1 ordered by `key(i)` (an InstantKey), earliest first or, with
// `latestFirst`, latest first; ties keep their positions' order.
template <class KeyAt> QList<qsizetype> orderByKey(qsizetype n, KeyAt key, bool latestFirst)
{
    std::vector<InstantItem> items;
    items.reserve(size_t(n));
    for (qsizetype i = 0; i < n; ++i)
        items.push_back(InstantItem{key(i), i});
    sortByKey(items.begin(), items.end(), latestFirst);
    QList<qsizetype> order;
    order.reserve(n);
    for (const InstantItem &item : items)
        order.append(item.pos);
    return order;
}

// The same by `at(i)` (a const QDateTime &).
template <class At> QList<qsizetype> orderByInstant(qsizetype n, At at, bool latestFirst)
{
    LocalInstants instants;
    std::vector<InstantKey> keys;
    keys.reserve(size_t(n));
    for (qsizetype i = 0; i < n; ++i)
        keys.push_back(instants.key(at(i)));
    return orderByKey(
        n, [&](qsizetype i) { return keys[size_t(i)]; }, latestFirst);
}

} // namespace kavlo
