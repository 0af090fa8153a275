/*
 * Drives the expense form through its own widgets and checks the result in three places: the form,
 * the toast and the database rows. One world with its backend is built once and serves every test
 * function, while each function opens its own desk, a window and a store signed in as one user at
 * a fixed time. Forms are opened through one helper, filled by key events and saved by a click,
 * and waits poll until the answer has arrived. Since the database outlives each function, those
 * that change company A's rows or constraints put them back before they end.
 */
#include "support/kavlo_test.h"

#include "office_fixture.h"
#include "support/discard_question.h"

#include "features/expenses/expense_form.h"
#include "theme/kavlo_theme.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace kavlo;
using kavlo::test::OfficeDesk;
using kavlo::test::SupaWorld;

namespace {

// The clock each desk gets here. A new expense is expected to be dated 2026-03-10 because of it,
// whatever day the tests run.
const QDateTime kNow(QDate(2026, 3, 10), QTime(10, 0));

// Returns null when the form declines to open, as it does for a company with no car. The pointer
// belongs to the window's widget tree, so it must not be used once the dialog has closed. With two
// forms open this would find just one of them, so a test closes the first before it opens another.
ExpenseForm *openForm(OfficeDesk &desk, ExpenseFormArgs args)
{
    test::start(showExpenseForm(desk.window.get(), std::move(args)), desk.window.get());
    return desk.window->findChild<ExpenseForm *>();
}

// Reads one value as text straight from the database, past the store, so it proves what was
// written and not what the client believes. Numbers are compared as strings, such as "1" for a
// count.
QString sql(SupaWorld &world, const QString &query, const QStringList &params = {})
{
    return world.backend.db().scalar(query, params);
}

// Clears first because a field can open with a value, such as the car's km. The text then goes in
// as key presses, as a user would type it. An empty text types nothing and just leaves the field
// cleared.
void typeInto(FField *field, const QString &text)
{
    field->lineEdit()->clear();
    QTest::keyClicks(field->lineEdit(), text);
}

// Returns a copy, so a test can alter it without touching the store. The result of find is
// dereferenced unchecked: expense A has to be in the store already.
Expense storedExpenseA(const KavloStore &store)
{
    return *store.expenses().find(SupaWorld::id("expenseA"));
}

} // namespace

// The expense form over a company's real store: what it opens with, what it writes and
// how it reports what the backend refused.
class ExpenseFormOnBackend : public QObject {
    Q_OBJECT
    std::unique_ptr<SupaWorld> m_world;

    // Valid from initTestCase until cleanupTestCase, as the pointer is empty outside that span.
    SupaWorld &world() { return *m_world; }

private slots:
    void initTestCase()
    {
        applyKavloTheme(*qApp);
        m_world = std::make_unique<SupaWorld>();
        // A failure here makes Qt Test skip all test functions, and the world's own error text
        // says why it did not start.
        QVERIFY2(m_world->ok(), qPrintable(m_world->error));
    }
    // Desks are locals of the test functions, so none is left holding on to the world when it
    // goes.
    void cleanupTestCase() { m_world.reset(); }

    // Each row names what is passed in and then what the form must show. An empty date stands for
    // the date the expense itself carries. The km column tells the cars apart: carA1 stands at
    // 1000 and carA2 at 2000.
    void opens_with_the_initial_values_data()
    {
        QTest::addColumn<QString>("preset");   // "" none, else a name of the world or "gone"
        QTest::addColumn<QString>("expense");  // "" new, else "A", "A-unknown", "A-undated", "A-km"
        QTest::addColumn<QString>("car");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("km");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("focused");
        QTest::newRow("all: first car by plate") << "" << "" << "carA1" << "Vaj dhe filtra" << "2026-03-10" << ""
                                                 << "1000" << false << true;
        QTest::newRow("preset car") << "carA2" << "" << "carA2" << "Vaj dhe filtra" << "2026-03-10" << "" << "2000"
                                    << false << true;
        // The id has the form of a real one but matches no car, so the result has to equal the row
        // with no preset.
        QTest::newRow("preset car no longer held") << "gone" << "" << "carA1" << "Vaj dhe filtra" << "2026-03-10"
                                                   << "" << "1000" << false << true;
        // Expense A has no km of its own, so the field falls back to the 1000 of its car and the
        // tile stays closed.
        QTest::newRow("edit without km: car's km, closed")
            << "" << "A" << "carA1" << "Goma" << "" << "120" << "1000" << false << false;
        // 900 differs from the car's 1000, which proves that the value comes from the expense.
        QTest::newRow("edit with km: its km, open")
            << "" << "A-km" << "carA1" << "Goma" << "" << "12.5" << "900" << true << false;
        // A stored category that the list does not offer must survive an edit and not be replaced
        // by the first one offered.
        QTest::newRow("unknown category kept") << "" << "A-unknown" << "carA1" << "Gomat dimërore" << "" << "120"
                                               << "1000" << false << false;
        QTest::newRow("empty date: today by the store's clock")
            << "" << "A-undated" << "carA1" << "Goma" << "2026-03-10" << "120" << "1000" << false << false;
    }
    void opens_with_the_initial_values()
    {
        QFETCH(QString, preset);
        QFETCH(QString, expense);
        QFETCH(QString, car);
        QFETCH(QString, category);
        QFETCH(QString, date);
        QFETCH(QString, amount);
        QFETCH(QString, km);
        QFETCH(bool, open);
        QFETCH(bool, focused);
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        ExpenseFormArgs args;
        if (!preset.isEmpty())
            args.carId = preset == "gone" ? QStringLiteral("00000000-0000-4000-8000-00000000dead") : SupaWorld::id(preset);
        // Loaded for every row but passed on just for edits. In the rows for a new expense the
        // date column is filled, so this copy's date is not used there.
        Expense e = storedExpenseA(*desk.store);
        if (expense == "A-unknown")
            e.category = "Gomat dimërore";
        if (expense == "A-undated")
            e.date = "";
        if (expense == "A-km") {
            e.km = 900;
            e.amount = 12.5;
        }
        if (!expense.isEmpty())
            args.expense = e;
        ExpenseForm *form = openForm(desk, args);
        QVERIFY(form);
        // The form must sit in the topmost dialog, not merely somewhere in the window.
        QCOMPARE(desk.topDialog()->findChild<QWidget *>("expenseForm"), form);
        QCOMPARE(form->carId(), SupaWorld::id(car));
        QCOMPARE(form->carField()->value(), SupaWorld::id(car));
        QCOMPARE(form->category(), category);
        // A category outside the list selects nothing, yet is what gets saved.
        QCOMPARE(form->categoryField()->value(), expenseCategories().contains(category) ? category : QString());
        QCOMPARE(form->date(), date.isEmpty() ? e.date : date);
        QCOMPARE(form->dateField()->text(), fmtD(parseYmd(form->date())));
        QCOMPARE(form->amountField()->text(), amount);
        QCOMPARE(form->kmField()->text(), km);
        QCOMPARE(form->kmTile()->isOpen(), open);
        // A new expense has nothing to delete, so its form has a null delete button and not a
        // hidden or disabled one.
        QCOMPARE(form->deleteButton() != nullptr, !expense.isEmpty());
        QCOMPARE(form->saveButton()->text(), expense.isEmpty() ? QString("Shto shpenzimin") : QString("Ruaj ndryshimet"));
        // Polled, as focus may settle only once events have run. Comparing two booleans lets one
        // line serve both the rows that want the focus in the amount and those that do not.
        QTRY_COMPARE(form->window()->focusWidget() == form->amountField()->lineEdit(), focused);
    }

    void no_car_gives_the_toast_and_no_dialog()
    {
        // Rentals go before cars, so that no rental is left pointing at a deleted car. Company B
        // stays without cars afterwards, and no other function in this class uses it.
        world().backend.db().query("delete from rentals where company_id = $1", {SupaWorld::id("companyB")});
        world().backend.db().query("delete from cars where company_id = $1", {SupaWorld::id("companyB")});
        // A store whose company has no car: company B's owner after its cars went.
        OfficeDesk empty(world(), "owner.b@beta.example", kNow);
        QVERIFY(empty.store->cars().isEmpty());
        // Empty arguments would normally pick the first car. With none to pick, the form is never
        // created and the helper returns null.
        QVERIFY(!openForm(empty, {}));
        QVERIFY(!empty.topDialog());
        bool error = false;
        QCOMPARE(empty.toast(&error), QString("Shtoni së pari një makinë në kavlë."));
        QVERIFY(error);
    }

    // A new expense takes over the km of the car chosen, while an edit keeps the km it opened
    // with, since that belongs to an expense already recorded.
    void car_change_replaces_km_only_for_a_new_expense()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        ExpenseForm *created = openForm(desk, {});
        created->carField()->setValue(SupaWorld::id("carA2"));
        QCOMPARE(created->carId(), SupaWorld::id("carA2"));
        QCOMPARE(created->kmField()->text(), QString("2000"));
        // Changing the car counts as unsaved input, so closing raises the discard question, which
        // has to be answered before the dialog goes. The wait matters too: the next openForm could
        // otherwise find this first form.
        desk.topDialog()->requestClose(CloseReason::closeButton);
        QVERIFY(test::answerDiscard(desk.window.get(), true));
        QTRY_VERIFY(!desk.window->findChild<ExpenseForm *>());

        // Expense A belongs to carA1 and opens with that car's 1000. After the switch to carA2 the
        // field must still read 1000, not 2000.
        ExpenseForm *edited = openForm(desk, {.expense = storedExpenseA(*desk.store)});
        edited->carField()->setValue(SupaWorld::id("carA2"));
        QCOMPARE(edited->carId(), SupaWorld::id("carA2"));
        QCOMPARE(edited->kmField()->text(), QString("1000"));
    }

    // An amount error is shown at its field and a km error by toast, so in each row one of the two
    // expected texts is filled and the other is empty.
    void bad_input_sends_nothing_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("km");
        QTest::addColumn<QString>("nextKm");
        QTest::addColumn<QString>("fieldError");
        QTest::addColumn<QString>("toast");
        const QString tooLow = "Servisi i radhës duhet të jetë më shumë km se kilometrazhi aktual.";
        QTest::newRow("empty amount") << "" << "" << "" << "Shkruani shumën" << "";
        QTest::newRow("unreadable amount") << "abc" << "" << "" << "Shkruani shumën" << "";
        QTest::newRow("zero amount") << "0" << "" << "" << "Shkruani shumën" << "";
        QTest::newRow("negative amount") << "-5" << "" << "" << "Shkruani shumën" << "";
        QTest::newRow("infinite amount") << "inf" << "" << "" << "Shkruani shumën" << "";
        // "10.000" reads as 10000, the same as the next km. Equal is refused: the next service has
        // to lie beyond the current km.
        QTest::newRow("next km equal to km") << "40" << "10.000" << "10000" << "" << tooLow;
        // A space groups digits as a dot does: "45 210" reads as 45210, which is above 45000.
        QTest::newRow("next km below km") << "40" << "45 210" << "45000" << "" << tooLow;
    }
    // The checks after the click do not wait, so a refusal has to come within the click itself.
    // The form must stay open, idle and with the typed texts untouched.
    void bad_input_sends_nothing()
    {
        QFETCH(QString, amount);
        QFETCH(QString, km);
        QFETCH(QString, nextKm);
        QFETCH(QString, fieldError);
        QFETCH(QString, toast);
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        // Counted before the click and compared with the count after it, so the test does not
        // depend on how many expenses the world holds.
        const QString before = sql(world(), "select count(*) from expenses");
        ExpenseForm *form = openForm(desk, {});
        typeInto(form->amountField(), amount);
        typeInto(form->kmField(), km);
        typeInto(form->nextKmField(), nextKm);
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QCOMPARE(form->amountField()->errorText(), fieldError);
        QCOMPARE(desk.toast(), toast);
        QVERIFY(!form->isBusy());
        QVERIFY(desk.window->findChild<ExpenseForm *>());
        QCOMPARE(form->amountField()->text(), amount);
        QCOMPARE(form->nextKmField()->text(), nextKm);
        QCOMPARE(sql(world(), "select count(*) from expenses"), before);
    }

    // With the km tile left closed, the expense still takes the km of its car, 2000, while the
    // next km stays null.
    void new_expense_with_the_tile_closed_stores_the_cars_km()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        ExpenseForm *form = openForm(desk, {.carId = SupaWorld::id("carA2")});
        QVERIFY(!form->kmTile()->isOpen());
        // The dot groups thousands and the comma starts the decimals, so this is stored as 1200.5.
        // The note below loses its outer spaces on the way.
        typeInto(form->amountField(), "1.200,50");
        typeInto(form->noteField(), "  vaj 5W-30  ");
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!desk.window->findChild<ExpenseForm *>());
        QCOMPARE(desk.toast(), QString("Shpenzimi u shtua."));
        // Nulls are turned into "-" so that they cannot be mistaken for empty text. Fields of a
        // row are parted by tabs and rows by "|", so a second stored expense would show up in the
        // comparison too.
        const QString row = world().backend.db().query(
            "select amount::text, coalesce(km::text, '-'), coalesce(next_km::text, '-'), description, category, "
            "date::text, files::text from expenses where car_id = $1",
            {SupaWorld::id("carA2")}).join('|');
        QCOMPARE(row, QString("1200.5\t2000\t-\tvaj 5W-30\tVaj dhe filtra\t2026-03-10\t[]"));
        // Later functions read carA2's expenses as a single value or count them, so none may be
        // left behind.
        world().backend.db().query("delete from expenses where car_id = $1", {SupaWorld::id("carA2")});
    }

    // The amount reads as the program writes money; one that does not read says so when
    // the field loses focus, before any save.
    void amounts_as_the_program_writes_them_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // A dot followed by three digits groups thousands here, so "8.500" is eight thousand five
        // hundred and not eight and a half.
        QTest::newRow("thousands") << "8.500"
                                   << "8500";
        QTest::newRow("millions") << "1.234.567"
                                  << "1234567";
        QTest::newRow("decimal comma") << "12,5"
                                       << "12.5";
        // The same shape as "8.500", yet a decimal: no number is grouped with a lone zero in
        // front.
        QTest::newRow("decimal point") << "0.500"
                                       << "0.5";
    }
    void amounts_as_the_program_writes_them()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        ExpenseForm *form = openForm(desk, {.carId = SupaWorld::id("carA2")});
        typeInto(form->amountField(), typed);
        // Asks for the check that leaving the field would run. A readable amount has to pass it
        // before the save is tried.
        QVERIFY(form->amountField()->checkOnFocusOut());
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!desk.window->findChild<ExpenseForm *>());
        QCOMPARE(world().backend.db().scalar("select amount::text from expenses where car_id = $1",
                                             {SupaWorld::id("carA2")}),
                 stored);
        world().backend.db().query("delete from expenses where car_id = $1", {SupaWorld::id("carA2")});
    }

    void unreadable_amount_says_so_on_leaving_the_field()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        ExpenseForm *form = openForm(desk, {});
        // The last two characters are the letter O, not zeros: the text looks like a number but
        // cannot be read as one.
        typeInto(form->amountField(), "12.9OO");
        // An offscreen window is never active, so moving the focus sends no focus-out.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        // sendEvent delivers at once and does not take ownership, so the same event on the stack
        // can be sent a second time below.
        QApplication::sendEvent(form->amountField()->lineEdit(), &out);
        QTRY_COMPARE(form->amountField()->errorText(), QString("Nuk është numër: nuk ruhet."));
        // A corrected text must clear the message when the field is left again, otherwise a good
        // amount would keep its old error.
        typeInto(form->amountField(), "12.900");
        QApplication::sendEvent(form->amountField()->lineEdit(), &out);
        QTRY_COMPARE(form->amountField()->errorText(), QString());
    }

    void an_edit_keeps_files_and_a_km_alone_is_saved()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        const QString id = SupaWorld::id("expenseA");
        // The form is not used to attach this file, so the test can tell whether a save that never
        // touches files still carries them along.
        world().backend.db().query(
            "update expenses set files = '[{\"path\": \"companies/x/receipt.jpg\", \"type\": \"image\"}]' where id = $1",
            {id});
        // The update went past the store. Without a reload the form would start from a copy with
        // no files.
        test::await(desk.store->reload());
        ExpenseForm *form = openForm(desk, {.expense = storedExpenseA(*desk.store)});
        typeInto(form->amountField(), "130");
        // Opened so that the two km fields count as the user's own input: the cleared km is then
        // stored as null and not as the car's 1000.
        form->kmTile()->setOpen(true);
        typeInto(form->kmField(), "");
        // With no km given there is nothing to compare the next km with, so 12500 is accepted
        // alone.
        typeInto(form->nextKmField(), "12.500");
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!desk.window->findChild<ExpenseForm *>());
        QCOMPARE(desk.toast(), QString("Shpenzimi u përditësua."));
        QCOMPARE(world().backend.db().query("select amount::text, coalesce(km::text, '-'), next_km, "
                                            "files->0->>'path', company_id from expenses where id = $1",
                                            {id}).join('|'),
                 QString("130\t-\t12500\tcompanies/x/receipt.jpg\t") + SupaWorld::id("companyA"));
        QCOMPARE(storedExpenseA(*desk.store).files.size(), 1);
        // Gives expense A its amount of 120, no files and no next km again for the functions that
        // follow.
        world().backend.db().query("update expenses set files = '[]', amount = 120, next_km = null where id = $1", {id});
    }

    void a_refused_save_keeps_the_dialog_and_values()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        // Adding a check constraint also tests the rows already there, so every stored expense has
        // to be below 1000 at this point. 5000 passes the form's own checks and is refused by the
        // database alone.
        world().backend.db().query("alter table expenses add constraint small_amounts check (amount < 1000)");
        ExpenseForm *form = openForm(desk, {});
        typeInto(form->amountField(), "5000");
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        // The refusal must have arrived before the constraint is dropped, or the save might still
        // succeed.
        QTRY_VERIFY(!desk.toast().isEmpty());
        // Dropped before the comparisons below: a failed one returns from the function and would
        // leave the constraint to the later tests.
        world().backend.db().query("alter table expenses drop constraint small_amounts");
        bool error = false;
        QCOMPARE(desk.toast(&error), QString("Të dhënat nuk janë të vlefshme (kontrolloni datat)."));
        QVERIFY(error);
        QVERIFY(desk.window->findChild<ExpenseForm *>());
        QVERIFY(!form->isBusy());
        QVERIFY(form->saveButton()->isEnabled());
        QCOMPARE(form->saveButton()->text(), QString("Shto shpenzimin"));
        QCOMPARE(form->amountField()->text(), QString("5000"));
        // Just expense A: the refused one must not linger in the store.
        QCOMPARE(desk.store->expenses().size(), 1);
    }

    // Saving writes two things, the expense and then the car's higher km. When the second is
    // refused the first stands, so the form closes, and the toast reports the error instead of the
    // usual success.
    void a_failed_km_write_stores_the_expense_and_closes()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        // Both cars' current km, 1000 and 2000, satisfy this, so it can be added. The 6000 typed
        // below fits the expense but not the car.
        world().backend.db().query("alter table cars add constraint low_km check (km < 5000)");
        ExpenseForm *form = openForm(desk, {.carId = SupaWorld::id("carA2")});
        typeInto(form->amountField(), "40");
        typeInto(form->kmField(), "6000");
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!desk.window->findChild<ExpenseForm *>());
        world().backend.db().query("alter table cars drop constraint low_km");
        bool error = false;
        QCOMPARE(desk.toast(&error), QString("Të dhënat nuk janë të vlefshme (kontrolloni datat)."));
        QVERIFY(error);
        QCOMPARE(sql(world(), "select km from expenses where car_id = $1", {SupaWorld::id("carA2")}), QString("6000"));
        QCOMPARE(sql(world(), "select km from cars where id = $1", {SupaWorld::id("carA2")}), QString("2000"));
        // The store must agree with the database and not keep the 6000 it tried to write.
        QCOMPARE(desk.store->cars().find(SupaWorld::id("carA2"))->km, 2000);
        world().backend.db().query("delete from expenses where car_id = $1", {SupaWorld::id("carA2")});
    }

    // Deletion goes through a confirm dialog stacked on the form. Cancelling leads back to the
    // form with the row intact, and confirming closes both.
    void delete_asks_first()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        // Uses an expense of its own, so that expense A survives for the others. It is written
        // past the store, hence the reload before the form can be given it.
        const QString id = world().backend.db().scalar(
            "insert into expenses (company_id, car_id, date, category, amount) values ($1, $2, '2026-01-02', "
            "'Frena', 55) returning id",
            {SupaWorld::id("companyA"), SupaWorld::id("carA2")});
        test::await(desk.store->reload());
        ExpenseForm *form = openForm(desk, {.expense = *desk.store->expenses().find(id)});
        QTest::mouseClick(form->deleteButton(), Qt::LeftButton);
        // The form's own dialog is on top until the question appears, so the name is checked and
        // not just that some dialog is there.
        QTRY_VERIFY(desk.topDialog() && desk.topDialog()->objectName() == "confirmDialog");
        QCOMPARE(desk.topDialog()->findChild<QLabel *>("confirmTitle")->text(), QString("Të fshihet ky shpenzim?"));
        QTest::mouseClick(desk.topDialog()->findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(desk.topDialog() && desk.topDialog()->objectName() == "formDialog");
        QCOMPARE(sql(world(), "select count(*) from expenses where id = $1", {id}), QString("1"));
        QVERIFY(!form->isBusy());

        // A second press on the same form shows that cancelling left it fully usable.
        QTest::mouseClick(form->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY(desk.topDialog() && desk.topDialog()->objectName() == "confirmDialog");
        QTest::mouseClick(desk.topDialog()->findChild<QPushButton *>("confirmButton"), Qt::LeftButton);
        QTRY_VERIFY(!desk.window->findChild<ExpenseForm *>());
        QCOMPARE(desk.toast(), QString("Shpenzimi u fshi."));
        QCOMPARE(sql(world(), "select count(*) from expenses where id = $1", {id}), QString("0"));
        QVERIFY(!desk.store->expenses().contains(id));
    }

    // A save whose answer never came may have stored the expense: the form says so and
    // stays, and a second press stores one expense.
    void an_unknown_outcome_then_a_second_press_stores_once()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow, 1000, {}, SupaWorld::impatient());
        const QString car = SupaWorld::id("carA2");
        ExpenseForm *form = openForm(desk, {.carId = car});
        typeInto(form->amountField(), "8.500");
        const QString stored = "select count(*) from expenses where car_id = $1 and amount = 8500";
        {
            // The backend stays frozen for the length of this block and answers again when the
            // object goes out of scope, so the request is sent but its answer does not come in
            // time.
            test::FrozenBackend frozen(world().backend.pid());
            QTest::mouseClick(form->saveButton(), Qt::LeftButton);
            // The form has to give up waiting by itself. It then cannot know whether the expense
            // was stored, so the toast tells the user to check and the button works again.
            QTRY_VERIFY_WITH_TIMEOUT(!form->isBusy(), 30000);
            QCOMPARE(desk.toast(), QString("Nuk dihet nëse u ruajt: lidhja me serverin u ndërpre. "
                                           "Kontrolloni listën para se ta provoni përsëri."));
            QVERIFY(form->saveButton()->isEnabled());
        }
        // Waits for the thawed backend to carry out the first request. The second press then meets
        // an expense that is already stored, which is the case under test.
        QTRY_COMPARE(sql(world(), stored, {car}), QString("1"));
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!desk.window->findChild<ExpenseForm *>());
        QCOMPARE(desk.toast(), QString("Shpenzimi u shtua."));
        // Still one row of 8500, although the second press reported success: it did not insert the
        // expense again.
        QCOMPARE(sql(world(), stored, {car}), QString("1"));
        world().backend.db().query("delete from expenses where car_id = $1", {car});
    }

    // Closing the dialog during a save does not cancel the save. Its result still reaches the
    // store, and the toast speaks for the form that is gone.
    void a_save_outliving_its_dialog_reports_by_toast()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        ExpenseForm *form = openForm(desk, {.carId = SupaWorld::id("carA2")});
        typeInto(form->amountField(), "77");
        {
            test::FrozenBackend frozen(world().backend.pid());
            QTest::mouseClick(form->saveButton(), Qt::LeftButton);
            // Checked right after the click with no wait: the form must be busy at once, before
            // another press could get in.
            QVERIFY(form->isBusy());
            QCOMPARE(form->saveButton()->text(), QString("Duke ruajtur…"));
            QVERIFY(!form->cancelButton()->isEnabled());
            // Cancel is disabled while saving, but the dialog itself can still be closed, here
            // without a discard question being answered.
            desk.topDialog()->requestClose(CloseReason::closeButton);
            // Waited for inside the block, so the form is destroyed while the answer is still
            // outstanding.
            QTRY_VERIFY(!desk.window->findChild<ExpenseForm *>());
        }
        QTRY_COMPARE(sql(world(), "select count(*) from expenses where car_id = $1 and amount = 77",
                         {SupaWorld::id("carA2")}),
                     QString("1"));
        // Expense A and the new one: the store learned of the save without the form.
        QTRY_COMPARE(desk.store->expenses().size(), 2);
        QTRY_COMPARE(desk.toast(), QString("Shpenzimi u shtua."));
        world().backend.db().query("delete from expenses where car_id = $1", {SupaWorld::id("carA2")});
    }
};
KAVLO_TEST(ExpenseFormOnBackend)

#include "expense_form_test.moc"
