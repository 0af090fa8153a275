/*
 * Checks what the fleet page and the car card compute from plain data, without building a widget.
 * Small helpers make single cars and a four-car store; the tests hand these, with a fixed time, to
 * fleetModel or carCardView and compare the counts, lists and texts that come back. A function
 * whose name ends in _data fills a table, and QtTest runs the function of the same name once per
 * row. Document states depend on dates, so the dates in the helpers and the fixed time have to be
 * changed together.
 */
#include "support/kavlo_test.h"

#include "features/fleet/car_card.h"
#include "features/fleet/fleet_page.h"

#include <QtTest>

using namespace kavlo;

namespace {

// Passed in as the present, so results don't depend on the day the tests run. The default document
// date, 2025-06-15, is 365 days after it.
const QDateTime kNow(QDate(2024, 6, 15), QTime(10, 0));

// A car whose five documents are all dated `far` days ahead except the ones given.
Car car(const QString &id, const QString &plate, QMap<QString, QString> docs = {}, const QString &make = "Toyota")
{
    Car c{.id = id, .companyId = "k1", .plate = plate, .make = make, .model = "Yaris"};
    for (const char *key : {"tpl", "kasko", "kolaudim", "taksa", "leje"})
        c.docs.insert(key, "2025-06-15");
    // Runs after the defaults are set, so the given entries win. An empty date removes the key,
    // which is how a test asks for a missing document.
    for (auto it = docs.begin(); it != docs.end(); ++it) {
        if (it.value().isEmpty())
            c.docs.remove(it.key());
        else
            c.docs.insert(it.key(), it.value());
    }
    return c;
}

// One car for each state. Seen from kNow, tpl 2024-06-01 is 14 days past, kasko 2024-06-20 is 5
// days ahead and leje 2024-07-10 is 25 days ahead. Plates rise in the order of insertion, and the
// expected lists follow that order, not the order of the ids.
StoreData fleet()
{
    StoreData d;
    d.cars.put(car("ok", "AA 100 AA"));
    d.cars.put(car("expiredAndSoon", "BB 200 BB", {{"tpl", "2024-06-01"}, {"kasko", "2024-06-20"}}));
    d.cars.put(car("soon", "CC 300 CC", {{"leje", "2024-07-10"}}));
    d.cars.put(car("farAndMissing", "DD 400 DD", {{"taksa", ""}}, "Škoda"));
    return d;
}

QStringList ids(const QList<Shared<Car>> &cars)
{
    QStringList out;
    for (const Shared<Car> &c : cars)
        out << c->id;
    return out;
}

} // namespace

// The fleet page's counts, filter and search as functions of the data.
class FleetPageModel : public QObject {
    Q_OBJECT
private slots:
    void counts_followTheSearchNotTheFilter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("counts"); // "", ok, soon, expired, none
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("all") << "" << "" << QList<int>{4, 1, 1, 1, 1}
                             << QStringList{"ok", "expiredAndSoon", "soon", "farAndMissing"};
        // An expired and a soon document count only as expired; far dates and a missing one as none.
        QTest::newRow("expired filter") << "" << "expired" << QList<int>{4, 1, 1, 1, 1} << QStringList{"expiredAndSoon"};
        QTest::newRow("none filter") << "" << "none" << QList<int>{4, 1, 1, 1, 1} << QStringList{"farAndMissing"};
        QTest::newRow("plate typed without spaces") << "bb200" << "" << QList<int>{1, 0, 0, 1, 0}
                                                    << QStringList{"expiredAndSoon"};
        // The Škoda has state none, so the filter ok leaves nothing to show, yet the counts still
        // report one match.
        QTest::newRow("make without diacritics") << "skoda" << "ok" << QList<int>{1, 0, 0, 0, 1} << QStringList{};
        QTest::newRow("blanks only") << "   " << "" << QList<int>{4, 1, 1, 1, 1}
                                     << QStringList{"ok", "expiredAndSoon", "soon", "farAndMissing"};
        QTest::newRow("no match") << "zzz" << "" << QList<int>{0, 0, 0, 0, 0} << QStringList{};
    }
    void counts_followTheSearchNotTheFilter()
    {
        QFETCH(QString, query);
        QFETCH(QString, filter);
        QFETCH(QList<int>, counts);
        QFETCH(QStringList, shown);
        const FleetModel m = fleetModel(fleet(), query, filter, kNow);
        QList<int> got;
        // The order of the keys must match the counts column, because got is compared by position.
        // The empty key asks for the total.
        for (const char *key : {"", "ok", "soon", "expired", "none"})
            got << m.count(key);
        QCOMPARE(got, counts);
        // Each matching car falls in exactly one state, so the four states add up to the total: 4
        // = 1 + 1 + 1 + 1.
        QCOMPARE(got[0], got[1] + got[2] + got[3] + got[4]);
        QCOMPARE(ids(m.shown), shown);
        QVERIFY(!m.noCars);
    }

    // The flag is about the store, not the result: a search that finds nothing in a filled store
    // leaves it false.
    void noCars()
    {
        QVERIFY(fleetModel(StoreData{}, "", "", kNow).noCars);
        QVERIFY(!fleetModel(fleet(), "zzz", "", kNow).noCars);
    }

    // The first argument is the current filter and the second the tapped one. Tapping the active
    // filter clears it; another tap replaces it.
    void chipTaps()
    {
        QCOMPARE(tappedFilter("soon", "soon"), QString());
        QCOMPARE(tappedFilter("", ""), QString());
        QCOMPARE(tappedFilter("", "expired"), QString("expired"));
        QCOMPARE(tappedFilter("soon", "none"), QString("none"));
    }

    // Pairs sit on both sides of each step. Columns are added at 752, 1122 and 1492, 370 apart;
    // the count stays at 4 for 4000 and never drops below 1 for 200.
    void columns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        for (auto [w, c] : QList<std::pair<int, int>>{
                 {751, 1}, {752, 2}, {1121, 2}, {1122, 3}, {1491, 3}, {1492, 4}, {4000, 4}, {200, 1}})
            QTest::addRow("%d", w) << w << c;
    }
    void columns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(fleetColumns(width), columns);
    }
};
KAVLO_TEST(FleetPageModel)

// What a car card shows, before any widget.
class CarCardValues : public QObject {
    Q_OBJECT
private slots:
    void serviceTile_data()
    {
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("at the km") << qint64(0) << "expired" << "kaluar 0 km" << "Servisi i radhës në 50.000 km";
        QTest::newRow("past it") << qint64(-250) << "expired" << "kaluar 250 km" << "Servisi i radhës në 49.750 km";
        QTest::newRow("1000 left") << qint64(1000) << "soon" << "edhe 1.000 km" << "Servisi i radhës në 51.000 km";
        QTest::newRow("1001 left") << qint64(1001) << "ok" << "edhe 1.001 km" << "Servisi i radhës në 51.001 km";
    }
    void serviceTile()
    {
        QFETCH(qint64, remaining);
        QFETCH(QString, state);
        QFETCH(QString, value);
        QFETCH(QString, tooltip);
        // Through the store's own rule, from an expense's next km.
        StoreData d;
        Car c = car("c1", "AA 1");
        c.km = 50000;
        d.cars.put(c);
        Expense e{.id = "e1", .companyId = "k1", .carId = "c1", .date = "2024-01-01"};
        // The card has to get remaining back as next km minus the car's km: for -250 that is 49750
        // - 50000, shown without the sign as 250 km past.
        e.nextKm = 50000 + remaining;
        d.expenses.put(e);
        const CarCardView v = carCardView(d, c, 30, kNow);
        // A failed QVERIFY leaves the function, so the service is not dereferenced below when
        // there is none.
        QVERIFY(v.service);
        QCOMPARE(v.service->value, value);
        QCOMPARE(v.service->state, state);
        QCOMPARE(v.service->tooltip, tooltip);
    }

    void line_features_and_price()
    {
        StoreData d;
        // Empty fuel and gear give no feature, and with no expense in the store there is no
        // service tile.
        Car bare{.id = "c1", .companyId = "k1", .fuel = "", .gear = ""};
        bare.km = 45210;
        bare.rate = 35;
        d.cars.put(bare);
        CarCardView v = carCardView(d, bare, 30, kNow);
        QCOMPARE(v.kmLine, QString("45.210 km"));
        QVERIFY(v.features.isEmpty());
        QVERIFY(!v.service);
        QCOMPARE(v.price, QString("35 €"));
        QVERIFY(v.canRent);

        // This copy is not put in the store, which still holds bare under the same id. The values
        // expected below therefore come from the car passed in.
        Car full = bare;
        full.year = 2019;
        full.fuel = "Naftë";
        full.gear = "Automatik";
        full.seats = 7;
        full.color = "E kuqe";
        full.rate = 35.5;
        full.status = "mirembajtje";
        v = carCardView(d, full, 30, kNow);
        QCOMPARE(v.kmLine, QString("2019 · 45.210 km"));
        QStringList features;
        for (const CarCardView::Feature &s : v.features)
            features << s.text;
        QCOMPARE(features, QStringList({"Naftë", "Automatik", "7 vende", "E kuqe"}));
        // The colour is the last feature and carries a dot. The comparison above has already ruled
        // out an empty list, which last() needs.
        QVERIFY(v.features.last().dot.has_value());
        QCOMPARE(v.price, QString("35,50 €"));
        QVERIFY(!v.canRent);
    }
};
KAVLO_TEST(CarCardValues)

#include "fleet_model_test.moc"
