/*
 * Drives the alerts page through a desk whose store talks to a live database, then checks the
 * texts, row heights and stored values that result. One SupaWorld serves the whole run, and init()
 * puts its expenses, documents and settings back to a known state between tests. A test first
 * writes its rows with SQL, then opens the desk and the page, and acts by clicking or by saving
 * through the store. The helpers at the top turn the page's widgets into plain lists for
 * comparison; groups() has to run before the ones that read built rows, since it makes the page
 * tall enough. Saves end asynchronously, so their effects are awaited with QTRY macros or by
 * waiting on the task.
 */
#include "support/kavlo_test.h"

#include "office_fixture.h"

#include "features/alerts/alerts_page.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/lazy_column.h"
#include "widgets/text_line.h"
#include "widgets/tone_pill.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace kavlo;
using kavlo::test::OfficeDesk;
using kavlo::test::SupaWorld;

namespace {

// The fixed clock handed to the desks. Expected texts spell out dates counted from it, such as
// 09.04.2026 for 30 days ahead, so moving it breaks them.
const QDateTime kNow(QDate(2026, 3, 10), QTime(10, 0));

// A date counted from kNow in the ISO form that the documents and expenses store: day(-1) is
// "2026-03-09".
QString day(int offset)
{
    return kNow.date().addDays(offset).toString("yyyy-MM-dd");
}

// The groups as "heading: title | detail; …" lines, in page order.
QStringList groups(AlertsPage *page)
{
    QStringList out;
    // Headings and cards are the rows of one column, built near the view: a page that tall
    // holds them all in view.
    page->resize(page->width(), 6000);
    // The resize takes effect through events; without this the list could still hold the rows
    // built for the old height.
    QCoreApplication::processEvents();
    auto *column = static_cast<LazyColumn *>(page->content()->findChild<QWidget *>("alertColumn"));
    // A page without the column yields an empty list, which the empty card's test relies on.
    const QList<QWidget *> all = column ? column->builtRows() : QList<QWidget *>();
    for (QWidget *w : all) {
        if (w->objectName() == "alertHead")
            out << w->findChild<TextLine *>("alertHeadText")->text();
        else if (w->objectName() == "alertRow")
            out << "  " + w->findChild<QLabel *>("alertTitle")->text() + " | " +
                       w->findChild<QLabel *>("alertDetail")->text() + " | " +
                       w->findChild<TonePill *>("alertPill")->label();
    }
    return out;
}

// Per row of the column: its height, and the height its own layout asks at its width.
QList<QPair<int, int>> rowHeights(AlertsPage *page)
{
    QList<QPair<int, int>> out;
    // No null check here, so the column must exist. Rows that wrap have a height that depends on
    // their width, so those are asked with heightForWidth; for others the size hint is the
    // measure.
    for (QWidget *w : static_cast<LazyColumn *>(page->content()->findChild<QWidget *>("alertColumn"))->builtRows())
        out.append({w->height(), w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->sizeHint().height()});
    return out;
}

// Does not resize the page itself: call groups() first, or rows far from the view may be absent.
// The widgets stay the page's own.
QList<QWidget *> builtRows(AlertsPage *page)
{
    return static_cast<LazyColumn *>(page->content()->findChild<QWidget *>("alertColumn"))->builtRows();
}

// The pill must be on the page, as its label is read without a check.
QString pill(AlertsPage *page, const char *name)
{
    return page->content()->findChild<TonePill *>(name)->label();
}

} // namespace

// The alerts page over the company's store on a real backend.
class AlertsPageOnBackend : public QObject {
    Q_OBJECT
    std::unique_ptr<SupaWorld> m_world;
    // Valid from initTestCase() until cleanupTestCase() resets the pointer.
    SupaWorld &world() { return *m_world; }
    test::TestDatabase &db() { return world().backend.db(); }

private slots:
    void initTestCase()
    {
        applyKavloTheme(*qApp);
        m_world = std::make_unique<SupaWorld>();
        // A failure here makes Qt Test skip the test functions, so none of them meets a world that
        // did not come up.
        QVERIFY2(m_world->ok(), qPrintable(m_world->error));
    }
    // Qt Test calls this before each test function and before each data row, so a window saved by
    // one row does not leak into the next. With empty settings the page starts at 30 days. Cars
    // stay, hence a test that adds one removes it itself.
    void init()
    {
        db().query("delete from expenses where company_id = $1", {SupaWorld::id("companyA")});
        db().query("update cars set docs = '{}' where company_id = $1", {SupaWorld::id("companyA")});
        db().query("update company_settings set data = '{}' where company_id = $1", {SupaWorld::id("companyA")});
    }
    void cleanupTestCase() { m_world.reset(); }

    // Numbers are trimmed and held within 1 to 365; text that is no number leaves the window at
    // 30.
    void days_saved_as_read_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("saved");
        QTest::newRow("zero") << "0" << 1;
        QTest::newRow("negative") << "-3" << 1;
        QTest::newRow("above a year") << "1000" << 365;
        QTest::newRow("blanks around") << " 12 " << 12;
        QTest::newRow("empty: the current window") << "" << 30;
        QTest::newRow("a word: the current window") << "abc" << 30;
    }
    void days_saved_as_read()
    {
        QFETCH(QString, typed);
        QFETCH(int, saved);
        // Due tomorrow, the document falls inside even the shortest window of 1 day, so the
        // heading counts 1 for every data row. The ::text cast gives the parameter a type, which
        // jsonb_build_object cannot infer.
        db().query("update cars set docs = jsonb_build_object('tpl', $2::text) where id = $1",
                   {SupaWorld::id("carA1"), day(1)});
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new AlertsPage(desk.window.get());
        page->show();
        QCOMPARE(page->daysField()->text(), QString("30"));
        page->daysField()->setText(typed);
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        const QString toast = "Sinjalizimi u vendos " + QString::number(saved) + " ditë përpara.";
        QTRY_COMPARE(desk.toast(), toast);
        // The toast has appeared, so the save is over and the table can be read at once.
        QCOMPARE(db().scalar("select data->>'alertDays' from company_settings where company_id = $1",
                             {SupaWorld::id("companyA")}),
                 QString::number(saved));
        QCOMPARE(desk.store->settings().alertDays, saved);
        QTRY_VERIFY(page->windowText()->text().startsWith("Sinjalizimi shfaqet " + QString::number(saved) + " ditë"));
        // While the page fills its list again, no row of it may be built yet.
        QTRY_COMPARE(groups(page).value(0), "Skadojnë brenda " + QString::number(saved) + " ditëve (1)");
        // The field shows what was stored.
        QTRY_COMPARE(page->daysField()->text(), QString::number(saved));
        QVERIFY(page->saveButton()->isEnabled());
    }

    // A window saved elsewhere (the settings page, a colleague) reaches a field nobody typed in,
    // so "Ruaj" here never writes back the number the page first showed; a typed one stays.
    void the_field_follows_the_store_until_typed_in()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new AlertsPage(desk.window.get());
        page->show();
        QCOMPARE(page->daysField()->text(), QString("30"));
        // A full copy with one number changed, because the store saves the settings as a whole.
        CompanySettings other = desk.store->settings();
        other.alertDays = 14;
        auto saving = desk.store->saveSettings(other);
        QCoro::waitFor(std::move(saving));
        QTRY_VERIFY(page->windowText()->text().startsWith("Sinjalizimi shfaqet 14 ditë"));
        QCOMPARE(page->daysField()->text(), QString("14"));
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(desk.toast(), QString("Sinjalizimi u vendos 14 ditë përpara."));
        QCOMPARE(db().scalar("select data->>'alertDays' from company_settings where company_id = $1",
                             {SupaWorld::id("companyA")}),
                 QString("14"));

        // setText emits textChanged but not textEdited, and the page still has to treat the field
        // as typed in.
        page->daysField()->setText("9");
        other.alertDays = 21;
        auto again = desk.store->saveSettings(other);
        QCoro::waitFor(std::move(again));
        QTRY_VERIFY(page->windowText()->text().startsWith("Sinjalizimi shfaqet 21 ditë"));
        QCOMPARE(page->daysField()->text(), QString("9"));
    }

    void documents_around_the_window()
    {
        // Both edges of the 30-day window: 0 and 30 days left count as near, 31 gives no row, and
        // -1 is expired. That makes two headings and three cards, five rows in all.
        db().query("update cars set docs = jsonb_build_object('tpl', $2::text, 'kasko', $3::text, 'kolaudim', "
                   "$4::text, 'taksa', $5::text) where id = $1",
                   {SupaWorld::id("carA1"), day(0), day(30), day(31), day(-1)});
        OfficeDesk desk(world(), test::kOwnerA, kNow, 1200);
        auto *page = new AlertsPage(desk.window.get());
        page->show();
        QVERIFY(!page->narrowTitle()->isVisible());
        const QStringList g = groups(page);
        QCOMPARE(g.size(), 5);
        QCOMPARE(g[0], QString("Të skaduara (1)"));
        // Only the end is compared, which leaves the document's own label at the start of the
        // title open.
        QVERIFY2(g[1].endsWith(" — Volkswagen Golf | Skadoi më 09.03.2026 (1 ditë më parë) | Urgjente"), qPrintable(g[1]));
        QCOMPARE(g[2], QString("Skadojnë brenda 30 ditëve (2)"));
        QVERIFY2(g[3].endsWith(" | Skadon më 10.03.2026 (edhe 0 ditë) | Afër"), qPrintable(g[3]));
        QVERIFY2(g[4].endsWith(" | Skadon më 09.04.2026 (edhe 30 ditë) | Afër"), qPrintable(g[4]));
        QCOMPARE(pill(page, "expiredPill"), QString("1 të skaduara"));
        QCOMPARE(pill(page, "soonPill"), QString("2 afër skadimit"));
        for (const auto &[height, wanted] : rowHeights(page))
            QCOMPARE(height, wanted);
    }

    void services_by_km_left()
    {
        const QString third = db().scalar("insert into cars (company_id, plate, make, model, km) values "
                                          "($1, 'AA 103 AA', 'Fiat', 'Panda', 0) returning id",
                                          {SupaWorld::id("companyA")});
        // What counts is next_km less the car's km. A service with 0 km left is already urgent,
        // unlike a document with 0 days left; 1000 left is near and 1001 is not listed.
        const QString insert = "insert into expenses (company_id, car_id, date, category, amount, next_km) values "
                               "($1, $2, '2026-03-01', 'Servis i plotë', 50, $3)";
        db().query(insert, {SupaWorld::id("companyA"), SupaWorld::id("carA1"), "1000"});  // 0 left
        db().query(insert, {SupaWorld::id("companyA"), SupaWorld::id("carA2"), "3000"});  // 1000 left
        db().query(insert, {SupaWorld::id("companyA"), third, "1001"});                  // 1001 left
        OfficeDesk desk(world(), test::kOwnerA, kNow, 600);
        auto *page = new AlertsPage(desk.window.get());
        page->show();
        QVERIFY(page->narrowTitle()->isVisible());
        // The large title, not the headline.
        QCOMPARE(qobject_cast<TextLine *>(page->narrowTitle())->style().font(),
                 textStyle(TextRole::TitleLarge).font());
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(groups(page),
                 (QStringList{"Servisi sipas kilometrave (2)",
                              "  Servisi — Volkswagen Golf | Servisi në 1.000 km ka kaluar me 0 km (tani 1.000 km) | "
                              "Urgjente",
                              "  Servisi — Toyota Yaris | Servisi në 3.000 km — edhe 1.000 km (tani 2.000 km) | Afër"}));
        // Only services: the red pill counts the passed one, no document group shows.
        QCOMPARE(pill(page, "expiredPill"), QString("1 të skaduara"));
        QCOMPARE(pill(page, "soonPill"), QString("1 afër skadimit"));
        // Narrow rows wrap their texts: each as tall as it lays itself out.
        page->resize(360, page->height());
        // The height is still the 6000 set by groups(), so the rows remain in view while they are
        // laid out at the new width.
        QCoreApplication::processEvents();
        for (const auto &[height, wanted] : rowHeights(page))
            QCOMPARE(height, wanted);
        db().query("delete from cars where id = $1", {third});
    }

    // A change that leaves every alert as it was keeps the page's rows, whether the store kept
    // its answers (a rental changed) or worked them out again (an expense changed); one that
    // moves an alert shows it.
    void a_change_beside_the_alerts_keeps_the_rows()
    {
        db().query("update cars set docs = jsonb_build_object('tpl', $2::text) where id = $1",
                   {SupaWorld::id("carA1"), day(1)});
        db().query("insert into expenses (company_id, car_id, date, category, amount, next_km) values "
                   "($1, $2, '2026-03-01', 'Servis i plotë', 50, 1500)",
                   {SupaWorld::id("companyA"), SupaWorld::id("carA1")}); // 500 km left
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new AlertsPage(desk.window.get());
        page->show();
        QCOMPARE(groups(page).value(0), QString("Skadojnë brenda 30 ditëve (1)"));
        // Turns null if the page deletes its content, so a rebuild is noticed even before the
        // pointers are compared.
        const QPointer<QWidget> content = page->content();
        const QList<QWidget *> rows = builtRows(page);
        // Two headings with one card each: the document due tomorrow and the service.
        QCOMPARE(rows.size(), 4);
        const auto keptRows = [&] {
            // A second pass handles what the first one may have queued.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QVERIFY(content);
            QCOMPARE(page->content(), content.data());
            QCOMPARE(builtRows(page), rows);
        };

        Rental rental = *desk.store->rentalsSorted().first();
        // Flips the notes between empty and "x", so the saved rental always differs from the
        // stored one.
        rental.notes = rental.notes.isEmpty() ? QStringLiteral("x") : QString();
        quint64 before = desk.store->data().revision;
        test::await(desk.store->saveRental(rental, false));
        // Proves that the store took the change; otherwise unchanged rows would show nothing.
        QVERIFY(desk.store->data().revision != before);
        keptRows();
        // A failed check inside the lambda returns from the lambda alone, so the test has to stop
        // itself here.
        if (QTest::currentTestFailed())
            return;

        // The wash sets no next km, so the service keeps its 500 km left and the alerts read the
        // same.
        Expense wash;
        wash.companyId = desk.store->companyId();
        wash.carId = SupaWorld::id("carA1");
        wash.date = day(0);
        wash.category = QStringLiteral("Larje / pastrim");
        wash.amount = 10;
        before = desk.store->data().revision;
        test::await(desk.store->saveExpense(wash, true));
        QVERIFY(desk.store->data().revision != before);
        keptRows();
        if (QTest::currentTestFailed())
            return;

        // Edited as a copy, since the store hands out shared cars. The new document joins the one
        // already there.
        Car car;
        for (const Shared<Car> &c : desk.store->carsSorted())
            if (c->id == SupaWorld::id("carA1"))
                car = *c;
        car.docs.insert(QStringLiteral("kasko"), day(-2));
        test::await(desk.store->saveCar(car, false));
        // The expired document adds a heading and a card to the four rows. Polling through
        // groups() also processes events and gets the rows built.
        QTRY_COMPARE(groups(page).size(), 6);
        const QStringList g = groups(page);
        QCOMPARE(g[0], QString("Të skaduara (1)"));
        QVERIFY2(g[1].endsWith(" — Volkswagen Golf | Skadoi më 08.03.2026 (2 ditë më parë) | Urgjente"), qPrintable(g[1]));
        QCOMPARE(g[2], QString("Skadojnë brenda 30 ditëve (1)"));
        QVERIFY2(g[3].endsWith(" | Skadon më 11.03.2026 (edhe 1 ditë) | Afër"), qPrintable(g[3]));
        QCOMPARE(g[4], QString("Servisi sipas kilometrave (1)"));
        // Rows built again measure as they lay themselves out, those of texts measured before too.
        for (const auto &[height, wanted] : rowHeights(page))
            QCOMPARE(height, wanted);
    }

    void nothing_due_shows_the_empty_card()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new AlertsPage(desk.window.get());
        page->show();
        QVERIFY(page->content()->findChild<QWidget *>("alertsEmpty"));
        // Looked up directly, because pill() would read the label of a missing widget.
        QVERIFY(!page->content()->findChild<TonePill *>("expiredPill"));
        QVERIFY(groups(page).isEmpty());
    }

    // Nothing in this class starts the backend again, and Qt Test runs slots in the order they are
    // declared, so tests that need it belong above this one.
    void a_failed_save_keeps_the_window()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new AlertsPage(desk.window.get());
        page->show();
        page->daysField()->setText("12");
        world().backend.stop();
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        // The click returns while the save is still pending, and the button stays disabled until
        // it ends.
        QVERIFY(!page->saveButton()->isEnabled());
        bool error = false;
        // Waits longer than the macro's usual five seconds, as a lost connection may take time to
        // be reported.
        QTRY_VERIFY_WITH_TIMEOUT(!desk.toast(&error).isEmpty(), 20000);
        QVERIFY(error);
        QCOMPARE(desk.toast(), QString("Nuk ka lidhje me internetin."));
        QVERIFY(page->saveButton()->isEnabled());
        // The typed number survives the failure, while the store and the page's text keep the 30
        // days in force.
        QCOMPARE(page->daysField()->text(), QString("12"));
        QCOMPARE(desk.store->settings().alertDays, 30);
        QVERIFY(page->windowText()->text().startsWith("Sinjalizimi shfaqet 30 ditë"));
    }
};
KAVLO_TEST(AlertsPageOnBackend)

#include "alerts_page_test.moc"
