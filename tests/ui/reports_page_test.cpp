/*
 * Checks the reports page on a desk window over one shared backend, and the revenue chart and the
 * file dialog in plain windows. The backend world is built once, and company A's rentals and
 * expenses are emptied before each test, so a test saves the records it needs through the store.
 * The page follows the store on its own time: tests wait until derived() holds the expected
 * figures, then let the page settle and read the widgets out of content(). Widgets are looked up
 * again after a change, since a reload may rebuild them. Some tests compare the page with a second
 * one made afresh for the same choices.
 */
#include "support/kavlo_test.h"

#include "office_fixture.h"
#include "support/fake_page_services.h"

#include "features/reports/report_blocks.h"
#include "features/reports/reports_page.h"
#include "features/reports/revenue_chart.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dropdown_field.h"
#include "widgets/empty_state.h"
#include "widgets/f_field.h"
#include "widgets/icon_tile.h"
#include "widgets/kavlo_tone.h"
#include "widgets/kpi_grid.h"
#include "widgets/kpi_tile.h"
#include "widgets/panel.h"
#include "widgets/qt_file_dialogs.h"
#include "widgets/text_line.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <tuple>

using namespace kavlo;
using kavlo::test::OfficeDesk;
using kavlo::test::SupaWorld;

namespace {

// Handed to the desks as the current time, so that expected texts such as "mars 2026" do not
// depend on the day the tests run.
const QDateTime kNow(QDate(2026, 3, 10), QTime(10, 0));

// Needs a built content() that holds a tile of this name. The tile is looked up on each call, so
// the function can be polled while the page changes.
QString kpi(ReportsPage *page, const char *name)
{
    return page->content()->findChild<KpiTile *>(name)->valueLine()->text();
}

// The titles come in child order, and the tests that compare whole lists rely on it.
QStringList cardTitles(ReportsPage *page)
{
    QStringList out;
    for (Panel *p : page->content()->findChildren<Panel *>("reportCard"))
        out << p->titleLine()->text();
    return out;
}

// Delivers pending events once, then waits for the content to exist. It is not for a fleet without
// cars, where content() stays null and the wait would fail.
void settle(ReportsPage *page)
{
    QCoreApplication::processEvents();
    QTRY_VERIFY(page->content());
}

// Matches the whole title, year included, and gives null for a missing card, so that
// QVERIFY(card(...)) doubles as a check that the card is shown.
Panel *card(ReportsPage *page, const QString &title)
{
    for (Panel *p : page->content()->findChildren<Panel *>("reportCard"))
        if (p->titleLine()->text() == title)
            return p;
    return nullptr;
}

// A finished March rental of `car` from `fromDay` to `toDay`, at 9 in the morning.
Rental marchRental(const QString &car, int fromDay, int toDay, double total,
                   const QString &client = "Arben Hoxha")
{
    Rental r{.companyId = SupaWorld::id("companyA"),
             .carId = SupaWorld::id(car),
             .status = "perfunduar",
             .start = QDateTime(QDate(2026, 3, fromDay), QTime(9, 0)),
             .end = QDateTime(QDate(2026, 3, toDay), QTime(9, 0))};
    r.client->name = client;
    // Set by hand and kept equal to the dates: from the 2nd to the 5th gives 3 days. A test that
    // moves the dates afterwards has to pick days of the same distance, as 1 and 3 for a rental
    // from 27 February to 1 March 2026, which also lasts 2 days.
    r.days = toDay - fromDay;
    r.total = total;
    return r;
}

Expense expenseOf(const QString &car, const QString &date, double amount)
{
    return Expense{.companyId = SupaWorld::id("companyA"),
                   .carId = SupaWorld::id(car),
                   .category = "Goma",
                   .date = date,
                   .amount = amount};
}

// Sizes the page so that `inner` (a widget inside it) gets `width`.
void giveWidth(QWidget *page, const std::function<int()> &inner, int width)
{
    // Each pass adds what is missing to the page's width. With a page of 1200 whose inner widget
    // has 1136, asking for 560 resizes the page to 1200 + 560 - 1136 = 624. A new width can change
    // margins or bring a scroll bar, so the result is measured again, four times at most to keep
    // it from swinging for ever.
    for (int i = 0; i < 4 && inner() != width; ++i) {
        page->resize(page->width() + width - inner(), page->height());
        QCoreApplication::processEvents();
    }
}

// giveWidth, then whether it held: the store's own reload can rebuild the page meanwhile.
bool fitWidth(QWidget *page, const std::function<int()> &inner, int width)
{
    // The result makes it fit for QTRY_VERIFY, which then calls it again and so repeats the whole
    // fitting after a rebuild.
    giveWidth(page, inner, width);
    return inner() == width;
}

// The company store on the backend, with the reports page shown in its window.
struct ReportsDesk {
    // Declared before the page because members are initialised in this order, and the page is
    // constructed with the desk's window.
    OfficeDesk desk;
    ReportsPage *page;
    // The window is 100 wider than the page, and the page is sized by hand, so a test can choose
    // its width freely.
    ReportsDesk(SupaWorld &world, int width = 1200, const QString &email = test::kOwnerA)
        : desk(world, email, kNow, width + 100), page(new ReportsPage(desk.window.get()))
    {
        page->resize(width, 800);
        page->show();
        QCoreApplication::processEvents();
    }
    // Returns when the store has saved the record. The page may catch up later, so callers poll
    // its figures before they read widgets.
    void add(const Rental &r) { test::await(desk.store->saveRental(r, true)); }
    // Gives back the id under which the expense was saved, for a test that wants to delete it
    // again.
    QString add(const Expense &e) { return test::await(desk.store->saveExpense(e, true)).record.id; }
};

// What the content shows, widget by widget in reading order: kind, name, place and size,
// texts and figures. Two pages showing the same report give the same lines.
QStringList shownContent(ReportsPage *page)
{
    QWidget *root = page->content();
    QList<QWidget *> widgets;
    // isVisibleTo leaves out the sections that the page keeps but hides for the current choices,
    // while it still counts those merely scrolled out of sight.
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->isVisibleTo(root))
            widgets << w;
    // Positions are taken relative to the content, so that the scroll position of a page does not
    // enter the comparison.
    const auto at = [root](QWidget *w) { return w->mapTo(root, QPoint(0, 0)); };
    // Two pages may have created the same widgets in a different order, so child order cannot be
    // compared. Sorting by top, left, height, width and class gives both the same sequence;
    // widgets equal in all five keep their child order.
    std::stable_sort(widgets.begin(), widgets.end(), [&](QWidget *a, QWidget *b) {
        const QPoint pa = at(a), pb = at(b);
        return std::tuple(pa.y(), pa.x(), a->height(), a->width(), QString(a->metaObject()->className())) <
               std::tuple(pb.y(), pb.x(), b->height(), b->width(), QString(b->metaObject()->className()));
    });
    QStringList out;
    for (QWidget *w : widgets) {
        QString line = QStringLiteral("%1 %2 %3,%4 %5x%6")
                           .arg(w->metaObject()->className(), w->objectName())
                           .arg(at(w).x())
                           .arg(at(w).y())
                           .arg(w->width())
                           .arg(w->height());
        // Adds what a widget of a known kind shows; tables, meters and charts give their data, as
        // geometry alone would not tell their figures apart. The first matching cast wins, and a
        // widget of another kind is described by class, name and geometry alone.
        if (auto *t = qobject_cast<TextLine *>(w))
            line += " text=" + t->text();
        else if (auto *l = qobject_cast<QLabel *>(w))
            line += " text=" + l->text();
        else if (auto *b = qobject_cast<QPushButton *>(w))
            line += " text=" + b->text();
        else if (auto *i = qobject_cast<IconTile *>(w))
            line += " fill=" + i->fill().name(QColor::HexArgb);
        else if (auto *table = qobject_cast<ReportTable *>(w)) {
            line += " columns=" + table->data().columns.join('|');
            for (const QStringList &row : table->data().rows)
                line += " row=" + row.join('|');
            if (table->data().foot)
                line += " foot=" + table->data().foot->join('|');
        } else if (auto *meters = qobject_cast<MetersCard *>(w)) {
            for (const MeterRow &m : meters->rows())
                line += QStringLiteral(" meter=%1|%2|%3|%4").arg(m.plate, m.label, m.valueText).arg(m.fraction);
        } else if (auto *chart = qobject_cast<RevenueChart *>(w)) {
            // Bars are counted from 0, so -1 cannot be mistaken for a highlighted bar and stands
            // for none.
            line += " highlight=" + QString::number(chart->highlight().value_or(-1)) + " " + chart->accessibleName();
            for (const ChartBar &bar : chart->bars())
                line += QStringLiteral(" bar=%1|%2|%3|%4").arg(bar.value).arg(bar.label, bar.valueText, bar.subtitle);
        }
        out << line;
    }
    return out;
}

} // namespace

// The reports page over a company store on a real backend.
class ReportsPageOnBackend : public QObject {
    Q_OBJECT
    std::unique_ptr<SupaWorld> m_world;
    SupaWorld &world() { return *m_world; }

private slots:
    // The theme is applied before any page is created. If the world fails to start, the failed
    // check here makes Qt Test skip the test functions, so they need not test for it themselves.
    void initTestCase()
    {
        applyKavloTheme(*qApp);
        m_world = std::make_unique<SupaWorld>();
        QVERIFY2(m_world->ok(), qPrintable(m_world->error));
        world().backend.db().query("delete from rentals where company_id = $1", {SupaWorld::id("companyA")});
        world().backend.db().query("delete from expenses where company_id = $1", {SupaWorld::id("companyA")});
    }
    void cleanupTestCase() { m_world.reset(); }
    // Qt Test calls this before each test function and before each row of its data, so no row sees
    // the records of the one before. The cars are left alone: company A keeps the two that the
    // expected figures count on.
    void init()
    {
        world().backend.db().query("delete from rentals where company_id = $1", {SupaWorld::id("companyA")});
        world().backend.db().query("delete from expenses where company_id = $1", {SupaWorld::id("companyA")});
    }

    void a_fleet_without_cars_shows_only_its_message()
    {
        // The cars go last, after the rows that refer to them. Table names are put in with arg
        // because a bound parameter cannot stand for an identifier. Company B stays empty
        // afterwards, which the other tests do not notice as they sign in to company A.
        for (const char *table : {"rentals", "expenses", "cars"})
            world().backend.db().query(QString("delete from %1 where company_id = $1").arg(table),
                                       {SupaWorld::id("companyB")});
        ReportsDesk d(world(), 1200, "owner.b@beta.example");
        QCoreApplication::processEvents();
        QVERIFY(!d.page->headerPanel()->isVisible());
        // There is no content to wait for in this state, which is why the test handles events
        // itself instead of calling settle.
        QVERIFY(!d.page->content());
        // findChildren returns hidden widgets too, so a count of one also rules out a second
        // message waiting unseen.
        const QList<EmptyState *> shown = d.page->findChildren<EmptyState *>();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first()->isVisible());
        QStringList texts;
        for (QLabel *l : shown.first()->findChildren<QLabel *>())
            if (!l->text().isEmpty())
                texts << l->text();
        QCOMPARE(texts, (QStringList{"Kavlo është bosh",
                                     "Raportet mbushen sapo të regjistrohen makinat dhe qiratë."}));
        QVERIFY(!d.page->findChild<KpiGrid *>());
    }

    // The profit tile turns red only below zero; one chosen car counts as one in the summary.
    void profit_tone_and_car_count_follow_the_figures_data()
    {
        QTest::addColumn<QString>("car");
        QTest::addColumn<double>("rentalTotal");
        QTest::addColumn<double>("expense");
        QTest::addColumn<QString>("profit");
        QTest::addColumn<bool>("red");
        QTest::addColumn<QString>("fleet");
        QTest::addColumn<QString>("use");
        // 120 - 500.4 = -380.4, shown as -380. The rental takes 3 of the 62 possible days, and 3 /
        // 62 = 4.84%.
        QTest::newRow("loss") << "all" << 120.0 << 500.4 << "-380 €" << true
                              << "31 ditë kalendarike × 2 automjete = 62 ditë të mundshme."
                              << "4,8%";
        // A profit of exactly zero still counts as good and keeps the green tone.
        QTest::newRow("even") << "all" << 300.0 << 300.0 << "0 €" << false
                              << "31 ditë kalendarike × 2 automjete = 62 ditë të mundshme."
                              << "4,8%";
        // One chosen car halves the possible days to 31, so the same 3 days give 3 / 31 = 9.68%,
        // shown as 9,7%.
        QTest::newRow("one car") << "carA1" << 300.0 << 0.0 << "300 €" << false
                                 << "31 ditë kalendarike × 1 automjete = 31 ditë të mundshme."
                                 << "9,7%";
    }
    void profit_tone_and_car_count_follow_the_figures()
    {
        QFETCH(QString, car);
        QFETCH(double, rentalTotal);
        QFETCH(double, expense);
        QFETCH(QString, profit);
        QFETCH(bool, red);
        QFETCH(QString, fleet);
        QFETCH(QString, use);
        ReportsDesk d(world());
        d.add(marchRental("carA1", 2, 5, rentalTotal));
        // A row with 0 saves no expense at all, so the "one car" case has nothing but its rental.
        if (expense > 0)
            d.add(expenseOf("carA1", "2026-03-06", expense));
        if (car != "all")
            d.page->carField()->setValue(SupaWorld::id(car));
        // Waits until the saved rental has reached the figures; a content read earlier could still
        // be that of the empty month.
        QTRY_COMPARE(d.page->derived().report.totals.rentals, qint64(1));
        settle(d.page);
        QTRY_COMPARE(kpi(d.page, "kpiProfit"), profit);
        auto *tile = d.page->content()->findChild<KpiTile *>("kpiProfit");
        // The tone is read from the tile's icon, which exists at this width; narrow pages show
        // their tiles without one.
        QCOMPARE(tile->iconTile()->iconColor(), KavloToneColors::fg(red ? KavloTone::red : KavloTone::green));
        QCOMPARE(kpi(d.page, "kpiUse"), use);
        const QString summary = d.page->content()->findChild<QLabel *>("reportSummary")->text();
        QVERIFY2(summary.contains(" ditë secila. " + fleet), qPrintable(summary));
    }

    void a_year_no_longer_offered_stays_chosen_behind_the_latest()
    {
        ReportsDesk d(world());
        const QString spent = d.add(expenseOf("carA2", "2024-05-02", 80));
        // The expense is what brings 2024 into the list. 2026 is offered without any data because
        // it is the current year.
        QTRY_COMPARE(d.page->yearField()->items(), (QList<DropdownItem>{{"2024", "2024"}, {"2026", "2026"}}));
        d.page->yearField()->setValue("2024");
        // Only the year was changed, so the month stays at March, taken from the fixed current
        // time.
        QTRY_COMPARE(d.page->periodLabel(), QString("mars 2024"));
        settle(d.page);
        QVERIFY(card(d.page, "Sipas muajve, 2024"));

        test::await(d.desk.store->deleteExpense(spent));
        // With its last record gone, 2024 leaves the list. From here the field and the report
        // differ: the field shows 2026, the nearest thing it can offer, while label, title and
        // cards go on with the chosen 2024.
        QTRY_COMPARE(d.page->yearField()->items(), (QList<DropdownItem>{{"2026", "2026"}}));
        settle(d.page);
        QCOMPARE(d.page->yearField()->value(), QString("2026"));
        QCOMPARE(d.page->periodLabel(), QString("mars 2024"));
        QCOMPARE(d.page->headerPanel()->titleLine()->text(), QString("Raport i kavlës — mars 2024"));
        QCOMPARE(d.page->derived().shownYear, 2024);
        QVERIFY(card(d.page, "Sipas muajve, 2024"));
        // Showing the latest year did not choose it.
        QCOMPARE(d.page->choices().year, 2024);
    }

    // Zero rentals must give plain zeros, also for the average length and the use, where a
    // division by the number of rentals would have nothing to divide by. The cards that cover the
    // whole year stay beside the message for the empty month.
    void an_empty_period_reads_zero_and_keeps_the_year_sections()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new ReportsPage(desk.window.get());
        page->resize(1200, 800);
        page->show();
        settle(page);
        QCOMPARE(page->headerPanel()->titleLine()->text(), QString("Raport i kavlës — mars 2026"));
        QCOMPARE(kpi(page, "kpiRevenue"), QString("0 €"));
        QCOMPARE(kpi(page, "kpiProfit"), QString("0 €"));
        QCOMPARE(kpi(page, "kpiUse"), QString("0,0%"));
        QVERIFY(page->content()->findChild<EmptyState *>("reportEmptyPeriod"));
        QCOMPARE(cardTitles(page), (QStringList{"Sipas muajve, 2026", "Automjet × muaj, 2026"}));
        const QString summary = page->content()->findChild<QLabel *>("reportSummary")->text();
        QVERIFY2(summary.startsWith("mars 2026: 0 qira, mesatarisht 0,0 ditë secila. 31 ditë kalendarike × 2 "
                                    "automjete = 62 ditë të mundshme."),
                 qPrintable(summary));
        auto *chart = page->content()->findChild<RevenueChart *>();
        // The chart has a bar for each month of the year, with or without revenue. The highlight
        // counts from 0, so March is 2.
        QCOMPARE(chart->bars().size(), 12);
        QCOMPARE(chart->highlight(), std::optional<int>(2));
    }

    void mode_switches_keep_the_chosen_dates_and_a_gone_car_reads_as_all()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new ReportsPage(desk.window.get());
        page->show();
        settle(page);
        page->setMode("periudha");
        // These dates are expected to come back further down, after the page has been switched to
        // the year and back to the period.
        page->setPeriod(QDateTime(QDate(2026, 2, 1), QTime(0, 0)), QDateTime(QDate(2026, 2, 10), QTime(0, 0)));
        QTRY_COMPARE(page->periodLabel(), QString("01.02.2026 – 10.02.2026"));
        QTRY_VERIFY(page->fromField()->isVisible());
        QCOMPARE(page->fromField()->text(), QString("01.02.2026"));
        page->setMode("viti");
        QTRY_COMPARE(page->periodLabel(), QString("Viti 2026"));
        QTRY_VERIFY(!page->fromField()->isVisible());
        page->setMode("periudha");
        QTRY_COMPARE(page->periodLabel(), QString("01.02.2026 – 10.02.2026"));
        // "Deri" before "Nga": the span of all data (today alone without data).
        page->setPeriod(QDateTime(QDate(2026, 2, 10), QTime(0, 0)), QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
        // The span of no data at all is the fixed current day, so both ends read 10 March.
        QTRY_COMPARE(page->periodLabel(), QString("10.03.2026 – 10.03.2026"));

        page->setCar("no-such-car");
        // An unknown id falls back to all cars, in the field and in the figures alike: the report
        // again covers both of them.
        QTRY_COMPARE(page->carField()->value(), QString("all"));
        QCOMPARE(page->derived().report.cars.size(), 2);
    }

    void key_figure_columns_follow_the_width()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow, 1400);
        auto *page = new ReportsPage(desk.window.get());
        page->show();
        // The width the grid gets, which a shown scroll bar narrows.
        auto grid = [page] {
            settle(page);
            return page->content()->findChild<KpiGrid *>("reportKpis");
        };
        // Each threshold is tried one pixel below and exactly on it: two columns turn to three at
        // 560, and three to six at 1000.
        const QList<std::tuple<int, int>> cases{{559, 2}, {560, 3}, {999, 3}, {1000, 6}};
        for (const auto &[inner, columns] : cases) {
            QTRY_VERIFY(fitWidth(page, [&] { return grid()->width(); }, inner));
            QTRY_COMPARE(grid()->columnCount(), columns);
        }
    }

    // Compact tiles below 700 of content, no icon, 12 apart; from 700 the icon and 16 apart.
    void key_figures_are_dense_only_below_700()
    {
        ReportsDesk d(world());
        const QList<std::tuple<int, bool>> cases{{699, true}, {700, false}};
        for (const auto &[inner, dense] : cases) {
            // The width is fitted on the grid itself and not on the page, whose margins and scroll
            // bar would shift the threshold.
            QTRY_VERIFY(fitWidth(
                d.page,
                [&] {
                    settle(d.page);
                    return d.page->content()->findChild<KpiGrid *>("reportKpis")->width();
                },
                inner));
            settle(d.page);
            auto *grid = d.page->content()->findChild<KpiGrid *>("reportKpis");
            QCOMPARE(grid->width(), inner);
            auto *first = d.page->content()->findChild<KpiTile *>("kpiRevenue");
            auto *second = d.page->content()->findChild<KpiTile *>("kpiExpenses");
            // A compact tile has no icon widget at all, so the null pointer is the sign of the
            // dense form.
            QVERIFY2((first->iconTile() == nullptr) == dense, qPrintable(QString::number(inner)));
            // QRect::right() is x + width - 1, hence the extra 1. A tile at 0 with a width of 100
            // ends at 99, so a second tile at 112 gives 112 - 99 - 1 = 12.
            QCOMPARE(second->x() - first->geometry().right() - 1, dense ? 12 : 16);
        }
    }

    void meters_stand_side_by_side_from_900()
    {
        ReportsDesk d(world());
        // The meters need a rental in the shown month; an empty period shows no such cards.
        d.add(marchRental("carA1", 2, 5, 120));
        QTRY_VERIFY(d.page->content() && d.page->content()->findChild<PairBox *>());
        const QList<std::tuple<int, bool>> cases{{900, true}, {899, false}};
        for (const auto &[width, side] : cases) {
            auto pair = [&] {
                settle(d.page);
                return d.page->content()->findChild<PairBox *>();
            };
            // The pair is fetched again at each measurement, since the page may have been rebuilt
            // by the time its width is read.
            QTRY_VERIFY(fitWidth(d.page, [&] { return pair()->width(); }, width));
            QCOMPARE(pair()->isSideBySide(), side);
            const QList<MetersCard *> cards = pair()->findChildren<MetersCard *>();
            QCOMPARE(cards.size(), 2);
            const QRect left = cards[0]->geometry(), right = cards[1]->geometry();
            if (side) {
                QCOMPARE(left.top(), right.top());
                QCOMPARE(left.height(), right.height());
                QCOMPARE(right.left() - left.right() - 1, 16);
                // Two cards and a gap of 16 fill the 900, so 884 is left, 442 for each. A
                // difference of one pixel is allowed for widths that do not divide evenly.
                QVERIFY(qAbs(left.width() - right.width()) <= 1);
                QCOMPARE(left.width() + right.width() + 16, width);
            } else {
                QCOMPARE(left.width(), width);
                QCOMPARE(right.width(), width);
                QCOMPARE(right.top() - left.bottom() - 1, 16);
            }
        }
    }

    // The first ten clients by revenue; past ten a button shows them all and back.
    // The page keeps its sections across switches and gives them the new values: after each
    // switch it shows what a page made for those choices shows, to the widget, its place and
    // every text.
    void a_switch_shows_what_a_page_made_for_it_shows()
    {
        ReportsDesk d(world());
        d.add(marchRental("carA1", 2, 5, 300, "Arben Hoxha"));
        d.add(marchRental("carA2", 3, 9, 420.5, "Besa Krasniqi"));
        d.add(marchRental("carA1", 20, 24, 260, "Arben Hoxha"));
        // Built with March dates and then moved, so that it starts in February and ends in March
        // and the period reports meet a rental that crosses a month's border.
        Rental february = marchRental("carA2", 1, 3, 90, "Cima Dervishi");
        february.start = QDateTime(QDate(2026, 2, 27), QTime(9, 0));
        february.end = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
        d.add(february);
        Rental older = marchRental("carA1", 1, 4, 150, "Dea Gashi");
        older.start = QDateTime(QDate(2025, 7, 1), QTime(9, 0));
        older.end = QDateTime(QDate(2025, 7, 4), QTime(9, 0));
        older.client->nationality = "Kosovë";
        d.add(older);
        d.add(expenseOf("carA1", "2026-03-06", 75));
        d.add(expenseOf("carA2", "2026-02-10", 900)); // February runs at a loss
        d.add(expenseOf("carA2", "2025-07-02", 40));
        // Five rentals are saved and three counted: those that start in March. The one from 27
        // February to 1 March does not add to the month it ends in.
        QTRY_COMPARE(d.page->derived().report.totals.rentals, 3);
        settle(d.page);
        // Two widgets remembered by address, to show after all the switches that the page updated
        // them and did not make new ones.
        QList<QWidget *> kept{d.page->content(), d.page->content()->findChild<KpiTile *>("kpiRevenue")};

        using Switch = std::function<void(ReportsPage *)>;
        // The steps build on each other, as each changes some choices and inherits the rest: "one
        // car" still shows February 2026, and the heat metric chosen after it stays to the end.
        // Going back to the year and to all time checks sections that have been hidden and are
        // shown again. A new step in the middle changes the state of the later ones.
        const QList<std::pair<const char *, Switch>> switches{
            {"year", [](ReportsPage *p) { p->setMode("viti"); }},
            {"all time", [](ReportsPage *p) { p->setMode("gjitha"); }},
            {"the year again", [](ReportsPage *p) { p->setMode("viti"); }},
            {"all time again", [](ReportsPage *p) { p->setMode("gjitha"); }},
            {"period",
             [](ReportsPage *p) {
                 p->setPeriod(QDateTime(QDate(2026, 2, 20), QTime(0, 0)), QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
                 p->setMode("periudha");
             }},
            {"month at a loss",
             [](ReportsPage *p) {
                 p->setMode("muaji");
                 p->setMonth(2);
             }},
            {"one car", [](ReportsPage *p) { p->setCar(SupaWorld::id("carA2")); }},
            {"heat by revenue", [](ReportsPage *p) { p->setHeatMetric("rev"); }},
            {"another year", [](ReportsPage *p) { p->setYear(2025); p->setMonth(7); }},
            {"empty month", [](ReportsPage *p) { p->setMonth(9); }},
            {"all cars again", [](ReportsPage *p) { p->setCar("all"); p->setYear(2026); p->setMonth(3); }},
        };
        for (const auto &[name, apply] : switches) {
            apply(d.page);
            settle(d.page);
            // The choices are read from the page and not listed per step, so the second page
            // follows whatever the steps have added up to. It gets them before it is shown, and
            // with them the same size, as positions are compared too.
            const ReportsPage::Choices choices = d.page->choices();
            auto *fresh = new ReportsPage(d.desk.window.get());
            fresh->setMode(choices.mode);
            fresh->setYear(choices.year);
            fresh->setMonth(choices.month);
            fresh->setPeriod(choices.from, choices.to);
            fresh->setCar(choices.carId);
            fresh->setHeatMetric(choices.heatMetric);
            fresh->setAllClients(choices.allClients);
            fresh->resize(d.page->size());
            fresh->show();
            QCoreApplication::processEvents();
            settle(fresh);
            QTRY_COMPARE(fresh->choices(), choices);
            // A few more event rounds let layout requests posted by the last update take effect in
            // both pages before they are compared.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            const QString shown = shownContent(d.page).join('\n'), made = shownContent(fresh).join('\n');
            // The comparison below would show two long texts without saying which switch led to
            // them, so the name is printed first.
            if (shown != made)
                qWarning() << "after the switch:" << name;
            QCOMPARE(shown, made);
            QCOMPARE(d.page->headerPanel()->titleLine()->text(), fresh->headerPanel()->titleLine()->text());
            // Removed in each round so that the next comparison starts with just the page under
            // test.
            delete fresh;
        }
        // Made once: the switches gave the same widgets their new values.
        QCOMPARE(d.page->content(), kept[0]);
        QCOMPARE(d.page->content()->findChild<KpiTile *>("kpiRevenue"), kept[1]);
    }

    // The all-time figures and the heat map made with a new year's figures, beside the report,
    // follow a rental saved after the switch, and a heat metric chosen after it.
    void figures_made_beside_the_report_follow_later_changes()
    {
        ReportsDesk d(world());
        Rental older = marchRental("carA1", 1, 4, 150, "Dea Gashi");
        older.start = QDateTime(QDate(2025, 7, 1), QTime(9, 0));
        older.end = QDateTime(QDate(2025, 7, 4), QTime(9, 0));
        d.add(older);
        d.add(marchRental("carA2", 3, 9, 420.5, "Besa Krasniqi"));
        // Of the two rentals just the one in March 2026 counts for the month shown at the start;
        // the other is from July 2025.
        QTRY_COMPARE(d.page->derived().report.totals.rentals, 1);
        settle(d.page);
        // Compares the page with a new one for the same mode and metric. The other choices are not
        // copied, because this test leaves them at their defaults. A failed check returns from the
        // lambda, not from the test.
        const auto asMadeAfresh = [&] {
            settle(d.page);
            auto *fresh = new ReportsPage(d.desk.window.get());
            fresh->setMode(d.page->choices().mode);
            fresh->setHeatMetric(d.page->choices().heatMetric);
            fresh->resize(d.page->size());
            fresh->show();
            settle(fresh);
            QTRY_COMPARE(fresh->choices(), d.page->choices());
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            QCOMPARE(shownContent(d.page).join('\n'), shownContent(fresh).join('\n'));
            delete fresh;
        };
        d.page->setMode("gjitha");
        QTRY_COMPARE(d.page->derived().report.totals.rentals, 2);
        // The heat map for 2025 has to be there before the next rental is saved, or the test would
        // not show that an existing one follows the change.
        QTRY_VERIFY(cardTitles(d.page).contains("Automjet × muaj, 2025"));
        Rental july = marchRental("carA2", 1, 6, 500, "Cima Dervishi");
        july.start = QDateTime(QDate(2025, 7, 10), QTime(9, 0));
        july.end = QDateTime(QDate(2025, 7, 15), QTime(9, 0));
        d.add(july);
        QTRY_COMPARE(d.page->derived().report.totals.rentals, 3);
        // 150 + 420.5 + 500 = 1070.5: the rental saved after the switch is in the total of all
        // time.
        QCOMPARE(d.page->derived().report.totals.revenue, 150 + 420.5 + 500);
        asMadeAfresh();
        d.page->setHeatMetric("rev");
        asMadeAfresh();
    }

    void top_clients_expand_only_past_ten_data()
    {
        QTest::addColumn<int>("clients");
        QTest::newRow("ten") << 10;
        QTest::newRow("eleven") << 11;
    }
    void top_clients_expand_only_past_ten()
    {
        QFETCH(int, clients);
        ReportsDesk d(world());
        // Klient i pays 100 + 10 * i, so a higher number means more revenue and the expected order
        // is the reverse of saving. The one-day rentals alternate between the two cars and follow
        // one another day by day, so no car is booked twice at once.
        for (int i = 0; i < clients; ++i)
            d.add(marchRental(i % 2 ? "carA1" : "carA2", 1 + i, 2 + i, 100 + 10 * i,
                              QString("Klient %1").arg(i)));
        QTRY_COMPARE(d.page->derived().clients.rows.size(), clients);
        settle(d.page);
        auto table = [&] {
            settle(d.page);
            return card(d.page, "Klientët kryesorë")->findChild<ReportTable *>();
        };
        // Fetched anew for each check, as the card may be rebuilt when the list grows or shrinks.
        // Null when the card has no button.
        auto button = [&] {
            return card(d.page, "Klientët kryesorë")->findChild<QPushButton *>("allClientsButton");
        };
        QCOMPARE(table()->data().rows.size(), 10);
        // Highest revenue first; the shares are of every client in the range.
        QCOMPARE(table()->data().rows.first().first(), QString("Klient %1").arg(clients - 1));
        if (clients <= 10) {
            QVERIFY(!button());
            // The ten clients pay 100 to 190, together 1450. The last of them, Klient 0, has 100 /
            // 1450 = 6.897%, shown as 6,9%.
            QCOMPARE(table()->data().rows.last().last(), QString("6,9%"));
            return;
        }
        // With eleven clients, Klient 0 and its 100 are cut off, and the tenth row is Klient 1
        // with 110.
        QCOMPARE(table()->data().rows.last().first(), QString("Klient 1"));
        QCOMPARE(button()->text(), QString("Shfaq të gjithë (11)"));
        button()->click();
        QTRY_COMPARE(table()->data().rows.size(), 11);
        QCOMPARE(table()->data().rows.last().first(), QString("Klient 0"));
        QCOMPARE(button()->text(), QString("Shfaq vetëm 10"));
        button()->click();
        QTRY_COMPARE(table()->data().rows.size(), 10);
        QCOMPARE(button()->text(), QString("Shfaq të gjithë (11)"));
    }

    // Without bars only the axis 0..1; twelve bars draw their labels and, above 0, their bars.
    void revenue_chart_draws_its_bars_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("gridLines");
        QTest::addColumn<bool>("labels");
        QTest::newRow("no bars") << QList<double>{} << 2 << false;
        QTest::newRow("twelve empty months") << QList<double>(12, 0) << 2 << true;
        QTest::newRow("twelve months")
            << QList<double>{0, 900, 4200, 0, 0, 0, 0, 0, 0, 0, 0, 5000} << 6 << true;
    }
    void revenue_chart_draws_its_bars()
    {
        QFETCH(QList<double>, values);
        QFETCH(int, gridLines);
        QFETCH(bool, labels);
        QList<ChartBar> bars;
        for (int i = 0; i < values.size(); ++i)
            bars.append({values[i], "m" + QString::number(i), QString::number(values[i]) + " €", "muaji"});
        // Index 2 is the month with 4200 in the filled row, so the highlighted bar has a height
        // there. Without bars there is nothing to highlight.
        const std::optional<int> highlight = values.isEmpty() ? std::nullopt : std::optional<int>(2);
        QWidget window;
        window.resize(700, 300);
        auto *chart = new RevenueChart(bars, highlight, 260, "grafik", &window);
        chart->setGeometry(0, 0, 650, 260);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage img = chart->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const qreal dpr = img.devicePixelRatio();
        // Takes the chart's own coordinates and scales them to the image, which is in device
        // pixels. On a screen with ratio 2 the point (640, 230) is read at (1280, 460).
        auto at = [&](double x, double y) { return QColor(img.pixel(int(x * dpr), int(y * dpr))); };
        // A spot in the corner beside the bars and above the top line serves as the background
        // colour; whatever differs from it counts as drawn.
        const QColor plain = at(647, 4);
        auto inked = [&](double x, double y) { return at(x, y) != plain; };

        // Grid lines: runs of drawn rows in the empty right margin of the plot.
        int lines = 0;
        bool inLine = false;
        for (int y = 0; y < 260; ++y) {
            const bool drawn = inked(640, y);
            // Counts the change from plain to drawn and not the drawn rows, so a line that covers
            // two rows still counts once.
            lines += drawn && !inLine;
            inLine = drawn;
        }
        QCOMPARE(lines, gridLines);
        QVERIFY(inked(640, 230) && inked(640, 28)); // the baseline and the top line

        bool labelRow = false;
        // Where the letters fall depends on the font, so the whole row below the baseline is
        // searched until something drawn turns up.
        for (int x = 44; x < 644 && !labelRow; ++x)
            labelRow = inked(x, 247);
        QCOMPARE(labelRow, labels);
        for (int i = 0; i < values.size(); ++i) {
            // Row 229 lies just above the baseline at 230, where even a low bar has its foot, such
            // as 900 next to 5000.
            const QColor mid = at(chartBarX(i, 12, 650), 229);
            const QRgb want = i == 2 ? 0xFF1E3FA8 : 0xFFA9BCF2;
            // The colour has to match exactly when the month has a value: a month with 0 must show
            // neither the highlight's nor the normal bar's colour.
            QCOMPARE(mid.rgba() == want, values[i] > 0);
        }

        // Hovering: a tooltip for any month, none without bars.
        QMouseEvent move(QEvent::MouseMove, QPointF(chartBarX(0, 12, 650), 200),
                         chart->mapToGlobal(QPointF(0, 0)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // Delivered to the chart directly, so the tooltip can be checked at once and does not
        // depend on where the real pointer is.
        QCoreApplication::sendEvent(chart, &move);
        QCOMPARE(chart->pointed().has_value(), !values.isEmpty());
        // Twelve months of 0 still answer to the pointer: what counts is whether there are bars,
        // not whether they have a height.
        QCOMPARE(chart->tooltip() != nullptr, !values.isEmpty());
    }

    // A table sits on its white card, not on the page's colour.
    void tables_sit_on_the_white_card()
    {
        ReportsDesk d(world());
        d.add(marchRental("carA1", 2, 5, 120));
        QTRY_COMPARE(kpi(d.page, "kpiRevenue"), QString("120 €"));
        settle(d.page);
        Panel *panel = card(d.page, "Sipas automjetit");
        QVERIFY(panel);
        auto *table = panel->findChild<ReportTable *>();
        QVERIFY(table && table->isVisible() && table->data().foot);
        // Laid out: the whole table inside its card.
        QTRY_VERIFY(panel->rect().contains(QRect(table->mapTo(panel, QPoint(0, 0)), table->size())));
        // As the card shows it, wherever the page is scrolled: the table over the card.
        const QImage shot = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Takes a height within the table and reads the pixel 3 from its left edge, which lies
        // before the text. The point is mapped to the card and scaled to device pixels.
        const auto at = [&](double y) {
            const QPoint p = table->mapTo(panel, QPoint(3, int(y)));
            return QColor(shot.pixel(p * shot.devicePixelRatio()));
        };
        const QList<double> heights = table->rowHeights();
        // heights[0] is the header, so 4 below it lies within the first row of data.
        const QColor row = at(heights[0] + 4); // the first row, left of its text
        QCOMPARE(row, QColor(Qt::white));
        // The totals' tint lies a shade below the rows, so that the foot stands out.
        const double footTop = table->height() - heights.last();
        const QColor foot = at(footTop + 4); // above its text
        QCOMPARE(foot, QColor::fromRgba(KavloColors::softFill));
        QVERIFY(foot.lightness() < row.lightness());
    }

    // The tooltip of a still mouse leaves with the bar when the page scrolls under it.
    void chart_tooltip_follows_a_scroll()
    {
        QList<ChartBar> bars;
        for (int i = 0; i < 12; ++i)
            bars.append({100.0 + i, "m" + QString::number(i), QString::number(100 + i) + " €", "muaji"});
        QWidget window;
        window.resize(700, 400);
        auto *scroll = new QScrollArea(&window);
        scroll->setGeometry(0, 0, 700, 400);
        auto *body = new QWidget;
        auto *v = new QVBoxLayout(body);
        auto *chart = new RevenueChart(bars, 2, 260, "grafik");
        v->addWidget(chart);
        // Makes the content much higher than the 400 of the view, so that there is room to scroll
        // the chart away from the pointer.
        v->addSpacing(900);
        scroll->setWidgetResizable(true);
        scroll->setWidget(body);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint over(int(chartBarX(0, 12, chart->width())), 200);
        // The cursor itself is moved as well as the event sent: the scrolling below brings no new
        // mouse event, and by then the pointer's place is what tells whether it is still over the
        // chart.
        QCursor::setPos(chart->mapToGlobal(over));
        QTest::mouseMove(chart, over);
        QTRY_VERIFY(chart->tooltip());
        // The tooltip's place relative to the chart. Both are mapped to the window, so the value
        // stays equal only if the two move by the same amount.
        const QPoint tipInChart =
            chart->tooltip()->mapTo(&window, QPoint(0, 0)) - chart->mapTo(&window, QPoint(0, 0));

        // A little: still over the chart, the tooltip moves with it.
        scroll->verticalScrollBar()->setValue(20);
        // The pointer was 200 down a chart made 260 high. After scrolling by 20 it is at 220 and
        // still inside; after 400 it would be at 600, well past the end.
        QApplication::processEvents();
        QVERIFY(chart->tooltip());
        QCOMPARE(chart->tooltip()->mapTo(&window, QPoint(0, 0)) - chart->mapTo(&window, QPoint(0, 0)),
                 tipInChart);
        // Far: the chart has left the pointer, so has the tooltip.
        scroll->verticalScrollBar()->setValue(400);
        QApplication::processEvents();
        QVERIFY(!chart->tooltip());
    }

    // The dialog's path is used as chosen: a name typed without ".csv" gets none.
    void save_dialog_adds_no_extension()
    {
        QTemporaryDir dir;
        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QtFileDialogs dialogs;
        // The call opens the dialog and gives back a task that is still waiting, so the test can
        // fill the dialog in and collect the answer afterwards.
        auto asking =
            dialogs.savePath(&window, "Raport-kavlo-mars-2026.csv",
                             FileTypeGroup{.label = "CSV (Excel)", .extensions = {"csv"}, .mimeTypes = {}});
        QFileDialog *dialog = nullptr;
        // The search is part of the polled condition and is repeated until the dialog exists and
        // is visible; the pointer is then set for the lines below.
        QTRY_VERIFY((dialog = window.findChild<QFileDialog *>()) && dialog->isVisible());
        dialog->setDirectory(dir.path());
        dialog->selectFile(dir.filePath("raporti"));
        // accept is protected in QFileDialog, so it cannot be called directly from here; invoking
        // it by name goes through the meta-object instead.
        QMetaObject::invokeMethod(dialog, "accept"); // as the dialog's own button does
        const std::optional<QString> chosen = test::await(std::move(asking));
        QCOMPARE(chosen, std::optional<QString>(dir.filePath("raporti")));
    }

    void export_cancel_name_failure_and_file()
    {
        test::ScopedFakePageServices fakes;
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new ReportsPage(desk.window.get());
        page->show();
        settle(page);

        // An empty answer from the fake dialog stands for a user who cancels.
        fakes.dialogs->nextSavePath = std::nullopt;
        page->exportButton()->click();
        // The export goes on after the click has returned, so the test waits for the fake to
        // record that it was asked.
        QTRY_COMPARE(fakes.dialogs->suggestedNames.size(), 1);
        QCOMPARE(fakes.dialogs->suggestedNames.last(), QString("Raport-kavlo-mars-2026.csv"));
        QCOMPARE(fakes.dialogs->askedTypes.last().label, QString("CSV (Excel)"));
        QCoreApplication::processEvents();
        // Cancelling is no error and no success, so neither message may appear. The events handled
        // just before give a wrong one the chance to show.
        QCOMPARE(desk.toast(), QString());

        QTemporaryDir dir;
        // A name without an extension: the file is looked for under exactly this path, so an added
        // ".csv" would make the open below fail.
        const QString path = dir.filePath("raport");
        fakes.dialogs->nextSavePath = path;
        page->exportButton()->click();
        QTRY_COMPARE(desk.toast(), "Raporti u ruajt: " + path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // The three bytes are the UTF-8 byte order mark. In the literal, the last hex escape ends
        // because "R" is no hex digit; a text starting with a letter from A to F would be read as
        // part of the escape.
        QVERIFY(written.startsWith("\xEF\xBB\xBFRaport i kavlës;mars 2026\r\nKompania;"));
        // Written as bytes on every platform: no text-mode CR before the CR LF, none after the last line.
        QVERIFY(!written.contains("\r\r\n"));
        QVERIFY(!written.endsWith('\n'));

        // The folder does not exist, so the file cannot be opened for writing. The check covers
        // just the start of the message, as the reason after it can differ between systems.
        fakes.dialogs->nextSavePath = dir.filePath("missing/folder/raport.csv");
        page->exportButton()->click();
        bool error = false;
        QTRY_VERIFY(desk.toast(&error).startsWith("Eksporti dështoi: "));
        QVERIFY(error);
    }

    // The file holds what the page showed when the dialog opened.
    void export_keeps_the_text_built_before_the_dialog()
    {
        test::ScopedFakePageServices fakes;
        ReportsDesk d(world());
        d.add(marchRental("carA1", 2, 5, 120));
        QTRY_COMPARE(kpi(d.page, "kpiRevenue"), QString("120 €"));
        QTemporaryDir dir;
        const QString path = dir.filePath("raport.csv");
        fakes.dialogs->nextSavePath = path;
        // Keeps the fake dialog open until release() is called, which leaves time to change the
        // data while the user would still be choosing a name.
        fakes.dialogs->hold = true;
        d.page->exportButton()->click();
        QTRY_COMPARE(fakes.dialogs->suggestedNames.size(), 1);

        d.add(marchRental("carA2", 3, 8, 300, "Drita Krasniqi"));
        // 120 + 300 = 420: the page has taken in the second rental before the dialog is released,
        // so the file and the page are known to differ.
        QTRY_COMPARE(kpi(d.page, "kpiRevenue"), QString("420 €"));
        fakes.dialogs->release();
        QTRY_COMPARE(d.desk.toast(), "Raporti u ruajt: " + path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n");
        // The figures of the first rental alone: 120 of revenue and the 3 days from the 2nd to the
        // 5th. Neither the second amount nor its client may have slipped in.
        QVERIFY(lines.contains("Të ardhura;120,0"));
        QVERIFY(lines.contains("Ditë pune;3"));
        QVERIFY(!lines.join("\n").contains("Drita Krasniqi"));
    }
};

KAVLO_TEST(ReportsPageOnBackend)
#include "reports_page_test.moc"
