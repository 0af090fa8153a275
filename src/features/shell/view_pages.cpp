#include "features/shell/view_pages.h"

#include "core/kavlo_scope.h"
#include "core/store.h"
#include "features/admin/admin_page.h"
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

    case 8: { // administration, also the whole body without a company
        // A shell over another kind of store (tests) keeps its titled page.
        auto *store = qobject_cast<KavloStore *>(KavloScope::storeOf(shell));
        if (!store)
            return nullptr;
        // The own session, also while another company is open.
        return new AdminPage(
            store->client(), shell->session(), [shell](const QJsonObject &row) { shell->openCompany(row); },
            store->clock(), shell);
    }

    default:
        return nullptr;
    }
}

} // namespace kavlo
