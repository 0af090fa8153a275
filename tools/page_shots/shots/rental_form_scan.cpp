// The document-reading card of the rental form in its states, and the consent dialog.
#include "page_shot.h"

#include "core/store.h"
#include "features/rentals/rental_form.h"
#include "features/rentals/rental_form_p.h"
#include "features/shell/app_shell.h"
#include "widgets/page_services.h"

namespace {

kavlo::RentalForm *openedForm(kavlo::shots::Context &c)
{
    kavlo::shots::detach(kavlo::showRentalForm(c.shell));
    const QList<kavlo::RentalForm *> forms = c.window->findChildren<kavlo::RentalForm *>();
    return forms.isEmpty() ? nullptr : forms.last();
}

} // namespace

KAVLO_PAGE_SHOT("rental-form-scan-busy", [](kavlo::shots::Context &c) {
    if (kavlo::RentalForm *form = openedForm(c))
        form->scanCard()->setBusy(true);
})

KAVLO_PAGE_SHOT("rental-form-scan-read", [](kavlo::shots::Context &c) {
    if (kavlo::RentalForm *form = openedForm(c))
        form->scanCard()->setMessage(
            QStringLiteral("U lexua një pasaportë — 6 fusha u plotësuan. Kontrolloji para se të ruash."));
})

KAVLO_PAGE_SHOT("rental-form-scan-failed", [](kavlo::shots::Context &c) {
    if (kavlo::RentalForm *form = openedForm(c))
        form->scanCard()->setMessage(
            QStringLiteral("Leximi automatik i dokumenteve nuk është aktivizuar në server."));
})

KAVLO_PAGE_SHOT("scan-consent", [](kavlo::shots::Context &c) {
    if (kavlo::RentalForm *form = openedForm(c))
        kavlo::shots::detach(kavlo::askScanConsent(form, kavlo::PageServices::of(form).urlLauncher(),
                                                   c.store->config().privacyPolicyUrl()));
})
