/*
 * Tests the views computed from a StoreData: sorted lists, clients, conflicts, current and next
 * rentals, document and service alerts, contract numbers, and the memo that keeps results between
 * calls. A test fills the maps with small records from local helpers, calls the view functions,
 * and mostly compares record ids in order. Two concerns run through it: times must be ordered by
 * instant even when the clocks change, and the indexes inside the maps must follow every put,
 * removal and clear. The current time is passed in, so results do not depend on the day of the
 * run.
 */
#include "support/fake_clock.h"
#include "support/kavlo_test.h"

#include "core/instant_order.h"
#include "core/store_views.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>

using namespace kavlo;

namespace {
// The time is read in the zone of the machine, so the instant behind it differs between zones,
// unlike that of fromUtc().
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}
Car car(const QString &id, const QString &plate, const QString &make = {}, const QString &model = {})
{
    Car c{.id = id, .companyId = "k1", .plate = plate, .make = make, .model = model};
    return c;
}
Rental rental(const QString &id, const QString &carId, const QDateTime &start, const QDateTime &end,
              const QString &status = "rezervuar")
{
    Rental r{.id = id, .companyId = "k1", .carId = carId, .status = status, .start = start, .end = end};
    return r;
}
Expense expense(const QString &id, const QString &carId, const QString &date, std::optional<qint64> km = {},
                std::optional<qint64> nextKm = {})
{
    Expense e{.id = id, .companyId = "k1", .carId = carId, .date = date};
    e.km = km;
    e.nextKm = nextKm;
    return e;
}
// The two readings of 02:30 on 27 October 2024 in the test zone: summer time, then an
// hour later winter time.
QDateTime fromUtc(int mo, int d, int h, int mi)
{
    return QDateTime(QDate(2024, mo, d), QTime(h, mi), Qt::UTC).toLocalTime();
}
// Compares the offsets of January and July. In a zone without summer time the clock-change tests
// have nothing to show, so they skip instead of failing.
bool zoneChangesClocks()
{
    return local(2024, 1, 15).offsetFromUtc() != local(2024, 7, 15).offsetFromUtc();
}
QStringList ids(const auto &records)
{
    QStringList out;
    for (const auto &r : records)
        out << r->id;
    return out;
}
} // namespace

class StoreViews : public QObject {
    Q_OBJECT
private slots:
    void cars_sort_by_plate_then_label()
    {
        StoreData d;
        // The plates of c1 and c4 are equal, so make and model decide and Audi comes before VW.
        // The lower-case plate of c2, which has no make, follows both. The empty plate of c3 goes
        // last, although an empty text would normally compare first.
        d.cars.put(car("c1", "AA100", "VW", "Polo"));
        d.cars.put(car("c2", "aa100"));
        d.cars.put(car("c3", ""));
        d.cars.put(car("c4", "AA100", "Audi", "A3"));
        d.cars.put(car("c5", "1ZZ"));
        QCOMPARE(ids(carsSorted(d)), QStringList({"c5", "c4", "c1", "c2", "c3"}));
    }

    void rentals_sort_newest_start_first()
    {
        StoreData d;
        d.rentals.put(rental("r1", "c1", local(2024, 1, 1), local(2024, 1, 2)));
        d.rentals.put(rental("r2", "c1", local(2024, 3, 1), local(2024, 3, 2)));
        d.rentals.put(rental("r3", "c1", local(2024, 2, 1), local(2024, 2, 2)));
        QCOMPARE(ids(rentalsSorted(d)), QStringList({"r2", "r3", "r1"}));
    }

    void expenses_sort_by_date_then_km()
    {
        StoreData d;
        d.expenses.put(expense("e1", "c1", "2024-03-01"));
        // Shares its date with e1 and comes first because of its 12000 km; an expense without km
        // goes last within its date. The 99999 km of e4 do not help it past a newer date.
        d.expenses.put(expense("e2", "c1", "2024-03-01", 12000));
        d.expenses.put(expense("e3", "c1", "2024-04-01", 100));
        d.expenses.put(expense("e4", "c1", "2023-12-31", 99999));
        QCOMPARE(ids(expensesSorted(d)), QStringList({"e3", "e2", "e1", "e4"}));
    }

    void expenses_sort_by_date_text_data()
    {
        QTest::addColumn<QStringList>("dates");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("written alike")
            << QStringList{"2024-03-01", "2024-12-31", "2023-12-31"} << QStringList{"1", "0", "2"};
        // Other writings compare as texts, character by character, with every date.
        QTest::newRow("other writings")
            << QStringList{"2024-3-1", "2024-03-01", "", "2024-03-01T10:00", "2024-02-30", "2024/03/01"}
            << QStringList{"5", "0", "3", "1", "4", "2"};
        // Arabic-Indic digits have higher character codes than ASCII ones, so that date comes
        // first, whatever year it stands for.
        QTest::newRow("digits beyond ascii")
            << QStringList{"2024-03-01", QString::fromUtf8("٢٠٢٤-03-01"), "2024-03-02"}
            << QStringList{"1", "2", "0"};
    }

    void expenses_sort_by_date_text()
    {
        QFETCH(QStringList, dates);
        StoreData d;
        for (qsizetype i = 0; i < dates.size(); ++i)
            d.expenses.put(expense(QString::number(i), "c1", dates[i]));
        // The ids are the positions in dates, so the order column names the input rows directly.
        QTEST(ids(expensesSorted(d)), "order");
    }

    void rentals_sort_across_the_autumn_change()
    {
        if (!zoneChangesClocks())
            QSKIP("the zone has no clock change");
        StoreData d;
        // With a switch at 01:00 UTC, this rental and the one called summer both show 02:30 in a
        // zone one hour ahead of UTC in winter, yet lie an hour apart. A sort by wall clock would
        // see them as equal.
        d.rentals.put(rental("winter", "c1", fromUtc(10, 27, 1, 30), local(2024, 10, 28)));
        d.rentals.put(rental("summer", "c1", fromUtc(10, 27, 0, 30), local(2024, 10, 28)));
        d.rentals.put(rental("after", "c1", local(2024, 10, 27, 4), local(2024, 10, 28)));
        // Same instant as summer, so the two have to keep the order in which they were put in.
        d.rentals.put(rental("summer too", "c1", fromUtc(10, 27, 0, 30), local(2024, 10, 28)));
        d.rentals.put(rental("day before", "c1", local(2024, 10, 26, 23), local(2024, 10, 28)));
        QCOMPARE(ids(rentalsSorted(d)),
                 QStringList({"after", "winter", "summer", "summer too", "day before"}));
    }

    void clients_sort_across_the_autumn_change()
    {
        if (!zoneChangesClocks())
            QSKIP("the zone has no clock change");
        // A client is known only through the name on rentals, so each client is made by giving
        // rentals a name.
        auto named = [](const QString &id, const QString &name, const QDateTime &start) {
            Rental r = rental(id, "c1", start, start.addDays(1));
            r.client->name = name;
            return r;
        };
        StoreData d;
        // By the wall clock Ana's 02:30 would come before Besa's 02:10.
        d.rentals.put(named("a1", "Ana", fromUtc(10, 27, 0, 30)));
        d.rentals.put(named("b2", "Besa", fromUtc(10, 27, 0, 10)));
        // Rentals without a name form no client. These two start later than all the others, so an
        // entry for them would show at the top of the result.
        d.rentals.put(named("n1", "", fromUtc(10, 27, 2, 0)));
        d.rentals.put(named("c1", "Cen", local(2024, 10, 27, 1, 50)));
        d.rentals.put(named("b1", "Besa", fromUtc(10, 27, 1, 10)));
        d.rentals.put(named("a2", "Ana", local(2024, 10, 26, 12)));
        d.rentals.put(named("n2", "", fromUtc(10, 27, 3, 0)));
        QStringList got;
        for (const auto &c : clients(d))
            got << c.key() + ":" + ids(c.rentals()).join(',');
        // Clients are ordered by their latest rental, and the rentals of each run from latest to
        // earliest. Besa leads with 01:10 UTC against 00:30 for Ana. Keys are the names in lower
        // case.
        QCOMPARE(got, QStringList({"besa:b1,b2", "ana:a1,a2", "cen:c1"}));
    }

    // Instants taken once per local day must equal QDateTime's own on both sides of each
    // change and in the repeated hour's two readings; other zones and invalid values too.
    void instant_order_equals_qdatetime_order()
    {
        if (!zoneChangesClocks())
            QSKIP("the zone has no clock change");
        QList<QDateTime> values;
        for (const int month : {3, 10})
            for (qint64 minutes = -3 * 1440; minutes <= 3 * 1440; minutes += 20)
                values << fromUtc(month, month == 3 ? 31 : 27, 1, 0).addSecs(minutes * 60);
        values << local(2024, 10, 27, 2, 30) << local(2024, 3, 31, 3, 0)
               << local(2024, 3, 31, 2, 30) // in the gap
               << QDateTime() << QDateTime(QDate(2024, 10, 27), QTime(1, 10), Qt::UTC)
               << QDateTime(QDate(2024, 10, 27), QTime(2, 10), Qt::OffsetFromUTC, 3 * 3600)
               << local(1901, 6, 1, 12) << local(2100, 10, 31, 2, 30);
        // Gives every value a twin, so each comparison of orders below also checks that equal
        // instants keep their input order.
        values += values; // ties
        // The fixed seed gives the same shuffle on each run, so a failure can be repeated.
        std::shuffle(values.begin(), values.end(), std::mt19937(7));

        // One object serves all values, in shuffled order, so whatever it keeps from one day must
        // not leak into the key of another day.
        LocalInstants instants;
        for (const QDateTime &v : values) {
            const InstantKey key = instants.key(v);
            // ms is compared only for valid values; an invalid one has no instant and is told
            // apart by this flag.
            QCOMPARE(key.valid, v.isValid());
            if (v.isValid())
                QCOMPARE(key.ms, v.toMSecsSinceEpoch());
        }
        for (const bool latestFirst : {false, true}) {
            QList<qsizetype> expected(values.size());
            std::iota(expected.begin(), expected.end(), qsizetype(0));
            std::stable_sort(expected.begin(), expected.end(), [&](qsizetype a, qsizetype b) {
                // For latest first the operands are swapped instead of the result being reversed.
                // Reversing would also turn twins around, while the stable sort keeps them in
                // input order both ways.
                return latestFirst ? values[b] < values[a] : values[a] < values[b];
            });
            // The explicit reference return type avoids copying a QDateTime for each element
            // looked at.
            const auto order = orderByInstant(
                values.size(), [&](qsizetype i) -> const QDateTime & { return values[i]; }, latestFirst);
            QCOMPARE(order, expected);
        }
    }

    void map_keeps_insertion_order_on_replace()
    {
        IdMap<Car> m;
        m.put(car("a", "1"));
        m.put(car("b", "2"));
        // A put with a known id replaces the record in its place: a stays before b but now has
        // plate 3.
        m.put(car("a", "3"));
        QCOMPARE(ids(m.values()), QStringList({"a", "b"}));
        QCOMPARE(m.find("a")->plate, QString("3"));
        // Removing the first entry moves b down by one position, so the lookups after it must not
        // use the old positions.
        QVERIFY(m.remove("a"));
        m.put(car("c", "4"));
        QCOMPARE(ids(m.values()), QStringList({"b", "c"}));
        QCOMPARE(m.find("c")->plate, QString("4"));
        // The result tells whether there was something to remove, so a second removal gives false.
        QVERIFY(!m.remove("a"));
    }

    // The map finds a car's rentals through an index that must follow every change.
    void car_index_follows_moves_and_removals()
    {
        StoreData d;
        const QDateTime from = local(2024, 6, 1), to = local(2024, 6, 5);
        d.rentals.put(rental("r1", "c1", from, to));
        d.rentals.put(rental("r2", "c2", from, to));
        d.rentals.put(rental("r3", "c1", from, to));
        QCOMPARE(ids(conflictsFor(d, "c1", from, to)), QStringList({"r1", "r3"}));
        // r2 lands between r1 and r3 in the result because conflicts follow the map's order, not
        // the order in which rentals joined the car.
        d.rentals.put(rental("r2", "c1", from, to)); // moved to c1, keeps its place
        QCOMPARE(ids(conflictsFor(d, "c1", from, to)), QStringList({"r1", "r2", "r3"}));
        QVERIFY(conflictsFor(d, "c2", from, to).isEmpty());
        QVERIFY(d.rentals.remove("r1"));
        QCOMPARE(ids(conflictsFor(d, "c1", from, to)), QStringList({"r2", "r3"}));
        d.rentals.put(rental("r3", "c2", from, to));
        QCOMPARE(ids(conflictsFor(d, "c1", from, to)), QStringList({"r2"}));
        // The move has to show on both sides: r3 is gone from c1 above and found under c2 here.
        QCOMPARE(currentRental(d, "c2", local(2024, 6, 2))->id, QString("r3"));
        d.rentals.clear();
        QVERIFY(conflictsFor(d, "c1", from, to).isEmpty());
    }

    // The services are read from the map's list of expenses with a next service, which
    // must follow every change as the car index does.
    void service_marks_follow_every_change()
    {
        IdMap<Expense> m;
        // Recomputes the marked positions by a plain scan and compares them with the list the map
        // maintains. A next service of 0 counts as none, like a missing one. A failed QVERIFY2
        // leaves only this lambda, so later steps still run.
        const auto same = [&m](const char *step) {
            QList<qsizetype> expected;
            for (qsizetype i = 0; i < m.size(); ++i)
                if (m.values()[i]->nextKm.value_or(0) > 0)
                    expected << i;
            QVERIFY2(m.markedPositions() == expected, step);
        };
        m.put(expense("e1", "a", "2024-01-01", 10, 500));
        m.put(expense("e2", "a", "2024-01-02", 20));
        m.put(expense("e3", "b", "2024-01-03", 30, 900));
        same("put");
        // e2 gains a service in the middle, so its position has to be inserted in order: 0, 2
        // becomes 0, 1, 2.
        m.put(expense("e2", "a", "2024-01-02", 20, 700));
        same("service named");
        m.put(expense("e1", "a", "2024-01-01", 10, 0));
        same("service dropped");
        m.put(expense("e3", "b", "2024-01-04", 31, 950));
        same("service changed");
        // e1 carries no mark by now, but its removal still shifts the marks behind it from 1, 2 to
        // 0, 1.
        QVERIFY(m.remove("e1"));
        same("removed before");
        m.put(expense("e4", "b", "2024-01-05", 40, 990));
        // Takes a marked entry from between two others: 0, 1, 2 becomes 0, 1, with e4 moved down
        // to position 1.
        QVERIFY(m.remove("e3"));
        same("removed between");
        m.clear();
        same("cleared");
    }

    void conflicts_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("except");
        QTest::addColumn<QString>("carId");
        QTest::addColumn<bool>("conflict");
        const QDateTime t11 = local(2024, 6, 1, 11), t12 = local(2024, 6, 1, 12), t13 = local(2024, 6, 1, 13),
                        t14 = local(2024, 6, 1, 14);
        // The stored rental runs from 10 to 12. Its end is not part of it, so another may start at
        // 12 sharp.
        QTest::newRow("touching") << t12 << t14 << "rezervuar"
                                  << ""
                                  << "c1" << false;
        QTest::newRow("overlapping") << t11 << t13 << "rezervuar"
                                     << ""
                                     << "c1" << true;
        QTest::newRow("overlapping, active") << t11 << t13 << "aktiv"
                                             << ""
                                             << "c1" << true;
        // Leaving out its own id lets a rental be edited without conflicting with its stored form;
        // leaving out an unrelated id, as in the next row, changes nothing.
        QTest::newRow("own id left out") << t11 << t13 << "rezervuar"
                                         << "r1"
                                         << "c1" << false;
        QTest::newRow("other id left out") << t11 << t13 << "rezervuar"
                                           << "r9"
                                           << "c1" << true;
        // The times overlap, so only the status keeps this rental and the one in the next row from
        // blocking the car.
        QTest::newRow("cancelled") << t11 << t13 << "anuluar"
                                   << ""
                                   << "c1" << false;
        QTest::newRow("returned") << t11 << t13 << "perfunduar"
                                  << ""
                                  << "c1" << false;
        QTest::newRow("other car") << t11 << t13 << "rezervuar"
                                   << ""
                                   << "c2" << false;
    }
    void conflicts()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QString, status);
        QFETCH(QString, except);
        QFETCH(QString, carId);
        QFETCH(bool, conflict);
        StoreData d;
        d.rentals.put(rental("r1", "c1", local(2024, 6, 1, 10), local(2024, 6, 1, 12), status));
        // The empty text in the table means that no rental is left out, which the function expects
        // as an empty optional and not as an empty id.
        const auto got = conflictsFor(d, carId, from, to,
                                      except.isEmpty() ? std::nullopt : std::optional<QString>(except));
        QCOMPARE(got.size(), conflict ? 1 : 0);
    }

    void current_and_next_rental()
    {
        const QDateTime now = local(2024, 6, 10, 12);
        StoreData d;
        // Ended a day ago but is still aktiv, so the car counts as being out. It is the answer
        // only while no rental covers the present moment.
        d.rentals.put(rental("late", "c1", local(2024, 6, 1), local(2024, 6, 9), "aktiv"));
        d.rentals.put(rental("covering", "c1", local(2024, 6, 10, 9), local(2024, 6, 12), "rezervuar"));
        // Also over by now, but still a reservation, so unlike the late one it never counts as
        // current.
        d.rentals.put(rental("never-taken", "c1", local(2024, 6, 10, 8), local(2024, 6, 10, 9), "rezervuar"));
        d.rentals.put(rental("later", "c1", local(2024, 6, 20), local(2024, 6, 22), "rezervuar"));
        d.rentals.put(rental("sooner", "c1", local(2024, 6, 15), local(2024, 6, 16), "rezervuar"));
        d.rentals.put(rental("cancelled", "c1", local(2024, 6, 11), local(2024, 6, 12), "anuluar"));
        d.rentals.put(rental("other car", "c2", local(2024, 6, 10, 13), local(2024, 6, 12), "rezervuar"));
        QCOMPARE(currentRental(d, "c1", now)->id, QString("covering"));
        // sooner wins although later was put in first. The cancelled rental on the 11th and the
        // one of another car start earlier still and are passed over.
        QCOMPARE(nextRental(d, "c1", now)->id, QString("sooner"));
        d.rentals.remove("covering");
        QCOMPARE(currentRental(d, "c1", now)->id, QString("late"));
        d.rentals.remove("late");
        QVERIFY(!currentRental(d, "c1", now));
        // A car without rentals gives an empty result from both functions.
        QVERIFY(!currentRental(d, "c3", now));
        QVERIFY(!nextRental(d, "c3", now));
    }

    void current_rental_starts_inclusive_ends_exclusive()
    {
        StoreData d;
        d.rentals.put(rental("r1", "c1", local(2024, 6, 10, 10), local(2024, 6, 10, 12)));
        QVERIFY(currentRental(d, "c1", local(2024, 6, 10, 10)));
        QVERIFY(!currentRental(d, "c1", local(2024, 6, 10, 12)));
        // A rental that starts exactly now is current and no longer next, so the same rental is
        // never both.
        QVERIFY(!nextRental(d, "c1", local(2024, 6, 10, 10)));
        QVERIFY(nextRental(d, "c1", local(2024, 6, 10, 9, 59)));
    }

    void document_state_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("state");
        // Late in the evening, so counting elapsed hours instead of calendar days would make each
        // date seem a day nearer.
        const QDateTime now = local(2024, 6, 10, 23, 30);
        QTest::newRow("today") << now << "2024-06-10"
                               << "soon";
        // June has 30 days, so 10 July is exactly 30 ahead. The limit is included, and 31 days are
        // already ok.
        QTest::newRow("in 30") << now << "2024-07-10"
                               << "soon";
        QTest::newRow("in 31") << now << "2024-07-11"
                               << "ok";
        QTest::newRow("yesterday") << now << "2024-06-09"
                                   << "expired";
        QTest::newRow("unreadable") << now << "10.06.2024"
                                    << "none";
        QTest::newRow("empty") << now << ""
                               << "none";
        // 31 calendar days over the change to summer time, just after midnight.
        QTest::newRow("over spring change") << local(2024, 3, 10, 0, 30) << "2024-04-10"
                                            << "ok";
        QTest::newRow("30 over spring change") << local(2024, 3, 11, 0, 30) << "2024-04-10"
                                               << "soon";
    }
    void document_state()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, date);
        QTEST(docState(date, 30, now), "state");
    }

    void alerts_and_car_state()
    {
        const test::FakeClock clock(local(2024, 6, 10, 9));
        StoreData d;
        Car a = car("a", "AA1");
        // Counted from 10 June these are -1, 0 and 31 days, and one date that cannot be read. Only
        // the first two raise alerts.
        a.docs = {
            {"tpl", "2024-06-09"}, {"kasko", "2024-06-10"}, {"taksa", "2024-07-11"}, {"leje", "garbage"},
            {"sigurim", "2024-06-09"}}; // of no document type: never an alert
        Car b = car("b", "BB1");
        // The first date is 30 days ahead and the second 32, so one alert comes from this car.
        b.docs = {{"tpl", "2024-07-10"}, {"kolaudim", "2024-07-12"}, {"leje", "x"}};
        Car c = car("c", "CC1");
        c.docs = {{"tpl", "2025-01-01"},
                  {"kasko", "2025-01-01"},
                  {"kolaudim", "2025-01-01"},
                  {"taksa", "2025-01-01"},
                  {"leje", "2025-01-01"}};
        Car e = car("e", "EE1");
        // Its one document is in order, but the others are missing, which is enough to make the
        // car's state none.
        e.docs = {{"leje", "2025-01-01"}};
        // b goes in before a, so the order of the alerts must come from the days left and not from
        // the map.
        for (const auto &x : {b, a, c, e})
            d.cars.put(x);

        const auto alerts = alertList(d, clock.now());
        QCOMPARE(alerts.size(), 3);
        // The count is computed by a separate function and has to agree with the list; there are
        // no expenses here, so documents alone make it up.
        QCOMPARE(alertCount(d, clock.now()), 3);
        QCOMPARE(alerts[0].car.id, QString("a"));
        QCOMPARE(alerts[0].type.key, QString("tpl"));
        QCOMPARE(alerts[0].days, -1);
        QCOMPARE(alerts[0].state, QString("expired"));
        QCOMPARE(alerts[1].type.key, QString("kasko"));
        QCOMPARE(alerts[1].days, 0);
        QCOMPARE(alerts[1].state, QString("soon"));
        QCOMPARE(alerts[2].car.id, QString("b"));
        QCOMPARE(alerts[2].days, 30);
        QCOMPARE(alerts[2].date, QString("2024-07-10"));

        // The car's state is decided by rank: expired beats soon, soon beats none, and ok needs
        // every document in order. Car a has an unreadable date too and is still expired.
        QCOMPARE(carDocState(d, a, clock.now()), QString("expired"));
        QCOMPARE(carDocState(d, b, clock.now()), QString("soon"));
        QCOMPARE(carDocState(d, c, clock.now()), QString("ok"));
        QCOMPARE(carDocState(d, e, clock.now()), QString("none"));

        // With 5 days the date of b, 30 days ahead, no longer alerts. Its missing documents then
        // decide, and soon turns into none.
        d.settings.alertDays = 5;
        QCOMPARE(alertList(d, clock.now()).size(), 2);
        QCOMPARE(alertCount(d, clock.now()), 2);
        QCOMPARE(carDocState(d, b, clock.now()), QString("none"));
    }

    void service_by_km_data()
    {
        QTest::addColumn<qint64>("nextKm");
        QTest::addColumn<QString>("state");
        QTest::addColumn<qint64>("remaining");
        // The car stands at 49200 km, so the remaining distance is nextKm - 49200. A remainder of
        // 1000 is still soon, 1001 is ok, and 0 is already expired.
        QTest::newRow("800 left") << qint64(50000) << "soon" << qint64(800);
        QTest::newRow("1000 left") << qint64(50200) << "soon" << qint64(1000);
        QTest::newRow("1001 left") << qint64(50201) << "ok" << qint64(1001);
        QTest::newRow("due") << qint64(49200) << "expired" << qint64(0);
        QTest::newRow("overdue") << qint64(49000) << "expired" << qint64(-200);
    }
    void service_by_km()
    {
        QFETCH(qint64, nextKm);
        QFETCH(QString, state);
        QFETCH(qint64, remaining);
        StoreData d;
        Car c = car("c1", "AA1");
        c.km = 49200;
        d.cars.put(c);
        // An older service whose mark was passed long ago. It must not count once a later expense
        // names a next service.
        d.expenses.put(expense("old", "c1", "2023-01-01", 10000, 20000));
        d.expenses.put(expense("service", "c1", "2024-02-01", 40000, nextKm));
        // The newest expense of the car, but it names no next service and so does not replace the
        // one above.
        d.expenses.put(expense("newer without next", "c1", "2024-05-01", 49000));
        // Belongs to a car that is not in the store, so it adds nothing to the alerts.
        d.expenses.put(expense("other car", "c2", "2024-06-01", 1, 1));
        const auto info = carService(d, c);
        QVERIFY(info);
        QCOMPARE(info->nextKm, nextKm);
        QCOMPARE(info->remaining, remaining);
        QCOMPARE(info->state, state);
        const auto alerts = serviceAlerts(d);
        QCOMPARE(alerts.size(), state == "ok" ? 0 : 1);
        // The car has no documents, so the total count has to equal the number of service alerts.
        QCOMPARE(alertCount(d, local(2024, 6, 1)), alerts.size());
    }

    void service_alerts_most_urgent_first()
    {
        StoreData d;
        for (const auto &[id, km] : {std::pair{"a", 1000}, std::pair{"b", 5000}, std::pair{"c", 100}}) {
            Car c = car(id, QString(id).toUpper());
            c.km = km;
            d.cars.put(c);
        }
        d.expenses.put(expense("e1", "a", "2024-01-01", {}, 1500)); // 500 left
        d.expenses.put(expense("e2", "b", "2024-01-01", {}, 4000)); // -1000
        d.expenses.put(expense("e3", "c", "2024-01-01", {}, 9000)); // ok
        d.expenses.put(expense("e4", "c", "2024-01-01", 5, 100));   // same date, higher km wins
        // Both expenses of c have the same date; e4 has 5 km and e3 none, so e4 decides. Its mark
        // of 100 equals the car's km, which leaves 0.
        QCOMPARE(carService(d, *d.cars.find("c"))->nextKm, 100);
        QStringList order;
        for (const auto &s : serviceAlerts(d))
            order << s.car.id;
        // Sorted by the distance left: -1000, 0, 500.
        QCOMPARE(order, QStringList({"b", "c", "a"}));
        QVERIFY(!carService(d, car("z", "Z")));
    }

    // Many expenses, each naming its car in a text of its own, and some a car not held: the
    // count finds each one's car as the list of service alerts does.
    void alert_count_over_many_expenses()
    {
        StoreData d;
        for (int i = 0; i < 40; ++i) {
            Car c = car("c" + QString::number(i), "P" + QString::number(i));
            c.km = 1000 * i;
            d.cars.put(c);
        }
        for (int k = 0; k < 400; ++k) {
            const int i = k % 41; // 40: no such car
            // The dates start over every 97 expenses, so the last one put is not always the
            // latest. For c1 the latest is k = 288 on day 94, while k = 370 falls on day 79.
            const QString date = QDate(2024, 1, 1).addDays(k % 97).toString(Qt::ISODate);
            // The mark lies between 500 km behind the car and 1999 km ahead, which gives expired,
            // soon and ok services. For c1, k = 288 gives 1000 + 656 - 500 = 1156, so 156 km are
            // left.
            d.expenses.put(expense("e" + QString::number(k), "c" + QString::number(i), date, k,
                                   1000 * i + (k * 37 % 2500) - 500));
        }
        const qsizetype services = serviceAlerts(d).size();
        // Some cars must alert and some must not, or the equal counts below would show little.
        QVERIFY(services > 0 && services < 40);
        QCOMPARE(alertCount(d, local(2024, 6, 1)), services);
    }

    void contract_numbers_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("next");
        QTest::newRow("none this year") << QStringList{"2023/007"} << "2024/001";
        // An entry may carry a status after a colon; contract_numbers() splits it off. The number
        // of a cancelled rental stays used.
        QTest::newRow("counts cancelled") << QStringList{"2024/001", "2024/002:anuluar"} << "2024/003";
        // The next number follows the highest one and not the count of rentals, which would give
        // 003 a second time.
        QTest::newRow("after a deletion") << QStringList{"2024/001", "2024/003"} << "2024/004";
        QTest::newRow("out of order") << QStringList{"2024/041", "2024/007"} << "2024/042";
        // Numbers are padded to three digits but not limited to them.
        QTest::newRow("past 999") << QStringList{"2024/999"} << "2024/1000";
        // Only texts that begin with the year and a slash and go on as a number count. 12024/5
        // contains 2024/5 but does not begin with it.
        QTest::newRow("foreign text ignored")
            << QStringList{"2024/abc", "2024/", "12024/5", "2024/002"} << "2024/003";
    }
    void contract_numbers()
    {
        QFETCH(QStringList, existing);
        StoreData d;
        int n = 0;
        for (const auto &entry : existing) {
            const QStringList parts = entry.split(':');
            // All rentals start in 2024, even the one numbered 2023/007, so the year is taken from
            // the number's text.
            Rental r = rental(QString::number(++n), "c1", local(2024, 1, 1), local(2024, 1, 2),
                              parts.size() > 1 ? parts[1] : "rezervuar");
            r.contractNo = parts[0];
            d.rentals.put(r);
        }
        // One minute before the new year in local time, so the year still has to be 2024.
        QTEST(nextContractNo(d, local(2024, 12, 31, 23, 59)), "next");
    }

    void memoized_views_equal_a_fresh_computation_after_every_change()
    {
        test::FakeClock clock(local(2024, 6, 10, 23, 59));
        StoreData d;
        Car a = car("a", "AA1");
        a.km = 49000;
        a.docs = {{"tpl", "2024-07-11"}}; // 31 days ahead: no alert yet
        d.cars.put(a);
        d.cars.put(car("b", "BB1"));
        d.rentals.put(rental("r1", "a", local(2024, 6, 1), local(2024, 6, 3)));
        d.rentals.put(rental("r2", "b", local(2024, 6, 5), local(2024, 6, 6)));
        d.expenses.put(expense("e1", "a", "2024-05-01", 48000, 52000));
        // One memo lives through all steps, so each check can meet results kept from the step
        // before.
        ViewMemo memo;
        // Compares every memoized view with the plain function on the same data. The time is read
        // once, so both sides see the same moment. Clients are flattened to key and rental ids,
        // and alerts are compared by their number.
        auto sameAsFresh = [&](const char *step) {
            const QDateTime now = clock.now();
            QVERIFY2(memo.carsSorted(d) == carsSorted(d), step);
            QVERIFY2(memo.rentalsSorted(d) == rentalsSorted(d), step);
            QVERIFY2(memo.expensesSorted(d) == expensesSorted(d), step);
            QStringList memoClients, freshClients;
            for (const auto &c : memo.clients(d))
                memoClients << c.key() + ":" + ids(c.rentals()).join(',');
            for (const auto &c : clients(d))
                freshClients << c.key() + ":" + ids(c.rentals()).join(',');
            QVERIFY2(memoClients == freshClients, step);
            QVERIFY2(memo.alertList(d, now).size() == alertList(d, now).size(), step);
            QVERIFY2(memo.serviceAlerts(d).size() == serviceAlerts(d).size(), step);
            QVERIFY2(memo.alertCount(d, now) == alertCount(d, now), step);
        };
        // The steps build on one another and must stay in this order. Each one changes a different
        // input, such as the time, a setting or one of the maps, so a memo that misses that input
        // gives an old result.
        const QList<std::pair<const char *, std::function<void()>>> steps{
            {"first call", [] {}},
            {"unchanged", [] {}},
            // A minute later it is the next day and the document is 30 days ahead.
            {"next day", [&] { clock.advanceSecs(60); }},
            {"car changed", [&] {
                 a.docs = {{"tpl", "2025-01-01"}};
                 // The next service is due at 52000 km. The distance left drops from 3000 to 500,
                 // so a service alert appears while the document alert goes.
                 a.km = 51500;
                 d.cars.put(a);
             }},
            {"days pass", [&] { clock.set(local(2024, 12, 5, 8)); }},
            {"alert days", [&] { d.settings.alertDays = 10; }},
            {"rental added", [&] {
                 Rental r = rental("r3", "a", local(2024, 7, 1), local(2024, 7, 2));
                 // The first rental with a client name, so the list of clients stops being empty
                 // here.
                 r.client->name = "Ana";
                 d.rentals.put(r);
             }},
            {"rental moved", [&] { d.rentals.put(rental("r1", "b", local(2024, 8, 1), local(2024, 8, 3))); }},
            {"rental removed", [&] { d.rentals.remove("r2"); }},
            {"expense added", [&] { d.expenses.put(expense("e2", "b", "2024-06-01", 10, 900)); }},
            {"expense removed", [&] { d.expenses.remove("e1"); }},
            {"rentals replaced", [&] {
                 StoreData other;
                 other.rentals.put(rental("r9", "a", local(2024, 9, 1), local(2024, 9, 2)));
                 // The whole map is assigned at once, without put() or remove() on the old one,
                 // and the memo has to notice that as well.
                 d.rentals = other.rentals;
             }},
            {"cleared", [&] { d.cars.clear(); }},
        };
        for (const auto &[name, change] : steps) {
            change();
            sameAsFresh(name);
            // A failed check inside the lambda returns only from the lambda, so the loop has to
            // ask and stop itself; later steps would only repeat the failure.
            if (QTest::currentTestFailed())
                return;
        }
    }

    void currency_follows_settings()
    {
        StoreData d;
        // Without a setting the euro sign is used. A set value is returned as written, so a code
        // stays a code.
        QCOMPARE(currency(d), QString("€"));
        d.settings.currency = "ALL";
        QCOMPARE(currency(d), QString("ALL"));
    }
};
KAVLO_TEST(StoreViews)

#include "views_test.moc"
