/*
 * Runs the rental form against a store and a backend and checks what the user sees and what is
 * stored. Most cases follow one path: FORM_WORLD(w) builds the world, w.reset() puts cars and
 * rentals in place, w.open() shows the form, fields are edited and clicked, and then the form, the
 * toast, the database rows or the stored files are compared. Clock, settings and pictures are set
 * before the step that reads them. A successful save deletes the form, which the cases watch
 * through a QPointer; failed or interrupted saves come from a backend stopped or frozen.
 */
#include "support/kavlo_test.h"

#include "rental_form_world.h"
#include "support/discard_question.h"

#include <QScrollArea>
#include <QScrollBar>

using namespace kavlo;
using namespace kavlo::test::rentalform;

// Opening, defaults and the derived parts of the form.
class RentalFormBasics : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once per test object, before its first case, so each class here applies
    // the theme itself. It has to come before any form is opened, since sizes such as the height
    // of the suggestion panel are compared later.
    void initTestCase() { applyKavloTheme(*qApp); }

    // Rows for the test of the same name without "_data"; Qt Test runs that test once per row.
    // "now" is what the clock shows, "day" the date handed to the form, the rest what is expected.
    // A day given counts by its date alone: 14 May 17:20 becomes a pickup on 14 May at 10:00.
    void defaults_of_a_new_rental_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("day");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<qint64>("days");
        QTest::newRow("a day from the calendar")
            << at(2025, 5, 10, 14, 35) << at(2025, 5, 14, 17, 20) << at(2025, 5, 14, 10) << at(2025, 5, 17, 10) << 3LL;
        // A null day means that no date is handed over. The pickup is then the clock rounded up to
        // a full hour, 14:35 to 15:00, and the return follows three days later.
        QTest::newRow("the next full hour") << at(2025, 5, 10, 14, 35) << QDateTime() << at(2025, 5, 10, 15)
                                            << at(2025, 5, 13, 15) << 3LL;
        // Rounding up may leave the day: 23:10 gives 00:00 of 11 May, not hour 24 of 10 May.
        QTest::newRow("late evening") << at(2025, 5, 10, 23, 10) << QDateTime() << at(2025, 5, 11, 0)
                                      << at(2025, 5, 14, 0) << 3LL;
        // 72 hours across the spring change.
        QTest::newRow("over the clock change")
            << at(2025, 3, 20, 9) << at(2025, 3, 28) << at(2025, 3, 28, 10) << at(2025, 3, 31, 11) << 3LL;
    }
    void defaults_of_a_new_rental()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, day);
        FORM_WORLD(w);
        // The || merges the two keys into the settings already there, so other settings keep their
        // values. The city is expected in both place fields and the deposit in its own field.
        w.sql("update public.company_settings set data = data || '{\"city\": \"Durrës\", \"deposit\": 300}' "
              "where company_id = '{companyA}'");
        w.reset({car("AA 100 AA", 40)});
        // The clock is set before the form opens because the default pickup is worked out from it
        // while opening.
        w.clock.set(now);
        // An invalid day must become nullopt: that is how the form is told to take the pickup from
        // the clock.
        RentalForm *form = w.open({.date = day.isValid() ? std::optional(day) : std::nullopt});
        QVERIFY(form);
        QCOMPARE(form->start(), fetch<QDateTime>("start"));
        // The return is a span of elapsed hours, not the same wall time three days on: 28 March
        // 10:00 plus 72 hours gives 31 March 11:00, as one hour is skipped in the night of the
        // change. days() still has to say 3.
        QCOMPARE(form->end(), fetch<QDateTime>("end"));
        QCOMPARE(form->days(), fetch<qint64>("days"));
        QCOMPARE(form->field("Marrja")->text(), fmtDT(form->start()));
        QCOMPARE(form->field("Vendi i marrjes")->text(), QStringLiteral("Durrës"));
        QCOMPARE(form->field("Vendi i kthimit")->text(), QStringLiteral("Durrës"));
        // The 40 is the rate given to the car above: a new rental starts from the price of the car
        // chosen for it.
        QCOMPARE(form->field("Çmimi ditor (€)")->text(), QStringLiteral("40"));
        QCOMPARE(form->field("Zbritje / shtesa (€)")->text(), QStringLiteral("0"));
        QCOMPARE(form->field("Depozita (€)")->text(), QStringLiteral("300"));
        QCOMPARE(form->field("Paguar deri tani (€)")->text(), QStringLiteral("0"));
        QCOMPARE(form->idType(), QStringLiteral("ID"));
        QVERIFY(!form->kasko());
        // A new rental offers no choice of status, so the pointer is null; an edit does have the
        // field. Code that reads it must allow for both.
        QVERIFY(!form->statusField());
        QCOMPARE(form->saveButton()->text(), QStringLiteral("Krijo qiranë"));
        QVERIFY(hasLabel(w.top(), QStringLiteral("Qira e re")));
    }

    // Rows for the choice of the first car. The numbers are positions in the list of statuses,
    // which is also the order of the plates.
    void the_car_chosen_data()
    {
        QTest::addColumn<QStringList>("statuses"); // of the cars by plate
        QTest::addColumn<int>("given");            // -1: none
        QTest::addColumn<int>("chosen");
        QTest::newRow("given") << QStringList{"aktiv", "aktiv", "aktiv"} << 2 << 2;
        QTest::newRow("first not in maintenance") << QStringList{"mirembajtje", "aktiv", "aktiv"} << -1 << 1;
        // With no car out of maintenance the form falls back to the first one instead of leaving
        // the field empty.
        QTest::newRow("all in maintenance") << QStringList{"mirembajtje", "mirembajtje"} << -1 << 0;
    }
    // Checks which car a new form starts with: the one handed over, else the first that is not in
    // maintenance, else the first of all.
    void the_car_chosen()
    {
        QFETCH(QStringList, statuses);
        QFETCH(int, given);
        FORM_WORLD(w);
        QList<Car> cars;
        // Plate and rate both grow with the index, so the rate shown gives the car away: index 1
        // is AA 101 AA at 31 and index 2 is AA 102 AA at 32.
        for (int i = 0; i < statuses.size(); ++i)
            cars << car(QStringLiteral("AA %1 AA").arg(100 + i), 30 + i, statuses[i]);
        w.reset(cars);
        RentalFormArgs args;
        // For -1 the argument stays unset, which leaves the choice to the form.
        if (given >= 0)
            args.carId = w.carId(given);
        RentalForm *form = w.open(args);
        const int chosen = fetch<int>("chosen");
        QCOMPARE(form->carId(), w.carId(chosen));
        QCOMPARE(form->carField()->value(), w.carId(chosen));
        QCOMPARE(form->field("Çmimi ditor (€)")->text(), QString::number(30 + chosen));
        // A car in maintenance stays in the list and can be chosen; its label carries the note.
        if (statuses[0] == QLatin1String("mirembajtje"))
            QCOMPARE(form->carField()->items().first().text, QStringLiteral("AA 100 AA — Toyota Yaris (në mirëmbajtje)"));
    }

    // On a new rental another car replaces the rate, even one typed by hand: 99 becomes the 55 of
    // the second car. On an edit the rate agreed for the stored rental, 44, survives the change of
    // car.
    void a_car_change_sets_the_rate_of_a_new_rental_only()
    {
        FORM_WORLD(w);
        Rental stored = booking("Edi Lama", at(2025, 6, 1, 10), at(2025, 6, 3, 10));
        // 44 differs from the rates of both cars, 30 and 55, so a rate taken over from either
        // would be noticed.
        stored.rate = 44;
        w.reset({car("AA 100 AA", 30), car("AA 200 AA", 55)}, {stored});
        RentalForm *fresh = w.open();
        edit(fresh->field("Çmimi ditor (€)"), QStringLiteral("99"));
        fresh->carField()->setValue(w.carId(1));
        QCOMPARE(fresh->carId(), w.carId(1));
        QCOMPARE(fresh->field("Çmimi ditor (€)")->text(), QStringLiteral("55"));
        // The form has been changed, so closing it asks first. The answer and the wait for an
        // empty top make sure that the next form is opened with this one gone.
        w.top()->requestClose(CloseReason::cancelled);
        QVERIFY(test::answerDiscard(w.page, true));
        QTRY_VERIFY(!w.top());

        RentalForm *edited = w.open({.rental = w.rentalOf("Edi Lama")});
        QCOMPARE(edited->field("Çmimi ditor (€)")->text(), QStringLiteral("44"));
        edited->carField()->setValue(w.carId(1));
        QCOMPARE(edited->carId(), w.carId(1));
        QCOMPARE(edited->field("Çmimi ditor (€)")->text(), QStringLiteral("44"));
    }

    // An edit whose car is not among the cars of the store gets an extra first entry for it, with
    // a dash as label. That entry keeps the stored car selected; the dropdown would otherwise have
    // nothing to show for that id.
    void an_edited_rental_of_a_car_gone_keeps_its_car()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")}, {booking("Edi Lama", at(2025, 6, 1, 10), at(2025, 6, 3, 10))});
        Rental r = w.rentalOf("Edi Lama");
        // Only this copy is changed, not the row in the database, so the form meets an id that no
        // car has.
        r.carId = QStringLiteral("00000000-0000-4000-8000-00000000dead");
        RentalForm *form = w.open({.rental = r});
        QCOMPARE(form->carField()->items().first(), (DropdownItem{r.carId, QStringLiteral("—")}));
        QCOMPARE(form->carField()->value(), r.carId);
        QVERIFY(hasLabel(w.top(), QStringLiteral("Ndrysho qiranë ") + r.contractNo));
    }

    // Summary and total are recomputed from the fields after each edit, with the days taken from
    // the default period of three.
    void summary_follows_the_prices()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA", 20)});
        RentalForm *form = w.open({.date = at(2025, 5, 14)});
        edit(form->field("Çmimi ditor (€)"), QStringLiteral("35"));
        edit(form->field("Zbritje / shtesa (€)"), QStringLiteral("-10"));
        // The discount typed with a plain hyphen is shown with the true minus sign U+2212. The
        // total is 3 × 35 = 105, less 10, so 95.
        QCOMPARE(form->summaryText(), QStringLiteral("3 ditë × 35 € \u2212 10 €"));
        QCOMPARE(form->totalText(), QStringLiteral("95 €"));
        // The comma is the decimal sign: 3 × 12.5 = 37.5, less 10, gives 27.5.
        edit(form->field("Çmimi ditor (€)"), QStringLiteral("12,5"));
        QCOMPARE(form->total(), 27.5);
    }

    // Moving the pickup keeps the length of the rental and shifts the return, while moving the
    // return leaves the length to change. The form starts at 14 to 17 May, 10:00 each.
    void pickup_picked_moves_the_return()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")});
        RentalForm *form = w.open({.date = at(2025, 5, 14)});
        // After the return: the old span of three days follows.
        form->field("Marrja")->lineEdit()->setFocus();
        QTest::mouseClick(form->field("Marrja")->lineEdit(), Qt::LeftButton);
        pickDateTimeIn(w, QDate(2025, 5, 20), QTime(9, 30));
        QTRY_COMPARE(form->start(), at(2025, 5, 20, 9, 30));
        // Three days after the new pickup, with its time of day as well: 20 May 09:30 gives 23 May
        // 09:30.
        QCOMPARE(form->end(), at(2025, 5, 23, 9, 30));
        QCOMPARE(form->field("Kthimi")->text(), QStringLiteral("23.05.2025 09:30"));
        // Before the return too: the length stays, the return moves with the pickup.
        QTest::mouseClick(form->field("Marrja")->lineEdit(), Qt::LeftButton);
        // This pickup lies before the current return of 23 May, so the period would be valid
        // without any shift; the return moves to 24 May all the same.
        pickDateTimeIn(w, QDate(2025, 5, 21), QTime(8, 0));
        QTRY_COMPARE(form->start(), at(2025, 5, 21, 8));
        QCOMPARE(form->end(), at(2025, 5, 24, 8));
        // A return before the pickup is taken in the field and refused on saving.
        QTest::mouseClick(form->field("Kthimi")->lineEdit(), Qt::LeftButton);
        pickDateTimeIn(w, QDate(2025, 5, 19), QTime(8, 0));
        QTRY_COMPARE(form->end(), at(2025, 5, 19, 8));
    }

    // Distances from pickup to return, in hours: zero is refused just as a negative one is, so the
    // return must be strictly later.
    void times_not_in_order_are_refused_data()
    {
        QTest::addColumn<int>("hours"); // return after pickup
        QTest::newRow("equal") << 0;
        QTest::newRow("reversed") << -5;
    }
    // The date field accepts such a return, and the check comes with the save, which shows a
    // toast, stores nothing and leaves the form open for a correction.
    void times_not_in_order_are_refused()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")});
        // Taken after reset() and before the form opens, so the later comparison shows whether the
        // save added a row.
        const QString before = w.sql("select count(*) from public.rentals");
        RentalForm *form = w.open({.date = at(2025, 5, 14)});
        // The name has to be filled in: a blank one stops the save at the name field without any
        // toast, and the check of the times would not be seen.
        edit(form->field("Emri dhe mbiemri"), QStringLiteral("Ana Kola"));
        QTest::mouseClick(form->field("Kthimi")->lineEdit(), Qt::LeftButton);
        // With the pickup at 14 May 10:00 the rows give a return at 10:00 and at 05:00 of the same
        // day.
        const QDateTime end = form->start().addSecs(3600 * fetch<int>("hours"));
        pickDateTimeIn(w, end.date(), end.time());
        QTRY_COMPARE(form->end(), end);
        // The count of days does not fall below 1, even for a period of zero or negative length,
        // so the price shown stays that of one day.
        QCOMPARE(form->days(), 1);
        click(form->saveButton());
        QTRY_COMPARE(w.toast(), QStringLiteral("Ora e kthimit duhet të jetë pas orës së marrjes."));
        QCOMPARE(w.sql("select count(*) from public.rentals"), before);
        // A refused save must leave the saving state again; the form would otherwise count as
        // busy.
        QVERIFY(!form->saving());
    }

    // Three spaces count as no name. The message goes to the field itself and no toast appears,
    // unlike the refusals that concern more than one field.
    void a_blank_name_only_marks_the_field()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")});
        RentalForm *form = w.open();
        edit(form->field("Emri dhe mbiemri"), QStringLiteral("   "));
        click(form->saveButton());
        QCOMPARE(form->field("Emri dhe mbiemri")->errorText(), QStringLiteral("Shkruani emrin e klientit"));
        QCOMPARE(w.toast(), QString());
        QVERIFY(!form->saving());
    }

    // The kasko warning depends on the car's papers, the period and the box together, and it comes
    // and goes with the box without a save.
    void warnings_follow_the_fields()
    {
        FORM_WORLD(w);
        Car c = car("AA 100 AA");
        // The cover ends on 16 May, inside the default period of 14 to 17 May. The car alone
        // raises no notice; the rental has to include kasko too.
        c.docs.insert(QStringLiteral("kasko"), QStringLiteral("2025-05-16"));
        w.reset({c});
        RentalForm *form = w.open({.date = at(2025, 5, 14)});
        QCOMPARE(form->noticeTexts(), QStringList());
        form->kaskoBox()->setChecked(true);
        QCOMPARE(form->noticeTexts(),
                 QStringList{QStringLiteral("Kasko e kësaj makine skadon më 16.05.2025, para përfundimit të qirasë.")});
        form->kaskoBox()->setChecked(false);
        QCOMPARE(form->noticeTexts(), QStringList());
    }

    // A rental needs a car, so with none in the store open() gives back null and the reason is
    // shown as an error toast. Callers have to expect the null.
    void no_car_shows_the_toast_and_no_form()
    {
        FORM_WORLD(w);
        w.reset({});
        QVERIFY(!w.open());
        QCOMPARE(w.toast(), QStringLiteral("Shtoni së pari një makinë në kavlë."));
        QVERIFY(Messenger::of(w.window.get())->currentToast()->isError());
    }
};
KAVLO_TEST(RentalFormBasics)

// A booking of the same car in the period, and the statuses of an edit.
class RentalFormConflicts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyKavloTheme(*qApp); }

    // A booking that overlaps does not forbid the rental, it asks for a second press. The first
    // press sets conflictAck() and changes the button; a change of the period clears it, so an old
    // consent cannot cover a new period.
    void overlap_is_refused_once_then_saved()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")}, {booking("Besa Leka", at(2025, 5, 15, 10), at(2025, 5, 16, 10))});
        RentalForm *form = w.open({.date = at(2025, 5, 14)});
        // The notice is there as soon as the form opens, before any press: the booking of 15 to 16
        // May lies inside the default 14 to 17 May.
        QCOMPARE(form->noticeTexts(),
                 QStringList{QStringLiteral("Makina është e zënë: Besa Leka 15.05.2025–16.05.2025.")});
        edit(form->field("Emri dhe mbiemri"), QStringLiteral("Gent Dervishi"));
        click(form->saveButton());
        QCOMPARE(w.toast(), QStringLiteral("Makina është e zënë në këtë periudhë. Zgjidhni tjetër makinë ose datë, ose "
                                           "ruajeni gjithsesi."));
        // Label and colour of the button tell the user that the next press will save despite the
        // booking.
        QCOMPARE(form->saveButton()->text(), QStringLiteral("Ruaj gjithsesi"));
        QVERIFY(form->saveButton()->property("danger").toBool());
        // The one row is the booking put in by reset(); the first press has added nothing.
        QCOMPARE(w.sql("select count(*) from public.rentals where company_id = '{companyA}'"), QStringLiteral("1"));

        // A new return re-arms the warning.
        QTest::mouseClick(form->field("Kthimi")->lineEdit(), Qt::LeftButton);
        // The return moves from 17 to 18 May. The period still overlaps the booking, so the
        // conflict remains and only the consent is withdrawn.
        pickDateTimeIn(w, QDate(2025, 5, 18), QTime(10, 0));
        QTRY_VERIFY(!form->conflictAck());
        QCOMPARE(form->saveButton()->text(), QStringLiteral("Krijo qiranë"));
        // This press counts as a first one again: it sets the consent and stores nothing.
        click(form->saveButton());
        QVERIFY(form->conflictAck());
        QCOMPARE(w.sql("select count(*) from public.rentals where company_id = '{companyA}'"), QStringLiteral("1"));

        // The second press saves.
        QPointer<RentalForm> guard(form);
        click(form->saveButton());
        // A save that succeeds closes the dialog and deletes the form, which turns the guard null.
        // The raw pointer must not be used after this.
        QTRY_VERIFY_WITH_TIMEOUT(!guard, kWait);
        QCOMPARE(w.sql("select count(*) from public.rentals where company_id = '{companyA}'"), QStringLiteral("2"));
    }

    // Which statuses of an overlapping booking count as a conflict: reserved and renting hold the
    // car, cancelled and finished leave it free.
    void bookings_that_do_not_block_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("conflict");
        QTest::newRow("reserved") << "rezervuar" << true;
        QTest::newRow("renting") << "aktiv" << true;
        QTest::newRow("cancelled") << "anuluar" << false;
        QTest::newRow("finished") << "perfunduar" << false;
    }
    // One booking inside the default period, with the status of the row, decides whether the new
    // form reports a conflict.
    void bookings_that_do_not_block()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")},
                {booking("Besa Leka", at(2025, 5, 15, 10), at(2025, 5, 16, 10), fetch<QString>("status"))});
        RentalForm *form = w.open({.date = at(2025, 5, 14)});
        QCOMPARE(!form->conflicts().isEmpty(), fetch<bool>("conflict"));
        // Nothing was edited in this form, so no discard question is answered here.
        w.top()->requestClose(CloseReason::cancelled);
        // Its own period is never a conflict of an edit.
        RentalForm *edited = w.open({.rental = w.rentalOf("Besa Leka")});
        // By car and period the stored rental would match itself in the reserved and renting rows,
        // so the form has to leave out the rental it is editing.
        QVERIFY(edited->conflicts().isEmpty());
    }

    // No status is final: a cancelled rental can be made a reserved one again, and the save keeps
    // its contract number.
    void any_status_goes_to_any_other()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")}, {booking("Besa Leka", at(2025, 5, 15, 10), at(2025, 5, 16, 10), "anuluar")});
        const Rental before = w.rentalOf("Besa Leka");
        RentalForm *form = w.open({.rental = before});
        // Each item pairs the stored value with the label shown. The order matters too, since the
        // test below picks by index.
        QList<DropdownItem> expected{{"rezervuar", "Rezervuar"}, {"aktiv", "Me qira"}, {"perfunduar", "Përfunduar"},
                                     {"anuluar", "Anuluar"}};
        QCOMPARE(form->statusField()->items(), expected);
        QCOMPARE(form->statusField()->value(), QStringLiteral("anuluar"));
        // Index 0 is "rezervuar". The change goes through the combo box, as a user's choice does,
        // and has to arrive in status().
        form->statusField()->comboBox()->setCurrentIndex(0);
        QCOMPARE(form->status(), QStringLiteral("rezervuar"));
        QPointer<RentalForm> guard(form);
        click(form->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!guard, kWait);
        QCOMPARE(w.toast(), QStringLiteral("Qiraja u përditësua."));
        QCOMPARE(w.sql("select status from public.rentals where id = $1", {before.id}), QStringLiteral("rezervuar"));
        // An edit updates the row in place: the number given at creation must not be replaced by
        // the next free one.
        QCOMPARE(w.sql("select contract_no from public.rentals where id = $1", {before.id}), before.contractNo);
    }
};
KAVLO_TEST(RentalFormConflicts)

// Earlier clients: suggestions, the known-client box, filling and the question.
class RentalFormClients : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyKavloTheme(*qApp); }

    // Follows the name field from a part of a name to a full one: first a list of suggestions,
    // then the notice about a known client. The focus is compared after each step because the list
    // must not take it from the field.
    void suggestions_and_the_known_client()
    {
        FORM_WORLD(w);
        QList<Rental> earlier;
        const QStringList names{"Ana Kola",    "Anila Hoxha", "Andi Meta",  "Dritan Lika",
                                "Jonida Pano", "Arian Beqiri", "Erjan Doda", "Shpresa Gjoni"};
        // One rental for each name, a day each from 1 January on, so that Ana Kola has exactly
        // one, starting on 01.01.2025. The notice at the end names this count and this date.
        for (int i = 0; i < names.size(); ++i)
            earlier << booking(names[i], at(2025, 1, i + 1, 10), at(2025, 1, i + 2, 10));
        earlier[0].client->phone = QStringLiteral("+355 69 111 2222");
        earlier[0].client->nationality = QStringLiteral("Shqiptare");
        w.reset({car("AA 100 AA")}, earlier);
        RentalForm *form = w.open();
        FField *name = form->field("Emri dhe mbiemri");
        type(name, QStringLiteral("an"));
        QTRY_VERIFY(form->clientOptions()->isVisible());
        // Seven of the eight names contain "an", at any place and in either case; Shpresa Gjoni
        // does not. The list is cut at six.
        QCOMPARE(form->clientOptions()->options().size(), 6);
        // Six rows are more than the panel's 264: it stops there and scrolls.
        QCOMPARE(form->clientOptions()->height(), 264);
        QVERIFY(form->clientOptions()->findChild<QScrollArea *>()->verticalScrollBar()->maximum() > 0);
        // A part of a name identifies nobody; the notice needs the whole name.
        QVERIFY(!form->existingClient());
        QCOMPARE(QApplication::focusWidget(), name->lineEdit());

        // The keyboard chooses without leaving the field.
        QTest::keyClick(name->lineEdit(), Qt::Key_Down);
        // The first Down goes to the first row. It is a highlight drawn in the panel, not a move
        // of the focus, so typing can go on.
        QCOMPARE(form->clientOptions()->highlighted(), 0);
        QCOMPARE(QApplication::focusWidget(), name->lineEdit());

        type(name, QStringLiteral("Ana Kola"));
        QVERIFY(form->existingClient());
        // The client already named in full is left out of the suggestions. Keys are in lower case,
        // hence "ana kola".
        for (const ClientSummary &s : form->clientOptions()->options())
            QVERIFY(s.key() != QStringLiteral("ana kola"));
        QCOMPARE(form->noticeTexts(),
                 QStringList{QStringLiteral("Ky klient ekziston më parë: Ana Kola · 1 qira, e fundit 01.01.2025.")});
        QCOMPARE(QApplication::focusWidget(), name->lineEdit());
    }

    // Choosing a suggestion copies the earlier client's data into the form. A value known of him
    // replaces a typed one, as the phone shows; a field for which he brings nothing keeps what was
    // typed, as the email shows. His identity files are not taken over.
    void a_fill_keeps_typed_values_and_copies_no_files()
    {
        FORM_WORLD(w);
        Rental r = booking("Ana Kola", at(2025, 1, 2, 10), at(2025, 1, 3, 10));
        r.client->phone = QStringLiteral("069 111");
        r.client->idType = QStringLiteral("Pasaportë");
        r.client->birth = QStringLiteral("1991-04-02");
        // The earlier rental names a file, so that the empty idDocs() below says something.
        r.client->setFiles(QStringLiteral("id"), {QJsonObject{{"path", "companies/x/a.jpg"}, {"type", "image"}}});
        w.reset({car("AA 100 AA")}, {r});
        RentalForm *form = w.open();
        edit(form->field("Email"), QStringLiteral("ana@posta.al"));
        edit(form->field("Telefoni"), QStringLiteral("000"));
        // Case does not matter for the search: "ana k" finds Ana Kola, and picking the row writes
        // the name as it was stored.
        type(form->field("Emri dhe mbiemri"), QStringLiteral("ana k"));
        QTRY_COMPARE(form->clientOptions()->options().size(), 1);
        // The panel is as high as its row, and the row is where the mouse finds it.
        ClientOptions *panel = form->clientOptions();
        QTRY_VERIFY(panel->isVisible());
        QVERIFY2(panel->height() > 40 && panel->height() < 100, qPrintable(QString::number(panel->height())));
        const QPoint middle(panel->width() / 2, panel->height() / 2);
        // childAt() gives the innermost widget at the point. The click goes to that one, as a real
        // click would, so a label that kept the mouse event to itself would make the test fail.
        QWidget *under = panel->childAt(middle);
        QVERIFY(under);
        QWidget *row = under;
        // Climbs from the widget hit to the row around it; ending at null would mean that the
        // middle of the panel does not belong to a row.
        while (row && row->objectName() != QLatin1String("clientOption"))
            row = row->parentWidget();
        QVERIFY2(row, qPrintable(under->metaObject()->className()));
        // The point is in the panel's coordinates and has to be translated to those of the widget
        // clicked.
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(panel, middle));
        QVERIFY(!panel->isVisible());
        QCOMPARE(form->field("Emri dhe mbiemri")->text(), QStringLiteral("Ana Kola"));
        QCOMPARE(form->field("Telefoni")->text(), QStringLiteral("069 111"));
        QCOMPARE(form->field("Email")->text(), QStringLiteral("ana@posta.al"));
        QCOMPARE(form->idType(), QStringLiteral("Pasaportë"));
        // The value held by the form and the one shown by the dropdown are set by the same fill
        // and must agree.
        QCOMPARE(form->idTypeField()->value(), QStringLiteral("Pasaportë"));
        // Stored as 1991-04-02, shown with the day first.
        QCOMPARE(form->field("Data e lindjes")->text(), QStringLiteral("02.04.1991"));
        QVERIFY(form->idDocs().isEmpty());
        // The client picked is the one the form holds: a save does not ask about him.
        std::optional<bool> goesOn;
        // checkDuplicate() is a coroutine, so its answer comes through the callback. The optional
        // tells "no answer yet" from the answer false, and the form as context ties the callback
        // to the form's life.
        QCoro::connect(form->checkDuplicate(), form, [&](bool go) { goesOn = go; });
        QTRY_VERIFY(goesOn.has_value());
        QVERIFY(*goesOn);
        // The form is still in the dialog on top, so no question was opened above it.
        QCOMPARE(w.top()->findChild<RentalForm *>(), form);
    }

    // The ways out of the question about an earlier client. Use and new both let the save go on,
    // but only use fills in his phone; cancel and a click beside the dialog stop the save.
    void the_answers_of_the_question_data()
    {
        QTest::addColumn<QString>("answer"); // the button, or "scrim"
        QTest::addColumn<bool>("goesOn");
        QTest::addColumn<QString>("phoneAfter");
        QTest::newRow("use") << "questionUse" << true << "069 111";
        QTest::newRow("new") << "questionNew" << true << "";
        QTest::newRow("cancel") << "questionCancel" << false << "";
        QTest::newRow("scrim") << "scrim" << false << "";
    }
    // Opens the question by a matching document number, answers it in the way of the row, and then
    // runs the check again to see whether the answer was remembered.
    void the_answers_of_the_question()
    {
        QFETCH(QString, answer);
        FORM_WORLD(w);
        Rental r = booking("Ana Kola", at(2025, 1, 2, 10), at(2025, 1, 3, 10));
        r.client->phone = QStringLiteral("069 111");
        r.client->idNo = QStringLiteral("I1234");
        w.reset({car("AA 100 AA")}, {r});
        RentalForm *form = w.open();
        edit(form->field("Emri dhe mbiemri"), QStringLiteral("Ana Kolaj"));
        // The names differ, so the match comes from the document number, which is compared without
        // regard to case and spaces: "i 1234" equals "I1234".
        edit(form->field("Numri i dokumentit"), QStringLiteral("i 1234"));
        std::optional<bool> result;
        QCoro::connect(form->checkDuplicate(), form, [&](bool go) { result = go; });
        // The check waits here: the question lies above the form, and the callback is not called
        // until it is answered.
        QTRY_VERIFY(w.top() && w.top()->objectName() == QStringLiteral("earlierClientDialog"));
        QCOMPARE(w.top()->findChild<QLabel *>(QStringLiteral("questionReason"))->text(),
                 QStringLiteral("Ana Kola ka të njëjtin numër dokumenti."));
        QCOMPARE(w.top()->findChild<QLabel *>(QStringLiteral("kv_Telefoni"))->text(), QStringLiteral("069 111"));
        // Nothing is known of his licence, and the row says so with a dash instead of being left
        // blank.
        QCOMPARE(w.top()->findChild<QLabel *>(QStringLiteral("kv_Patenta"))->text(), QStringLiteral("—"));
        // The host covers the page, and a point near its corner lies beside the dialog, which
        // makes this a click on the scrim.
        if (answer == QLatin1String("scrim"))
            QTest::mouseClick(DialogHost::of(w.page), Qt::LeftButton, {}, QPoint(5, 5));
        else
            w.top()->findChild<QPushButton *>(answer)->click();
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, fetch<bool>("goesOn"));
        QCOMPARE(form->field("Telefoni")->text(), fetch<QString>("phoneAfter"));
        // The key of the client asked about is remembered exactly when the save goes on, for "new"
        // as well as for "use". This is what keeps the second check below from asking again.
        QCOMPARE(form->ackClientKey().has_value(), *result);
        // A save stopped at the question says that nothing was stored.
        QCOMPARE(w.toast(), *result ? QString() : QStringLiteral("Qiraja nuk u ruajt."));

        // Answered once, the same client is not asked about again; otherwise it is.
        QTRY_VERIFY(w.top()->findChild<RentalForm *>() == form);
        // The old answer has to be cleared first, or the wait below would succeed at once with the
        // result of the first check.
        result.reset();
        QCoro::connect(form->checkDuplicate(), form, [&](bool go) { result = go; });
        // After cancel or scrim nothing was remembered, so the question has to come up a second
        // time; this branch ends with it still open.
        if (answer == QLatin1String("questionUse") || answer == QLatin1String("questionNew")) {
            QTRY_VERIFY(result.has_value());
            QVERIFY(*result);
        } else {
            QTRY_VERIFY(w.top()->objectName() == QStringLiteral("earlierClientDialog"));
        }
    }

    // Phones typed into an edit of Ana Kola's second rental. Neither her name nor the number from
    // her own first rental raises the question; the number of Besa Dema does.
    void an_edit_asks_about_another_client_only_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("asks");
        QTest::newRow("same name only") << "" << false;
        QTest::newRow("his own earlier phone") << "069 222 333" << false;
        QTest::newRow("another client's phone") << "068 555 444" << true;
    }
    // For an edit, a match with the same client's other rentals is expected and stays silent. What
    // matters is data that belongs to somebody else.
    void an_edit_asks_about_another_client_only()
    {
        FORM_WORLD(w);
        Rental first = booking("Ana Kola", at(2025, 1, 2, 10), at(2025, 1, 3, 10));
        first.client->phone = QStringLiteral("069 222 333");
        Rental other = booking("Besa Dema", at(2025, 3, 2, 10), at(2025, 3, 3, 10));
        other.client->phone = QStringLiteral("068 555 444");
        w.reset({car("AA 100 AA")},
                {first, booking("Ana Kola", at(2025, 2, 2, 10), at(2025, 2, 3, 10)), other});
        Rental second;
        // Two rentals carry the name Ana Kola, so the one to edit is found by its start, 2
        // February.
        for (const Rental &r : w.store->rentals())
            if (r.start == at(2025, 2, 2, 10))
                second = r;
        RentalForm *form = w.open({.rental = second});
        // The other rental of the same name does not bring up the known-client notice while
        // editing.
        QVERIFY(!form->existingClient());
        edit(form->field("Telefoni"), fetch<QString>("phone"));
        std::optional<bool> result;
        QCoro::connect(form->checkDuplicate(), form, [&](bool go) { result = go; });
        if (fetch<bool>("asks")) {
            QTRY_VERIFY(w.top()->objectName() == QStringLiteral("earlierClientDialog"));
            // The question is open and unanswered, so the check must not have given a result yet.
            QVERIFY(!result);
        } else {
            QTRY_VERIFY(result.has_value());
            QVERIFY(*result);
            QCOMPARE(w.top()->findChild<RentalForm *>(), form);
        }
    }

    // "Qira e re për këtë klient" opens the form on a known client: that client is no earlier
    // one to ask about; another client's document is.
    void a_prefilled_client_is_not_asked_about()
    {
        // The form gets only the client, not a rental, so this is a new rental whose name and
        // document number both match an earlier one.
        FORM_WORLD(w);
        Rental r = booking("Ana Kola", at(2025, 1, 2, 10), at(2025, 1, 3, 10));
        r.client->idNo = QStringLiteral("I1234");
        Rental other = booking("Besa Dema", at(2025, 3, 2, 10), at(2025, 3, 3, 10));
        other.client->idNo = QStringLiteral("K9876");
        w.reset({car("AA 100 AA")}, {r, other});
        RentalForm *form = w.open({.client = *r.client});
        std::optional<bool> result;
        QCoro::connect(form->checkDuplicate(), form, [&](bool go) { result = go; });
        QTRY_VERIFY(result.has_value());
        QVERIFY(*result);
        // Now the number is that of Besa Dema. The silence about the prefilled client does not
        // extend to others, so the question has to appear.
        edit(form->field("Numri i dokumentit"), QStringLiteral("K9876"));
        result.reset();
        QCoro::connect(form->checkDuplicate(), form, [&](bool go) { result = go; });
        QTRY_VERIFY(w.top() && w.top()->objectName() == QStringLiteral("earlierClientDialog"));
        QVERIFY(!result);
    }

    // Goes through the two optional dates of a client: how they are shown, cleared, picked and
    // finally stored.
    void date_fields_pick_and_clear()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")}, {booking("Ana Kola", at(2025, 1, 2, 10), at(2025, 1, 3, 10))});
        Rental r = w.rentalOf("Ana Kola");
        r.client->licenseExpiry = QStringLiteral("2030-01-31");
        // Text that is not a date is shown as a dash, so a bad stored value neither appears as it
        // is nor breaks the form.
        r.client->birth = QStringLiteral("19x0");
        RentalForm *form = w.open({.rental = r});
        QCOMPARE(form->field("Patenta skadon më")->text(), QStringLiteral("31.01.2030"));
        QCOMPARE(form->field("Data e lindjes")->text(), QStringLiteral("—"));

        // The licence expiry cleared: saved without the key.
        form->clearExpiryButton()->click();
        QCOMPARE(form->licenseExpiry(), QString());
        QCOMPARE(form->field("Patenta skadon më")->text(), QString());
        // The birth picker starts on 1990's years when nothing reads.
        form->clearBirthButton()->click();
        QTest::mouseClick(form->field("Data e lindjes")->lineEdit(), Qt::LeftButton);
        QTRY_VERIFY(w.top()->findChild<DatePicker *>());
        auto *dp = w.top()->findChild<DatePicker *>();
        // The year grid comes first, as a birth date lies many years back; 1 January 1990 is just
        // the starting point of the picker.
        QVERIFY(dp->isYearGridShown());
        QCOMPARE(dp->selectedDate(), QDate(1990, 1, 1));
        dp->setSelectedDate(QDate(1988, 3, 4));
        dp->okButton()->click();
        // The form holds the date in the form in which it is stored, year first, whatever the
        // field shows.
        QTRY_COMPARE(form->birth(), QStringLiteral("1988-03-04"));

        QPointer<RentalForm> guard(form);
        click(form->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!guard, kWait);
        // The column is read as text and parsed again, so that a missing key can be told from one
        // with an empty value.
        const QJsonObject client = QJsonDocument::fromJson(
            w.sql("select client::text from public.rentals where id = $1", {r.id}).toUtf8()).object();
        // A cleared date leaves the stored client without the key, although the rental was opened
        // with one.
        QVERIFY(!client.contains(QStringLiteral("licenseExpiry")));
        QCOMPARE(client.value("birth").toString(), QStringLiteral("1988-03-04"));
    }
};
KAVLO_TEST(RentalFormClients)

// A new rental's form for Gent Dervishi with one identity file stored.
RentalForm *openWithIdFile(FormWorld &w)
{
    // Needs a world that was reset with at least one car, or open() would give null. The picture
    // is set before add(), which takes its files from there.
    w.pictures->files = w.twoPictures().mid(0, 1);
    RentalForm *form = w.open({.date = at(2025, 5, 14)});
    edit(form->field("Emri dhe mbiemri"), QStringLiteral("Gent Dervishi"));
    // Runs the event loop until the upload has ended, so that the file is already on the server
    // when the caller goes on.
    QCoro::waitFor(form->docFiles()->add(UploadSource::gallery));
    // QVERIFY cannot be used in a function that returns a value, so a failed upload is reported as
    // null and the callers check for it.
    return form->newUploads().size() == 1 ? form : nullptr;
}

// Saving against the backend, and the files of a form closed without a save.
class RentalFormSaving : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyKavloTheme(*qApp); }

    // Fills the form with untidy input and compares the stored row: name, place and phone lose the
    // spaces around them, notes are kept to the letter, and the amounts become numbers.
    void a_new_rental_is_the_row_the_form_builds()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA", 20)});
        // Read before the save, while it is still the next number; afterwards the same call would
        // no longer name the rental just stored.
        const QString number = w.store->nextContractNo();
        w.pictures->files = w.twoPictures();
        RentalForm *form = w.open({.date = at(2025, 5, 14)});
        edit(form->field("Emri dhe mbiemri"), QStringLiteral("  Gent Dervishi "));
        edit(form->field("Vendi i marrjes"), QStringLiteral("  Rinas "));
        edit(form->field("Telefoni"), QStringLiteral(" 069 333 "));
        edit(form->field("Çmimi ditor (€)"), QStringLiteral("35"));
        edit(form->field("Zbritje / shtesa (€)"), QStringLiteral("-10"));
        // The dot groups thousands and the comma marks decimals, so this is stored as 1200.5.
        edit(form->field("Depozita (€)"), QStringLiteral("1.200,50"));
        form->field("Shënime")->textEdit()->setPlainText(QStringLiteral("  pa duhan \n"));
        form->kaskoBox()->setChecked(true);
        QCoro::waitFor(form->docFiles()->add(UploadSource::gallery));
        QCOMPARE(form->idDocs().size(), 2);
        QPointer<RentalForm> guard(form);
        click(form->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!guard, kWait);
        QCOMPARE(w.toast(), QStringLiteral("Qiraja ") + number + QStringLiteral(" u krijua."));

        const QJsonObject row = rowOf(w, number);
        QCOMPARE(row.value("status").toString(), QStringLiteral("rezervuar"));
        QCOMPARE(row.value("pickup_place").toString(), QStringLiteral("Rinas"));
        QCOMPARE(row.value("notes").toString(), QStringLiteral("  pa duhan \n"));
        QCOMPARE(row.value("days").toInt(), 3);
        QCOMPARE(row.value("rate").toDouble(), 35.0);
        QCOMPARE(row.value("extra").toDouble(), -10.0);
        // Stored from the same sum as shown in the form: 3 × 35 − 10 = 95.
        QCOMPARE(row.value("total").toDouble(), 95.0);
        QCOMPARE(row.value("deposit").toDouble(), 1200.5);
        QCOMPARE(row.value("kasko").toBool(), true);
        const QJsonObject client = row.value("client").toObject();
        QCOMPARE(client.value("name").toString(), QStringLiteral("Gent Dervishi"));
        QCOMPARE(client.value("phone").toString(), QStringLiteral("069 333"));
        QCOMPARE(client.value("idType").toString(), QStringLiteral("ID"));
        const QJsonArray ids = client.value("docs").toObject().value("id").toArray();
        QCOMPARE(ids.size(), 2);
        // The files are uploaded before the rental is stored, so their folder carries a "new-"
        // name.
        QVERIFY(ids[0].toObject().value("path").toString().contains(QStringLiteral("/rentals/new-")));
        QCOMPARE(ids[0].toObject().value("type").toString(), QStringLiteral("image"));
        // The path in the row has to lead to a file that exists, not just to be well formed.
        QCOMPARE(w.objects(ids[0].toObject().value("path").toString()), QStringLiteral("1"));
    }

    // Two users can be shown the same next number. The one who saves later must get another, and
    // the toast must name the number really stored, not the one expected.
    void a_number_taken_meanwhile_gives_the_next()
    {
        FORM_WORLD(w);
        Rental earlier = booking("Ana Kola", at(2025, 1, 2, 10), at(2025, 1, 3, 10));
        earlier.client->phone = QStringLiteral("069 111");
        w.reset({car("AA 100 AA")}, {earlier});
        const QString taken = w.store->nextContractNo();
        RentalForm *form = w.open({.date = at(2025, 5, 14)});
        // The known name brings up the question about the earlier client. It serves as a pause in
        // the middle of the save, in which the number can be taken.
        edit(form->field("Emri dhe mbiemri"), QStringLiteral("Ana Kola"));
        click(form->saveButton());
        QTRY_VERIFY(w.top()->objectName() == QStringLiteral("earlierClientDialog"));
        // Another user saves a rental with the number this one would take.
        w.sql("insert into public.rentals (company_id, car_id, contract_no, start_at, end_at, client) "
              "select company_id, id, $1, now(), now() + interval '1 day', '{\"name\": \"Tjetër\"}'::jsonb "
              "from public.cars where company_id = '{companyA}' limit 1",
              {taken});
        QPointer<RentalForm> guard(form);
        // Lets the paused save go on, with the number now in use by the row inserted above.
        w.top()->findChild<QPushButton *>(QStringLiteral("questionNew"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, kWait);
        // The earlier rental has the same client name, so the newest row is the one this save has
        // made.
        const QString stored = w.sql("select contract_no from public.rentals where client->>'name' = 'Ana Kola' "
                                     "order by created_at desc limit 1");
        QVERIFY(stored != taken);
        QCOMPARE(w.toast(), QStringLiteral("Qiraja ") + stored + QStringLiteral(" u krijua."));
    }

    // A server that is not running refuses the connection, so it is certain that nothing was
    // stored. The form can keep its content and offer the same save again.
    void a_failed_save_keeps_everything()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")});
        RentalForm *form = w.open({.date = at(2025, 5, 14)});
        edit(form->field("Emri dhe mbiemri"), QStringLiteral("Gent Dervishi"));
        edit(form->field("Çmimi ditor (€)"), QStringLiteral("41"));
        w.backend.stop();
        click(form->saveButton());
        QTRY_COMPARE_WITH_TIMEOUT(w.toast(), QStringLiteral("Nuk ka lidhje me internetin."), kWait);
        // The button has to come back with its first label; a form left in the saving state could
        // not be saved again.
        QVERIFY(!form->saving());
        QVERIFY(form->saveButton()->isEnabled());
        QCOMPARE(form->saveButton()->text(), QStringLiteral("Krijo qiranë"));
        QCOMPARE(form->field("Emri dhe mbiemri")->text(), QStringLiteral("Gent Dervishi"));
        QCOMPARE(form->field("Çmimi ditor (€)")->text(), QStringLiteral("41"));

        // The same form is saved once more without typing anything, which proves that the kept
        // values are really used.
        QVERIFY(w.backend.start());
        QPointer<RentalForm> guard(form);
        click(form->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!guard, kWait);
        QCOMPARE(w.sql("select rate from public.rentals where client->>'name' = 'Gent Dervishi'"), QStringLiteral("41"));
    }

    // The three ways to leave the dialog without saving; the files have to go in each of them.
    void closing_without_a_save_removes_the_uploads_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Anulo") << "cancel";
        QTest::newRow("close button") << "close";
        QTest::newRow("scrim") << "scrim";
    }
    // Pictures are uploaded as soon as they are added, before any save. A form given up therefore
    // has to remove its own uploads, or they would stay on the server without a rental.
    void closing_without_a_save_removes_the_uploads()
    {
        QFETCH(QString, how);
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")});
        w.pictures->files = w.twoPictures();
        RentalForm *form = w.open();
        QCoro::waitFor(form->docFiles()->add(UploadSource::gallery));
        QCOMPARE(form->newUploads().size(), 2);
        // The % signs stand for the company and the file names, so the pattern counts all identity
        // files of this form.
        const QString folder = QStringLiteral("companies/%/") + form->docFolder() + QStringLiteral("/id/%");
        QCOMPARE(w.objects(folder), QStringLiteral("2"));
        QPointer<HostedDialog> dialog = w.top();
        if (how == QLatin1String("cancel"))
            form->cancelButton()->click();
        else if (how == QLatin1String("close"))
            dialog->findChild<QToolButton *>(QStringLiteral("dialogCloseButton"))->click();
        else
            QTest::mouseClick(DialogHost::of(w.page), Qt::LeftButton, {}, QPoint(5, 5));
        // The uploads are changes: the close asks first; they go only once "Hidh" is pressed.
        QVERIFY(test::answerDiscard(w.page, true));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, kWait);
        // The removal runs on after the dialog is gone, so the count is polled instead of read
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(w.objects(folder), QStringLiteral("0"), kWait);
    }

    // A form may be closed while a file is still on its way. The file reaches the server
    // afterwards, and the form's cleanup has to catch it even then.
    void an_upload_held_blocks_the_save_and_is_removed_after_the_close()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")});
        w.pictures->files = w.twoPictures().mid(0, 1);
        RentalForm *form = w.open();
        edit(form->field("Emri dhe mbiemri"), QStringLiteral("Gent Dervishi"));
        const QString folder = QStringLiteral("companies/%/") + form->docFolder() + QStringLiteral("/id/%");
        // The server holds the upload until it runs again.
        QCOMPARE(::kill(pid_t(w.backend.pid()), SIGSTOP), 0);
        // A stopped process keeps its connections, so the upload neither fails nor ends. It must
        // not be awaited here, as that would block the test, and its callback hangs on the page
        // because the form is closed first.
        QCoro::connect(form->docFiles()->add(UploadSource::gallery), w.page, [] {});
        QTRY_VERIFY(form->docFiles()->isUploading());
        // A save now would store a rental without the file still being sent, hence the disabled
        // button.
        QVERIFY(!form->saveButton()->isEnabled());
        // Gives the request time to get under way before the dialog is closed.
        QTest::qWait(300);
        QPointer<HostedDialog> dialog = w.top();
        dialog->findChild<QToolButton *>(QStringLiteral("dialogCloseButton"))->click();
        QVERIFY(test::answerDiscard(w.page, true));
        QTRY_VERIFY(!dialog);
        QCOMPARE(::kill(pid_t(w.backend.pid()), SIGCONT), 0);
        // The late file is stored, then removed again.
        QTest::qWait(1500);
        // The folder is empty from the start, so without the pause above this could pass before
        // the late file was stored at all.
        QTRY_COMPARE_WITH_TIMEOUT(w.objects(folder), QStringLiteral("0"), kWait);
    }

    // The close button leaves a save under way: it goes on, says how it ended, and the
    // files the stored rental names stay. A tap beside the dialog does not close it.
    void a_save_under_way_keeps_its_files_when_the_dialog_is_closed()
    {
        // The save is held up by a stopped backend, which leaves time to click while it is
        // running. Unlike a form given up, this one must not remove its uploads, as the rental
        // about to be stored names them.
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")});
        const QString number = w.store->nextContractNo();
        RentalForm *form = openWithIdFile(w);
        QVERIFY(form);
        const QString path = form->newUploads().value(0);
        QCOMPARE(::kill(pid_t(w.backend.pid()), SIGSTOP), 0);
        click(form->saveButton());
        QVERIFY(form->saving());
        QPointer<HostedDialog> dialog = w.top();
        // While saving, a click on the scrim is ignored; the close button below does work, and no
        // discard question is answered for it.
        QTest::mouseClick(DialogHost::of(w.page), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(dialog && !dialog->isFinished());
        dialog->findChild<QToolButton *>(QStringLiteral("dialogCloseButton"))->click();
        QTRY_VERIFY(!dialog);
        QCOMPARE(::kill(pid_t(w.backend.pid()), SIGCONT), 0);
        // The toast shows that the save outlived its dialog and still reported the end to the
        // page.
        QTRY_COMPARE_WITH_TIMEOUT(w.toast(),
                                  QStringLiteral("Qiraja ") + number + QStringLiteral(" u krijua."), kWait);
        // A removal started by mistake would come a little later, so the file is counted after a
        // short pause.
        QTest::qWait(300);
        QCOMPARE(w.objects(path), QStringLiteral("1"));
        QCOMPARE(w.sql("select client->'docs'->'id'->0->>'path' from public.rentals where client->>'name' = "
                       "'Gent Dervishi'"),
                 path);
    }

    // Taking a stored file off the form changes only the form's list. The file itself is deleted
    // after a save, because until then the stored rental still names it.
    void a_removed_stored_file_goes_only_with_a_save()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")}, {booking("Ana Kola", at(2025, 1, 2, 10), at(2025, 1, 3, 10))});
        Rental r = w.rentalOf("Ana Kola");
        // A real upload into the rental's folder, so that there is a file whose presence can be
        // counted.
        const QString path = test::await(w.store->photos().upload(QByteArray("jpeg-ish"), "rentals/" + r.id + "/client/id"));
        r.client->setFiles(QStringLiteral("id"), {QJsonObject{{"path", path}, {"type", "image"}}});
        r = test::await(w.store->saveRental(r, false));

        RentalForm *form = w.open({.rental = r});
        QCoro::waitFor(form->docFiles()->remove(0));
        QVERIFY(form->idDocs().isEmpty());
        form->cancelButton()->click();
        QTRY_VERIFY(!w.top());
        // Nothing is expected to happen here; the pause leaves time for a deletion that would be
        // wrong.
        QTest::qWait(300);
        QCOMPARE(w.objects(path), QStringLiteral("1"));

        // The same removal again, on a rental read anew from the store, but this time followed by
        // a save.
        form = w.open({.rental = w.rentalOf("Ana Kola")});
        QCoro::waitFor(form->docFiles()->remove(0));
        QPointer<RentalForm> guard(form);
        click(form->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!guard, kWait);
        // The deletion follows the save and may end after the form is gone, so it is polled.
        QTRY_COMPARE_WITH_TIMEOUT(w.objects(path), QStringLiteral("0"), kWait);
        // With the last file gone the "id" key goes too, leaving an empty object and not an empty
        // list under the key.
        QCOMPARE(w.sql("select client->'docs' from public.rentals where id = $1", {r.id}), QStringLiteral("{}"));
    }
};
KAVLO_TEST(RentalFormSaving)

// What a save stores of the amounts typed, and a save whose answer never came.
class RentalFormOutcomes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyKavloTheme(*qApp); }

    // Prices, deposit and paid amount read as the program writes money; one that does not
    // read is saved as 0, and the field said so when it lost focus.
    void amounts_as_the_program_writes_them()
    {
        // The dot is never a decimal sign here: "1.200" is 1200 and not 1.2, and "12.500" is
        // 12500.
        FORM_WORLD(w);
        w.reset({car("AA 100 AA", 20)});
        const QString number = w.store->nextContractNo();
        RentalForm *form = w.open({.date = at(2025, 5, 14)});
        edit(form->field("Emri dhe mbiemri"), QStringLiteral("Gent Dervishi"));
        edit(form->field("Çmimi ditor (€)"), QStringLiteral("1.200"));
        edit(form->field("Zbritje / shtesa (€)"), QStringLiteral("abc"));
        edit(form->field("Depozita (€)"), QStringLiteral("12.500"));
        edit(form->field("Paguar deri tani (€)"), QStringLiteral("10.000"));
        for (const char *label : {"Çmimi ditor (€)", "Depozita (€)", "Paguar deri tani (€)"})
            QVERIFY(form->field(QString::fromUtf8(label))->checkOnFocusOut());
        // The text is refused with a message but stays in the field and does not block the save;
        // the row below has 0 for it.
        QVERIFY(!form->field("Zbritje / shtesa (€)")->checkOnFocusOut());
        QCOMPARE(form->field("Zbritje / shtesa (€)")->errorText(),
                 QStringLiteral("Nuk është numër: ruhet si 0."));
        QPointer<RentalForm> guard(form);
        click(form->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!guard, kWait);
        const QJsonObject row = rowOf(w, number);
        QCOMPARE(row.value("rate").toDouble(), 1200.0);
        QCOMPARE(row.value("extra").toDouble(), 0.0);
        QCOMPARE(row.value("deposit").toDouble(), 12500.0);
        QCOMPARE(row.value("paid").toDouble(), 10000.0);
    }

    // A save whose answer never came may have stored the rental: the form says so and
    // stays, its files stay when it is closed, and a second press stores one rental.
    void an_unknown_outcome_keeps_the_files_and_stores_once_data()
    {
        // Whether the user presses save again after the lost answer or just closes the form.
        QTest::addColumn<bool>("saveAgain");
        QTest::newRow("closed after it") << false;
        QTest::newRow("saved again") << true;
    }
    // The hard case between success and failure: the server got the request but the form never saw
    // the answer. Files must not be removed, since a stored rental may name them, and a second
    // press must not create a second rental.
    void an_unknown_outcome_keeps_the_files_and_stores_once()
    {
        QFETCH(bool, saveAgain);
        // Built directly because this case needs other options than the rest, so the check that
        // the world came up stands here too.
        FormWorld w({}, test::SupaWorld::impatient());
        QVERIFY2(w.ok(), qPrintable(w.error));
        w.reset({car("AA 100 AA")});
        const QString number = w.store->nextContractNo();
        RentalForm *form = openWithIdFile(w);
        QVERIFY(form);
        const QString path = form->newUploads().value(0);
        {
            // Freezes the backend for this block; after it the backend answers again, which the
            // queries below depend on.
            test::FrozenBackend frozen(w.backend.pid());
            click(form->saveButton());
            // The save has to give up by itself while the server is silent, and leave the saving
            // state.
            QTRY_VERIFY_WITH_TIMEOUT(!form->saving(), kWait);
            // The text differs from that of a refused connection: it does not claim a failure but
            // sends the user to the list first.
            QCOMPARE(w.toast(),
                     QStringLiteral("Nuk dihet nëse u ruajt: lidhja me serverin u ndërpre. Kontrolloni "
                                    "listën para se ta provoni përsëri."));
            QVERIFY(form->saveButton()->isEnabled());
        }
        const QString rentals = "select count(*) from public.rentals where client->>'name' = 'Gent Dervishi'";
        // The request had already been sent, so the thawed server carries it out late. The row
        // must exist before the second press, or the press would test nothing.
        QTRY_COMPARE_WITH_TIMEOUT(w.sql(rentals), QStringLiteral("1"), kWait);
        // What the other windows see by now: this one too.
        test::await(w.store->reload());
        QPointer<HostedDialog> dialog = w.top();
        if (saveAgain) {
            // The rental is already there, and the press ends like a normal success with the same
            // number instead of adding another row.
            click(form->saveButton());
            QTRY_VERIFY_WITH_TIMEOUT(!dialog, kWait);
            QCOMPARE(w.toast(), QStringLiteral("Qiraja ") + number + QStringLiteral(" u krijua."));
        } else {
            dialog->findChild<QToolButton *>(QStringLiteral("dialogCloseButton"))->click();
            // Whether the close asks is left open here; a question is answered if it comes.
            test::discardIfAsked(w.page);
            QTRY_VERIFY(!dialog);
            // Time for a wrong removal of the file to show before it is counted.
            QTest::qWait(300);
        }
        // One row with the first number in both cases, and its file still in place.
        QCOMPARE(w.sql(rentals), QStringLiteral("1"));
        QCOMPARE(w.sql("select contract_no from public.rentals where client->>'name' = 'Gent Dervishi'"),
                 number);
        QCOMPARE(w.objects(path), QStringLiteral("1"));
    }
};
KAVLO_TEST(RentalFormOutcomes)

#include "rental_form_test.moc"
