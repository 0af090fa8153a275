// The document-reading card of the rental form in its states, and the consent dialog.
#include "page_shot.h"

#include "core/store.h"
#include "features/rentals/rental_form.h"
#include "features/rentals/rental_form_p.h"
#include "features/rentals/rental_rules.h"
#include "features/shell/app_shell.h"
#include "widgets/page_services.h"

namespace {

// Puts the rental form's scan card into fixed states, and opens the consent dialog over the form.
// Each shot first calls openedForm, which asks the shell for the form and at once searches the
// window's children for it. Where several are found the last one listed is taken, and where none
// is found the null result makes the shot do nothing more.
kavlo::RentalForm *openedForm(kavlo::shots::Context &c)
{
    kavlo::shots::detach(kavlo::showRentalForm(c.shell));
    const QList<kavlo::RentalForm *> forms = c.window->findChildren<kavlo::RentalForm *>();
    return forms.isEmpty() ? nullptr : forms.last();
}

} // namespace

KAVLO_PAGE_SHOT("rental-form-scan-busy", [](kavlo::shots::Context &c) {
    // Nothing in this shot clears the busy state again.
    if (kavlo::RentalForm *form = openedForm(c))
        form->scanCard()->setBusy(true);
})

// The fields a passport reading fills, beside the line that counts them.
KAVLO_PAGE_SHOT("rental-form-scan-read", [](kavlo::shots::Context &c) {
    kavlo::RentalForm *form = openedForm(c);
    if (!form)
        return;
    // Designated initialisers must keep the order in which ScannedDocument declares its members.
    const kavlo::ScannedDocument passport{.docType = QStringLiteral("passport"),
                                          .name = QStringLiteral("Elira Dushku"),
                                          .docNo = QStringLiteral("BA4417820"),
                                          .birth = QStringLiteral("1991-04-23"),
                                          .nationality = QStringLiteral("Shqiptare"),
                                          .address = QStringLiteral("Rr. Myslym Shyri 12, Tiranë")};
    // The document is applied first because the count it returns goes into the card's message.
    const int changed = form->applyScan(passport);
    form->scanCard()->setMessage(kavlo::rentalform::scanResultLine(passport.docType, changed));
})

KAVLO_PAGE_SHOT("rental-form-scan-failed", [](kavlo::shots::Context &c) {
    if (kavlo::RentalForm *form = openedForm(c))
        form->scanCard()->setMessage(
            QStringLiteral("Leximi automatik i dokumenteve nuk është aktivizuar në server."));
})

KAVLO_PAGE_SHOT("scan-consent", [](kavlo::shots::Context &c) {
    // The dialog needs the form to reach the page services that supply its URL launcher.
    if (kavlo::RentalForm *form = openedForm(c))
        kavlo::shots::detach(kavlo::askScanConsent(form, kavlo::PageServices::of(form).urlLauncher(),
                                                   c.store->config().privacyPolicyUrl()));
})

// A failure line long enough to wrap beside its icon.
KAVLO_PAGE_SHOT("rental-form-scan-unknown", [](kavlo::shots::Context &c) {
    // The two literals join into one, so the space after "me" keeps the words apart.
    if (kavlo::RentalForm *form = openedForm(c))
        form->scanCard()->setMessage(QStringLiteral("Fotoja nuk duket si dokument identiteti. Provoni sërish, me "
                                                    "gjithë dokumentin brenda kuadrit."));
})
