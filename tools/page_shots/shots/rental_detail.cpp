/*
 * Opens the rental detail once for each status, one shot per registration below. detailOf walks
 * the sorted rentals and stops at the first match; if no rental has the status, nothing opens and
 * the picture shows the plain window.
 */
#include "page_shot.h"

#include "core/store.h"
#include "features/rentals/rental_detail.h"
#include "features/shell/app_shell.h"

// One picture per status as shown (a late rental is stored as "aktiv"), of the first rental in it.
static void detailOf(kavlo::shots::Context &c, const QString &status)
{
    // The status shown depends on the time, so it is taken from the store's clock, once for all
    // rentals compared.
    const QDateTime now = c.store->clock().now();
    for (const kavlo::Rental &r : c.store->rentalsSorted())
        if (r.effStatus(now) == status) {
            kavlo::shots::detach(kavlo::showRentalDetail(c.shell, r.id));
            return;
        }
}

KAVLO_PAGE_SHOT("rental-detail", [](kavlo::shots::Context &c) { detailOf(c, QStringLiteral("rezervuar")); })
KAVLO_PAGE_SHOT("rental-detail-aktiv", [](kavlo::shots::Context &c) { detailOf(c, QStringLiteral("aktiv")); })
KAVLO_PAGE_SHOT("rental-detail-vonese", [](kavlo::shots::Context &c) { detailOf(c, QStringLiteral("vonese")); })
KAVLO_PAGE_SHOT("rental-detail-perfunduar", [](kavlo::shots::Context &c) { detailOf(c, QStringLiteral("perfunduar")); })
KAVLO_PAGE_SHOT("rental-detail-anuluar", [](kavlo::shots::Context &c) { detailOf(c, QStringLiteral("anuluar")); })
