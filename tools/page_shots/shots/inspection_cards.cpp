/*
 * Builds the inspection cards in a dialog of their own, so they can be pictured without opening
 * the rental detail. Without rentals nothing opens, and the picture shows the plain window.
 */
#include "page_shot.h"

#include "core/kavlo_scope.h"
#include "core/store.h"
#include "features/inspection/inspection_cards.h"
#include "widgets/dialogs.h"

#include <QVBoxLayout>

namespace {
// The three cards of a rental with both records (else the first rental), as the rental detail places them.
void showCards(kavlo::shots::Context &c)
{
    const auto rentals = c.store->rentalsSorted();
    if (rentals.isEmpty())
        return;
    kavlo::Rental rental = *rentals.first();
    // No break here: among several rentals with both records the last one is taken.
    for (const kavlo::Rental &r : rentals)
        if (r.checkout && r.checkin)
            rental = r;
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    // Placed on `content` before the cards, so that the store is in scope for the widgets built
    // under it.
    new kavlo::KavloScope(c.store, content);
    v->addWidget(new kavlo::InspectionSummary(rental, QStringLiteral("checkout"), content));
    v->addWidget(new kavlo::InspectionSummary(rental, QStringLiteral("checkin"), content));
    v->addWidget(new kavlo::InspectionCompare(rental, content));
    v->addStretch(1);
    kavlo::openFormDialog(c.shell, content, rental.contractNo, 860);
}
} // namespace

KAVLO_PAGE_SHOT("inspection-cards", showCards)
