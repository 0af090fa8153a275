#include "page_bench.h"

#include "core/store.h"
#include "features/reports/reports_page.h"

#include <QDateTime>

namespace {

kavlo::ReportsPage *reports(QWidget *page)
{
    return static_cast<kavlo::ReportsPage *>(page);
}

std::function<void(QWidget *)> mode(const char *name)
{
    return [name](QWidget *page) { reports(page)->setMode(QString::fromLatin1(name)); };
}

// The last 90 days, chosen while another mode shows: the switch to "periudha" shows them.
void lastNinetyDays(QWidget *page)
{
    const QDateTime today = QDateTime::currentDateTime();
    reports(page)->setMode(QStringLiteral("gjitha"));
    reports(page)->setPeriod(today.addDays(-89), today);
}

// A car in the middle of the fleet.
void oneCar(QWidget *page)
{
    const auto cars = kavlo::KavloStore::of(page)->carsSorted();
    reports(page)->setCar(cars.at(cars.size() / 2)->id);
}

} // namespace

// The page starts on the month; its filter figure is the switch to the year, and each
// further switch starts from the mode before it.
KAVLO_PAGE_BENCH("reports", {
    .build = [](kavlo::pagebench::Context &c) -> QWidget * { return new kavlo::ReportsPage(c.window); },
    .filter = mode("viti"),
    .buildGoalMs = 1000,
    .refreshGoalMs = 200,
    .filterGoalMs = 16,
    .extras = {{.name = "year to all", .setup = mode("viti"), .action = mode("gjitha"), .goalMs = 16},
               {.name = "all to 90 days", .setup = lastNinetyDays, .action = mode("periudha"), .goalMs = 16},
               {.name = "90 days to month", .setup = mode("periudha"), .action = mode("muaji"), .goalMs = 16},
               {.name = "car choice", .setup = [](QWidget *page) { reports(page)->setCar(QStringLiteral("all")); },
                .action = oneCar, .goalMs = 16}},
})
