// The rental form: new, edited, with a booking in the way, and the earlier-client question.
#include "page_shot.h"

#include "core/store.h"
#include "features/rentals/rental_form.h"
#include "features/rentals/rental_form_p.h"
#include "features/shell/app_shell.h"
#include "widgets/f_field.h"
#include "widgets/run_action.h"

#include <QApplication>
#include <QLineEdit>

namespace {

kavlo::RentalForm *openedForm(kavlo::shots::Context &c, kavlo::RentalFormArgs args = {})
{
    kavlo::shots::detach(kavlo::showRentalForm(c.shell, std::move(args)));
    const QList<kavlo::RentalForm *> forms = c.window->findChildren<kavlo::RentalForm *>();
    return forms.isEmpty() ? nullptr : forms.last();
}

// A booking that still holds its car, else the latest one.
std::optional<kavlo::Rental> blocking(kavlo::KavloStore *store)
{
    const QList<kavlo::Shared<kavlo::Rental>> all = store->rentalsSorted();
    for (const kavlo::Rental &r : all)
        if (r.isBlocking())
            return r;
    return all.isEmpty() ? std::nullopt : std::optional<kavlo::Rental>(*all.first());
}

void typeName(kavlo::RentalForm *form, const QString &name)
{
    QLineEdit *line = form->field(QStringLiteral("Emri dhe mbiemri"))->lineEdit();
    line->setText(name);
    emit line->textEdited(name);
}

} // namespace

KAVLO_PAGE_SHOT("rental-form", [](kavlo::shots::Context &c) { openedForm(c); })

KAVLO_PAGE_SHOT("rental-form-edit", [](kavlo::shots::Context &c) {
    const std::optional<kavlo::Rental> r = blocking(c.store);
    openedForm(c, {.rental = r});
})

KAVLO_PAGE_SHOT("rental-form-conflict", [](kavlo::shots::Context &c) {
    const std::optional<kavlo::Rental> r = blocking(c.store);
    kavlo::RentalForm *form = openedForm(c, {.carId = r ? std::optional(r->carId) : std::nullopt,
                                             .date = r ? std::optional(r->start) : std::nullopt});
    if (!form)
        return;
    typeName(form, QStringLiteral("Klient i ri"));
    // The first press: the warning toast and the red button.
    kavlo::runAction(form, form->save());
})

// The suggestions of earlier clients under the name field, opened by typing in it.
KAVLO_PAGE_SHOT("rental-form-suggestions", [](kavlo::shots::Context &c) {
    kavlo::RentalForm *form = openedForm(c);
    if (!form)
        return;
    QLineEdit *line = form->field(QStringLiteral("Emri dhe mbiemri"))->lineEdit();
    QApplication::setActiveWindow(c.window);
    line->setFocus();
    typeName(form, QStringLiteral("a"));
})

KAVLO_PAGE_SHOT("rental-form-question", [](kavlo::shots::Context &c) {
    const std::optional<kavlo::Rental> r = blocking(c.store);
    kavlo::RentalForm *form = openedForm(c);
    if (!form || !r)
        return;
    typeName(form, r->client->name);
    kavlo::shots::detach(form->checkDuplicate());
})
