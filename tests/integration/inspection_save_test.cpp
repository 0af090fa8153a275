/*
 * Drives the inspection dialog in a shown window and checks what its save leaves in the database,
 * the store and the toast. Each test prepares rentalA by SQL, makes sure the store has loaded that
 * state, opens the form, edits it, clicks save and then awaits the dialog's task. The tests cover
 * a hand-over followed by a return, a car update that the database refuses, and the editing of a
 * record that is already stored.
 */
#include "support/fake_page_services.h"
#include "support/kavlo_test.h"
#include "support/supa_world.h"

#include "core/photo_service.h"
#include "features/inspection/inspection_form.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"
#include "widgets/messenger.h"
#include "widgets/toast.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace kavlo;
using kavlo::test::SupaWorld;

namespace {

const int kWait = 30000;

// Opens the dialog of `kind` for rentalA in `window`; the form, or null.
InspectionForm *open(test::StoreWindow &window, const QString &kind, std::optional<QCoro::Task<bool>> *result)
{
    // The task starts running at once, so the form is already a child of the window on the next
    // line. It is kept in the caller's optional because the dialog stays open while the test works
    // on the form; emplace replaces the task of an earlier dialog.
    result->emplace(showInspectionForm(&window, SupaWorld::id("rentalA"), kind));
    return window.findChild<InspectionForm *>();
}

// Runs a query whose $1 is rentalA's id and gives its single value as text, which is why numbers
// are compared as strings below.
QString sql1(SupaWorld &world, const QString &sql)
{
    return world.backend.db().scalar(sql, {SupaWorld::id("rentalA")});
}

} // namespace

// A saved inspection goes into the rental's row, moves its status on and raises the car's km.
class InspectionSave : public QObject {
    Q_OBJECT
private slots:
    // The car starts at 1000 km. The hand-over at 1500 raises it, and the return at 900 leaves it
    // at 1500.
    void hand_over_then_return_below_its_km()
    {
        SUPA_WORLD(world);
        // Set before signedInStore(), so that the store loads the rental in this status.
        world.backend.db().query("update rentals set status = 'rezervuar' where id = $1", {SupaWorld::id("rentalA")});
        auto s = world.signedInStore();
        test::StoreWindow window(s.store.get());
        window.show();
        test::ScopedFakePageServices fakes;

        std::optional<QCoro::Task<bool>> result;
        InspectionForm *form = open(window, QStringLiteral("checkout"), &result);
        QVERIFY(form);
        QCOMPARE(form->record().km, qint64(1000)); // the car's
        // Coordinates are stored as whole numbers, rounded to the nearest: 40.4 becomes 40, 100.6
        // becomes 101 and 150.5 becomes 151.
        form->addMark(40.4, 100.6);
        form->addMark(150.5, 300.2);
        // The spaces are dropped and the dot is read as a thousands separator, so this is saved as
        // 1500 and not as 1.5.
        form->kmField()->lineEdit()->setText(QStringLiteral(" 1.500 "));
        form->staffField()->lineEdit()->setText(QStringLiteral("  Elona "));
        form->setFuel(6);
        form->saveButton()->click();
        // Read straight after the click, before the event loop runs again: the save is still under
        // way and the button shows it.
        QCOMPARE(form->saveButton()->text(), QStringLiteral("Duke ruajtur…"));
        // Runs the event loop until the dialog's task ends; true means saved. The task is moved
        // out, so the optional must be filled again before another await.
        QVERIFY(test::await(std::move(*result)));
        QCOMPARE(Messenger::of(&window)->currentToast()->message(),
                 QStringLiteral("Dorëzimi u ruajt. Qiraja është aktive."));

        QCOMPARE(sql1(world, "select status from rentals where id = $1"), QStringLiteral("aktiv"));
        QCOMPARE(sql1(world, "select checkout->'marks'->0->>'x' || ',' || (checkout->'marks'->0->>'y') || ',' || "
                             "(checkout->'marks'->1->>'x') from rentals where id = $1"),
                 QStringLiteral("40,101,151"));
        QCOMPARE(sql1(world, "select checkout->>'km' || ',' || (checkout->>'fuel') || ',' || (checkout->>'staff') "
                             "from rentals where id = $1"),
                 QStringLiteral("1500,6,Elona"));
        QCOMPARE(world.backend.db().scalar("select km from cars where id = $1", {SupaWorld::id("carA1")}),
                 QStringLiteral("1500"));
        // Checked without polling: the store must hold the new km by the time the task has ended.
        QCOMPARE(s.store->cars().find(SupaWorld::id("carA1"))->km, qint64(1500));

        // The return starts from the hand-over; a lower km is saved as typed and lowers nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<InspectionForm *>(), kWait);
        // The wait above is needed because open() takes the first form it finds in the window,
        // which could still be the closing hand-over form.
        form = open(window, QStringLiteral("checkin"), &result);
        QVERIFY(form);
        // The rental has no return record yet, so the form starts as a copy of the hand-over with
        // its two marks.
        QVERIFY(form->copied());
        QCOMPARE(form->record().marks.size(), 2);
        form->kmField()->lineEdit()->setText(QStringLiteral("900"));
        form->saveButton()->click();
        QVERIFY(test::await(std::move(*result)));
        QCOMPARE(Messenger::of(&window)->currentToast()->message(), QStringLiteral("Kthimi u ruajt. Qiraja u përfundua."));
        QCOMPARE(sql1(world, "select status || ',' || (checkin->>'km') from rentals where id = $1"),
                 QStringLiteral("perfunduar,900"));
        // The rental keeps the 900 that was typed, but the car stays at 1500, as a save only ever
        // raises its km.
        QCOMPARE(world.backend.db().scalar("select km from cars where id = $1", {SupaWorld::id("carA1")}),
                 QStringLiteral("1500"));
    }

    // The rental's row and the car's km are separate writes. When the second is refused, the first
    // stays and the dialog still reports success.
    void refused_km_write_still_closes_as_saved()
    {
        SUPA_WORLD(world);
        auto &db = world.backend.db();
        db.query("update rentals set status = 'rezervuar' where id = $1", {SupaWorld::id("rentalA")});
        db.query("alter table public.cars add constraint km_cap check (km < 5000)");
        // Adding the constraint fails if an existing car breaks it. Without this check, 6000 would
        // then be accepted and the test would fail far from the cause.
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
        auto s = world.signedInStore();
        test::StoreWindow window(s.store.get());
        window.show();
        test::ScopedFakePageServices fakes;

        std::optional<QCoro::Task<bool>> result;
        InspectionForm *form = open(window, QStringLiteral("checkout"), &result);
        QVERIFY(form);
        form->kmField()->lineEdit()->setText(QStringLiteral("6000"));
        form->saveButton()->click();
        QVERIFY(test::await(std::move(*result)));
        // The record is stored; the km error is what the user reads.
        QCOMPARE(Messenger::of(&window)->currentToast()->message(),
                 QStringLiteral("Të dhënat nuk janë të vlefshme (kontrolloni datat)."));
        QCOMPARE(sql1(world, "select status || ',' || (checkout->>'km') from rentals where id = $1"),
                 QStringLiteral("aktiv,6000"));
        QCOMPARE(db.scalar("select km from cars where id = $1", {SupaWorld::id("carA1")}), QStringLiteral("1000"));
    }

    void stored_record_edit_keeps_unknown_type_and_drops_removed_photo_after_save()
    {
        SUPA_WORLD(world);
        auto &db = world.backend.db();
        auto s = world.signedInStore();
        // The two lengths differ so that the paths differ too, even when both uploads fall into
        // the same millisecond.
        const QString kept = test::await(s.store->photos().upload(QByteArray(3000, 'k'), "rentals/x/checkout"));
        const QString removed = test::await(s.store->photos().upload(QByteArray(4000, 'r'), "rentals/x/checkout"));
        // The casts to text are needed because jsonb_build_array accepts arguments of any type, so
        // the database cannot infer one for a bare parameter.
        db.query("update rentals set status = 'aktiv', checkout = jsonb_build_object('km', 1000, 'staff', 'Ana', "
                 "'marks', jsonb_build_array(jsonb_build_object('x', 50, 'y', 60, 'type', 'Xhami', 'note', 'n')), "
                 "'photos', jsonb_build_array($2::text, $3::text)) where id = $1",
                 {SupaWorld::id("rentalA"), kept, removed});
        // The row was changed after the store had loaded, so the form would otherwise open on the
        // old record.
        test::await(s.store->reload());
        test::StoreWindow window(s.store.get());
        window.show();
        test::ScopedFakePageServices fakes;

        std::optional<QCoro::Task<bool>> result;
        InspectionForm *form = open(window, QStringLiteral("checkout"), &result);
        QVERIFY(form);
        // This rental has a stored hand-over, so the form edits that record instead of starting
        // from a copy.
        QVERIFY(!form->copied());
        QCOMPARE(form->staffField()->text(), QStringLiteral("Ana"));
        // A type outside the six shows no entry and is saved back as it was.
        QCOMPARE(form->markRows().first()->findChild<DropdownField *>()->value(), QString());
        // Index 1 is the second path in the stored array, the one named removed.
        form->removePhoto(1);
        // Leaves time for a deletion that comes too early to show. Until the save, the stored
        // record still points to this photo.
        QTest::qWait(100);
        QCOMPARE(db.scalar("select count(*) from storage.objects where name = $1", {removed}), QStringLiteral("1"));
        form->saveButton()->click();
        QVERIFY(test::await(std::move(*result)));
        QCOMPARE(sql1(world, "select (checkout->'marks'->0->>'type') || ',' || jsonb_array_length(checkout->'photos') "
                             "from rentals where id = $1"),
                 QStringLiteral("Xhami,1"));
        // Dropped by the save: now its object goes; the kept one stays.
        QTRY_COMPARE_WITH_TIMEOUT(db.scalar("select count(*) from storage.objects where name = $1", {removed}),
                                  QStringLiteral("0"), kWait);
        // Checked after the other object has gone, so a deletion that took both would show here.
        QCOMPARE(db.scalar("select count(*) from storage.objects where name = $1", {kept}), QStringLiteral("1"));
    }
};
KAVLO_TEST(InspectionSave)

#include "inspection_save_test.moc"
