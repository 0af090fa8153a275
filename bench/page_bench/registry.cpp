#include "page_bench.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace kavlo::pagebench {

namespace {
QList<Entry> &entries()
{
    static QList<Entry> all;
    return all;
}
} // namespace

bool registerPage(const char *name, Figures figures)
{
    entries().append({QString::fromUtf8(name), std::move(figures)});
    return true;
}

void scrollToEnd(QAbstractScrollArea *area)
{
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QList<Entry> registeredPages()
{
    QList<Entry> sorted = entries();
    std::sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return sorted;
}

} // namespace kavlo::pagebench
