/*
 * Opens the car form without passing a car, over the view the shell starts with.
 */
#include "page_shot.h"

#include "core/store.h"
#include "features/fleet/car_form.h"
#include "features/shell/app_shell.h"

KAVLO_PAGE_SHOT("car-form", [](kavlo::shots::Context &c) { kavlo::shots::detach(kavlo::showCarForm(c.shell)); })
