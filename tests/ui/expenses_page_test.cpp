/*
 * Shows the expenses page in a desk's window over the company's store and reads back its tiles,
 * category chips, rows and the forms it opens. The world is shared by the whole class, but company
 * A's expenses are emptied before each function, so a function inserts its rows first and opens a
 * desk afterwards to have them loaded. The list builds widgets just for rows near the view and
 * fills them again for other expenses, so many checks compare a widget with the expense at its
 * place. In the last two functions a second client writes, and the open page has to follow.
 */
#include "support/kavlo_test.h"

#include "office_fixture.h"

#include "core/format.h"
#include "features/expenses/expense_form.h"
#include "features/expenses/expenses_page.h"
#include "theme/kavlo_theme.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"
#include "widgets/kavlo_chip.h"
#include "widgets/kpi_tile.h"
#include "widgets/plate_chip.h"
#include "widgets/search_field.h"
#include "widgets/text_line.h"
#include "widgets/tone_pill.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace kavlo;
using kavlo::test::OfficeDesk;
using kavlo::test::SupaWorld;

namespace {

// Makes 2026 the current year, which the page filters by when it opens. Expenses of 2025 therefore
// stay out of the first view.
const QDateTime kNow(QDate(2026, 3, 10), QTime(10, 0));

// Gives the text as shown, unit and rounding included. It needs a page with content, which a
// company without cars does not have, and the name of a tile that exists.
QString kpi(ExpensesPage *page, const char *name)
{
    return page->content()->findChild<KpiTile *>(name)->valueLine()->text();
}

// Looked up afresh on each call, since a filter changes how many chips there are and what they
// show. Tests pick chips by index, so the order is part of what they check.
QList<KavloChip *> chips(ExpensesPage *page)
{
    return page->content()->findChildren<KavloChip *>("categoryChip");
}

// The expense rows built now (those near the view), top to bottom.
QList<QWidget *> rows(ExpensesPage *page)
{
    return page->list()->builtRows();
}

// How many expenses the list holds, in view or not.
qsizetype listed(ExpensesPage *page)
{
    // Counts the data and not the widgets: a list of 300 answers 300 though few rows are built. A
    // list that is not placed inside the content counts as 0.
    return page->content()->isAncestorOf(page->list()) ? page->list()->expenses().size() : 0;
}

// Sizes the page so that `inner` (a widget inside it) gets `width`.
void giveWidth(QWidget *page, std::function<int()> inner, int width)
{
    // Shifts the page by what is missing: a page of 900 whose inner widget has 850 and should have
    // 699 becomes 749. A resize can change the layout around the widget, so up to four passes are
    // made. Nothing reports a miss, so callers compare the width afterwards.
    for (int i = 0; i < 4 && inner() != width; ++i) {
        page->resize(page->width() + width - inner(), page->height());
        QCoreApplication::processEvents();
    }
}

// Inserts for company A, past the store. The two extra arguments go into the statement as they
// are: column names, then SQL values with their own quotes, as in "description, km" with
// "'dimërore', 45210".
void insertExpense(SupaWorld &world, const QString &car, const QString &date, const QString &category, double amount,
                   const QString &extra = {}, const QString &extraValue = {})
{
    // The comma comes with the extra part, so without one the statement keeps its plain five
    // columns.
    const QString cols = extra.isEmpty() ? QString() : ", " + extra;
    const QString vals = extra.isEmpty() ? QString() : ", " + extraValue;
    world.backend.db().query("insert into expenses (company_id, car_id, date, category, amount" + cols +
                                 ") values ($1, $2, $3, $4, $5" + vals + ")",
                             {SupaWorld::id("companyA"), SupaWorld::id(car), date, category, QString::number(amount)});
}

} // namespace

// The expenses page over the company's store on a real backend.
class ExpensesPageOnBackend : public QObject {
    Q_OBJECT
    std::unique_ptr<SupaWorld> m_world;
    SupaWorld &world() { return *m_world; }

private slots:
    void initTestCase()
    {
        applyKavloTheme(*qApp);
        m_world = std::make_unique<SupaWorld>();
        QVERIFY2(m_world->ok(), qPrintable(m_world->error));
    }
    // Qt Test runs this before each function, so expenses left by one that failed halfway do not
    // reach the next. It clears nothing else: changes to cars or constraints have to be undone
    // where they are made.
    void init() { world().backend.db().query("delete from expenses where company_id = $1", {SupaWorld::id("companyA")}); }
    void cleanupTestCase() { m_world.reset(); }

    void an_empty_fleet_shows_only_its_message()
    {
        world().backend.db().query("delete from rentals where company_id = $1", {SupaWorld::id("companyB")});
        world().backend.db().query("delete from cars where company_id = $1", {SupaWorld::id("companyB")});
        OfficeDesk desk(world(), "owner.b@beta.example", kNow);
        // The window owns the page, so it goes with the desk at the end of the function.
        auto *page = new ExpensesPage(desk.window.get());
        page->resize(1000, 700);
        page->show();
        QVERIFY(page->emptyFleet()->isVisible());
        QVERIFY(!page->filterBar()->isVisible());
        // Without a fleet the content is not built at all, not merely hidden, so there are no
        // tiles or chips to look up.
        QVERIFY(!page->content());
    }

    void no_expense_reads_zero()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new ExpensesPage(desk.window.get());
        page->show();
        QCOMPARE(kpi(page, "kpiTotal"), QString("0 €"));
        QCOMPARE(kpi(page, "kpiCount"), QString("0"));
        // With a count of 0 there is no average, and a dash says so where "0 €" would look like a
        // real result.
        QCOMPARE(kpi(page, "kpiAverage"), QString("—"));
        QVERIFY(chips(page).isEmpty());
        QCOMPARE(listed(page), 0);
        QVERIFY(page->content()->findChild<QWidget *>("expenseList"));
        // No expense exists, yet 2026 is offered: the current year comes from the clock and stays
        // selectable before anything is recorded.
        QCOMPARE(page->yearFilter()->items(),
                 (QList<DropdownItem>{{"all", "Të gjitha vitet"}, {"2026", "2026"}}));
        QCOMPARE(page->yearFilter()->value(), QString("2026"));
    }

    void the_current_year_first_then_all_years_and_a_chip_twice()
    {
        // This year holds 100 + 40.5 = 140.5, shown as 141. The 60 of 2025 joins when all years
        // are chosen, giving 200.5, shown as 201.
        insertExpense(world(), "carA1", "2026-02-01", "Goma", 100);
        insertExpense(world(), "carA2", "2026-01-10", "Frena", 40.5);
        insertExpense(world(), "carA1", "2025-06-01", "Goma", 60);
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new ExpensesPage(desk.window.get());
        page->show();
        QCOMPARE(listed(page), 2);
        QCOMPARE(kpi(page, "kpiTotal"), QString("141 €"));
        page->yearFilter()->setValue("all");
        QTRY_COMPARE(listed(page), 3);
        QCOMPARE(kpi(page, "kpiTotal"), QString("201 €"));
        QStringList labels;
        for (KavloChip *c : chips(page))
            labels << c->shownLabel();
        // Largest sum first: Goma has 100 + 60 and Frena 40.5. Each label is rounded by itself.
        QCOMPARE(labels, (QStringList{"Goma  160 €", "Frena  41 €"}));

        // A chip works as a switch for the category filter. The first tap narrows the list and
        // leaves just that chip, selected, and a tap on it sets the filter back to "all".
        QTest::mouseClick(chips(page).at(1), Qt::LeftButton);
        QTRY_COMPARE(listed(page), 1);
        QCOMPARE(page->categoryFilter()->value(), QString("Frena"));
        QCOMPARE(chips(page).size(), 1);
        QVERIFY(chips(page).first()->isSelected());
        QTest::mouseClick(chips(page).first(), Qt::LeftButton);
        QTRY_COMPARE(listed(page), 3);
        QCOMPARE(page->categoryFilter()->value(), QString("all"));
        QCOMPARE(chips(page).size(), 2);
    }

    void chips_a_filter_reorders_select_their_new_category()
    {
        // This year Goma sums most; over all years Frena does: the first chip changes category.
        insertExpense(world(), "carA1", "2026-02-01", "Goma", 100);
        insertExpense(world(), "carA2", "2026-01-10", "Frena", 40.5);
        insertExpense(world(), "carA2", "2025-06-01", "Frena", 200);
        // Occurs in 2025 alone, so the number of chips grows from two to three when the year
        // filter opens up.
        insertExpense(world(), "carA1", "2025-05-01", "Bateri", 5);
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new ExpensesPage(desk.window.get());
        page->show();
        // As they show once the page has laid out the new sums.
        const auto labels = [&] {
            // Lets the pending layout run before the chips are read. A selected one is marked with
            // a star, so a single comparison covers order, sums and selection.
            QCoreApplication::processEvents();
            QStringList out;
            for (KavloChip *c : chips(page))
                out << c->shownLabel() + (c->isSelected() ? " *" : "");
            return out;
        };
        QCOMPARE(labels(), (QStringList{"Goma  100 €", "Frena  41 €"}));
        page->yearFilter()->setValue("all");
        QTRY_COMPARE(listed(page), 4);
        // Frena is now 40.5 + 200 = 240.5, shown as 241, and moves ahead of Goma's 100.
        QCOMPARE(labels(), (QStringList{"Frena  241 €", "Goma  100 €", "Bateri  5 €"}));
        // The first place showed Goma a moment ago. The tap has to choose the category the chip
        // shows now, not the one it was first filled with.
        QTest::mouseClick(chips(page).at(0), Qt::LeftButton);
        QTRY_COMPARE(listed(page), 2);
        QCOMPARE(page->categoryFilter()->value(), QString("Frena"));
        QCOMPARE(labels(), (QStringList{"Frena  241 € *"}));
        // Back to this year: Frena alone, still chosen; a tap lets every category in again.
        page->yearFilter()->setValue("2026");
        QTRY_COMPARE(listed(page), 1);
        QCOMPARE(labels(), (QStringList{"Frena  41 € *"}));
        QTest::mouseClick(chips(page).at(0), Qt::LeftButton);
        QTRY_COMPARE(listed(page), 2);
        QCOMPARE(page->categoryFilter()->value(), QString("all"));
        QCOMPARE(labels(), (QStringList{"Goma  100 €", "Frena  41 €"}));
        // The chips have changed places once more, so the second one must again stand for Frena.
        QTest::mouseClick(chips(page).at(1), Qt::LeftButton);
        QTRY_COMPARE(page->categoryFilter()->value(), QString("Frena"));
    }

    void a_row_refilled_with_a_longer_text_grows_its_text_and_back()
    {
        // The same row shows a text of one line, then one of two, then the first again.
        insertExpense(world(), "carA1", "2026-02-01", "Goma", 100);
        // The phrase of 15 characters repeated 20 times gives 300, too long for one line at this
        // width. It is dated 2025, so switching the year swaps the short text for the long one.
        insertExpense(world(), "carA1", "2025-02-01", "Goma", 100, "description",
                      "'" + QString("shënim i gjatë ").repeated(20) + "'");
        OfficeDesk desk(world(), test::kOwnerA, kNow, 1400);
        auto *page = new ExpensesPage(desk.window.get());
        page->resize(1000, 700);
        page->show();
        QCoreApplication::processEvents();
        // Its height as a label made for the text alone has it at that width.
        const auto check = [&](const char *step, int lines) {
            QCoreApplication::processEvents();
            QCOMPARE(rows(page).size(), 1);
            QWidget *row = rows(page).first();
            // The row has to follow its text: a height kept from the previous expense would cut
            // the text or leave a gap.
            QCOMPARE(row->height(), row->heightForWidth(row->width()));
            auto *text = row->findChild<QLabel *>("rowText");
            // A label that never held another text gives the reference, free of any height left
            // over from an earlier filling.
            QLabel fresh(text->text());
            fresh.setWordWrap(true);
            fresh.setFont(text->font());
            // The row's text may be capped by its maximum height, so the free height is capped the
            // same way before comparing.
            const int wanted = std::min(fresh.heightForWidth(text->width()), text->maximumHeight());
            QVERIFY2(text->height() == wanted, step);
            // Together the two bounds fix the number of lines: with a font height of 20, two lines
            // mean 40 to 59 pixels.
            QVERIFY2(text->height() >= lines * QFontMetrics(text->font()).height(), step);
            QVERIFY2(text->height() < (lines + 1) * QFontMetrics(text->font()).height(), step);
        };
        check("this year", 1);
        QWidget *row = rows(page).first();
        page->yearFilter()->setValue("2025");
        // Both years hold one expense, so the count cannot tell that the list has changed. The
        // date of its first entry can.
        QTRY_VERIFY(page->list()->expenses().first()->date.startsWith("2025"));
        QCOMPARE(page->list()->expenses().size(), 1);
        // The same widget must have been filled again. A newly built row would say nothing about
        // growing and shrinking.
        QCOMPARE(rows(page).first(), row);
        check("the year before", 2);
        page->yearFilter()->setValue("2026");
        QTRY_VERIFY(page->list()->expenses().first()->date.startsWith("2026"));
        check("this year again", 1);
    }

    void add_opens_the_form_with_the_car_filter()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new ExpensesPage(desk.window.get());
        page->resize(1000, 700);
        page->show();
        // carA2 is not the car a form picks by default, so finding it in the form proves that the
        // filter was handed over.
        page->carFilter()->setValue(SupaWorld::id("carA2"));
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
        QTRY_VERIFY(desk.window->findChild<ExpenseForm *>());
        QCOMPARE(desk.window->findChild<ExpenseForm *>()->carId(), SupaWorld::id("carA2"));
    }

    void a_gone_cars_row_and_a_service_passed_by_zero()
    {
        // This key deletes expenses together with their car. It is lifted so that an expense can
        // outlive its car and reach the store.
        world().backend.db().query("alter table expenses drop constraint expenses_car_id_fkey");
        const QString gone = world().backend.db().scalar(
            "insert into cars (company_id, plate, make, model, km) values ($1, 'ZZ 999 ZZ', 'Seat', 'Ibiza', 10) "
            "returning id",
            {SupaWorld::id("companyA")});
        world().backend.db().query("insert into expenses (company_id, car_id, date, category, amount) values "
                                   "($1, $2, '2026-03-01', 'Goma', 10)",
                                   {SupaWorld::id("companyA"), gone});
        world().backend.db().query("delete from cars where id = $1", {gone});
        // carA1 stands at exactly 1000 km, so its service is passed by 1000 - 1000 = 0 km, the
        // first value that counts as passed.
        insertExpense(world(), "carA1", "2026-03-02", "Servis i plotë", 90, "next_km", "1000");
        // Opened while the expense without a car still exists, so the store reads it. The page
        // below shows it from there.
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        // The expense has to go before the key returns, because adding a foreign key checks the
        // rows already in the table.
        world().backend.db().query("delete from expenses where car_id = $1", {gone});
        world().backend.db().query("alter table expenses add constraint expenses_car_id_fkey foreign key "
                                   "(company_id, car_id) references cars (company_id, id) on delete cascade "
                                   "on update cascade");
        auto *page = new ExpensesPage(desk.window.get());
        page->resize(1000, 700);
        page->show();
        const QList<QWidget *> list = rows(page);
        QCOMPARE(list.size(), 2);
        // The newest expense comes first, so the one of 1 March, whose car is gone, is second. Its
        // row shows a dash and a substitute text and is not left out.
        QCOMPARE(list[1]->findChild<PlateChip *>()->shownText(), QString("—"));
        QCOMPARE(list[1]->findChild<TextLine *>("rowCar")->text(), QString("makinë e fshirë"));
        const QList<QWidget *> services = page->content()->findChildren<QWidget *>("serviceRow");
        QCOMPARE(services.size(), 1);
        auto *pill = services[0]->findChild<TonePill *>("servicePill");
        // Reaching the service km already counts as passed and turns the pill red, even with
        // nothing beyond it.
        QCOMPARE(pill->label(), QString("kaluar 0 km"));
        QCOMPARE(pill->tone(), KavloTone::red);
        QCOMPARE(services[0]->findChild<TextLine *>("serviceDetail")->text(),
                 QString("Tani 1.000 km · servisi në 1.000 km"));
    }

    // Two separate limits are tested one pixel below and exactly at the value: 700 of content
    // width for the filter bar and 640 of row width for the rows.
    void widths_decide_stacking_and_row_lines()
    {
        insertExpense(world(), "carA1", "2026-02-01", "Goma", 100, "description, km", "'dimërore', 45210");
        OfficeDesk desk(world(), test::kOwnerA, kNow, 1400);
        auto *page = new ExpensesPage(desk.window.get());
        page->resize(900, 700);
        page->show();
        QScrollArea *scroll = page->scrollArea();
        // The content is taken as the viewport less 32 pixels of margin, so a scroll bar that
        // takes up width is accounted for.
        auto content = [&] { return scroll->viewport()->width() - 32; };
        // One below the limit, so the filters are stacked and each takes the full width. From 700
        // on they stand side by side with fixed widths.
        giveWidth(page, content, 699);
        QCOMPARE(content(), 699);
        QCOMPARE(page->carFilter()->width(), 699);
        QCOMPARE(page->categoryFilter()->width(), 699);
        QVERIFY(page->yearFilter()->y() > page->carFilter()->y());
        giveWidth(page, content, 700);
        QCOMPARE(content(), 700);
        QCOMPARE(page->carFilter()->width(), 240);
        QCOMPARE(page->yearFilter()->width(), 170);
        QCOMPARE(page->searchField()->width(), 280);

        QWidget *row = rows(page).first();
        // Finds the first row anew on each call, since a resize may change which widget is built
        // there.
        auto rowWidth = [&] { return rows(page).first()->width(); };
        giveWidth(page, rowWidth, 639);
        QCOMPARE(rowWidth(), 639);
        // isVisibleTo asks whether the part would show if its row did, so the answer does not
        // depend on the window or the scroll position.
        QVERIFY(rows(page).first()->findChild<QWidget *>("rowNarrow")->isVisibleTo(rows(page).first()));
        giveWidth(page, rowWidth, 640);
        QCOMPARE(rowWidth(), 640);
        row = rows(page).first();
        QVERIFY(row->findChild<QWidget *>("rowWide")->isVisibleTo(row));
        QVERIFY(!row->findChild<QWidget *>("rowNarrow")->isVisibleTo(row));
        // Category, description and km are joined into one text with their own separators, and
        // 45210 is grouped by a dot.
        QCOMPARE(row->findChild<QLabel *>("rowText")->text(), QString("Goma — dimërore · 45.210 km"));
    }

    void a_long_list_builds_only_the_rows_near_the_view()
    {
        // Every seventh a description of one to twenty phrases: rows of one, two and more lines.
        world().backend.db().query(
            "insert into expenses (company_id, car_id, date, category, amount, description) "
            "select $1, $2, date '2026-01-01' + (i % 60), 'Goma', i, "
            "case when i % 7 = 0 then repeat('gomë dimërore ', 1 + i % 20) else '' end "
            "from generate_series(1, 300) i",
            {SupaWorld::id("companyA"), SupaWorld::id("carA1")});
        // The inserted dates run from 1 January to 1 March 2026, so the current year filter keeps
        // all 300. Descriptions vary widely: number 7 gets 8 phrases, number 140 one and number
        // 119 twenty.
        OfficeDesk desk(world(), test::kOwnerA, kNow, 1400);
        auto *page = new ExpensesPage(desk.window.get());
        page->resize(1000, 700);
        page->show();
        QCOMPARE(listed(page), 300);
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        // The narrower page puts its rows below the 640 limit, so both row layouts are measured,
        // each at the top and at the end of the list.
        for (const int width : {1000, 520}) {
            page->resize(width, 700);
            QCoreApplication::processEvents();
            for (const bool end : {false, true}) {
                // Until the range has followed the new width.
                for (int i = 0; i < 5; ++i) {
                    bar->setValue(end ? bar->maximum() : 0);
                    QCoreApplication::processEvents();
                }
                const QList<QWidget *> built = rows(page);
                QVERIFY(!built.isEmpty());
                // 60 is a generous bound for what fits near a view 700 high, yet far below the 300
                // that building every row would give.
                QVERIFY2(built.size() < 60, qPrintable(QString::number(built.size())));
                // Each row as tall as its own layout wants, one rule below the one before.
                for (qsizetype i = 0; i < built.size(); ++i) {
                    QCOMPARE(built[i]->height(), built[i]->heightForWidth(built[i]->width()));
                    // QRect's bottom is the last pixel inside. A row at 0 with height 40 ends at
                    // 39, pixel 40 is the rule and the next row starts at 41, hence the 2.
                    if (i > 0)
                        QCOMPARE(built[i]->y(), built[i - 1]->geometry().bottom() + 2);
                }
                // The view lies within the rows built.
                const QRect view(page->list()->mapFrom(page->scrollArea()->viewport(), QPoint(0, 0)),
                                 page->scrollArea()->viewport()->size());
                // The rows are ordered top to bottom, so the first and last together span the
                // whole built stretch.
                const QRect rowsBuilt = built.first()->geometry().united(built.last()->geometry());
                // The view can reach above the first row, where other content stands, or below the
                // last. The limits are therefore clamped to the list's own ends.
                QVERIFY(rowsBuilt.top() <= std::max(view.top(), page->list()->rowRect(0).top()));
                QVERIFY(rowsBuilt.bottom() >= std::min(view.bottom(), page->list()->rowRect(299).bottom()));
            }
        }
        // At the end the last expense's row is there, and a tap opens that expense.
        QWidget *last = rows(page).last();
        QCOMPARE(last->geometry(), page->list()->rowRect(299));
        QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(30, last->height() / 2));
        QTRY_VERIFY(desk.window->findChild<ExpenseForm *>());
        auto *form = desk.window->findChild<ExpenseForm *>();
        QVERIFY(!form->isNew());
        // Dates repeat, with 300 expenses over 60 days, but each amount occurs once, so the amount
        // on the next line settles that it is the right expense.
        QCOMPARE(form->date(), page->list()->expenses().last()->date);
        QCOMPARE(form->amountField()->text(), fmtNum(page->list()->expenses().last()->amount));
    }

    void rows_filled_again_show_their_new_expenses()
    {
        // Two cars over two years, each expense its own amount and note: rows that a filter or a
        // scroll fills again must show the expense now at their place, and open it.
        world().backend.db().query(
            "insert into expenses (company_id, car_id, date, category, amount, description, km) "
            "select $1, case when i % 2 = 0 then $2 else $3 end::uuid, "
            "(case when i % 3 = 0 then date '2025-06-01' else date '2026-01-01' end) + (i % 50), "
            "case when i % 5 = 0 then 'Frena' else 'Goma' end, 100 + i, 'shënim ' || i, "
            "case when i % 4 = 0 then 20000 + i end "
            "from generate_series(1, 240) i",
            {SupaWorld::id("companyA"), SupaWorld::id("carA1"), SupaWorld::id("carA2")});
        // Each remainder of i drives one trait, so neighbouring rows differ. Number 12 belongs to
        // carA1, is dated 2025-06-13 and has category Goma, amount 112 and 20012 km. The amounts
        // and notes are unique, which exposes a row still showing an old expense.
        OfficeDesk desk(world(), test::kOwnerA, kNow, 1400);
        auto *page = new ExpensesPage(desk.window.get());
        page->resize(1000, 700);
        page->show();
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        const auto check = [&](const char *step) {
            QCoreApplication::processEvents();
            const QList<Shared<Expense>> &shown = page->list()->expenses();
            const QList<QWidget *> built = rows(page);
            QVERIFY2(!built.isEmpty(), step);
            for (QWidget *row : built) {
                qsizetype at = -1;
                // A row widget does not say which expense it shows, so its place is matched with
                // the rectangle of each index. If none matches, it was left at a stale position.
                for (qsizetype i = 0; i < shown.size() && at < 0; ++i)
                    if (page->list()->rowRect(i) == row->geometry())
                        at = i;
                QVERIFY2(at >= 0, step);
                const Expense &e = *shown[at];
                const QString where = QString("%1, row %2").arg(step).arg(at);
                // The km part appears just when the expense has one, so a row filled again must
                // also drop the km of its predecessor.
                QCOMPARE(row->findChild<QLabel *>("rowText")->text(),
                         e.category + " — " + e.description +
                             (e.km ? " · " + fmtNum(double(*e.km)) + " km" : QString()));
                QVERIFY2(row->findChild<TextLine *>("rowAmount")->text() == money(e.amount, "€"), qPrintable(where));
                QVERIFY2(row->findChild<TextLine *>("rowDate")->text() == fmtD(parseYmd(e.date)), qPrintable(where));
                // Taken from the store by the expense's car id, so plate and name are checked
                // against the expense now in that place.
                const Car *car = desk.store->cars().find(e.carId);
                QVERIFY2(row->findChild<TextLine *>("rowCar")->text() == car->label(), qPrintable(where));
                QVERIFY2(row->findChild<PlateChip *>()->plate() == car->plate, qPrintable(where));
            }
        };
        const auto scrollTo = [&](double part) {
            // The maximum is read again in each pass, because laying out rows can change the
            // scroll range.
            for (int i = 0; i < 3; ++i) {
                bar->setValue(int(bar->maximum() * part));
                QCoreApplication::processEvents();
            }
        };
        check("opened");
        scrollTo(0.5);
        check("scrolled to the middle");
        page->yearFilter()->setValue("all");
        QTRY_COMPARE(listed(page), 240);
        check("all years");
        page->carFilter()->setValue(SupaWorld::id("carA2"));
        // carA2 has the odd numbers, half of the 240.
        QTRY_COMPARE(listed(page), 120);
        check("one car");
        page->searchField()->setText("FRENA");
        // Upper case finds "Frena" too. Frena falls on multiples of 5, and of carA2's odd numbers
        // 5, 15 and so on up to 235 qualify, which makes 24.
        QTRY_COMPARE(listed(page), 24);
        check("a search");
        page->searchField()->setText("");
        QTRY_COMPARE(listed(page), 120);
        // Moving far down and then back up makes rows take on new expenses in both directions.
        scrollTo(0.8);
        check("scrolled on");
        scrollTo(0.1);
        check("scrolled back");

        // A tap on a row filled again opens the expense it shows.
        QWidget *row = rows(page).last();
        qsizetype at = -1;
        for (qsizetype i = 0; i < page->list()->expenses().size() && at < 0; ++i)
            if (page->list()->rowRect(i) == row->geometry())
                at = i;
        QVERIFY(at >= 0);
        // Copied, so the comparison does not depend on the list staying as it is while the form
        // opens.
        const Expense tapped = *page->list()->expenses()[at];
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(30, row->height() / 2));
        QTRY_VERIFY(desk.window->findChild<ExpenseForm *>());
        QCOMPARE(desk.window->findChild<ExpenseForm *>()->amountField()->text(), fmtNum(tapped.amount));
        QCOMPARE(desk.window->findChild<ExpenseForm *>()->date(), tapped.date);
    }

    void another_clients_expense_appears_and_the_search_stays()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new ExpensesPage(desk.window.get());
        page->resize(1000, 700);
        page->show();
        page->searchField()->setFocus();
        // The new expense below has no description and its category does not contain "golf", so it
        // can match just through its car, the Volkswagen Golf.
        QTest::keyClicks(page->searchField(), "golf");
        QTRY_VERIFY(page->searchField()->hasFocus());
        // A change made before the store listens would not be announced to it, and the wait for
        // the row would run out.
        QTRY_VERIFY(test::storeListening(desk.client.get()));
        const int before = page->refreshCount();
        // A separate signed-in client writes the expense, so this desk can learn of it only from
        // the backend.
        auto other = world().signedIn(test::kStaffA);
        supa::QueryBuilder q = other->from("expenses");
        q.insert(QJsonObject{{"company_id", SupaWorld::id("companyA")}, {"car_id", SupaWorld::id("carA1")},
                             {"date", "2026-03-09"}, {"category", "Bateri"}, {"amount", 95}});
        auto insert = q.rows();
        test::await(std::move(insert));
        QTRY_COMPARE_WITH_TIMEOUT(listed(page), 1, 20000);
        // The refresh must leave the search field alone: a user in the middle of typing would
        // otherwise lose text or focus.
        QCOMPARE(page->searchField()->text(), QString("golf"));
        QVERIFY(page->searchField()->hasFocus());
        QCOMPARE(page->filters().search, QString("golf"));
        // Confirms that the page did refresh, since an untouched page would keep its search as
        // well.
        QVERIFY(page->refreshCount() > before);
    }

    void a_car_renamed_elsewhere_shows_in_the_rows_already_built()
    {
        insertExpense(world(), "carA1", "2026-02-01", "Goma", 100);
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new ExpensesPage(desk.window.get());
        page->resize(1000, 700);
        page->show();
        QTRY_VERIFY(test::storeListening(desk.client.get()));
        // Gives an empty text unless exactly one row is built, so polling can go on while the list
        // is being rebuilt.
        const auto carText = [&] {
            const QList<QWidget *> built = rows(page);
            return built.size() == 1 ? built.first()->findChild<TextLine *>("rowCar")->text() : QString();
        };
        QCOMPARE(carText(), QString("Volkswagen Golf"));
        auto other = world().signedIn(test::kOwnerA);
        supa::QueryBuilder q = other->from("cars");
        // Only the car changes, not the expense. The row has to be filled again although its own
        // expense is still the same.
        q.update(QJsonObject{{"model", "Polo"}}).eq("id", SupaWorld::id("carA1"));
        auto update = q.rows();
        test::await(std::move(update));
        QTRY_COMPARE_WITH_TIMEOUT(carText(), QString("Volkswagen Polo"), 20000);
        // Cars are not reset between functions, and the name Golf is what the search in another
        // function looks for.
        world().backend.db().query("update cars set model = 'Golf' where id = $1", {SupaWorld::id("carA1")});
    }
};
KAVLO_TEST(ExpensesPageOnBackend)

#include "expenses_page_test.moc"
