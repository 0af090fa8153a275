#include "page_bench.h"

#include "core/store.h"
#include "features/clients/clients_page.h"
#include "support/await.h"
#include "widgets/search_field.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSignalBlocker>

namespace {

kavlo::ClientsPage *clients(QWidget *page)
{
    return static_cast<kavlo::ClientsPage *>(page);
}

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

void nextSort(QWidget *page)
{
    static const char *const keys[] = {"name", "revenue", "count", "recent"};
    static int next = 0;
    clients(page)->setSort(QString::fromLatin1(keys[next]));
    next = (next + 1) % 4;
}

// One rental saved while the page does not hear it, then the backend's echo of it reloaded,
// so that the timed notification finds the rentals changed.
void changeRentalUnheard(QWidget *page)
{
    kavlo::KavloStore *store = kavlo::KavloStore::of(page);
    const QSignalBlocker quiet(store);
    kavlo::Rental rental = *store->rentalsSorted().first();
    rental.notes = rental.notes.isEmpty() ? QStringLiteral("x") : QString();
    kavlo::test::await(store->saveRental(rental, false));
    const quint64 saved = store->data().revision;
    QElapsedTimer waited;
    waited.start();
    while (store->data().revision == saved && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

KAVLO_PAGE_BENCH("clients", {
    .build = [](kavlo::pagebench::Context &c) -> QWidget * { return new kavlo::ClientsPage(c.window); },
    // The default refresh: a notification with the rentals unchanged.
    .keystroke = [](QWidget *page) { typeKey(page, Qt::Key_M, QStringLiteral("m")); },
    .filter = nextChip,
    .refreshGoalMs = 50,
    .keystrokeGoalMs = 16,
    .filterGoalMs = 16,
    .extras = {
        {.name = "keystroke phone",
         .setup =
             [](QWidget *page) {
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
         .setup = changeRentalUnheard,
         .action = [](QWidget *page) { emit kavlo::KavloStore::of(page)->changed(); },
         .goalMs = 50,
         .plusView = "buildClients"},
    },
})
