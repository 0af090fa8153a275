/*
 * Builds small stores of cars, rentals and expenses in memory and checks the report figures
 * computed from them against hand-worked numbers. A store goes through reportRange to get a
 * period, and the period's start and end then go to computeReport, computeClientReport and the
 * year functions. Other tests compute the same figures in two ways, from a plain store and from a
 * ReportBasis kept beside it, and compare them as the text that everything() makes. A kept basis,
 * and the ClientBasis filled from it, must be updated after a store change before they are read.
 * No state passes from one test to another: each builds its own store.
 */
#include "support/kavlo_test.h"

#include "core/reports.h"
#include "core/store_views.h"

#include <QtTest>

#include <functional>

using namespace kavlo;

namespace {
// Gives a time in the machine's local zone, so the tests about clock changes meet a short or long
// day only where that zone has one on the date.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}
Car car(const QString &id, const QString &plate)
{
    Car c{.id = id, .companyId = "k1", .plate = plate};
    return c;
}
// The end is the start plus whole calendar days, so it keeps the clock time of the start even
// across a clock change. The count is also stored in days, which lets a test set days to 0 and
// move the end by itself. An invalid start gives an invalid end as well, which makes an undated
// rental.
Rental rental(const QString &id, const QString &carId, const QDateTime &start, qint64 days, double total,
              const QString &status = "perfunduar", const QString &name = "Ana")
{
    Rental r{.id = id,
             .companyId = "k1",
             .carId = carId,
             .status = status,
             .start = start,
             .end = start.addDays(days)};
    r.days = days;
    r.total = total;
    r.client->name = name;
    return r;
}
// The date stays raw text, so tests can pass dates that don't parse, such as "bad", or ones out of
// range, such as "2024-13-01".
Expense expense(const QString &id, const QString &carId, const QString &date, double amount,
                const QString &category = "Servis")
{
    Expense e{.id = id, .companyId = "k1", .carId = carId, .category = category, .date = date};
    e.amount = amount;
    return e;
}
ReportPeriod month(int y, int m)
{
    // An empty store is enough here, because in the month mode the bounds come from the year and
    // month alone.
    return reportRange(StoreData(), "muaji", y, m, std::nullopt, std::nullopt, local(y, m, 1));
}

using Change = std::function<void(StoreData &)>;
// Makes a change that copies the stored rental, edits the copy and puts it back under the same id,
// so the store sees a replaced record and not a silent edit in place. The id and the edit are
// captured by value because the change runs after this call has returned. The rental must exist,
// as the result of find is dereferenced unchecked.
Change onRental(const QString &id, std::function<void(Rental &)> edit)
{
    return [id, edit](StoreData &d) {
        Rental r = *d.rentals.find(id);
        edit(r);
        d.rentals.put(r);
    };
}
Change onExpense(const QString &id, std::function<void(Expense &)> edit)
{
    return [id, edit](StoreData &d) {
        Expense e = *d.expenses.find(id);
        edit(e);
        d.expenses.put(e);
    };
}
// What the store's changes do to the records of a report's basis.
QList<std::pair<const char *, Change>> basisChanges()
{
    // The ids refer to the store built in a_kept_basis_follows_every_change, so the records there
    // and the edits here must be kept in step. Each change is applied to a newly built store, not
    // on top of the one before it.
    return {
        {"rental total", onRental("r1", [](Rental &r) { r.total = 480; })},
        {"rental to another car", onRental("r3", [](Rental &r) { r.carId = "c2"; })},
        {"rental cancelled", onRental("r2", [](Rental &r) { r.status = "anuluar"; })},
        {"rental added",
         [](StoreData &d) {
             // Three days from 27 February 2024 end on the 29th, so the new rental falls wholly
             // inside February of a leap year. It also brings in a client, Cima, whom the store
             // did not have.
             d.rentals.put(rental("r4", "c2", local(2024, 2, 27, 10), 3, 150, "aktiv", "Cima"));
         }},
        {"rental removed", [](StoreData &d) { d.rentals.remove("r3"); }},
        {"return inspection",
         onRental(
             "r1",
             [](Rental &r) {
                 // Against the 1000 km and no marks at checkout, this return means 900 km and 2
                 // damages, where the store had 300 km and 1 damage before the change.
                 r.checkin = QJsonObject{{"km", 1900}, {"marks", QJsonArray{QJsonObject{}, QJsonObject{}}}};
             })},
        {"nationality", onRental("r2", [](Rental &r) { r.client->nationality = " Kosovë "; })},
        {"expense date", onExpense("e1", [](Expense &e) { e.date = "2023-11-03"; })},
        {"expense category", onExpense("e2", [](Expense &e) { e.category = "Goma"; })},
        {"expense added",
         [](StoreData &d) { d.expenses.put(expense("e3", "c2", "2024-02-11", 25, "Goma")); }},
        {"car removed", [](StoreData &d) { d.cars.remove("c1"); }},
    };
}

// Every figure the reports page shows of a period, as one text to compare.
QString everything(const StoreData &d, const ReportResult &r, const ClientReport &c, const YearMatrix &m,
                   const QList<RepYear> &years, const QList<int> &listed)
{
    // Money figures printed with 'g' and 17 digits keep a double exactly, so two texts match only
    // if those sums agree to the last bit. Lines follow the order of the lists, so a different
    // sort order shows up as a difference too.
    QStringList out;
    for (const RepCar &x : r.perCar)
        out << QStringLiteral("car %1 %2 %3 %4 %5 %6 %7 %8 %9")
                   .arg(x.car->id)
                   .arg(x.rentals)
                   .arg(x.days)
                   .arg(x.km)
                   .arg(x.damages)
                   .arg(x.started)
                   .arg(x.revenue, 0, 'g', 17)
                   .arg(x.reserved, 0, 'g', 17)
                   .arg(x.expenses, 0, 'g', 17);
    for (const RepCat &x : r.categories)
        out << QStringLiteral("cat %1 %2 %3").arg(x.category).arg(x.count).arg(x.amount, 0, 'g', 17);
    for (const RepGroup &x : r.nationalities)
        out << QStringLiteral("nat %1 %2 %3 %4")
                   .arg(x.nationality)
                   .arg(x.count)
                   .arg(x.days)
                   .arg(x.revenue, 0, 'g', 17);
    out << QStringLiteral("cancelled %1 %2").arg(r.cancelled).arg(r.cancelledValue);
    for (const ClientRow &x : c.rows)
        out << QStringLiteral("client %1 %2 %3 %4 %5 %6")
                   .arg(x.summary->key())
                   .arg(x.rentals)
                   .arg(x.days)
                   .arg(x.revenue, 0, 'g', 17)
                   .arg(x.isNew)
                   .arg(x.returning);
    // Months with neither days nor expenses are left out. Revenue and expenses go in as one sum,
    // which is enough to compare two matrices but doesn't tell which of the two differs.
    for (const auto &[id, months] : m)
        for (int i = 0; i < 12; ++i)
            if (months[i].days || months[i].expenses)
                out << QStringLiteral("month %1 %2 %3 %4 %5")
                           .arg(id)
                           .arg(i)
                           .arg(months[i].days)
                           .arg(months[i].rentals)
                           .arg(months[i].revenue + months[i].expenses, 0, 'g', 17);
    for (const RepYear &y : years)
        out << QStringLiteral("year %1 %2 %3 %4 %5")
                   .arg(y.year)
                   .arg(y.days)
                   .arg(y.rentals)
                   .arg(y.revenue, 0, 'g', 17)
                   .arg(y.expenses, 0, 'g', 17);
    QStringList yearTexts;
    for (int y : listed)
        yearTexts << QString::number(y);
    // The store is used for its number of cars and nothing else, so two results can be compared
    // even when they come from different stores, as long as both calls are given the same one.
    out << QStringLiteral("listed ") + yearTexts.join(',') << QStringLiteral("cars %1").arg(d.cars.size());
    return out.join('\n');
}
} // namespace

// Qt Test runs the private slots as tests and calls a slot named with _data first to fill the rows
// for the slot of the same name. As the class has Q_OBJECT and sits in a source file, its moc
// output has to be included at the end of that same file.
class ReportComputations : public QObject {
    Q_OBJECT
private slots:
    void periods_data()
    {
        // The values of a row are streamed in the order of these columns and must have exactly
        // their types, which is why the day counts are written as qint64(31) and not as 31.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<qint64>("days");
        // An invalid time stands for a date that was not given; periods() turns it into an empty
        // optional before the call.
        const QDateTime none;
        // Days are counted on the calendar, not from elapsed hours. Where the clocks go forward in
        // March the month lasts 743 hours, and whole days of 24 hours would make only 30.
        QTest::newRow("march, clocks change")
            << "muaji" << 2024 << 3 << none << none << local(2024, 3, 1) << local(2024, 4, 1) << qint64(31);
        QTest::newRow("october, clocks change") << "muaji" << 2024 << 10 << none << none << local(2024, 10, 1)
                                                << local(2024, 11, 1) << qint64(31);
        QTest::newRow("december") << "muaji" << 2024 << 12 << none << none << local(2024, 12, 1)
                                  << local(2025, 1, 1) << qint64(31);
        // The month, 5 here, plays no part in the year mode. The 366 days come from the leap year.
        QTest::newRow("year") << "viti" << 2024 << 5 << none << none << local(2024, 1, 1) << local(2025, 1, 1)
                              << qint64(366);
        // Only the dates of the two bounds count. The from time is later in the day than the to
        // time, yet this isn't a reversed range: both fall on 10 March, and the last day is
        // included, so the period is one whole day.
        QTest::newRow("one day") << "periudha" << 0 << 0 << local(2024, 3, 10, 15) << local(2024, 3, 10, 9)
                                 << local(2024, 3, 10) << local(2024, 3, 11) << qint64(1);
        // Ends at the next midnight even on the day the clocks change.
        QTest::newRow("spring change day") << "periudha" << 0 << 0 << local(2024, 3, 31) << local(2024, 3, 31)
                                           << local(2024, 3, 31) << local(2024, 4, 1) << qint64(1);
        // Both ends are included: 20 to 27 October is 8 days, and the period ends at midnight on
        // the 28th.
        QTest::newRow("autumn change day")
            << "periudha" << 0 << 0 << local(2024, 10, 20) << local(2024, 10, 27) << local(2024, 10, 20)
            << local(2024, 10, 28) << qint64(8);
        // A range that can't be used falls back to the span of the data in periods(): from the
        // rental of 30 January to the expense of 5 March, so the end is 6 March. That is 2 days of
        // January, 29 of February and 5 of March, 36 in all.
        QTest::newRow("reversed: data span")
            << "periudha" << 0 << 0 << local(2024, 3, 10) << local(2024, 3, 9) << local(2024, 1, 30)
            << local(2024, 3, 6) << qint64(36);
        QTest::newRow("missing date: data span") << "periudha" << 0 << 0 << local(2024, 3, 10) << none
                                                 << local(2024, 1, 30) << local(2024, 3, 6) << qint64(36);
        QTest::newRow("other mode: data span")
            << "gjithçka" << 0 << 0 << none << none << local(2024, 1, 30) << local(2024, 3, 6) << qint64(36);
    }
    void periods()
    {
        QFETCH(QString, mode);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        StoreData d;
        d.cars.put(car("c1", "AA1"));
        d.rentals.put(rental("r1", "c1", local(2024, 1, 30, 10), 3, 300));
        // Neither this cancelled rental of 2023 nor the expense below with a date in another
        // format may stretch the data span; if one did, the rows that expect 30 January to 6 March
        // would fail.
        d.rentals.put(rental("cancelled", "c1", local(2023, 5, 1, 10), 3, 300, "anuluar"));
        d.expenses.put(expense("e1", "c1", "2024-03-05", 50));
        d.expenses.put(expense("unreadable", "c1", "05.03.2030", 50));
        const auto opt = [](const QDateTime &t) { return t.isValid() ? std::optional(t) : std::nullopt; };
        // The current time lies in June, after all the usable data, so these rows also show that
        // the data span doesn't run on to today.
        const ReportPeriod p = reportRange(d, mode, year, month, opt(from), opt(to), local(2024, 6, 1, 12));
        QCOMPARE(p.start, start);
        QCOMPARE(p.end, end);
        // The end is exclusive and lies on a midnight, which lets neighbouring periods meet
        // without sharing a day.
        QCOMPARE(p.end.time(), QTime(0, 0));
        // The last day is expected one calendar day before the end. Taking 24 hours off the end
        // would miss midnight when that day is 23 or 25 hours long.
        QCOMPARE(p.lastDay(), local(end.date().addDays(-1).year(), end.date().addDays(-1).month(),
                                    end.date().addDays(-1).day()));
        QTEST(computeReport(d, p.start, p.end, "all").days, "days");
    }

    void empty_store_reports_today()
    {
        const StoreData d;
        // An afternoon on a day when clocks may change: with no data to span, the period still has
        // to be the whole of today, from midnight to midnight.
        const QDateTime now = local(2024, 3, 31, 15);
        const ReportPeriod p = reportRange(d, "", 0, 0, std::nullopt, std::nullopt, now);
        QCOMPARE(p.start, local(2024, 3, 31));
        QCOMPARE(p.end, local(2024, 4, 1));
        const ReportResult r = computeReport(d, p.start, p.end, "all");
        QCOMPARE(r.days, 1);
        QCOMPARE(r.totals.revenue, 0.0);
        // Fleet days are the days of the period times the cars, here 1 times 0.
        QCOMPARE(r.fleetDays(), 0);
        // The current year is listed even when there is no record at all.
        QCOMPARE(reportYears(d, now), QList<int>({2024}));
        QCOMPARE(computeClientReport(d, p.start, p.end, "all").rows.size(), 0);
    }

    void revenue_spreads_over_billed_days()
    {
        StoreData d;
        d.cars.put(car("c1", "AA1"));
        // The days billed are 30 and 31 January and 1 February, at 300 / 3 = 100 each. January
        // therefore gets 200 and February 100.
        Rental r = rental("r1", "c1", local(2024, 1, 30, 10), 3, 300, "rezervuar");
        d.rentals.put(r);
        const auto jan = month(2024, 1), feb = month(2024, 2);
        const ReportResult a = computeReport(d, jan.start, jan.end, "all");
        QCOMPARE(a.perCar[0].days, 2);
        QCOMPARE(a.perCar[0].revenue, 200.0);
        // A reserved rental's amount is counted in the revenue and shown again as reserved, so the
        // two figures overlap and must not be added together.
        QCOMPARE(a.perCar[0].reserved, 200.0);
        QCOMPARE(a.perCar[0].started, 1);
        // The days of a started rental are counted whole in the month it starts, all 3 of them,
        // although only 2 fall in January.
        QCOMPARE(a.perCar[0].startedDays, 3);
        QCOMPARE(a.totals.revenue, 200.0);
        QCOMPARE(a.fleetDays(), 31);
        const ReportResult b = computeReport(d, feb.start, feb.end, "all");
        QCOMPARE(b.perCar[0].days, 1);
        QCOMPARE(b.perCar[0].revenue, 100.0);
        // A rental counts in each period that holds one of its days, but as started only in the
        // period of its first day. Adding up rentals over months can therefore count one stay
        // twice, while adding up started doesn't.
        QCOMPARE(b.perCar[0].rentals, 1);
        QCOMPARE(b.perCar[0].started, 0);
        QCOMPARE(b.perCar[0].startedDays, 0);
    }

    // A period that holds a whole stay adds its days' amounts as its day list does, to the
    // last bit, whether the sum was made ahead or, for a stay of over ten years, not.
    void whole_stays_sum_as_their_days_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<double>("total");
        // A third of 100 has no exact binary form, so the sum depends on how the parts are rounded
        // and in which order they are added. Multiplying back, or taking the total itself, could
        // differ in the last bit.
        QTest::newRow("thirds") << 3 << 100.0;
        QTest::newRow("tenths") << 7 << 0.7;
        QTest::newRow("odd cents") << 9 << 333.33;
        QTest::newRow("longer than summed ahead") << 4000 << 12345.67;
    }
    void whole_stays_sum_as_their_days()
    {
        QFETCH(int, days);
        QFETCH(double, total);
        StoreData d;
        d.cars.put(car("c1", "AA1"));
        // The longest row runs from March 2020 into February 2031, past the current time passed
        // below, so its 4000 days are all counted only because the period takes its end from the
        // data.
        const Rental r = rental("r1", "c1", local(2020, 3, 10, 10), days, total, "perfunduar", "Ana");
        d.rentals.put(r);
        double byDay = 0;
        for (const RentalDay &day : rentalDayList(r))
            byDay += day.amount;
        const ReportPeriod all =
            reportRange(d, "gjitha", 2020, 1, std::nullopt, std::nullopt, local(2031, 1, 1, 9));
        const ReportResult report = computeReport(d, all.start, all.end, "all");
        QCOMPARE(report.totals.days, qint64(days));
        // Compared with == because QCOMPARE treats doubles that are nearly equal as equal, which
        // would hide a difference in the last bit. The message gives the size of the difference.
        QVERIFY2(report.totals.revenue == byDay, qPrintable(QString::number(report.totals.revenue - byDay, 'g', 17)));
        const ClientReport clients = computeClientReport(d, all.start, all.end, "all");
        QCOMPARE(clients.rows.size(), 1);
        QVERIFY(clients.rows[0].revenue == byDay);
    }

    void zero_days_use_billed_days()
    {
        // With a stored count of 0 the day list works out the days from start and end. The 50
        // hours set below are two days and two hours, billed as two, so each day gets 300 / 2 =
        // 150.
        Rental r = rental("r1", "c1", local(2024, 1, 30, 10), 0, 300);
        r.end = r.start.addSecs(50 * 3600); // two billed days
        const auto days = rentalDayList(r);
        QCOMPARE(days.size(), 2);
        QCOMPARE(days[1].day, local(2024, 1, 31));
        QCOMPARE(days[1].amount, 150.0);
        StoreData d;
        d.cars.put(car("c1", "AA1"));
        d.rentals.put(r);
        const auto jan = month(2024, 1);
        // The report must use the same derived count as the day list, and not the stored 0.
        QCOMPARE(computeReport(d, jan.start, jan.end, "all").perCar[0].startedDays, 2);
    }

    void day_list_over_clock_change_stays_on_midnights()
    {
        // Where clocks go forward on 31 March that day has 23 hours, and stepping on by 24 hours
        // from its midnight would give 01:00 on 1 April. Each entry must be a midnight, or
        // comparing it with the bounds of a period could go wrong.
        const auto days = rentalDayList(rental("r1", "c1", local(2024, 3, 30, 22), 3, 90));
        QCOMPARE(days.size(), 3);
        QCOMPARE(days[1].day, local(2024, 3, 31));
        QCOMPARE(days[2].day, local(2024, 4, 1));
        // The April report holds exactly the last day.
        StoreData d;
        d.cars.put(car("c1", "AA1"));
        d.rentals.put(rental("r1", "c1", local(2024, 3, 30, 22), 3, 90));
        const auto apr = month(2024, 4), mar = month(2024, 3);
        QCOMPARE(computeReport(d, apr.start, apr.end, "all").totals.days, 1);
        QCOMPARE(computeReport(d, mar.start, mar.end, "all").totals.days, 2);
    }

    void cancelled_counts_only_as_cancelled()
    {
        StoreData d;
        d.cars.put(car("c1", "AA1"));
        d.rentals.put(rental("x", "c1", local(2024, 1, 10, 10), 2, 120, "anuluar", "Besa"));
        // This one starts in December and would have run into January. It isn't counted there,
        // since a cancelled rental belongs to the period of its start, with its full value:
        // January has one, worth 120.
        d.rentals.put(rental("y", "c1", local(2023, 12, 30, 10), 5, 500, "anuluar", "Besa"));
        const auto jan = month(2024, 1);
        const ReportResult r = computeReport(d, jan.start, jan.end, "all");
        QCOMPARE(r.cancelled, 1);
        QCOMPARE(r.cancelledValue, 120.0);
        QCOMPARE(r.totals.rentals, 0);
        QVERIFY(r.nationalities.isEmpty());
        QVERIFY(computeClientReport(d, jan.start, jan.end, "all").rows.isEmpty());
        // The client still counts among the company's clients although no row is made for the
        // period. Both rentals are Besa's, so that is one client.
        QCOMPARE(computeClientReport(d, jan.start, jan.end, "all").clients, 1);
        QCOMPARE(yearTotals(d, d.cars.values()).size(), 0);
        // The matrix has an entry for each car passed in, even one with nothing to show, whereas
        // yearTotals lists no year without figures.
        QCOMPARE(yearMatrix(d, 2024, d.cars.values()).first().second[0].rentals, 0);
    }

    void km_and_damages_from_inspections_data()
    {
        QTest::addColumn<QJsonObject>("out");
        QTest::addColumn<QJsonObject>("in");
        QTest::addColumn<qint64>("km");
        QTest::addColumn<qint64>("damages");
        // Only the number of marks matters, so empty objects will do.
        const QJsonArray two{QJsonObject{}, QJsonObject{}};
        const QJsonArray three{QJsonObject{}, QJsonObject{}, QJsonObject{}};
        // Both figures are the return value less the checkout value: 1450 - 1000 = 450 km, and 3 -
        // 2 = 1 new mark.
        QTest::newRow("driven, new marks")
            << QJsonObject{{"km", 1000}, {"marks", two}} << QJsonObject{{"km", 1450}, {"marks", three}}
            << qint64(450) << qint64(1);
        // A difference below zero is reported as 0, for the km and for the marks, so one odd
        // inspection can't lower the totals of the others.
        QTest::newRow("km lower at return")
            << QJsonObject{{"km", 1000}, {"marks", three}} << QJsonObject{{"km", 900}, {"marks", two}}
            << qint64(0) << qint64(0);
        QTest::newRow("no return") << QJsonObject{{"km", 1000}} << QJsonObject() << qint64(0) << qint64(0);
        // Values other than a whole number and a list take the general reading.
        QTest::newRow("km as text at return")
            << QJsonObject{{"km", 1000}, {"marks", two}} << QJsonObject{{"km", "1450"}, {"marks", three}}
            << qint64(450) << qint64(1);
        // Here the checkout gives nothing to subtract: 1000.5 is not a whole number and counts as
        // 0, and text in place of a list counts as no marks. The result is the whole return
        // reading, 1200 km and 2 marks.
        QTest::newRow("marks not a list, km a real number")
            << QJsonObject{{"km", 1000.5}, {"marks", "x"}} << QJsonObject{{"km", 1200}, {"marks", two}}
            << qint64(1200) << qint64(2);
    }
    void km_and_damages_from_inspections()
    {
        QFETCH(QJsonObject, out);
        QFETCH(QJsonObject, in);
        StoreData d;
        d.cars.put(car("c1", "AA1"));
        Rental r = rental("r1", "c1", local(2024, 1, 10, 10), 2, 100);
        r.checkout = out;
        // Without a return the field is left as it was, so the rental has no return inspection
        // rather than an empty one.
        if (!in.isEmpty())
            r.checkin = in;
        d.rentals.put(r);
        const auto jan = month(2024, 1);
        const ReportResult res = computeReport(d, jan.start, jan.end, "all");
        QCOMPARE(res.perCar[0].started, 1);
        QTEST(res.totals.km, "km");
        QTEST(res.totals.damages, "damages");
        // Read ahead into a kept basis, the same figures.
        const ReportResult kept = computeReport(d, ReportBasis(d, true), jan.start, jan.end, "all");
        QTEST(kept.totals.km, "km");
        QTEST(kept.totals.damages, "damages");
    }

    void expenses_categories_and_filter()
    {
        StoreData d;
        d.cars.put(car("c1", "AA1"));
        d.cars.put(car("c2", "BB1"));
        // An empty category goes under "Tjetër", where this 30 and the 15 of e4 make 45. The two
        // spaces of the next expense are not trimmed and form a category of their own.
        d.expenses.put(expense("e1", "c1", "2024-01-05", 30, ""));
        d.expenses.put(expense("e2", "c1", "2024-01-06", 20, "  "));
        d.expenses.put(expense("e3", "c1", "2024-01-07", 100, "Servis"));
        d.expenses.put(expense("e4", "c1", "2024-01-08", 15, ""));
        // An expense whose date can't be read belongs to no period, so its 999 must not appear in
        // a total.
        d.expenses.put(expense("e5", "c1", "bad", 999, "Servis"));
        d.expenses.put(expense("e6", "c2", "2024-01-05", 500, "Servis"));
        d.expenses.put(expense("e7", "c1", "2024-02-01", 7, "Servis"));
        const auto jan = month(2024, 1);
        const ReportResult r = computeReport(d, jan.start, jan.end, "c1");
        QCOMPARE(r.cars.size(), 1);
        // 30 + 20 + 100 + 15 for January and c1. The expense of 1 February falls on the exclusive
        // end and stays out, and that of c2 is filtered away.
        QCOMPARE(r.totals.expenses, 165.0);
        QCOMPARE(r.categories.size(), 3);
        // Categories are sorted by amount, largest first: 100, 45, 20.
        QCOMPARE(r.categories[0].category, QString("Servis"));
        QCOMPARE(r.categories[1].category, QString("Tjetër"));
        QCOMPARE(r.categories[1].count, 2);
        QCOMPARE(r.categories[1].amount, 45.0);
        QCOMPARE(r.categories[2].category, QString("  "));
        // An id that no car has selects no car; it does not fall back to all of them.
        QCOMPARE(computeReport(d, jan.start, jan.end, "nope").cars.size(), 0);
        QCOMPARE(computeReport(d, jan.start, jan.end, "all").totals.expenses, 665.0);
    }

    void nationalities_group_trimmed()
    {
        StoreData d;
        d.cars.put(car("c1", "AA1"));
        Rental a = rental("a", "c1", local(2024, 1, 10, 10), 2, 100);
        a.client->nationality = " Shqiptare ";
        Rental b = rental("b", "c1", local(2024, 1, 12, 10), 1, 300);
        // A nationality of blanks alone becomes "Pa shënuar". Unlike the expense categories, these
        // texts are trimmed before they are grouped, so " Shqiptare " and "Shqiptare" form one
        // group.
        b.client->nationality = "   ";
        Rental c = rental("c", "c1", local(2024, 1, 14, 10), 1, 50);
        c.client->nationality = "Shqiptare";
        for (const auto &r : {a, b, c})
            d.rentals.put(r);
        const auto jan = month(2024, 1);
        const auto groups = computeReport(d, jan.start, jan.end, "all").nationalities;
        QCOMPARE(groups.size(), 2);
        // Groups are sorted by revenue, 300 before 100 + 50 = 150, although the second group has
        // more rentals.
        QCOMPARE(groups[0].nationality, QString("Pa shënuar"));
        QCOMPARE(groups[1].nationality, QString("Shqiptare"));
        QCOMPARE(groups[1].count, 2);
        QCOMPARE(groups[1].days, 3);
        QCOMPARE(groups[1].revenue, 150.0);
    }

    void client_report_new_and_returning()
    {
        StoreData d;
        d.cars.put(car("c1", "AA1"));
        d.cars.put(car("c2", "BB1"));
        // This rental from before the period is what makes Ana a returning client in January.
        // Without it she would be new, as Besa is.
        d.rentals.put(rental("a1", "c1", local(2023, 12, 1, 10), 2, 100, "perfunduar", "Ana"));
        d.rentals.put(rental("a2", "c1", local(2024, 1, 5, 10), 2, 200, "perfunduar", "Ana"));
        d.rentals.put(rental("b1", "c2", local(2024, 1, 7, 10), 4, 400, "perfunduar", "Besa"));
        d.rentals.put(rental("c1", "c1", local(2024, 3, 7, 10), 1, 50, "perfunduar", "Cima"));
        const auto jan = month(2024, 1);
        const ClientReport all = computeClientReport(d, jan.start, jan.end, "all");
        // Cima rents only in March: she counts among the clients but gets no row in January. The
        // averages below divide by the 2 rows and not by the 3 clients.
        QCOMPARE(all.clients, 3);
        QCOMPARE(all.rows.size(), 2);
        // With only a name set, the client's key is that name in lower case. Rows are sorted by
        // revenue, so Besa's 400 comes before Ana's 200.
        QCOMPARE(all.rows[0].summary->key(), QString("besa"));
        QVERIFY(all.rows[0].isNew && !all.rows[0].returning);
        QCOMPARE(all.rows[1].summary->key(), QString("ana"));
        QVERIFY(all.rows[1].returning && !all.rows[1].isNew);
        QCOMPARE(all.rev(), 600.0);
        QCOMPARE(all.avgRev(), 300.0);
        QCOMPARE(all.qira(), 2);
        QCOMPARE(all.avgQira(), 1.0);
        QCOMPARE(all.returning(), 1);
        QCOMPARE(all.newN(), 1);
        const ClientReport c1 = computeClientReport(d, jan.start, jan.end, "c1");
        QCOMPARE(c1.rows.size(), 1);
        QCOMPARE(c1.rows[0].days, 2);
        // A report without rows gives an average of 0 instead of dividing by zero.
        QCOMPARE(ClientReport().avgQira(), 0.0);
    }

    void year_matrix_and_totals()
    {
        StoreData d;
        d.cars.put(car("c1", "AA1"));
        d.cars.put(car("c2", "BB1"));
        // The stay covers 31 December and 1 and 2 January at 100 a day, so it is split over two
        // years: 1 day in 2023 and 2 days in 2024.
        d.rentals.put(rental("r1", "c1", local(2023, 12, 31, 10), 3, 300));
        d.rentals.put(rental("r2", "c2", local(2024, 2, 28, 10), 2, 100));
        d.expenses.put(expense("e1", "c1", "2024-01-15", 40));
        d.expenses.put(expense("e2", "c2", "2024-13-01", 10)); // rolls over to January 2025
        const auto m = yearMatrix(d, 2024, carsSorted(d));
        QCOMPARE(m.size(), 2);
        QCOMPARE(m[0].first, QString("c1"));
        // Months are indexed from 0, so [0] is January.
        QCOMPARE(m[0].second[0].days, 2);
        QCOMPARE(m[0].second[0].revenue, 200.0);
        QCOMPARE(m[0].second[0].rentals, 1);
        QCOMPARE(m[0].second[0].expenses, 40.0);
        // Capacity stays 0 in the matrix of single cars; monthTotals fills it in.
        QCOMPARE(m[0].second[0].capacity, 0);
        QCOMPARE(m[1].second[1].days, 2);
        const auto totals = monthTotals(m, 2024, 3);
        // Capacity comes from the car count passed in and not from the rows of the matrix: 3 cars
        // times the 29 days of February 2024 is 87, though the matrix holds 2 cars.
        QCOMPARE(totals[1].capacity, 87);
        QCOMPARE(totals[1].days, 2);
        QCOMPARE(totals[0].revenue, 200.0);
        QCOMPARE(monthTotals(YearMatrix(), 2024, 0)[1].capacity, 0);

        const auto years = yearTotals(d, carsSorted(d));
        QCOMPARE(years.size(), 3);
        QCOMPARE(years[0].year, 2023);
        QCOMPARE(years[0].days, 1);
        QCOMPARE(years[0].rentals, 1);
        QCOMPARE(years[1].year, 2024);
        // The stay over New Year counts as a rental in both years, so 2024 has it as well as r2.
        // Its days and money are divided instead: 2 + 2 days and 200 + 100.
        QCOMPARE(years[1].rentals, 2);
        QCOMPARE(years[1].days, 4);
        QCOMPARE(years[1].revenue, 300.0);
        QCOMPARE(years[2].year, 2025);
        QCOMPARE(years[2].expenses, 10.0);
        // Cars are matched by id, so a newly made record does as well as the stored one. For c2
        // the years are 2024, from its rental, and 2025, from its expense.
        QCOMPARE(yearTotals(d, {car("c2", "BB1")}).size(), 2);
    }

    // The page keeps one basis across the store's changes: after each, every figure is the
    // one a fresh computation gives.
    void a_kept_basis_follows_every_change_data()
    {
        QTest::addColumn<int>("change");
        const auto all = basisChanges();
        // The row carries only the position of the change, and the test calls basisChanges() again
        // to fetch it, so that list must have the same order on each call.
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].first) << i;
    }
    void a_kept_basis_follows_every_change()
    {
        QFETCH(int, change);
        StoreData d;
        d.cars.put(car("c1", "AA1"));
        d.cars.put(car("c2", "BB1"));
        Rental r1 = rental("r1", "c1", local(2024, 1, 30, 10), 4, 400, "perfunduar", "Ana");
        r1.checkout = QJsonObject{{"km", 1000}, {"marks", QJsonArray{}}};
        r1.checkin = QJsonObject{{"km", 1300}, {"marks", QJsonArray{QJsonObject{}}}};
        r1.client->nationality = "Shqipëri";
        d.rentals.put(r1);
        d.rentals.put(rental("r2", "c2", local(2024, 2, 10, 10), 2, 90, "rezervuar", "Besa"));
        // Five days from 30 December leave 2 in 2023 and 3 in 2024, so moving or removing this
        // rental touches two months and two years.
        d.rentals.put(rental("r3", "c1", local(2023, 12, 30, 10), 5, 250, "perfunduar", "Besa"));
        d.expenses.put(expense("e1", "c1", "2024-02-03", 40));
        d.expenses.put(expense("e2", "c2", "2024-01-20", 15, ""));
        ReportBasis basis(d, true);
        // Updating again with nothing changed must leave the basis as it was.
        basis.update(d);
        // The clients' readings of the revision before, kept as the page keeps them.
        ClientBasis found;
        // Filled before the change on purpose: the update further down then has old readings to
        // replace, which an empty ClientBasis would not test.
        found.update(buildClients(d.rentals.values()), basis, d.rentals.version());
        basisChanges()[change].second(d);
        basis.update(d);

        const QDateTime now = local(2024, 3, 1, 9);
        const QList<ClientSummary> clients = buildClients(d.rentals.values());
        const QList<ReportPeriod> periods{
            month(2024, 1), month(2024, 2), reportRange(d, "viti", 2024, 1, std::nullopt, std::nullopt, now),
            reportRange(basis, "gjitha", 2024, 1, std::nullopt, std::nullopt, now)};
        // Some changes move the start of the data. It is 30 December 2023 from r3 at first,
        // becomes 3 November when e1 gets its new date, and 20 January 2024 once r3 is removed.
        // The basis must not keep the old start.
        QCOMPARE(reportRange(basis, "gjitha", 2024, 1, std::nullopt, std::nullopt, now).start,
                 reportRange(d, "gjitha", 2024, 1, std::nullopt, std::nullopt, now).start);
        for (const QString &carFilter : {QStringLiteral("all"), QStringLiteral("c2")}) {
            for (const ReportPeriod &p : periods) {
                const ReportResult fresh = computeReport(d, p.start, p.end, carFilter);
                const ReportResult kept = computeReport(d, basis, p.start, p.end, carFilter);
                const int year = p.start.date().year();
                // After the first pass this repeats with the same clients and the same version,
                // and the repeat must not disturb the readings.
                found.update(clients, basis, d.rentals.version());
                // The first text is read from the kept basis and the second is computed from the
                // store alone, with no basis passed in.
                QCOMPARE(everything(d, kept, computeClientReport(clients, found, basis, p.start, p.end, carFilter),
                                    yearMatrix(basis, year, kept.cars), yearTotals(basis, kept.cars),
                                    reportYears(basis, now)),
                         everything(d, fresh, computeClientReport(d, p.start, p.end, carFilter),
                                    yearMatrix(d, year, fresh.cars), yearTotals(d, fresh.cars),
                                    reportYears(d, now)));
            }
        }
    }

    // A period reads only the rentals and expenses near it: years of history far from it
    // leave every figure as a walk over the company without them gives it.
    void far_history_leaves_a_period_as_it_was_data()
    {
        QTest::addColumn<QString>("carFilter");
        QTest::addColumn<int>("nearMany"); // more rentals near the periods, of fewer clients
        QTest::addColumn<int>("farMany");
        QTest::newRow("all cars") << "all" << 0 << 400;
        QTest::newRow("one car") << "c2" << 0 << 400;
        QTest::newRow("a few near among much history") << "all" << 0 << 2000;
        QTest::newRow("thousands near") << "all" << 6000 << 20000;
        QTest::newRow("thousands near, one car") << "c1" << 6000 << 20000;
    }
    void far_history_leaves_a_period_as_it_was()
    {
        QFETCH(QString, carFilter);
        QFETCH(int, nearMany);
        QFETCH(int, farMany);
        StoreData recent;
        // c9 gets no record near the periods, only old ones later. It is in both companies so that
        // the lists of cars are the same.
        for (const char *id : {"c1", "c2", "c9"})
            recent.cars.put(car(id, QString(id).toUpper()));
        // Each of these tries an edge of finding rentals by date. The 120 days of r4 run from 1
        // November to 28 February, so February must find a stay that began three months earlier.
        // The second day of r6 is 1 March although it starts half an hour before midnight. r10 has
        // 10 days in February and 4 in March.
        const QList<Rental> rentals{
            rental("r1", "c1", local(2024, 1, 30, 10), 4, 400, "perfunduar", "Ana"),
            rental("r2", "c2", local(2024, 2, 10, 10), 2, 90, "rezervuar", "Besa"),
            rental("r3", "c1", local(2023, 12, 30, 10), 5, 250, "perfunduar", "Besa"),
            rental("r4", "c2", local(2023, 11, 1, 10), 120, 1200, "perfunduar", "Cima"), // long
            rental("r5", "c2", local(2024, 3, 1), 1, 70, "anuluar", "Ana"),            // on a border
            rental("r6", "c2", local(2024, 2, 29, 23, 30), 2, 100, "aktiv", "Dea"),
            rental("r7", "c1", local(2024, 3, 31, 10), 3, 333.33, "perfunduar", "Ana"),
            rental("r8", "c2", local(2024, 1, 1), 3, 95, "perfunduar", "Cima"),
            rental("r9", "c1", QDateTime(), 2, 60, "perfunduar", "Dea"), // no date
            rental("r10", "c2", local(2024, 2, 20, 9), 14, 700, "perfunduar", "Besa"), // a week into March
        };
        for (Rental r : rentals) {
            r.client->nationality = r.client->name == "Ana" ? "Shqipëri" : "Kosovë";
            recent.rentals.put(r);
        }
        // Starts are spread over January to March on days 1 to 28, which exist in each month.
        // Every eleventh rental is cancelled, and up to 1500 names are shared, so 6000 rentals
        // give clients with 4 each.
        for (int i = 0; i < nearMany; ++i)
            recent.rentals.put(rental("n" + QString::number(i), i % 2 ? "c1" : "c2",
                                      local(2024, 1 + i % 3, 1 + i % 28, 8 + i % 10), 1 + i % 3, 50 + i % 17,
                                      i % 11 ? "perfunduar" : "anuluar", "N" + QString::number(i % 1500)));
        recent.expenses.put(expense("e1", "c1", "2024-02-01", 40));
        recent.expenses.put(expense("e2", "c2", "2024-01-31", 15));
        recent.expenses.put(expense("e3", "c1", "2024-03-01", 25, "Goma"));
        recent.expenses.put(expense("e4", "c2", "2023-12-31", 10));
        // Copied before the old records are added, so the two companies differ in those alone.
        StoreData long_ = recent;
        for (int i = 0; i < farMany; ++i) {
            const QString n = QString::number(i);
            // Each old rental has a client of its own. A name shared with a recent client would
            // turn that client from new into returning and rightly change the figures. Half of the
            // rentals go to c2, so the row filtered on that car has a long history to skip too.
            long_.rentals.put(rental("f" + n, i % 2 ? "c9" : "c2", local(2010, 1 + i % 12, 1 + i % 28, 9), 3,
                                     100 + i, "perfunduar", "F" + n));
            long_.expenses.put(expense("g" + n, "c9", "2010-05-01", 5));
        }
        const ReportBasis shortBasis(recent, true), longBasis(long_, true);
        ClientBasis shortClients, longClients;
        const QList<ClientSummary> shortList = buildClients(recent.rentals.values());
        const QList<ClientSummary> longList = buildClients(long_.rentals.values());
        shortClients.update(shortList, shortBasis, recent.rentals.version());
        longClients.update(longList, longBasis, long_.rentals.version());

        const QDateTime now = local(2024, 3, 1, 9);
        QList<ReportPeriod> periods;
        for (int m = 0; m < 6; ++m) {
            // Six months, from November 2023 to April 2024, which take in the long stay from its
            // first day and the rental that runs from March into April.
            const QDate first = QDate(2023, 11, 1).addMonths(m);
            periods << month(first.year(), first.month());
        }
        // Besides the whole year, one range crosses the end of February and one is the single day
        // 1 March, where several of the stays above begin, end or pass through.
        periods << reportRange(recent, "viti", 2024, 1, std::nullopt, std::nullopt, now)
                << reportRange(recent, "periudha", 2024, 1, local(2024, 2, 15), local(2024, 3, 5), now)
                << reportRange(recent, "periudha", 2024, 1, local(2024, 3, 1), local(2024, 3, 1), now);
        // The long company's month is read from the rentals near it alone.
        QVERIFY(longBasis.staysNear(QDate(2024, 2, 1).toJulianDay(), QDate(2024, 3, 1).toJulianDay()).has_value());
        // The year of thousands too.
        QVERIFY(longBasis.staysNear(QDate(2024, 1, 1).toJulianDay(), QDate(2025, 1, 1).toJulianDay()).has_value());
        // The bounds are Julian day numbers. The comparison of figures below would pass however
        // the records were read, so these checks are what shows that the basis can answer from the
        // near ones.
        QVERIFY(longBasis.spendsIn(QDate(2024, 2, 1).toJulianDay(), QDate(2024, 3, 1).toJulianDay()).has_value());
        for (const ReportPeriod &p : periods) {
            const ReportResult a = computeReport(recent, shortBasis, p.start, p.end, carFilter);
            const ReportResult b = computeReport(long_, longBasis, p.start, p.end, carFilter);
            const int year = p.start.date().year();
            // Both texts are given the same store, because it only supplies the car count. The
            // year lists are left empty since the history of 2010 would rightly make them differ.
            QCOMPARE(everything(long_, b,
                                computeClientReport(longList, longClients, longBasis, p.start, p.end, carFilter),
                                yearMatrix(longBasis, year, b.cars), {}, {}),
                     everything(long_, a,
                                computeClientReport(shortList, shortClients, shortBasis, p.start, p.end, carFilter),
                                yearMatrix(shortBasis, year, a.cars), {}, {}));
        }
    }

    // A few cars of a large fleet read only their own records: each figure of one car is the
    // one of a company that holds that car alone, also after changes that move a rental to
    // it or away from it.
    void one_car_reads_as_a_company_of_that_car_alone_data()
    {
        // The value is a position in the list of changes in the test; -1 means the store is left
        // as loaded.
        QTest::addColumn<int>("change");
        QTest::newRow("as loaded") << -1;
        QTest::newRow("rental moved to the car") << 0;
        QTest::newRow("rental moved away") << 1;
        QTest::newRow("rental of the car cancelled") << 2;
        QTest::newRow("expense moved to the car") << 3;
    }
    void one_car_reads_as_a_company_of_that_car_alone()
    {
        QFETCH(int, change);
        const QString chosen = "c5";
        StoreData all;
        for (int c = 0; c < 12; ++c)
            all.cars.put(car("c" + QString::number(c), "P" + QString::number(c)));
        // The remainder by 12 picks both the car and the month, so the rentals of one car all
        // start in the same month, for c5 in June. With i = 17 the rental is c5's, starts on 12
        // June at 11:00 and lasts 6 days.
        for (int i = 0; i < 240; ++i) {
            const QString carId = "c" + QString::number(i % 12);
            const QDateTime start = local(2023, 1 + i % 12, 1 + (i * 7) % 27, 9 + i % 5);
            // Every ninth a long stay across months, every thirteenth cancelled.
            all.rentals.put(rental("r" + QString::number(i), carId, start, i % 9 == 0 ? 75 : 1 + i % 6,
                                   100 + i * 3.3, i % 13 == 0 ? "anuluar" : "perfunduar",
                                   "K" + QString::number(i % 17)));
            all.expenses.put(expense("e" + QString::number(i), carId, QStringLiteral("2023-%1-%2")
                                         .arg(1 + i % 12, 2, 10, QChar('0'))
                                         .arg(1 + i % 28, 2, 10, QChar('0')),
                                     10 + i * 0.7, i % 3 ? "Servis" : "Goma"));
        }
        // A rental of the chosen car without a date, which has to be handled alike by the car's
        // own records and by the full computation.
        all.rentals.put(rental("undated", chosen, QDateTime(), 2, 60));
        ReportBasis basis(all, true);
        // The order must match the numbers in the data rows. r1 and e2 start with other cars and
        // come to c5, r5 leaves it, and r17 is one of its rentals that was not cancelled before.
        const QList<Change> changes{
            onRental("r1", [&](Rental &r) { r.carId = chosen; }),
            onRental("r5", [](Rental &r) { r.carId = "c0"; }),
            onRental("r17", [](Rental &r) { r.status = "anuluar"; }),
            onExpense("e2", [&](Expense &e) { e.carId = chosen; }),
        };
        if (change >= 0) {
            changes[change](all);
            basis.update(all);
        }
        // Built after the change, so it holds the records the car has by then, whether they were
        // moved to it or had been there from the start.
        StoreData alone;
        alone.cars.put(*all.cars.find(chosen));
        for (const Shared<Rental> &r : all.rentals.values())
            if (r->carId == chosen)
                alone.rentals.put(*r);
        for (const Shared<Expense> &e : all.expenses.values())
            if (e->carId == chosen)
                alone.expenses.put(*e);
        const QDateTime now = local(2024, 3, 1, 9);
        // The periods come from the whole company and are used for both sides, since the car alone
        // would give a different span of data.
        const QList<ReportPeriod> periods{month(2023, 3), month(2023, 12),
                                          reportRange(all, "viti", 2023, 1, std::nullopt, std::nullopt, now),
                                          reportRange(basis, "gjitha", 2023, 1, std::nullopt, std::nullopt, now)};
        for (const ReportPeriod &p : periods) {
            const ReportResult one = computeReport(all, basis, p.start, p.end, chosen);
            const ReportResult own = computeReport(alone, p.start, p.end, chosen);
            QCOMPARE(one.cars.size(), 1);
            // The client report and the listed years are left empty on both sides, so this
            // compares the figures of the car, its months and its year totals.
            QCOMPARE(everything(alone, one, {}, yearMatrix(basis, 2023, one.cars), yearTotals(basis, one.cars), {}),
                     everything(alone, own, {}, yearMatrix(alone, 2023, own.cars), yearTotals(alone, own.cars), {}));
        }
    }

    void years_listed()
    {
        StoreData d;
        // Two days from 31 December 2020 reach 1 January, which lists 2021 as well. The cancelled
        // rental of 2018 lists no year.
        d.rentals.put(rental("r1", "c1", local(2020, 12, 31, 10), 2, 100));
        d.rentals.put(rental("r2", "c1", local(2018, 5, 1, 10), 2, 100, "anuluar"));
        // The four digits at the front are enough to list 2019, even though the rest is no date.
        // The two expenses below have no such year and add nothing.
        d.expenses.put(expense("e1", "c1", "2019-xx", 1));
        d.expenses.put(expense("e2", "c1", "201", 1));
        d.expenses.put(expense("e3", "c1", "abcd-01-01", 1));
        // Years without records, such as 2022 and 2023, are not filled in; 2024 is there because
        // it is the current year.
        QCOMPARE(reportYears(d, local(2024, 6, 1)), QList<int>({2019, 2020, 2021, 2024}));
    }

    void pct_and_avg()
    {
        // A share of nothing is shown as a dash, while avg below gives 0 for a count of 0.
        // Percentages have one decimal, written with a comma.
        QCOMPARE(pct(5, 0), QString("—"));
        QCOMPARE(pct(1, 3), QString("33,3%"));
        QCOMPARE(pct(2, 2), QString("100,0%"));
        QCOMPARE(avg(10, 0), 0.0);
        QCOMPARE(avg(10, 4), 2.5);
    }
};
KAVLO_TEST(ReportComputations)

#include "reports_test.moc"
