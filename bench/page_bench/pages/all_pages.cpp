#include "page_bench.h"

#include "features/alerts/alerts_page.h"
#include "features/calendar/calendar_page.h"
#include "features/clients/clients_page.h"
#include "features/expenses/expenses_page.h"
#include "features/fleet/fleet_page.h"
#include "features/rentals/rentals_page.h"
#include "features/reports/reports_page.h"
#include "features/settings/settings_page.h"

#include <QStackedWidget>

// Every view of the company, made at once with the calendar in front, as the shell does at
// sign-in; then the stack enters the window.
KAVLO_PAGE_BENCH("all at sign-in", {
    .build =
        [](kavlo::pagebench::Context &c) -> QWidget * {
            auto *stack = new QStackedWidget(c.window);
            stack->addWidget(new kavlo::CalendarPage([] {}, stack));
            stack->addWidget(new kavlo::FleetPage(stack));
            stack->addWidget(new kavlo::RentalsPage(stack));
            stack->addWidget(new kavlo::ClientsPage(stack));
            stack->addWidget(new kavlo::ExpensesPage(stack));
            stack->addWidget(new kavlo::ReportsPage(stack));
            stack->addWidget(new kavlo::AlertsPage(stack));
            stack->addWidget(new kavlo::SettingsPage(stack));
            stack->setCurrentIndex(0);
            return stack;
        },
    .buildGoalMs = 1000, .refreshGoalMs = 100,
})
