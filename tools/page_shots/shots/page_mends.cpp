// States of the forms and the calendar that only a save, a close or the data bring about: the
// question before discarding, the notice after a save without an answer, an open drop-down, an
// error line at the form's end, a car whose documents run out, three bookings at once.
#include "page_shot.h"

#include "core/store.h"
#include "features/fleet/car_form.h"
#include "features/rentals/rental_form.h"
#include "features/rentals/rental_form_p.h"
#include "features/shell/app_shell.h"
#include "widgets/dialog_host.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"
#include "widgets/hosted_dialog.h"
#include "widgets/save_notice.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace {

kavlo::RentalForm *openedForm(kavlo::shots::Context &c, kavlo::RentalFormArgs args = {})
{
    kavlo::shots::detach(kavlo::showRentalForm(c.shell, std::move(args)));
    const QList<kavlo::RentalForm *> forms = c.window->findChildren<kavlo::RentalForm *>();
    return forms.isEmpty() ? nullptr : forms.last();
}

// Scrolls the dialog holding `w` to its end.
void scrollToEnd(QWidget *w)
{
    QTimer::singleShot(300, w, [w] {
        for (QWidget *p = w; p; p = p->parentWidget())
            if (auto *s = qobject_cast<QScrollArea *>(p))
                s->verticalScrollBar()->setValue(s->verticalScrollBar()->maximum());
    });
}

// Copies of a reservation on the same car over the same days, under fixed ids: a second run
// finds them and saves nothing.
void withThreeAtOnce(kavlo::shots::Context &c)
{
    c.shell->goTo(0);
    static const QStringList ids{QStringLiteral("b0000000-0000-4000-8000-0000000000f2"),
                                 QStringLiteral("b0000000-0000-4000-8000-0000000000f3")};
    if (c.store->rentals().find(ids.first()))
        return;
    for (const kavlo::Rental &r : c.store->rentalsSorted()) {
        if (r.status != QLatin1String("rezervuar"))
            continue;
        for (int i = 0; i < ids.size(); ++i) {
            kavlo::Rental twin = r;
            twin.id = ids[i];
            twin.contractNo = c.store->nextContractNo() + QString::number(i);
            twin.client = {};
            twin.client->name = i == 0 ? QStringLiteral("Dorian Hasa") : QStringLiteral("Elira Kola");
            twin.start = r.start.addSecs(3600 * (6 + 12 * i));
            twin.end = r.end.addDays(1);
            twin.createdAt.reset();
            kavlo::shots::detach(c.store->saveRental(twin, true));
        }
        return;
    }
}

} // namespace

// The car list of the rental form, open: its panel under Xvfb, with and without a compositor.
KAVLO_PAGE_SHOT("rental-form-car-list", [](kavlo::shots::Context &c) {
    kavlo::RentalForm *form = openedForm(c);
    if (!form)
        return;
    QTimer::singleShot(400, form, [form] { form->carField()->comboBox()->showPopup(); });
})

// An amount the form cannot read, at the form's end: the error line and "Krijo qiranë" in view.
KAVLO_PAGE_SHOT("rental-form-amount-error", [](kavlo::shots::Context &c) {
    kavlo::RentalForm *form = openedForm(c);
    if (!form)
        return;
    kavlo::FField *paid = nullptr;
    for (kavlo::FField *f : form->findChildren<kavlo::FField *>())
        if (f->label().startsWith(QStringLiteral("Paguar")))
            paid = f;
    if (paid) {
        paid->setText(QStringLiteral("njëqind"));
        paid->checkOnFocusOut();
    }
    scrollToEnd(form);
})

// A save that got no answer: the doubt beside the button, kept until the row arrives.
KAVLO_PAGE_SHOT("rental-form-unsure", [](kavlo::shots::Context &c) {
    kavlo::RentalForm *form = openedForm(c);
    if (!form)
        return;
    form->field(QStringLiteral("Emri dhe mbiemri"))->setText(QStringLiteral("Klient i ri"));
    form->saveNotice()->unsure(c.store,
                               kavlo::UnknownWrite(QStringLiteral("rentals"), QStringLiteral("none"), {}));
    scrollToEnd(form);
})

// The same once the row arrived.
KAVLO_PAGE_SHOT("rental-form-saved", [](kavlo::shots::Context &c) {
    const QList<kavlo::Shared<kavlo::Rental>> all = c.store->rentalsSorted();
    if (all.isEmpty())
        return;
    const kavlo::Rental r = *all.first();
    kavlo::RentalForm *form = openedForm(c, {.rental = r});
    if (!form)
        return;
    QJsonObject row = r.toRow().toObject();
    row.remove(QStringLiteral("checkout"));
    row.remove(QStringLiteral("checkin"));
    form->saveNotice()->unsure(c.store, kavlo::UnknownWrite(QStringLiteral("rentals"), r.id, row));
    scrollToEnd(form);
})

// A car form with a typed field, closed with its close button: the question.
KAVLO_PAGE_SHOT("car-form-discard", [](kavlo::shots::Context &c) {
    kavlo::shots::detach(kavlo::showCarForm(c.shell));
    const QList<kavlo::CarForm *> forms = c.window->findChildren<kavlo::CarForm *>();
    if (forms.isEmpty())
        return;
    forms.last()->field(QStringLiteral("plate"))->setText(QStringLiteral("AB 123 CD"));
    if (kavlo::HostedDialog *d = kavlo::DialogHost::of(c.window)->topDialog())
        d->requestClose(kavlo::CloseReason::closeButton);
})

// A rental of a car whose TPL, kolaudim or kasko runs out before the return.
KAVLO_PAGE_SHOT("rental-form-car-docs", [](kavlo::shots::Context &c) {
    // The car whose paper lapses first, picked up the day before it lapses.
    const QDateTime now = c.store->clock().now();
    std::optional<QString> carId;
    QDate lapses;
    for (const kavlo::Car &car : c.store->carsSorted())
        for (const char *key : {"tpl", "kolaudim", "kasko"}) {
            const QDate d = QDate::fromString(car.docs.value(QString::fromLatin1(key)), Qt::ISODate);
            if (d.isValid() && (!carId || d < lapses)) {
                carId = car.id;
                lapses = d;
            }
        }
    QDateTime pickup = now;
    if (carId && lapses.addDays(-1) > now.date())
        pickup = QDateTime(lapses.addDays(-1), now.time());
    kavlo::RentalForm *form = openedForm(c, {.carId = carId, .date = pickup});
    if (form)
        scrollToEnd(form->field(QStringLiteral("Shënime")));
})

KAVLO_PAGE_SHOT("calendar-three-at-once", withThreeAtOnce)
