#pragma once
// Passes over many records wait on memory: records and their texts lie apart, so each
// read misses the cache. Asking for the lines a pass reads a few records ahead lets the
// waits overlap. A hint only: nothing is read.
#include "models/shared.h"

#include <QList>

#include <cstdint>

namespace kavlo {

// The memory lines of [from, to), for reading or, with `write`, for writing.
inline void prefetchSpan(const void *from, const void *to, bool write = false)
{
    constexpr std::uintptr_t kLine = 64;
    const auto end = reinterpret_cast<std::uintptr_t>(to);
    for (auto p = reinterpret_cast<std::uintptr_t>(from) & ~(kLine - 1); p < end; p += kLine) {
        if (write)
            __builtin_prefetch(reinterpret_cast<const void *>(p), 1);
        else
            __builtin_prefetch(reinterpret_cast<const void *>(p));
    }
}

// Copying list[pos] reads the handle from the list and writes the count kept beside its
// record; in an order other than the list's both lie anywhere. Ask for the handle well
// ahead, then, once it came, for the count.
template <class T> void prefetchHandle(const QList<Shared<T>> &list, qsizetype pos)
{
    prefetchSpan(&list[pos], &list[pos] + 1);
}
template <class T> void prefetchCount(const Shared<T> &handle)
{
    // The count sits just before a record made with make_shared.
    const auto record = reinterpret_cast<std::uintptr_t>(&*handle);
    prefetchSpan(reinterpret_cast<const void *>(record - 16), reinterpret_cast<const void *>(record), true);
}
template <class T> void prefetchCount(const QList<Shared<T>> &list, qsizetype pos)
{
    prefetchCount(list[pos]);
}

// Copies of list[pos(k)] for k in [0, n), appended to `out` in that order.
template <class T, class Pos>
void appendInOrder(QList<Shared<T>> &out, const QList<Shared<T>> &list, qsizetype n, Pos pos)
{
    out.reserve(out.size() + n);
    for (qsizetype k = 0; k < n; ++k) {
        if (k + 16 < n)
            prefetchHandle(list, pos(k + 16));
        if (k + 8 < n)
            prefetchCount(list, pos(k + 8));
        out.append(list[pos(k)]);
    }
}

} // namespace kavlo
