#include "page_shot.h"

#include "core/store.h"
#include "features/inspection/inspection_form.h"

namespace {
// A return after a hand-over shows the copied marks; else the first rental's hand-over.
void openInspection(kavlo::shots::Context &c)
{
    const auto rentals = c.store->rentalsSorted();
    for (const kavlo::Rental &r : rentals)
        if (r.checkout && !r.checkin && r.status == QLatin1String("aktiv")) {
            kavlo::shots::detach(kavlo::showInspectionForm(c.shell, r.id, QStringLiteral("checkin")));
            // Two damages, the second selected, to show the rows.
            if (auto *form = c.window->findChild<kavlo::InspectionForm *>()) {
                form->addMark(70, 120);
                form->addMark(150, 330);
            }
            return;
        }
    if (!rentals.isEmpty())
        kavlo::shots::detach(kavlo::showInspectionForm(c.shell, rentals.first()->id, QStringLiteral("checkout")));
}
} // namespace

KAVLO_PAGE_SHOT("inspection", openInspection)
