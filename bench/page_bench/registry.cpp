#include "page_bench.h"

#include "core/store.h"
#include "support/await.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalBlocker>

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

namespace {
// After a write of the store's: until the store holds it, as the write itself or its echo
// puts it there (`before`: the revision before the write). An echo that changes nothing
// further changes no revision: waiting for one would only run out the time.
void awaitEcho(KavloStore *store, quint64 before)
{
    const quint64 saved = before;
    QElapsedTimer waited;
    waited.start();
    while (store->data().revision == saved && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}
} // namespace

void changeOneRental(KavloStore *store)
{
    const QSignalBlocker quiet(store);
    Rental rental = *store->rentalsSorted().first();
    rental.notes = rental.notes.isEmpty() ? QStringLiteral("x") : QString();
    const quint64 before = store->data().revision;
    test::await(store->saveRental(rental, false));
    awaitEcho(store, before);
}

void changeOneExpense(KavloStore *store)
{
    const QSignalBlocker quiet(store);
    Expense expense = *store->expensesSorted().first();
    expense.description = expense.description.isEmpty() ? QStringLiteral("x") : QString();
    const quint64 before = store->data().revision;
    test::await(store->saveExpense(expense, false));
    awaitEcho(store, before);
}

QList<Entry> registeredPages()
{
    QList<Entry> sorted = entries();
    std::sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return sorted;
}

} // namespace kavlo::pagebench
