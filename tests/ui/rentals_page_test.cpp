/*
 * Drives the rental dialogs and the rentals list as a user would, by clicks, typing and
 * confirmations, against a running backend. A test sets up a world, signs a store in, shows a
 * StoreWindow over it and then checks both the widgets and, where data changes, the rows in the
 * backend's database. The dialogs are coroutines: openDetail starts one and leaves its task with
 * the test, which clicks while the task is suspended and may await it once the dialog is due to
 * close. Dialogs stack on the window's DialogHost, so the helpers search just the topmost one.
 * Rows written by SQL must exist before the store signs in, or reach it through a reload.
 */
#include "support/await.h"
#include "support/fake_page_services.h"
#include "support/kavlo_test.h"
#include "support/supa_world.h"

#include "core/photo_service.h"
#include "features/contract/contract_view.h"
#include "features/rentals/rental_detail.h"
#include "features/rentals/rental_form.h"
#include "features/rentals/rental_form_p.h"
#include "features/rentals/rentals_page.h"
#include "widgets/car_thumb.h"
#include "widgets/doc_files_field.h"
#include "widgets/f_field.h"
#include "widgets/dialog_host.h"
#include "widgets/hosted_dialog.h"
#include "widgets/kavlo_card.h"
#include "widgets/messenger.h"
#include "widgets/plate_chip.h"
#include "widgets/search_field.h"
#include "widgets/toast.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListView>
#include <QPushButton>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace kavlo;
using namespace kavlo::test;

namespace {

// Milliseconds a QTRY macro polls before it fails, so 20 seconds. It is a ceiling and not a delay:
// the macros go on as soon as the condition holds, so a passing run does not pay for the length.
constexpr int kWait = 20000;

// A booked rental of company A two days from now, by id.
QString addBooked(SupaWorld &world, const QString &number, const QString &name = "Blerta Gashi")
{
    // The names in braces are filled in by expand, while $1 and $2 are bound as parameters. The
    // cast on $2 is needed because jsonb_build_object accepts arguments of any type, which leaves
    // PostgreSQL nothing to infer the parameter's type from. "returning id" makes the new id the
    // scalar that comes back.
    return world.backend.db().scalar(
        CompanyWorld::expand("insert into public.rentals (company_id, car_id, contract_no, start_at, end_at, status,"
                             " client) values ('{companyA}', '{carA1}', $1, now() + interval '2 days',"
                             " now() + interval '4 days', 'rezervuar', jsonb_build_object('name', $2::text))"
                             " returning id"),
        {number, name});
}

// Gives an empty string both without a toast and with a hidden one, so that a polling comparison
// needs no null check and the message of a toast already gone does not count.
QString toastText(QWidget *window)
{
    Toast *t = Messenger::of(window)->currentToast();
    return t && t->isVisible() ? t->message() : QString();
}

// Disabled buttons are included, and the order is that of actionButtons(), so a comparison with a
// list checks the order as well.
QStringList labels(const RentalDetail *detail)
{
    QStringList out;
    for (QPushButton *b : detail->actionButtons())
        out << b->text();
    return out;
}

// The counterpart of labels: that one tells which actions are offered, this one which of them can
// be clicked, as while a write is running.
QStringList enabled(const RentalDetail *detail)
{
    QStringList out;
    for (QPushButton *b : detail->actionButtons())
        if (b->isEnabled())
            out << b->text();
    return out;
}

// The confirming button of the confirmation on top of the window, if one shows.
QPushButton *confirmButton(QWidget *window)
{
    // Null while no dialog is open, and also while the top dialog has no such button, as when the
    // detail itself is still on top. Callers can therefore poll it.
    HostedDialog *top = DialogHost::of(window)->topDialog();
    return top ? top->findChild<QPushButton *>("confirmButton") : nullptr;
}

// The confirmation need not be up when the click that asks for it returns, hence the wait. On a
// timeout the macro returns from this helper before the click, but the calling test goes on.
void confirm(QWidget *window)
{
    QTRY_VERIFY_WITH_TIMEOUT(confirmButton(window), kWait);
    confirmButton(window)->click();
}

// QCoro tasks start at once, so showRentalDetail has run to its first suspension when emplace
// returns, and the dialog can be looked up straight away. The task stays in the caller's optional
// to be awaited after the dialog closes. Null if no detail came up.
RentalDetail *openDetail(QWidget *window, const QString &id, std::optional<QCoro::Task<>> &task)
{
    task.emplace(showRentalDetail(window, id));
    HostedDialog *top = DialogHost::of(window)->topDialog();
    return top ? top->findChild<RentalDetail *>() : nullptr;
}

// Starts nothing, unlike openDetail. It is null as well while another dialog covers the detail, so
// waiting for it to return an earlier pointer shows that the covering dialog has gone.
RentalDetail *topDetail(QWidget *window)
{
    HostedDialog *top = DialogHost::of(window)->topDialog();
    return top ? top->findChild<RentalDetail *>() : nullptr;
}

RentalForm *topForm(QWidget *window)
{
    HostedDialog *top = DialogHost::of(window)->topDialog();
    return top ? top->findChild<RentalForm *>() : nullptr;
}

// Saves the open form, past the one warning an overlapping booking gives.
void save(RentalForm *form)
{
    // A successful save closes and deletes the form. The guard turns null then, which is the sign
    // of success that this helper waits for.
    QPointer<RentalForm> guard(form);
    form->saveButton()->click();
    // Ends on either outcome: the form is gone, or its button has changed to the "save anyway"
    // text. The guard has to be tested first, since the form pointer dangles once the form is
    // deleted.
    QTRY_VERIFY_WITH_TIMEOUT(!guard || form->saveButton()->text() == QStringLiteral("Ruaj gjithsesi"), kWait);
    if (guard)
        form->saveButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!guard, kWait);
}

} // namespace

// Covers the dialog of a single rental: the actions it offers in each status, its buttons while a
// write hangs or fails, the loss of its car or of the rental itself, and the passage between
// detail and form.
class RentalDetailOnBackend : public QObject {
    Q_OBJECT
private slots:
    // Takes one rental from booked to cancelled to deleted in the same dialog. Cancelling leaves
    // the detail open with other buttons, deleting closes it, so the task is awaited only at the
    // end.
    void cancel_then_delete()
    {
        SUPA_WORLD(world);
        const QString id = addBooked(world, "2026/050");
        auto s = world.signedInStore();
        // The client's identity picture is in storage; the delete takes it along.
        const QString file = await(s.store->photos().upload("png", "rentals/" + id + "/client/id"));
        // The || operator merges a "docs" key into the client object and keeps the name already
        // there. The row then points at the uploaded file by its storage path.
        world.backend.db().query("update public.rentals set client = client || jsonb_build_object('docs', "
                                 "jsonb_build_object('id', jsonb_build_array(jsonb_build_object('path', $2::text, "
                                 "'type', 'image')))) where id = $1",
                                 {id, file});
        // The row was changed by SQL behind the store's back. Without a reload the detail could be
        // built from the copy that has no picture.
        await(s.store->reload());
        const auto stored = [&] {
            return world.backend.db().scalar("select count(*) from storage.objects where name = $1", {file});
        };
        // Makes sure the file was there to begin with; otherwise the "0" at the end of the test
        // would prove nothing.
        QCOMPARE(stored(), QString("1"));
        ScopedFakePageServices fakes;
        StoreWindow window(s.store.get());
        window.show();

        std::optional<QCoro::Task<>> task;
        RentalDetail *detail = openDetail(&window, id, task);
        QVERIFY(detail);
        QVERIFY(detail->findChild<DocFilesField *>());
        QCOMPARE(labels(detail), (QStringList{"Kontrata", "Ndrysho", "Dorëzo makinën", "Anulo qiranë"}));

        // The backend holds the write while it is stopped: only the contract stays usable meanwhile.
        ::kill(pid_t(world.backend.pid()), SIGSTOP);
        // SIGSTOP freezes the process but leaves its sockets open, so the request hangs and the
        // busy state lasts long enough to be seen. Stopping the backend outright, as
        // failed_cancel_brings_the_buttons_back does, leads to the error path instead.
        detail->button("Anulo qiranë")->click();
        confirm(&window);
        QTRY_VERIFY_WITH_TIMEOUT(detail->busy(), kWait);
        QCOMPARE(enabled(detail), QStringList{"Kontrata"});
        ::kill(pid_t(world.backend.pid()), SIGCONT);
        QTRY_COMPARE_WITH_TIMEOUT(toastText(&window), QString("Qiraja u shënua «Anuluar»."), kWait);
        QCOMPARE(world.backend.db().scalar("select status from public.rentals where id = $1", {id}),
                 QString("anuluar"));
        // A cancelled rental can no longer be handed over or cancelled, but it can be deleted. The
        // labels are polled because the toast may show before the buttons have changed.
        QTRY_COMPARE_WITH_TIMEOUT(labels(detail), (QStringList{"Kontrata", "Ndrysho", "Fshi"}), kWait);
        QVERIFY(!detail->busy());
        QCOMPARE(enabled(detail), (QStringList{"Kontrata", "Ndrysho", "Fshi"}));

        detail->button("Fshi")->click();
        confirm(&window);
        // Returns when the dialog's coroutine has finished, so it also shows that the delete
        // closed the detail without a further click.
        await(std::move(*task));
        QCOMPARE(toastText(&window), QString("Qiraja u fshi."));
        QCOMPARE(world.backend.db().scalar("select count(*) from public.rentals where id = $1", {id}), QString("0"));
        QVERIFY(!s.store->rentals().find(id));
        // Polled, since the picture may leave the storage after the dialog's task has ended.
        QTRY_COMPARE_WITH_TIMEOUT(stored(), QString("0"), kWait);
    }

    // The detail has to be built from the rental alone: a plain icon instead of the car's
    // thumbnail, and dashes for plate and name.
    void a_rental_whose_car_is_gone()
    {
        SUPA_WORLD(world);
        // Only a finished or cancelled rental outlives its car.
        const QString car = world.backend.db().scalar(CompanyWorld::expand(
            "insert into public.cars (company_id, plate, km) values ('{companyA}', 'ZZ 999 ZZ', 5000) returning id"));
        const QString id = world.backend.db().scalar(
            CompanyWorld::expand("insert into public.rentals (company_id, car_id, contract_no, start_at, end_at,"
                                 " status, client) values ('{companyA}', $1, '2026/055', now() - interval '4 days',"
                                 " now() - interval '2 days', 'perfunduar', jsonb_build_object('name', 'Ana Kola'))"
                                 " returning id"),
            {car});
        // Done before the store signs in, so the store loads the rental without ever having seen
        // its car.
        world.backend.db().query("delete from public.cars where id = $1", {car});
        auto s = world.signedInStore();
        ScopedFakePageServices fakes;
        StoreWindow window(s.store.get());
        window.show();
        std::optional<QCoro::Task<>> task;
        RentalDetail *detail = openDetail(&window, id, task);
        QVERIFY(detail);
        QVERIFY(detail->findChild<QLabel *>("carIcon"));
        QVERIFY(!detail->findChild<CarThumb *>());
        QCOMPARE(detail->findChild<PlateChip *>()->plate(), QString("—"));
        QCOMPARE(detail->findChild<QLabel *>("carLabel")->text(), QString("—"));
        // The car was created with 5000 km, so the zero shows that the figure falls back when the
        // car cannot be found.
        QCOMPARE(detail->findChild<QLabel *>("carInfo")->text(), QString("0 km"));
        QCOMPARE(labels(detail), (QStringList{"Kontrata", "Ndrysho", "Fshi"}));

        // The actions do not need the car.
        detail->button("Kontrata")->click();
        // The contract opens over the detail, which stays in the stack beneath it. That is why
        // topDialog() can be used without a null check while waiting.
        QTRY_VERIFY_WITH_TIMEOUT(DialogHost::of(&window)->topDialog()->findChild<ContractView *>(), kWait);
        DialogHost::of(&window)->topDialog()->forceClose(CloseReason::closeButton);
        // The same pointer as before: closing the contract uncovers the old detail. Editing
        // behaves differently, as the next test shows.
        QTRY_COMPARE_WITH_TIMEOUT(topDetail(&window), detail, kWait);
        detail->button("Fshi")->click();
        confirm(&window);
        await(std::move(*task));
        QCOMPARE(toastText(&window), QString("Qiraja u fshi."));
        QCOMPARE(world.backend.db().scalar("select count(*) from public.rentals where id = $1", {id}), QString("0"));
    }

    // Editing replaces the detail instead of covering it: the detail closes, the form opens, and
    // saving opens a second detail with the new values.
    void a_save_from_edit_opens_a_new_detail()
    {
        SUPA_WORLD(world);
        const QString id = addBooked(world, "2026/056");
        auto s = world.signedInStore();
        ScopedFakePageServices fakes;
        StoreWindow window(s.store.get());
        window.show();
        std::optional<QCoro::Task<>> task;
        // Held in a QPointer because this widget is deleted during the test, and its turning null
        // is one of the things checked.
        QPointer<RentalDetail> first = openDetail(&window, id, task);
        QVERIFY(first);
        first->button("Ndrysho")->click();
        QTRY_VERIFY_WITH_TIMEOUT(topForm(&window), kWait);
        // The detail closed before the form opened over the same window.
        QTRY_VERIFY_WITH_TIMEOUT(!first, kWait);
        QCOMPARE(DialogHost::of(&window)->topDialog()->findChildren<RentalDetail *>().size(), 0);
        topForm(&window)->field("Shënime")->textEdit()->setPlainText("pa duhan");
        save(topForm(&window));

        QTRY_VERIFY_WITH_TIMEOUT(topDetail(&window), kWait);
        RentalDetail *second = topDetail(&window);
        QTRY_VERIFY_WITH_TIMEOUT(second->findChild<QLabel *>("rentalNotes"), kWait);
        QCOMPARE(second->findChild<QLabel *>("rentalNotes")->text(), QString("pa duhan"));
        QCOMPARE(world.backend.db().scalar("select notes from public.rentals where id = $1", {id}),
                 QString("pa duhan"));
        // The rental is still booked, since cancelling is still on offer: a changed note leaves
        // the status alone.
        QVERIFY(second->button("Anulo qiranë"));
    }

    // The context is the widget handed to showRentalForm. The rows differ in whether it still
    // exists when the form is saved.
    void a_new_rental_opens_its_detail_while_its_context_lives_data()
    {
        QTest::addColumn<bool>("contextKept");
        QTest::newRow("context kept") << true;
        QTest::newRow("context closed") << false;
    }
    void a_new_rental_opens_its_detail_while_its_context_lives()
    {
        QFETCH(bool, contextKept);
        SUPA_WORLD(world);
        auto s = world.signedInStore();
        ScopedFakePageServices fakes;
        StoreWindow window(s.store.get());
        QPointer<QWidget> page = window.add(new QWidget);
        window.show();
        auto task = std::make_optional(showRentalForm(page, {}));
        RentalForm *form = topForm(&window);
        QVERIFY(form);
        FField *name = form->field("Emri dhe mbiemri");
        // setText emits textChanged but not textEdited, which Qt reserves for input by the user.
        // The next line therefore emits it by hand, as typing would.
        name->lineEdit()->setText("Dritan Hoxha");
        emit name->lineEdit()->textEdited("Dritan Hoxha");
        // The form belongs to the window's dialog stack and not to the page, so it stays open and
        // can still be saved after its context is gone.
        if (!contextKept)
            delete page.data();
        save(form);
        const QString count = "select count(*) from public.rentals where client->>'name' = 'Dritan Hoxha'";
        // The rental is stored exactly once in both rows; the lost context costs the detail, not
        // the data.
        QCOMPARE(world.backend.db().scalar(count), QString("1"));

        if (contextKept) {
            QTRY_VERIFY_WITH_TIMEOUT(topDetail(&window), kWait);
            const QString title = "Kontrata " + world.backend.db().scalar("select contract_no from public.rentals"
                                                                          " where client->>'name' = 'Dritan Hoxha'");
            QStringList texts;
            for (const QLabel *l : DialogHost::of(&window)->topDialog()->findChildren<QLabel *>())
                texts << l->text();
            QVERIFY2(texts.contains(title), qPrintable(title));
            // The task waits for this detail, so without closing it the await below would not come
            // to an end.
            HostedDialog::closeDialog(topDetail(&window));
        }
        // The form's task ends with the detail, or at once when there is none to open.
        await(std::move(*task));
        QVERIFY(!topDetail(&window));
    }

    void refused_confirmation_does_nothing()
    {
        SUPA_WORLD(world);
        const QString id = addBooked(world, "2026/051");
        auto s = world.signedInStore();
        ScopedFakePageServices fakes;
        StoreWindow window(s.store.get());
        window.show();
        std::optional<QCoro::Task<>> task;
        RentalDetail *detail = openDetail(&window, id, task);
        detail->button("Anulo qiranë")->click();
        QTRY_VERIFY_WITH_TIMEOUT(DialogHost::of(&window)->topDialog()->findChild<QPushButton *>("cancelButton"),
                                 kWait);
        DialogHost::of(&window)->topDialog()->findChild<QPushButton *>("cancelButton")->click();
        // There is no change to wait for when nothing should happen. The pause gives a write
        // started by mistake 100 ms to show itself before the checks.
        QTest::qWait(100);
        QVERIFY(!detail->busy());
        QCOMPARE(world.backend.db().scalar("select status from public.rentals where id = $1", {id}),
                 QString("rezervuar"));
    }

    void failed_cancel_brings_the_buttons_back()
    {
        SUPA_WORLD(world);
        const QString id = addBooked(world, "2026/052");
        auto s = world.signedInStore();
        ScopedFakePageServices fakes;
        StoreWindow window(s.store.get());
        window.show();
        std::optional<QCoro::Task<>> task;
        RentalDetail *detail = openDetail(&window, id, task);
        // Stopped after the detail has loaded and before the confirmation, so that the cancel
        // request is what fails.
        world.backend.stop();
        detail->button("Anulo qiranë")->click();
        confirm(&window);
        QTRY_COMPARE_WITH_TIMEOUT(toastText(&window), QString("Nuk ka lidhje me internetin."), kWait);
        QVERIFY(Messenger::of(&window)->currentToast()->isError());
        QVERIFY(!detail->busy());
        QCOMPARE(enabled(detail), (QStringList{"Kontrata", "Ndrysho", "Dorëzo makinën", "Anulo qiranë"}));
        // The store's own copy has to read as booked again too, or the detail would offer actions
        // for a status the backend never took.
        QCOMPARE(s.store->rentals().find(id)->status, QString("rezervuar"));
    }

    void rental_deleted_elsewhere_is_reported_in_place()
    {
        SUPA_WORLD(world);
        const QString id = addBooked(world, "2026/053");
        auto s = world.signedInStore();
        ScopedFakePageServices fakes;
        StoreWindow window(s.store.get());
        window.show();
        std::optional<QCoro::Task<>> task;
        RentalDetail *detail = openDetail(&window, id, task);
        // A second session of the same company plays the other user. The first store is not told
        // directly and has to learn of the deletion from the backend.
        auto other = world.signedInStore();
        await(other.store->deleteRental(id));
        QTRY_VERIFY_WITH_TIMEOUT(detail->findChild<QLabel *>("rentalGone"), kWait);
        QCOMPARE(detail->findChild<QLabel *>("rentalGone")->text(), QString("Qiraja u fshi."));
        // The dialog stays open with the message in place of its content, and no action is left
        // that could be used on the missing rental.
        QVERIFY(detail->actionButtons().isEmpty());
    }

    void unknown_rental_is_a_toast()
    {
        SUPA_WORLD(world);
        auto s = world.signedInStore();
        StoreWindow window(s.store.get());
        window.show();
        // Can be awaited directly: no dialog opens for an unknown id, so the task ends without any
        // click.
        await(showRentalDetail(&window, "no-such-rental"));
        QCOMPARE(toastText(&window), QString("Qiraja nuk u gjet."));
        QVERIFY(!DialogHost::of(&window)->topDialog());
    }

    // Tries both thresholds one pixel below and exactly on them. At 420 the moments go side by
    // side while the payment pair still stacks; that one follows at 560.
    void pairs_by_width_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("momentsSide");
        QTest::addColumn<bool>("paymentSide");
        QTest::newRow("419") << 419 << false << false;
        QTest::newRow("420") << 420 << true << false;
        QTest::newRow("559") << 559 << true << false;
        QTest::newRow("560") << 560 << true << true;
    }
    void pairs_by_width()
    {
        QFETCH(int, width);
        QFETCH(bool, momentsSide);
        QFETCH(bool, paymentSide);
        SUPA_WORLD(world);
        const QString id = addBooked(world, "2026/054");
        auto s = world.signedInStore();
        StoreWindow window(s.store.get(), QSize(width, 1400));
        // Placed straight into the window instead of a dialog, so that the detail gets the
        // window's full width and the thresholds can be met to the pixel.
        auto *detail = window.add(new RentalDetail(s.store.get(), id, &window));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // True for exactly two direct children with the same top and different left edges. Two
        // parts at (0, 0) and (200, 0) pass; at (0, 0) and (0, 80) they are stacked and do not.
        // Nested widgets are left out, as they would spoil the count.
        const auto sideBySide = [&](const char *name) {
            const QWidgetList parts = detail->findChild<QWidget *>(name)->findChildren<QWidget *>(
                QString(), Qt::FindDirectChildrenOnly);
            return parts.size() == 2 && parts[0]->y() == parts[1]->y() && parts[0]->x() != parts[1]->x();
        };
        QTRY_COMPARE_WITH_TIMEOUT(detail->width(), width, kWait);
        QCOMPARE(sideBySide("momentsPair"), momentsSide);
        QCOMPARE(sideBySide("paymentPair"), paymentSide);
    }
};
KAVLO_TEST(RentalDetailOnBackend)

class RentalsPageOnBackend : public QObject {
    Q_OBJECT
private slots:
    void lists_filters_and_follows_the_store()
    {
        SUPA_WORLD(world);
        addBooked(world, "2026/060", "Blerta Gashi");
        auto s = world.signedInStore();
        ScopedFakePageServices fakes;
        StoreWindow window(s.store.get());
        auto *page = window.add(new RentalsPage(&window));
        window.show();
        QCOMPARE(page->filter(), QString("open"));
        QCOMPARE(page->model()->rowCount(), 1);
        QCOMPARE(page->state(), QString("list"));
        // Kept to show below that the search narrows the list but not the counts of the filters.
        const QList<int> counts = page->shownCounts();

        // Counts stand while typing; nothing found is the filter's empty state.
        QTest::keyClicks(page->searchField(), "zzz");
        QTRY_COMPARE_WITH_TIMEOUT(page->state(), QString("emptyFilter"), kWait);
        QCOMPARE(page->shownCounts(), counts);
        // The name was stored as "Blerta", so finding it by "blerta" shows that the search ignores
        // case.
        page->searchField()->clear();
        QTest::keyClicks(page->searchField(), "blerta");
        QTRY_COMPARE_WITH_TIMEOUT(page->model()->rowCount(), 1, kWait);

        // Another user's new rental arrives through the realtime reload; the search stays.
        page->setFilter("all");
        QTRY_COMPARE_WITH_TIMEOUT(page->filter(), QString("all"), kWait);
        // A row inserted before the store has subscribed would raise no event for it, and the wait
        // for the second row would then run out.
        QTRY_VERIFY(test::storeListening(s.client.get()));
        // The name matches the search text still in the field; with another name the list would
        // stay at one row.
        addBooked(world, "2026/061", "Blerta Krasniqi");
        QTRY_COMPARE_WITH_TIMEOUT(page->model()->rowCount(), 2, kWait);
        QCOMPARE(page->searchField()->text(), QString("blerta"));
        // Newest pickup first.
        QCOMPARE(page->model()->rentalAt(0).contractNo, QString("2026/061"));

        // A tap opens the detail.
        const QModelIndex first = page->model()->index(0, 0);
        // Sent to the viewport because visualRect gives its rectangle in viewport coordinates.
        QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {},
                          page->list()->visualRect(first).center());
        QTRY_VERIFY_WITH_TIMEOUT(DialogHost::of(&window)->topDialog(), kWait);
        QVERIFY(DialogHost::of(&window)->topDialog()->findChild<RentalDetail *>());
    }

    void empty_company_has_its_own_empty_state()
    {
        SUPA_WORLD(world);
        // Removed before signing in, so the store starts without rentals. The state is then
        // "emptyAll", not the "emptyFilter" that a fruitless search gives.
        world.backend.db().scalar(CompanyWorld::expand("delete from public.rentals where company_id = '{companyA}'"));
        auto s = world.signedInStore();
        StoreWindow window(s.store.get());
        auto *page = window.add(new RentalsPage(&window));
        window.show();
        QCOMPARE(page->state(), QString("emptyAll"));
    }

    // Two widths decide independently. The layout follows the card: a window of 752 leaves 752 -
    // 32 = 720 and so the compact layout, 1032 leaves 1000 and the full one. The button follows
    // the window itself and is gone from 840 on.
    void layouts_and_new_button_by_width_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("layout");
        QTest::addColumn<bool>("newButton");
        // The card is the window less 16 on each side.
        QTest::newRow("card 719") << 751 << int(rentalslist::Layout::stacked) << true;
        QTest::newRow("card 720") << 752 << int(rentalslist::Layout::compact) << true;
        QTest::newRow("window 839") << 839 << int(rentalslist::Layout::compact) << true;
        QTest::newRow("window 840") << 840 << int(rentalslist::Layout::compact) << false;
        QTest::newRow("card 999") << 1031 << int(rentalslist::Layout::compact) << false;
        QTest::newRow("card 1000") << 1032 << int(rentalslist::Layout::full) << false;
    }
    void layouts_and_new_button_by_width()
    {
        QFETCH(int, window);
        QFETCH(int, layout);
        QFETCH(bool, newButton);
        SUPA_WORLD(world);
        auto s = world.signedInStore();
        StoreWindow w(s.store.get(), QSize(window, 800));
        auto *page = w.add(new RentalsPage(&w));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Waits for the final card width first, because the layout read next would otherwise
        // belong to an earlier size.
        QTRY_COMPARE_WITH_TIMEOUT(page->card()->width(), window - 32, kWait);
        QCOMPARE(int(page->layout()), layout);
        QCOMPARE(page->newButton()->isVisible(), newButton);
    }
};
KAVLO_TEST(RentalsPageOnBackend)

#include "rentals_page_test.moc"
