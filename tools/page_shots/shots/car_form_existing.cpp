#include "page_shot.h"

#include "core/store.h"
#include "features/fleet/car_form.h"
#include "features/shell/app_shell.h"

// A car with expenses, so that the editor shows its section filled.
KAVLO_PAGE_SHOT("car-form-existing", [](kavlo::shots::Context &c) {
    std::optional<kavlo::Car> car;
    for (const kavlo::Car &candidate : c.store->carsSorted()) {
        if (!c.store->data().expenses.positionsOfCar(candidate.id).isEmpty()) {
            car = candidate;
            break;
        }
    }
    if (!car && !c.store->cars().isEmpty())
        car = c.store->carsSorted().first();
    kavlo::shots::detach(kavlo::showCarForm(c.shell, car));
})
