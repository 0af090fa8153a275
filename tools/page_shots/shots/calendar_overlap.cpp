// The home view with a car booked twice over the same days, as "Ruaj gjithsesi" saves it.
#include "page_shot.h"

#include "core/store.h"
#include "features/shell/app_shell.h"

namespace {

// A fixed id: a second run finds it and saves nothing.
const QString kTwinId = QStringLiteral("b0000000-0000-4000-8000-0000000000f1");

void withOverlap(kavlo::shots::Context &c)
{
    c.shell->goTo(0);
    if (c.store->rentals().find(kTwinId))
        return;
    for (const kavlo::Rental &r : c.store->rentalsSorted()) {
        if (r.status != QLatin1String("rezervuar"))
            continue;
        kavlo::Rental twin = r;
        twin.id = kTwinId;
        twin.contractNo = c.store->nextContractNo();
        twin.client = {};
        twin.client->name = QStringLiteral("Dorian Hasa");
        twin.start = r.start.addDays(1);
        twin.end = r.end.addDays(2);
        twin.days = r.days + 1;
        twin.total = twin.rate * double(twin.days);
        twin.createdAt.reset();
        kavlo::shots::detach(c.store->saveRental(twin, true));
        return;
    }
}

} // namespace

KAVLO_PAGE_SHOT("calendar-overlap", withOverlap)
