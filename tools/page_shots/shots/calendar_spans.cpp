#include "page_shot.h"

#include "features/calendar/calendar_page.h"
#include "features/shell/app_shell.h"

// The home view at each of its spans (the plain "calendar" view shows the default 30 days).
namespace {

void atSpan(kavlo::shots::Context &c, int days)
{
    c.shell->goTo(0);
    if (auto *page = c.shell->findChild<kavlo::CalendarPage *>())
        page->setDays(days);
}

} // namespace

KAVLO_PAGE_SHOT("calendar-14", [](kavlo::shots::Context &c) { atSpan(c, 14); })
KAVLO_PAGE_SHOT("calendar-60", [](kavlo::shots::Context &c) { atSpan(c, 60); })
