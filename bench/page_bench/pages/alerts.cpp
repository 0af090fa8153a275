/*
 * Registers the alerts page with goals for its build and refresh.
 */
#include "page_bench.h"

#include "features/alerts/alerts_page.h"

KAVLO_PAGE_BENCH("alerts", {
    .build = [](kavlo::pagebench::Context &c) -> QWidget * { return new kavlo::AlertsPage(c.window); },
    .buildGoalMs = 300, .refreshGoalMs = 50,
})
