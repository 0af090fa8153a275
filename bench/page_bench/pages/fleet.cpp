/*
 * Registers the fleet page's timings for build, refresh, one search change, one filter change and
 * a scroll to the end. The callbacks receive a plain QWidget and cast it back, which holds because
 * the bench hands them the page that build made.
 */
#include "page_bench.h"

#include "features/fleet/fleet_page.h"
#include "widgets/kavlo_chip.h"
#include "widgets/search_field.h"

#include <QKeyEvent>
#include <QScrollArea>

KAVLO_PAGE_BENCH("fleet", {
    .build = [](kavlo::pagebench::Context &c) -> QWidget * { return new kavlo::FleetPage(c.window); },
    .keystroke =
        [](QWidget *page) {
            auto *search = static_cast<kavlo::FleetPage *>(page)->searchField();
            // Alternates: one character in, one out, so each run searches the whole fleet again.
            search->setText(search->text().isEmpty() ? QStringLiteral("a") : QString());
        },
    .filter =
        [](QWidget *page) {
            auto *fleet = static_cast<kavlo::FleetPage *>(page);
            // Flips between soon and an empty filter, so each call changes it.
            fleet->setFilter(fleet->filter().isEmpty() ? QStringLiteral("soon") : QString());
        },
    .scroll = [](QWidget *page) { kavlo::pagebench::scrollToEnd(static_cast<kavlo::FleetPage *>(page)->scrollArea()); },
    .buildGoalMs = 300, .refreshGoalMs = 50, .keystrokeGoalMs = 16, .filterGoalMs = 16, .scrollGoalMs = 16,
})
