#include "features/shell/view_pages.h"

#include "features/alerts/alerts_page.h"
#include "features/calendar/calendar_page.h"
#include "features/clients/clients_page.h"
#include "features/expenses/expenses_page.h"
#include "features/fleet/fleet_page.h"
#include "features/rentals/rentals_page.h"
#include "features/reports/reports_page.h"
#include "features/settings/settings_page.h"
#include "features/shell/app_shell.h"

// One include and one case per built view; kept apart so that pages land independently.

namespace kavlo {

QWidget *makeViewPage(int index, AppShell *shell)
{
    (void)shell;
    switch (index) {
    case 0: // calendar
        return new CalendarPage([shell] { shell->goTo(6); }, shell);

    case 1: // fleet
        return new FleetPage(shell);

    case 2: // rentals
        return new RentalsPage(shell);

    case 3: // clients
        return new ClientsPage(shell);

    case 4: // expenses
        return new ExpensesPage(shell);

    case 5: // reports
        return new ReportsPage(shell);

    case 6: // alerts
        return new AlertsPage(shell);

    case 7: // settings
        return new SettingsPage(shell);

    case 8: // administration
        return nullptr;

    default:
        return nullptr;
    }
}

} // namespace kavlo
