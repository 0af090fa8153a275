/*
 * Registers the clients page's timings and the helpers that work its search field, chips and sort
 * order. The page is new in each run, but the static positions in nextChip and nextSort live on,
 * so successive runs time different choices. Within a run the extras inherit what earlier figures
 * left behind, which is why two setups reset the filter or the search text first.
 */
#include "page_bench.h"

#include "core/store.h"
#include "features/clients/clients_page.h"
#include "features/clients/clients_rows.h"
#include "widgets/search_field.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

kavlo::ClientsPage *clients(QWidget *page)
{
    return static_cast<kavlo::ClientsPage *>(page);
}

// Delivers press and release straight to the search field, whether or not it has focus. sendEvent
// returns once they are handled and does not take ownership, so both can live on the stack.
void typeKey(QWidget *page, Qt::Key key, const QString &text)
{
    kavlo::SearchField *field = clients(page)->searchField();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &release);
}

// Each call taps the next chip, as a user stepping through them.
void nextChip(QWidget *page)
{
    static const char *const keys[] = {"renting", "repeat", "late", "all"};
    static int next = 0;
    clients(page)->setFilter(QString::fromLatin1(keys[next]));
    next = (next + 1) % 4;
}

// Five runs sort by name, revenue, count, recent and name again.
void nextSort(QWidget *page)
{
    static const char *const keys[] = {"name", "revenue", "count", "recent"};
    static int next = 0;
    clients(page)->setSort(QString::fromLatin1(keys[next]));
    next = (next + 1) % 4;
}

} // namespace

KAVLO_PAGE_BENCH("clients", {
    .build = [](kavlo::pagebench::Context &c) -> QWidget * { return new kavlo::ClientsPage(c.window); },
    .keystroke = [](QWidget *page) { typeKey(page, Qt::Key_M, QStringLiteral("m")); },
    .filter = nextChip,
    .scroll = [](QWidget *page) { kavlo::pagebench::scrollToEnd(clients(page)->rows()); },
    .buildGoalMs = 300,
    .refreshGoalMs = 50,
    .keystrokeGoalMs = 16,
    .filterGoalMs = 16,
    .scrollGoalMs = 16,
    .extras = {
        {.name = "keystroke phone",
         .setup =
             [](QWidget *page) {
                 // nextChip leaves a chip that varies by run; each phone search has to start from
                 // the same one.
                 clients(page)->setFilter(QStringLiteral("all"));
                 clients(page)->searchField()->setText(QStringLiteral("12"));
             },
         .action = [](QWidget *page) { typeKey(page, Qt::Key_3, QStringLiteral("3")); },
         .goalMs = 16},
        {.name = "sort",
         .setup = [](QWidget *page) { clients(page)->searchField()->clear(); },
         .action = nextSort,
         .goalMs = 16},
        {.name = "refresh rentals",
         .setup = [](QWidget *page) { kavlo::pagebench::changeOneRental(kavlo::KavloStore::of(page)); },
         .action = [](QWidget *page) { emit kavlo::KavloStore::of(page)->changed(); },
         .goalMs = 50,
         .plusView = "buildClients"},
    },
})
