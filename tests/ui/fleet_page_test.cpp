/*
 * Drives the fleet page and the pages that lead into the car editor against a test backend,
 * changing rows by SQL and checking what the widgets then show. The usual path is a write to the
 * database, a wait until the store holds the new value, refreshNow() on the page, then the checks.
 * FleetPageLive keeps one window, page and store for all its slots. Qt Test runs slots in
 * declaration order, and later ones rely on the search text, settings and documents left by
 * earlier ones. CarEditorEntries shares its world too but opens a new window per test.
 */
#include "support/fleet_world.h"
#include "support/kavlo_test.h"

#include "features/fleet/car_card.h"
#include "features/alerts/alerts_page.h"
#include "features/expenses/expenses_page.h"
#include "features/fleet/car_form.h"
#include "features/fleet/fleet_page.h"
#include "features/rentals/rental_form.h"
#include "widgets/run_action.h"
#include "widgets/kavlo_card.h"
#include "widgets/kavlo_chip.h"
#include "widgets/f_field.h"
#include "widgets/search_field.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace kavlo;
using kavlo::test::FleetWorld;
using kavlo::test::SupaWorld;

namespace {

const int kWait = 20000;

// Finds a filter chip by its filterKey property, so tests don't depend on chip order or on label
// text. Returns null when no chip has the key.
QWidget *chip(FleetPage *page, const QString &key)
{
    for (QWidget *c : page->chips())
        if (c->property("filterKey").toString() == key)
            return c;
    return nullptr;
}

} // namespace

// The fleet page against the backend: what a change elsewhere rebuilds, and what stays.
class FleetPageLive : public QObject {
    Q_OBJECT
    std::unique_ptr<FleetWorld> w;
    std::unique_ptr<QWidget> win;
    // Owned by win through the Qt parent, so it is never deleted here and is dangling once win is
    // reset.
    FleetPage *page = nullptr;

    // Polls while the event loop runs, so a change written straight to the database can reach the
    // store without the test calling reload(). Callers follow it with refreshNow(), because the
    // store being up to date does not mean the page has redrawn.
    void waitForReload(const std::function<bool()> &done) { QTRY_VERIFY_WITH_TIMEOUT(done(), kWait); }

private slots:
    void initTestCase()
    {
        w = std::make_unique<FleetWorld>();
        // Adds plates FL 001 to FL 030, with created_at one second apart so no two tie. Four
        // documents run to 2099 and leje ends in 45 days, which makes the alert window alone
        // decide whether such a car is due soon.
        QVERIFY2(w->ok(), qPrintable(w->error()));
        // Enough cars for rows below the fold.
        w->world.backend.db().query(
            "insert into public.cars (company_id, plate, make, model, km, docs, created_at)"
            " select $1, 'FL ' || lpad(i::text, 3, '0'), 'Fiat', 'Panda', 1000 * i,"
            " jsonb_build_object('tpl', '2099-01-01', 'kasko', '2099-01-01', 'kolaudim', '2099-01-01',"
            " 'taksa', '2099-01-01', 'leje', to_char(current_date + 45, 'YYYY-MM-DD')),"
            " now() + i * interval '1 second' from generate_series(1, 30) i",
            {SupaWorld::id("companyA")});
        // The inserted cars must be in the store before the page is built and the first test
        // counts them.
        kavlo::test::await(w->store->reload());
        win = w->window(1280, 900);
        page = new FleetPage(win.get());
        page->setGeometry(win->rect());
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    }
    void cleanupTestCase()
    {
        // The window goes first, taking the page with it, so no widget outlives the store it
        // reads.
        win.reset();
        w.reset();
    }

    // Building is lazy: the last car in sort order has no card at the top of the page and gets one
    // after scrolling to the end. The 30 seeded cars at three columns make at least ten rows, more
    // than the window holds.
    void rowsOutOfView_areNotBuilt()
    {
        const int cars = int(w->store->cars().size());
        QCOMPARE(page->grid()->columns(), 3);
        QVERIFY2(page->grid()->builtCards().size() < cars, qPrintable(QString::number(page->grid()->builtCards().size())));
        const QString last = w->store->carsSorted().last()->id;
        QVERIFY(!page->grid()->card(last));
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Retried because the card may be built in a later turn of the event loop than the scroll
        // itself.
        QTRY_VERIFY(page->grid()->card(last));
        QVERIFY(page->grid()->card(last)->isVisible());
        bar->setValue(0);
    }

    // Takes the content() pointer as the sign of a rebuild: a card whose data changed keeps its
    // CarCard but gets a new content widget, while the others keep both. The typed search, focus
    // and scroll offset must survive as well.
    void anotherUsersChange_rebuildsOnlyThatCard()
    {
        page->searchField()->setFocus();
        QTest::keyClicks(page->searchField(), "FL");
        // The query may follow the typed text with a delay, so it is awaited before the refresh.
        QTRY_COMPARE(page->query(), QString("FL"));
        page->refreshNow();
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        bar->setValue(300);
        QList<CarCard *> before;
        for (CarCard *c : page->grid()->builtCards())
            if (c->isVisible())
                before << c;
        QVERIFY(before.size() > 3);
        // Keyed by car id, so contents can be matched up after the refresh whatever order
        // builtCards() returns.
        QHash<QString, QWidget *> contents;
        for (CarCard *c : before)
            contents.insert(c->carId(), c->content());
        CarCard *target = before.first();
        const QString id = target->carId();

        // The jsonb || operator replaces kasko and keeps the other keys, leaving this car with one
        // expired document. The later count of cars due soon depends on that.
        w->world.backend.db().query(
            "update public.cars set docs = docs || jsonb_build_object('kasko', '2020-01-01') where id = $1", {id});
        waitForReload([&] { return w->store->cars().find(id)->docs.value("kasko") == "2020-01-01"; });
        page->refreshNow();
        QCOMPARE(page->grid()->card(id), target);
        QVERIFY(target->content() != contents.value(id));
        // Cards that were not visible before the change have no recorded content and are passed
        // over.
        for (CarCard *c : page->grid()->builtCards())
            if (c->carId() != id && contents.contains(c->carId()))
                QCOMPARE(c->content(), contents.value(c->carId()));
        QCOMPARE(page->searchField()->text(), QString("FL"));
        QVERIFY(page->searchField()->hasFocus());
        QCOMPARE(bar->value(), 300);
    }

    void newAlertDays_changeTheTooltipAndTheCounts()
    {
        // Counted before the setting changes, to compare with the count under the new window.
        FleetModel before = fleetModel(w->store->data(), page->query(), "", w->clock.now());
        QCOMPARE(chip(page, "soon")->toolTip(), QString("Të paktën një dokument skadon brenda 30 ditëve"));
        // The upsert works whether or not the company already has a settings row. The 60 days stay
        // in force for the tests that follow.
        w->world.backend.db().query(
            "insert into public.company_settings (company_id, data) values ($1, '{\"alertDays\": 60}')"
            " on conflict (company_id) do update set data = excluded.data",
            {SupaWorld::id("companyA")});
        waitForReload([&] { return w->store->settings().alertDays == 60; });
        page->refreshNow();
        QCOMPARE(chip(page, "soon")->toolTip(), QString("Të paktën një dokument skadon brenda 60 ditëve"));
        QCOMPARE(qobject_cast<KavloChip *>(chip(page, "soon"))->shownLabel(), QString("Skadon së shpejti"));
        const FleetModel after = fleetModel(w->store->data(), page->query(), "", w->clock.now());
        // Every Fiat's registration is 45 days ahead: ok within 30, soon within 60.
        QVERIFY(after.count("soon") >= before.count("soon") + 29);
    }

    void filterAndSearch_showTheirEmptyStates()
    {
        // Under the 60-day window left by the previous test, the cars matching FL have leje due in
        // 45 days, so none of them is ok and the filter comes up empty.
        page->setFilter("ok");
        page->refreshNow();
        QCOMPARE(page->shownState(), QString("noMatchFilter"));
        // Clearing the filter must leave the search alone: the query is still FL and the grid
        // returns.
        page->findChild<QPushButton *>("clearFilterButton")->click();
        page->refreshNow();
        QCOMPARE(page->filter(), QString());
        QCOMPARE(page->query(), QString("FL"));
        QCOMPARE(page->shownState(), QString("grid"));
        page->searchField()->setText("nuk-ka");
        page->refreshNow();
        QCOMPARE(page->shownState(), QString("noMatchSearch"));
        // Puts back the search that the next tests start from.
        page->searchField()->setText("FL");
        page->refreshNow();
    }

    // Scrolled to the end, a search that leaves fewer rows moves the view up: the rows now in
    // view are built and shown, not left blank.
    void shorterResultsWhileScrolledDown_showTheRowsInView()
    {
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(page->grid()->card(fleetModel(w->store->data(), page->query(), page->filter(), w->clock.now())
                                           .shown.last()->id));
        // Matches FL 001 to FL 009 but not FL 010, whose plate has a 1 after the first zero: nine
        // cars, or three rows at three columns.
        page->searchField()->setText("FL 00");
        page->refreshNow();
        // Lets pending layout and scroll bar updates run, so bar->value() below is the position
        // after the content shrank.
        QApplication::processEvents();
        const QList<Shared<Car>> shown =
            fleetModel(w->store->data(), page->query(), page->filter(), w->clock.now()).shown;
        QCOMPARE(shown.size(), 9);
        // The visible part of the grid in content coordinates: the scroll value is its top edge.
        const QRect view(QPoint(0, bar->value()), page->scrollArea()->viewport()->size());
        const int cols = page->grid()->columns();
        int inView = 0;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            // Cards fill row by row, so with three columns index 7 is in row 7 / 3 = 2. Rows
            // outside the view may lack cards and are skipped.
            if (!page->grid()->rowRect(int(i / cols)).intersects(view))
                continue;
            ++inView;
            CarCard *card = page->grid()->card(shown[i]->id);
            QVERIFY2(card && card->isVisible(), qPrintable(shown[i]->plate));
        }
        // Without this, a view that missed all the rows would skip every check above and still
        // pass.
        QVERIFY(inView > 0);
        page->searchField()->setText("FL");
        page->refreshNow();
        bar->setValue(0);
    }

    void cardTap_opensTheEditor()
    {
        // A card wholly in view: a click lands where the user would see it.
        page->scrollArea()->verticalScrollBar()->setValue(0);
        const QString first = fleetModel(w->store->data(), page->query(), page->filter(), w->clock.now()).shown.first()->id;
        QTRY_VERIFY(page->grid()->card(first) && page->grid()->card(first)->isVisible());
        CarCard *card = page->grid()->card(first);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 40));
        HostedDialog *d = FleetWorld::topDialog(win.get());
        QVERIFY(d);
        const QList<QLabel *> labels = d->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == "Ndrysho makinën"; }));
        d->requestClose(CloseReason::closeButton);
        // Waits for the dialog to go, so the next test's topDialog() cannot pick it up.
        QTRY_VERIFY(!FleetWorld::topDialog(win.get()));
    }

    void rentButton_isOffInMaintenance()
    {
        // Two visible cards are needed: one goes into maintenance, the other shows that its
        // neighbour's change does not disable it.
        QList<CarCard *> shown;
        for (CarCard *c : page->grid()->builtCards())
            if (c->isVisible())
                shown << c;
        QVERIFY(shown.size() >= 2);
        CarCard *kept = shown[0];
        CarCard *service = shown[1];
        QVERIFY(service->rentButton()->isEnabled());
        QCOMPARE(service->rentButton()->height(), 36);
        w->world.backend.db().query("update public.cars set status = 'mirembajtje' where id = $1", {service->carId()});
        waitForReload([&] { return w->store->cars().find(service->carId())->inMaintenance(); });
        page->refreshNow();
        // The card pointers are still used after the refresh, since an update keeps the CarCard.
        // The button is asked for again because the content may have been replaced.
        QVERIFY(!service->rentButton()->isEnabled());
        QVERIFY(kept->rentButton()->isEnabled());
        kept->rentButton()->click();
        HostedDialog *d = FleetWorld::topDialog(win.get());
        QVERIFY(d);
        const QList<QLabel *> labels = d->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == "Qira e re"; }));
        d->requestClose(CloseReason::closeButton);
        QTRY_VERIFY(!FleetWorld::topDialog(win.get()));
    }

    // Last: it empties the company.
    void emptyCompany_showsNoChips()
    {
        // Expenses and rentals are deleted before the cars, so no row is left that could still
        // refer to a car.
        auto &db = w->world.backend.db();
        db.query("delete from public.expenses where company_id = $1", {SupaWorld::id("companyA")});
        db.query("delete from public.rentals where company_id = $1", {SupaWorld::id("companyA")});
        db.query("delete from public.cars where company_id = $1", {SupaWorld::id("companyA")});
        waitForReload([&] { return w->store->cars().isEmpty(); });
        page->refreshNow();
        QCOMPARE(page->shownState(), QString("empty"));
        QVERIFY(!page->findChild<QWidget *>("fleetChips")->isVisible());
        QVERIFY(page->findChild<QPushButton *>("addCarButton")->isVisible());
        QVERIFY(page->grid()->builtCards().isEmpty());

        // A new rental without any car asks for the car first.
        runAction(page, showRentalForm(page));
        // Checked without waiting: the toast and the car form must both be up by the time
        // runAction() returns.
        QCOMPARE(FleetWorld::toast(win.get()), QString("Shtoni së pari një makinë në kavlë."));
        HostedDialog *d = FleetWorld::topDialog(win.get());
        QVERIFY(d && d->findChild<CarForm *>());
        QVERIFY(d->findChild<CarForm *>()->isNew());
        d->requestClose(CloseReason::closeButton);
    }
};
KAVLO_TEST(FleetPageLive)


// The other pages' ways into the car editor.
class CarEditorEntries : public QObject {
    Q_OBJECT
    std::unique_ptr<FleetWorld> w;

    // Gives null both when no dialog is open and when the open one holds no CarForm, so it can be
    // polled until the editor appears.
    static CarForm *editorOver(QWidget *win)
    {
        HostedDialog *d = FleetWorld::topDialog(win);
        return d ? d->findChild<CarForm *>() : nullptr;
    }

private slots:
    void initTestCase()
    {
        w = std::make_unique<FleetWorld>(std::chrono::minutes(10));
        QVERIFY2(w->ok(), qPrintable(w->error()));
        const QString car = SupaWorld::id("carA2");
        // Replaces all of the car's documents with a single tpl that ran out three days ago, which
        // gives the alerts page a row for it.
        w->world.backend.db().query("update public.cars set docs = jsonb_build_object('tpl', to_char(current_date - 3,"
                                    " 'YYYY-MM-DD')) where id = $1", {car});
        // The next_km value gives the expenses page a service row for the same car.
        w->world.backend.db().query("insert into public.expenses (company_id, car_id, date, category, amount, next_km)"
                                    " values ($1, $2, current_date, 'Servis i plotë', 50, 2300)",
                                    {SupaWorld::id("companyA"), car});
        kavlo::test::await(w->store->reload());
    }
    void cleanupTestCase() { w.reset(); }

    void alertRow_opensItsCar()
    {
        auto win = w->window();
        auto *page = win->add(new AlertsPage(win.get()));
        QTRY_VERIFY(page->findChild<KavloCard *>("alertRow"));
        auto *row = page->findChild<KavloCard *>("alertRow");
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY(editorOver(win.get()));
        // The plate shows that the editor opened on the car behind the row, not merely that some
        // editor opened.
        QCOMPARE(editorOver(win.get())->field("plate")->text(), QString("AA 102 AA"));
        FleetWorld::topDialog(win.get())->requestClose(CloseReason::closeButton);
    }

    void serviceRow_opensItsCar()
    {
        auto win = w->window();
        auto *page = win->add(new ExpensesPage(win.get()));
        QTRY_VERIFY(page->findChild<QWidget *>("serviceRow"));
        QWidget *row = page->findChild<QWidget *>("serviceRow");
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY(editorOver(win.get()));
        QCOMPARE(editorOver(win.get())->field("plate")->text(), QString("AA 102 AA"));
        FleetWorld::topDialog(win.get())->requestClose(CloseReason::closeButton);
    }

    // Has to stay last, since it deletes the cars the two row tests need. It reloads the store
    // explicitly instead of waiting for the change to arrive.
    void emptyFleet_addsACar()
    {
        auto &db = w->world.backend.db();
        db.query("delete from public.expenses where company_id = $1", {SupaWorld::id("companyA")});
        db.query("delete from public.rentals where company_id = $1", {SupaWorld::id("companyA")});
        db.query("delete from public.cars where company_id = $1", {SupaWorld::id("companyA")});
        kavlo::test::await(w->store->reload());
        auto win = w->window();
        auto *page = win->add(new ExpensesPage(win.get()));
        QTRY_VERIFY(page->findChild<QPushButton *>("addCarButton") &&
                    page->findChild<QPushButton *>("addCarButton")->isVisible());
        auto *add = page->findChild<QPushButton *>("addCarButton");
        add->click();
        QTRY_VERIFY(editorOver(win.get()));
        QVERIFY(editorOver(win.get())->isNew());
        FleetWorld::topDialog(win.get())->requestClose(CloseReason::closeButton);
    }
};
KAVLO_TEST(CarEditorEntries)

#include "fleet_page_test.moc"
