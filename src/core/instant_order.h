#pragma once
// Stable orders of many records by a date-time. Comparing local date-times on two sides
// of a clock change asks the zone rules each time; the wall-clock readings, taken once
// per record, settle all but the pairs that lie within a day or two of each other.
#include "core/format.h"

#include <QDateTime>
#include <QList>

#include <algorithm>
#include <numeric>
#include <vector>

namespace kavlo {

// Positions 0..n-1 ordered by `at(i)` (a const QDateTime &), earliest first or, with
// `latestFirst`, latest first; ties keep their positions' order.
template <class At> QList<qsizetype> orderByInstant(qsizetype n, At at, bool latestFirst)
{
    struct Key {
        qint64 wall;
        bool valid;
    };
    std::vector<Key> keys(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        const QDateTime &t = at(i);
        keys[size_t(i)] = t.isValid() ? Key{wallClockMs(t), true} : Key{0, false};
    }
    // a < b as QDateTime orders them.
    auto less = [&](qsizetype a, qsizetype b) {
        const Key &ka = keys[size_t(a)];
        const Key &kb = keys[size_t(b)];
        if (ka.valid && kb.valid) {
            const qint64 d = kb.wall - ka.wall;
            if (d > kZoneOffsetSpanMs)
                return true;
            if (d < -kZoneOffsetSpanMs)
                return false;
        }
        return at(a) < at(b);
    };
    QList<qsizetype> order(n);
    std::iota(order.begin(), order.end(), qsizetype(0));
    if (latestFirst)
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return less(b, a); });
    else
        std::stable_sort(order.begin(), order.end(), less);
    return order;
}

} // namespace kavlo
