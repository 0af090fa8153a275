#include "page_bench.h"

#include "features/reports/reports_page.h"

namespace {

// Each call moves to the next period mode, as a user stepping through them.
void nextPeriod(QWidget *page)
{
    static const char *const modes[] = {"viti", "gjitha", "periudha", "muaji"};
    static int next = 0;
    auto *reports = static_cast<kavlo::ReportsPage *>(page);
    if (next == 2) {
        const QDateTime to = QDateTime::currentDateTime();
        reports->setPeriod(to.addDays(-90), to);
    }
    reports->setMode(QString::fromLatin1(modes[next]));
    next = (next + 1) % 4;
}

} // namespace

KAVLO_PAGE_BENCH("reports", {
    .build = [](kavlo::pagebench::Context &c) -> QWidget * { return new kavlo::ReportsPage(c.window); },
    .filter = nextPeriod,
    .buildGoalMs = 1000,
    .filterGoalMs = 200,
})
