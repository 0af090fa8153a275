/*
 * Checks the expenses page's years, filters, sums and service list against small stores built in
 * memory. Many cases are asked twice or more, through the plain functions over the store and
 * through an ExpenseIndex built from the sorted expenses, and the answers must agree. The index
 * returns positions in its own sorted list, which its breakdown and totals take in turn. The
 * helpers turn results into string lists, so that a failed comparison can show what differs.
 */
#include "support/kavlo_test.h"

#include "core/store_views.h"
#include "features/expenses/expense_lists.h"

#include <QtTest>

using namespace kavlo;

namespace {

// A fixed day keeps 2026 the current year in these tests, whenever they are run.
const QDate kToday(2026, 3, 10);

Car car(const QString &id, const QString &plate, const QString &make = "Fiat", const QString &model = "Panda")
{
    return Car{.id = id, .plate = plate, .make = make, .model = model};
}

// Fields not named here, such as nextKm, keep their defaults. The service test sets that one
// itself.
Expense expense(const QString &id, const QString &carId, const QString &date, const QString &category, double amount,
                const QString &description = {})
{
    return Expense{.id = id, .carId = carId, .category = category, .description = description, .date = date,
                   .amount = amount};
}

// Two cars and expenses over two years; one of a car the store no longer holds.
StoreData fleet()
{
    StoreData d;
    d.cars.put(car("c1", "AA 101 AA", "Volkswagen", "Golf"));
    d.cars.put(car("c2", "BB 202 BB", "Toyota", "Yaris"));
    // The expenses are not put in date order, so the newest-first results expected below have to
    // come from sorting.
    d.expenses.put(expense("e1", "c1", "2026-02-01", "Goma", 100, "dimërore"));
    d.expenses.put(expense("e2", "c2", "2026-01-15", "Frena", 80));
    d.expenses.put(expense("e3", "c1", "2025-11-20", "Goma", 60, "verore"));
    // No car has the id "gone", so this expense can be found by its category and date but has no
    // plate or label to match.
    d.expenses.put(expense("e4", "gone", "2026-03-01", "Larje / pastrim", 10));
    return d;
}

// Writes a sum as category:count:sum, so two Goma expenses of 100 and 60 give "Goma:2:160". An
// empty category leaves nothing before the first colon.
QStringList sumsText(const QList<CategorySum> &sums)
{
    QStringList out;
    for (const CategorySum &c : sums)
        out << c.category + ":" + QString::number(c.count) + ":" + QString::number(c.sum);
    return out;
}

QStringList ids(const QList<Expense> &list)
{
    QStringList out;
    for (const Expense &e : list)
        out << e.id;
    return out;
}

} // namespace

// The expenses page's lists and figures as functions of the store's data.
class ExpenseLists : public QObject {
    Q_OBJECT
private slots:
    void years_data()
    {
        QTest::addColumn<QStringList>("dates");
        QTest::addColumn<QStringList>("years");
        QTest::newRow("none: the current year alone") << QStringList{} << QStringList{"2026"};
        QTest::newRow("an older year") << QStringList{"2023-05-01", "2026-01-01"} << QStringList{"2026", "2023"};
        // Three characters cannot hold a full year, so such a date is passed over without adding a
        // broken entry to the list.
        QTest::newRow("a date of three characters adds none") << QStringList{"202"} << QStringList{"2026"};
        QTest::newRow("a future year comes first")
            << QStringList{"2027-01-05", "2024-02-02", "2024-03-03"} << QStringList{"2027", "2026", "2024"};
    }
    void years()
    {
        QFETCH(QStringList, dates);
        QFETCH(QStringList, years);
        StoreData d;
        d.cars.put(car("c1", "AA"));
        int n = 0;
        // The running number gives each expense its own id. With a shared id, a later put would
        // replace the earlier expense.
        for (const QString &date : dates)
            d.expenses.put(expense(QString::number(++n), "c1", date, "Goma", 1));
        QCOMPARE(expenseYears(d, kToday), years);
        QCOMPARE(ExpenseIndex(expensesSorted(d)).years(kToday), years);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("car");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("everything, newest first") << "all" << "all" << "all" << "" << QStringList{"e4", "e1", "e2", "e3"};
        QTest::newRow("the current year") << "all" << "2026" << "all" << "" << QStringList{"e4", "e1", "e2"};
        QTest::newRow("car and year") << "c1" << "2026" << "all" << "" << QStringList{"e1"};
        QTest::newRow("category") << "all" << "all" << "Goma" << "" << QStringList{"e1", "e3"};
        QTest::newRow("car, year, category, search") << "c1" << "all" << "Goma" << "VERORE" << QStringList{"e3"};
        // The search ignores the spaces around the text as well as case: " bb 202 " finds the
        // plate "BB 202 BB".
        QTest::newRow("a plate") << "all" << "all" << "all" << " bb 202 " << QStringList{"e2"};
        QTest::newRow("a car's label") << "all" << "all" << "all" << "golf" << QStringList{"e1", "e3"};
        QTest::newRow("accents match accents") << "all" << "all" << "all" << "dimërore" << QStringList{"e1"};
        QTest::newRow("no folding of accents") << "all" << "all" << "all" << "dimerore" << QStringList{};
        QTest::newRow("a gone car's expense has no plate") << "all" << "all" << "all" << "AA 101" << QStringList{"e1", "e3"};
        // Left to us: a year or car the lists no longer offer reads as "all".
        QTest::newRow("a year no longer listed") << "all" << "2019" << "all" << "" << QStringList{"e4", "e1", "e2", "e3"};
        // The unknown car is dropped as a filter while the year still applies, so e3 from 2025
        // stays out.
        QTest::newRow("a car no longer held") << "c9" << "2026" << "all" << "" << QStringList{"e4", "e1", "e2"};
        // The searched text is the category, the description and the car joined by single spaces,
        // so a query may run over a joint: "goma dim" matches "goma dimërore".
        QTest::newRow("across category and description") << "all" << "all" << "all" << "goma dim" << QStringList{"e1"};
        QTest::newRow("across description and plate") << "all" << "all" << "all" << "verore aa" << QStringList{"e3"};
        QTest::newRow("a car's year and category") << "c2" << "2026" << "Frena" << "yaris" << QStringList{"e2"};
        // 2025 is a listed year because of e3, so it does filter, and the answer is empty. That
        // differs from 2019 above, which is not listed and filters nothing.
        QTest::newRow("a car with none that year") << "c2" << "2025" << "all" << "" << QStringList{};
        QTest::newRow("a year's category") << "all" << "2026" << "Goma" << "" << QStringList{"e1"};
        // A category that no expense has gives an empty list. It is not read as "all" the way an
        // unknown year or car is.
        QTest::newRow("a category none has") << "all" << "all" << "Bateri" << "" << QStringList{};
        QTest::newRow("a car's category, every year") << "c1" << "all" << "Goma" << "" << QStringList{"e1", "e3"};
    }
    void filters()
    {
        QFETCH(QString, car);
        QFETCH(QString, year);
        QFETCH(QString, category);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        const StoreData d = fleet();
        const ExpenseFilters f{.car = car, .year = year, .category = category, .search = search};
        // The list of years is passed in because the filter needs it to tell a listed year from
        // one to be ignored.
        QCOMPARE(ids(filterExpenses(d, f, expenseYears(d, kToday))), shown);
        // The same through the search texts the page keeps between keystrokes.
        const QList<Shared<Expense>> sorted = expensesSorted(d);
        // The texts are made from the same sorted list that is then filtered, so the two must stay
        // in step.
        const QStringList texts = expenseSearchTexts(sorted, d);
        QStringList kept;
        for (const Shared<Expense> &e : filterExpenses(sorted, d, f, expenseYears(d, kToday), &texts))
            kept << e->id;
        QCOMPARE(kept, shown);
        // The same through the index the page keeps; the second time with the texts the first made.
        const ExpenseIndex index(sorted);
        for (int pass = 0; pass < 2; ++pass) {
            QStringList indexed;
            // The filter gives positions and not expenses, so they have meaning only together with
            // the sorted list of the same index.
            for (const int i : index.filter(d, f, index.years(kToday)))
                indexed << index.sorted()[i]->id;
            QCOMPARE(indexed, shown);
        }
        // The chips and totals the index sums are those of the list it keeps.
        const std::vector<int> positions = index.filter(d, f, index.years(kToday));
        const QList<Expense> list = filterExpenses(d, f, expenseYears(d, kToday));
        QCOMPARE(sumsText(index.breakdown(positions)), sumsText(categoryBreakdown(list)));
        const ExpenseTotals summed = index.totals(positions, "€"), fresh = expenseTotals(list, "€");
        // Joined into one list, the three strings are compared in a single step. The extra
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE((QStringList{summed.total, summed.count, summed.average}),
                 (QStringList{fresh.total, fresh.count, fresh.average}));
    }

    void the_index_searches_a_changed_car_by_its_new_plate()
    {
        StoreData d = fleet();
        // Built once, before the car changes. The store is handed over anew with each search, and
        // that is how the index can learn of the new plate.
        const ExpenseIndex index(expensesSorted(d));
        const auto search = [&](const QString &text) {
            QStringList out;
            // The other filters keep their defaults, which must not narrow anything: the results
            // include e3 from 2025 as well as e1 from 2026.
            for (const int i : index.filter(d, ExpenseFilters{.search = text}, index.years(kToday)))
                out << index.sorted()[i]->id;
            return out;
        };
        // This first search matters: it lets the index keep texts with the old plate, so the later
        // searches show that they are not used once the car has changed.
        QCOMPARE(search("aa 101"), (QStringList{"e1", "e3"}));
        Car c1 = *d.cars.find("c1");
        c1.plate = "CC 303 CC";
        // Putting a car under an id already held replaces it. The expenses themselves are
        // untouched.
        d.cars.put(c1);
        QCOMPARE(search("aa 101"), QStringList{});
        QCOMPARE(search("cc 303"), (QStringList{"e1", "e3"}));
        QCOMPARE(search("303"), (QStringList{"e1", "e3"}));
    }

    // The index matches the expenses' texts as they are, without lowered copies: it must find
    // exactly what the lowered texts hold, past Latin-1 too.
    void the_index_searches_as_lowered_texts_do_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        QTest::newRow("capitals with accents") << "Goma" << "GOMË DIMËRORE" << "dimër" << true;
        QTest::newRow("Ç lowers to ç") << "Goma" << "ÇELËS" << "çelës" << true;
        QTest::newRow("the category in capitals") << "SERVIS" << "" << "servis" << true;
        QTest::newRow("a match ends the text") << "Goma" << "verore" << "rore" << true;
        QTest::newRow("a query past the text's end") << "Goma" << "vero" << "verore" << false;
        // The match starts at the second v. From the first one, "vv" fits and the third letter
        // fails, so a search that skipped what it had already compared would miss it.
        QTest::newRow("a start repeated") << "Goma" << "vvverore" << "vverore" << true;
        QTest::newRow("Cyrillic capitals") << "Goma" << "ШИНА зимняя" << "шина" << true;
        QTest::newRow("beyond Latin-1 after the match") << "Goma" << "gomë Ŝ" << "gom" << true;
        QTest::newRow("beyond Latin-1 before the match") << "Goma" << "Ŝ GOMË" << "gomë" << true;
        // The expected answer is worked out with toLower() because İ is a special case: in Unicode
        // its lower-case form is an i followed by a combining dot, which can part the i from the
        // z.
        QTest::newRow("dotted capital I") << "Goma" << "İZMİR" << "izmir" << QString("İZMİR").toLower().contains("izmir");
        QTest::newRow("a car beside the text") << "Goma" << "Ŝ" << "ŝ aa 101" << true;
        QTest::newRow("category, description, plate") << "Goma" << "VERORE" << "goma verore aa" << true;
        // The car symbol takes two UTF-16 units, so the comparison must get past both halves to
        // reach the letter after it.
        QTest::newRow("surrogates") << "Goma" << "gomë 🚗 e re" << "🚗 e" << true;
        QTest::newRow("none of it") << "Goma" << "VERORE" << "dimërore" << false;
    }
    void the_index_searches_as_lowered_texts_do()
    {
        QFETCH(QString, category);
        QFETCH(QString, description);
        QFETCH(QString, query);
        QFETCH(bool, found);
        StoreData d = fleet();
        // The row's text goes into one extra expense beside the fleet's own, and "found" speaks of
        // this one alone.
        d.expenses.put(expense("x", "c1", "2026-02-02", category, 5, description));
        const ExpenseFilters f{.search = query};
        const auto ids = [&](const QList<Shared<Expense>> &sorted, const std::vector<int> &positions) {
            QStringList out;
            for (const int i : positions)
                out << sorted[i]->id;
            return out;
        };
        QStringList reference;
        // The plain filter is checked against the row first and then serves as the reference for
        // the index. For "verore" with the description "vero" it must hold e3 but not x, so the
        // fleet's own matches are compared too.
        for (const Expense &e : filterExpenses(d, f, expenseYears(d, kToday)))
            reference << e.id;
        QCOMPARE(reference.contains("x"), found);
        const ExpenseIndex index(expensesSorted(d));
        QCOMPARE(ids(index.sorted(), index.filter(d, f, index.years(kToday))), reference);
    }

    void totals_data()
    {
        QTest::addColumn<QList<double>>("amounts");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("average");
        // With nothing to divide by, the average is a dash and not a zero.
        QTest::newRow("none") << QList<double>{} << "0 €" << "0" << "—";
        // The average comes from the exact sum: 20.8 / 2 = 10.4 gives 10, while the rounded 21 / 2
        // = 10.5 would have given 11.
        QTest::newRow("20.8 rounds up") << QList<double>{10.4, 10.4} << "21 €" << "2" << "10 €";
        QTest::newRow("three summing to 10") << QList<double>{3, 3, 4} << "10 €" << "3" << "3 €";
        QTest::newRow("halves away from zero") << QList<double>{2.5} << "3 €" << "1" << "3 €";
        // 2200.5 rounds up to 2201, and the average of 1100.25 rounds down to 1100. The dot groups
        // thousands and is not a decimal point.
        QTest::newRow("thousands grouped") << QList<double>{1200.5, 1000} << "2.201 €" << "2" << "1.100 €";
    }
    void totals()
    {
        QFETCH(QList<double>, amounts);
        QFETCH(QString, total);
        QFETCH(QString, count);
        QFETCH(QString, average);
        QList<Expense> list;
        for (double a : amounts)
            list.append(expense("x", "c1", "2026-01-01", "Goma", a));
        const ExpenseTotals t = expenseTotals(list, "€");
        QCOMPARE(t.total, total);
        QCOMPARE(t.count, count);
        QCOMPARE(t.average, average);
    }

    void categories_highest_first_ties_in_first_seen_order()
    {
        // The dates run from newest to oldest, so sorting keeps this order and the positions 0 to
        // 5 used with the index below are the places in this list.
        const QList<Expense> list = {
            expense("1", "c1", "2026-03-01", "Frena", 50), expense("2", "c1", "2026-02-01", "Goma", 30),
            expense("3", "c1", "2026-01-01", "", 20),       expense("4", "c1", "2025-12-01", "Goma", 20),
            expense("5", "c1", "2025-11-01", "Bateri", 50), expense("6", "c1", "2025-10-01", "Rrota", 5),
        };
        // Frena, Goma and Bateri all sum to 50: first seen first; an empty and an unlisted text count too.
        const QStringList order{"Frena:1:50", "Goma:2:50", "Bateri:1:50", ":1:20", "Rrota:1:5"};
        QCOMPARE(sumsText(categoryBreakdown(list)), order);
        // The same through the index, over all of them and over a part in another order.
        StoreData d = fleet();
        d.expenses.clear();
        for (const Expense &e : list)
            d.expenses.put(e);
        const ExpenseIndex index(expensesSorted(d));
        QCOMPARE(sumsText(index.breakdown({0, 1, 2, 3, 4, 5})), order);
        // Ties follow the order of the positions given, not that of the index: position 4 is
        // Bateri, 3 and 1 are Goma with 20 + 30, and 0 is Frena, so the equal sums come out in
        // that order.
        QCOMPARE(sumsText(index.breakdown({4, 3, 1, 0})), (QStringList{"Bateri:1:50", "Goma:2:50", "Frena:1:50"}));
    }

    void next_services_ignore_filters_and_list_ok_cars()
    {
        StoreData d = fleet();
        Expense s1 = expense("s1", "c1", "2026-01-01", "Servis i plotë", 90);
        // With the car at 1000 km this service is 49000 km away, which is "ok", yet the car must
        // still be listed.
        s1.nextKm = 50000;
        Expense s2 = expense("s2", "c2", "2026-01-01", "Servis i plotë", 90);
        // Due at exactly the car's 1000 km: nothing remains, and zero already counts as expired.
        s2.nextKm = 1000;
        d.expenses.put(s1);
        d.expenses.put(s2);
        Car c1 = *d.cars.find("c1");
        c1.km = 1000;
        d.cars.put(c1);
        Car c2 = *d.cars.find("c2");
        c2.km = 1000;
        d.cars.put(c2);
        const QList<ServiceInfo> s = nextServices(d);
        QCOMPARE(s.size(), 2);
        // The service with the least distance left comes first, although its car was put into the
        // store second.
        QCOMPARE(s[0].car.id, QString("c2"));
        QCOMPARE(s[0].remaining, 0);
        QCOMPARE(s[0].state, QString("expired"));
        QCOMPARE(s[1].car.id, QString("c1"));
        QCOMPARE(s[1].state, QString("ok"));
    }
};
KAVLO_TEST(ExpenseLists)

#include "expense_lists_test.moc"
