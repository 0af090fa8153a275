/*
 * Collects the shots registered during static initialization and hands out a sorted copy, so the
 * order of linking does not decide the order of pictures.
 */
#include "page_shot.h"

#include <algorithm>

namespace kavlo::shots {

namespace {
// Built at first use, since registrations in other files may run before this file's own statics.
QList<Entry> &entries()
{
    static QList<Entry> all;
    return all;
}
} // namespace

bool registerShot(const char *name, Shot shot)
{
    entries().append({QString::fromUtf8(name), std::move(shot)});
    return true;
}

QList<Entry> registeredShots()
{
    QList<Entry> sorted = entries();
    std::sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return sorted;
}

} // namespace kavlo::shots
