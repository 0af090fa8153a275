#include "page_shot.h"

#include "core/store.h"
#include "features/shell/app_shell.h"
#include "features/contract/contract_view.h"

namespace {
// A rental that came back shows every part of the contract.
kavlo::Rental pictured(kavlo::KavloStore *store)
{
    const auto rentals = store->rentalsSorted();
    for (const kavlo::Rental &r : rentals)
        if (r.checkin)
            return r;
    return rentals.isEmpty() ? kavlo::Rental() : kavlo::Rental(rentals.first());
}
} // namespace

KAVLO_PAGE_SHOT("contract", [](kavlo::shots::Context &c) {
    kavlo::shots::detach(kavlo::showContract(c.shell, pictured(c.store)));
})
