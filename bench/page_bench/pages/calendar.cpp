#include "page_bench.h"

#include "core/store.h"
#include "features/calendar/calendar_page.h"
#include "features/calendar/gantt_view.h"
#include "widgets/search_field.h"

namespace {

kavlo::CalendarPage *calendar(QWidget *page)
{
    return static_cast<kavlo::CalendarPage *>(page);
}

} // namespace

// The home view at 60 days: the chart over every car of the large company.
KAVLO_PAGE_BENCH("calendar", {
    .build =
        [](kavlo::pagebench::Context &c) -> QWidget * {
            auto *page = new kavlo::CalendarPage([] {}, c.window);
            page->setDays(60);
            return page;
        },
    .keystroke =
        [](QWidget *page) {
            kavlo::SearchField *search = calendar(page)->searchField();
            // Alternate adding and removing one letter, so every run types once.
            if (search->text().isEmpty())
                search->setText(QStringLiteral("a"));
            else
                search->clear();
        },
    .scroll = [](QWidget *page) { kavlo::pagebench::scrollToEnd(calendar(page)->chart()); },
    .buildGoalMs = 300, .refreshGoalMs = 50, .keystrokeGoalMs = 16, .scrollGoalMs = 16,
    .extras = {{.name = "paint", .action = [](QWidget *page) { calendar(page)->chart()->viewport()->update(); },
                .goalMs = 16},
               // The span toggle between 60 and 30 days, and a step to the next period.
               {.name = "span switch",
                .setup = [](QWidget *page) { calendar(page)->searchField()->clear(); },
                .action = [](QWidget *page) { calendar(page)->setDays(calendar(page)->days() == 60 ? 30 : 60); },
                .goalMs = 16},
               {.name = "next period", .action = [](QWidget *page) { calendar(page)->nextPeriod(); }, .goalMs = 16}},
})
