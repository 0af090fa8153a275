/*
 * Tests three pieces of inspection logic: what a tap on the damage diagram means, which record an
 * inspection starts from, and how a hand-over and a return compare, late return included. The
 * builders at the top share one car "c1" and one rental whose inspections are stored as JSON, so
 * what startInspection receives has already been through toJson. In the table tests, a slot ending
 * in _data runs first and fills the rows, and the slot of the same name then runs once per row.
 * Its QFETCH names and types must match the columns. Expected texts are full Albanian strings, so
 * a change of wording fails here too.
 */
#include "support/kavlo_test.h"

#include "core/store_data.h"
#include "features/inspection/car_map.h"
#include "features/inspection/inspection_rules.h"
#include "models/row_reader.h"

#include <QJsonArray>
#include <QtTest>

using namespace kavlo;

// The test tables pass these types through Qt's meta-type system. The macro has to stand at global
// scope, which is why the names are spelled out in spite of the using directive.
Q_DECLARE_METATYPE(QList<kavlo::DamageMark>)
Q_DECLARE_METATYPE(kavlo::CarMapTap::Kind)

namespace {

// Only the day and the time vary, so distances can be read off the calls: at(4, 13, 30) is three
// and a half hours after the planned end at(4, 10, 0).
QDateTime at(int day, int h, int m, int s = 0) { return QDateTime(QDate(2025, 6, day), QTime(h, m, s)); }

// The default type is the one DamageMark::fromJson gives a mark without a type.
DamageMark mark(double x, double y, QString type = QStringLiteral("Gërvishtje"), QString note = {})
{
    return DamageMark{x, y, std::move(type), std::move(note)};
}

// The default time is the rental's start, so a plain record(km, fuel) reads as a hand-over made on
// time.
Inspection record(qint64 km, int fuel, QList<DamageMark> marks = {}, QDateTime when = at(1, 10, 0))
{
    // Photos, staff, notes and acceptance keep the member defaults; a test that needs them sets
    // them on the result.
    return Inspection{.at = when, .km = km, .fuel = fuel, .marks = std::move(marks)};
}

// A rental of car "c1" from 10:00 on the 1st to 10:00 on the 4th, three days at 40.
Rental rental(std::optional<Inspection> out = {}, std::optional<Inspection> in = {})
{
    // The car id has to match the one in withCar(), or startInspection finds no car and the
    // expected kilometres change.
    Rental r;
    r.id = QStringLiteral("r1");
    r.carId = QStringLiteral("c1");
    r.start = at(1, 10, 0);
    r.end = at(4, 10, 0);
    r.days = 3;
    r.rate = 40;
    // A rental holds its inspections as JSON objects, not as Inspection values. toJson rounds mark
    // positions, so a mark at 40.4 is already 40 when the code under test sees it.
    if (out)
        r.checkout = out->toJson().toObject();
    if (in)
        r.checkin = in->toJson().toObject();
    return r;
}

// A store with just this one car. Tests pass a default StoreData instead when the rental's car
// should not be found.
StoreData withCar(qint64 km)
{
    StoreData d;
    Car car;
    car.id = QStringLiteral("c1");
    car.km = km;
    d.cars.put(car);
    return d;
}

} // namespace

// Where a tap on the diagram lands, in plane units.
class CarMapTaps : public QObject {
    Q_OBJECT
private slots:
    // The rows pin an order of decisions: a mark within 13 units wins, then a point inside the box
    // adds a mark, and anything else does nothing. The box runs from 20 to 200 across and from 24
    // to 424 down, edges included. An index of -1 is a filler, since tap() compares the index for
    // selections alone.
    void tap_data()
    {
        QTest::addColumn<QList<DamageMark>>("marks");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<CarMapTap::Kind>("kind");
        QTest::addColumn<int>("index");
        using K = CarMapTap::Kind;
        const QList<DamageMark> one{mark(100, 200)};
        // The limit itself still selects: 113 - 100 is exactly 13. The next row is a tenth further
        // away and adds a new mark instead.
        QTest::newRow("13 units away selects") << one << 113.0 << 200.0 << K::select << 0;
        QTest::newRow("13.1 units away adds") << one << 113.1 << 200.0 << K::add << -1;
        // Offsets of 5 and 12 give a straight distance of exactly 13. Adding the offsets up would
        // give 17 and miss the mark.
        QTest::newRow("diagonal within 13") << one << 105.0 << 212.0 << K::select << 0;
        // This corner and the next one lie exactly on the box's edges, so they fail if an edge
        // comparison becomes strict.
        QTest::newRow("top left corner adds") << QList<DamageMark>{} << 20.0 << 24.0 << K::add << -1;
        QTest::newRow("bottom right corner adds") << QList<DamageMark>{} << 200.0 << 424.0 << K::add << -1;
        // This row and the two after it sit 0.1 outside one edge each, with the other coordinate
        // well inside.
        QTest::newRow("left of the box") << QList<DamageMark>{} << 19.9 << 200.0 << K::none << -1;
        QTest::newRow("below the box") << QList<DamageMark>{} << 110.0 << 424.1 << K::none << -1;
        QTest::newRow("above the box") << QList<DamageMark>{} << 110.0 << 23.9 << K::none << -1;
        // The tap is 4 units from both the first and the second mark, so distance cannot decide
        // and the later one, index 1, wins. The third mark is far away and shows that the answer
        // is not simply the last in the list.
        QTest::newRow("overlap: the higher number")
            << QList<DamageMark>{mark(100, 200), mark(108, 200), mark(300, 300)} << 104.0 << 200.0 << K::select << 1;
        // A mark outside the box is still selectable.
        QTest::newRow("mark outside the box") << QList<DamageMark>{mark(10, 10)} << 12.0 << 14.0 << K::select << 0;
    }
    void tap()
    {
        QFETCH(QList<DamageMark>, marks);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(CarMapTap::Kind, kind);
        QFETCH(int, index);
        const CarMapTap t = carMapTap(marks, x, y);
        QCOMPARE(t.kind, kind);
        // The index has a meaning for a selection only, and the point for an addition only, so
        // each is compared just in its own case.
        if (kind == CarMapTap::Kind::select)
            QCOMPARE(t.index, index);
        if (kind == CarMapTap::Kind::add) {
            // Exactly the point, not rounded.
            QCOMPARE(t.x, x);
            QCOMPARE(t.y, y);
        }
    }

    // Clicks go through the real widget, so this covers the scaling from pixels to plane units as
    // well as the choice of callback. At a width of 160 one pixel is 220 / 160 = 1.375 units.
    void pixels_become_plane_units()
    {
        QList<DamageMark> marks;
        QList<std::pair<double, double>> added;
        QList<int> selected;
        // The map has to read the caller's list at click time: the mark appended further down must
        // be found by a map built before it. The list and the vectors captured by the callbacks
        // therefore have to outlive the widget.
        CarMap map(
            marks, true, std::nullopt, [&](double x, double y) { added.append({x, y}); },
            [&](int i) { selected << i; }, 160);
        // The height follows from the width: the plane is 220 by 440, so the widget is twice as
        // high as it is wide.
        QCOMPARE(map.size(), QSize(160, 320));
        QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(80, 160));
        QCOMPARE(added.size(), 1);
        // The click hits the middle of the widget: 80 * 1.375 = 110 across and 160 * 1.375 = 220
        // down.
        QCOMPARE(added[0].first, 110.0);
        QCOMPARE(added[0].second, 220.0);

        marks << mark(110, 220);
        // Pixel (82, 161) is (112.75, 221.375) in the plane, about 3 units from the new mark, so
        // it selects that mark and adds nothing.
        QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(82, 161));
        QCOMPARE(selected, QList<int>{0});

        // The second argument turns editing off. At this width the pixel (60, 120) is again the
        // plane's middle, right on the mark, yet neither callback may run, so both counts stay at
        // the 1 left by the first map.
        CarMap readOnly(marks, false, std::nullopt, [&](double x, double y) { added.append({x, y}); },
                        [&](int i) { selected << i; }, 120);
        QTest::mouseClick(&readOnly, Qt::LeftButton, {}, QPoint(60, 120));
        QTest::mouseClick(&readOnly, Qt::LeftButton, {}, QPoint(60, 10));
        QCOMPARE(added.size(), 1);
        QCOMPARE(selected.size(), 1);
    }
};
KAVLO_TEST(CarMapTaps)

// The record a dialog starts from.
class InspectionStarts : public QObject {
    Q_OBJECT
private slots:
    // A stored record wins over the other sources. Each source has its own kilometres, 51000
    // stored, 50000 at hand-over and 52000 on the car, so a wrong choice shows in the number.
    void stored_record_is_edited_as_it_is()
    {
        Inspection stored = record(51000, 5, {mark(10.4, 20.6)}, at(2, 9, 30));
        stored.photos = QStringList{QStringLiteral("companies/a/p1.jpg")};
        stored.staff = QStringLiteral("Elona");
        stored.notes = QStringLiteral("Sedilja e pasme e njollosur");
        stored.accepted = true;
        const InspectionStart s = startInspection(rental(record(50000, 8), stored), QStringLiteral("checkin"),
                                                  withCar(52000), at(5, 12, 0));
        // Copied stays false although a hand-over exists, because nothing was taken from it.
        QVERIFY(!s.copied);
        // The stored time stays; the current time passed in is three days later and must not
        // replace it.
        QCOMPARE(s.record.at, stored.at);
        QCOMPARE(s.record.photos, stored.photos);
        QCOMPARE(s.record.staff, stored.staff);
        QCOMPARE(s.record.notes, stored.notes);
        QVERIFY(s.record.accepted);
        QCOMPARE(s.record.km, qint64(51000));
        QCOMPARE(s.record.fuel, 5);
    }

    // A return without its own record starts from the hand-over's kilometres, fuel and marks. What
    // belongs to a single inspection starts afresh: time, photos, staff and acceptance.
    void return_copies_the_hand_over()
    {
        // The positions lie on both sides of a half: 40.4 becomes 40, 100.5 becomes 101 and 300.49
        // becomes 300.
        Inspection out = record(50000, 6,
                                {mark(40.4, 100.5, QStringLiteral("Thyerje"), QStringLiteral("xham")),
                                 mark(60.6, 210.2), mark(150.5, 300.49, QStringLiteral("Tjetër"))});
        out.photos = QStringList{QStringLiteral("p.jpg")};
        out.staff = QStringLiteral("Ana");
        out.accepted = true;
        const QDateTime now = at(4, 11, 15);
        const InspectionStart s =
            startInspection(rental(out), QStringLiteral("checkin"), withCar(51000), now);
        QVERIFY(s.copied);
        // The hand-over's figure comes before the car's, which is 51000 here.
        QCOMPARE(s.record.km, qint64(50000));
        QCOMPARE(s.record.fuel, 6);
        QCOMPARE(s.record.at, now);
        QVERIFY(s.record.photos.isEmpty());
        QVERIFY(s.record.staff.isEmpty());
        QVERIFY(!s.record.accepted);
        // The stored hand-over holds whole numbers already; the copy is rounded either way.
        const QList<DamageMark> expected{mark(40, 101, QStringLiteral("Thyerje"), QStringLiteral("xham")),
                                         mark(61, 210), mark(151, 300, QStringLiteral("Tjetër"))};
        // QCOMPARE leaves the function when it fails, so the loop below never indexes past the end
        // of a shorter list.
        QCOMPARE(s.record.marks.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(s.record.marks[i].x, expected[i].x);
            QCOMPARE(s.record.marks[i].y, expected[i].y);
            QCOMPARE(s.record.marks[i].type, expected[i].type);
            QCOMPARE(s.record.marks[i].note, expected[i].note);
        }
    }

    // The rows walk down the fallbacks. Kilometres come from the hand-over, then from the car,
    // then are 0; fuel comes from the hand-over, then is a full 8.
    void new_records_data()
    {
        QTest::addColumn<bool>("handOver");      // the rental holds a hand-over without marks
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("carKnown");
        QTest::addColumn<qint64>("km");
        QTest::addColumn<int>("fuel");
        // Kilometres and fuel still come from the hand-over, but copied must be false: the flag
        // tells that marks were taken over, not that figures were.
        QTest::newRow("return of a hand-over without marks") << true << "checkin" << true << qint64(47000) << 3;
        QTest::newRow("return without hand-over") << false << "checkin" << true << qint64(52000) << 8;
        QTest::newRow("hand-over") << false << "checkout" << true << qint64(52000) << 8;
        QTest::newRow("hand-over, car gone") << false << "checkout" << false << qint64(0) << 8;
    }
    void new_records()
    {
        QFETCH(bool, handOver);
        QFETCH(QString, kind);
        QFETCH(bool, carKnown);
        QFETCH(qint64, km);
        QFETCH(int, fuel);
        const Rental r = handOver ? rental(record(47000, 3)) : rental();
        const QDateTime now = at(4, 11, 15);
        // The car says 52000 and the hand-over 47000, so the expected kilometres show which one
        // was used.
        const InspectionStart s = startInspection(r, kind, carKnown ? withCar(52000) : StoreData{}, now);
        QVERIFY(!s.copied);
        QVERIFY(s.record.marks.isEmpty());
        QCOMPARE(s.record.km, km);
        QCOMPARE(s.record.fuel, fuel);
        QCOMPARE(s.record.at, now);
    }

    void unreadable_stored_record_throws()
    {
        Rental r = rental();
        // The kilometres are readable and just the entry in marks is not an object. One bad mark
        // makes the whole record unreadable, so it cannot be opened as if the car had no damage.
        r.checkout = QJsonObject{{"km", 1}, {"marks", QJsonArray{42}}};
        QVERIFY_THROWS_EXCEPTION(RowReadError, startInspection(r, QStringLiteral("checkout"), withCar(1), at(1, 1, 0)));
        // A return opened on it cannot copy from it either.
        QVERIFY_THROWS_EXCEPTION(RowReadError, startInspection(r, QStringLiteral("checkin"), withCar(1), at(1, 1, 0)));
    }
};
KAVLO_TEST(InspectionStarts)

// The comparison card's figures and its late-return line.
class InspectionComparison : public QObject {
    Q_OBJECT
private slots:
    // The hand-over is fixed at 50000 km in figures(), so inKm alone decides the distance. Each
    // list holds three entries in the order distance, fuel, damage.
    void figures_data()
    {
        QTest::addColumn<int>("outFuel");
        QTest::addColumn<int>("inFuel");
        QTest::addColumn<int>("outMarks");
        QTest::addColumn<int>("inMarks");
        QTest::addColumn<qint64>("inKm");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("subs");
        QTest::addColumn<QStringList>("colors"); // value colours, "" for the ordinary one
        // The levels are reduced, 6/8 to 3/4, and a full tank is a word, but the missing part
        // stays in eighths: 8 - 6 gives 2/8. Less fuel and more marks both turn the value red.
        QTest::newRow("fuel down, new damage")
            << 8 << 6 << 2 << 3 << qint64(50250) << QStringList{"250 km", "Plot → 3/4", "2 → 3"}
            << QStringList{"", "mungojnë 2/8", "1 të reja"} << QStringList{"", "#b42323", "#b42323"};
        // A return reading below the hand-over gives 0 km, not -1000. More fuel turns the value
        // green without a line below it, and fewer marks count as none new.
        QTest::newRow("fuel up, fewer marks, km below")
            << 2 << 5 << 2 << 1 << qint64(49000) << QStringList{"0 km", "1/4 → 5/8", "2 → 1"}
            << QStringList{"", "", "asnjë e re"} << QStringList{"", "#1f7236", ""};
        // 51500 - 50000 is 1500, written with a dot between the thousands. Equal values keep the
        // ordinary colour.
        QTest::newRow("all equal, thousands")
            << 4 << 4 << 0 << 0 << qint64(51500) << QStringList{"1.500 km", "1/2 → 1/2", "0 → 0"}
            << QStringList{"", "", "asnjë e re"} << QStringList{"", "", ""};
    }
    void figures()
    {
        QFETCH(int, outFuel);
        QFETCH(int, inFuel);
        QFETCH(int, outMarks);
        QFETCH(int, inMarks);
        QFETCH(qint64, inKm);
        QFETCH(QStringList, values);
        QFETCH(QStringList, subs);
        QFETCH(QStringList, colors);
        // Both lists start with the same positions, so 3 marks against 2 is the old damage plus
        // exactly one new mark.
        const auto marks = [](int n) {
            QList<DamageMark> m;
            for (int i = 0; i < n; ++i)
                m << mark(50 + i, 100);
            return m;
        };
        const QList<CompareFigure> f = compareFigures(record(50000, outFuel, marks(outMarks)),
                                                      record(inKm, inFuel, marks(inMarks)));
        QCOMPARE(f.size(), 3);
        QCOMPARE(f[0].caption, QStringLiteral("Km të përshkuar"));
        QCOMPARE(f[1].caption, QStringLiteral("Karburanti"));
        QCOMPARE(f[2].caption, QStringLiteral("Dëmtime"));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(f[i].value, values[i]);
            QCOMPARE(f[i].sub, subs[i]);
            // A figure without a colour of its own gives an empty string here, which matches "" in
            // the table.
            QCOMPARE(f[i].color ? f[i].color->name() : QString(), colors[i]);
        }
        // The colour of the small line is not optional, so it is checked apart: red when marks
        // were added, green otherwise, also for 0 against 0.
        QCOMPARE(f[2].subColor.name(), QString(inMarks > outMarks ? "#b42323" : "#1f7236"));
    }

    // The limits are applied when the JSON is read, 12 to 8 and -1 to 0, so compareFigures already
    // gets levels between empty and full.
    void stored_fuel_out_of_range_reads_clamped()
    {
        const Inspection out = Inspection::fromJson(QJsonObject{{"fuel", 12}}, at(1, 1, 0));
        const Inspection in = Inspection::fromJson(QJsonObject{{"fuel", -1}}, at(1, 1, 0));
        QCOMPARE(compareFigures(out, in)[1].value, QStringLiteral("Plot → 0"));
    }

    // The planned end is 10:00 on the 4th, so each time below gives the delay directly. Delays
    // below an hour are told in minutes, from one hour on in hours with a decimal comma.
    void late_line_data()
    {
        QTest::addColumn<QDateTime>("returned");
        QTest::addColumn<QString>("text"); // "" for none
        QTest::addColumn<bool>("charged");
        // Less than a full minute does not count as late, so no line appears at all.
        QTest::newRow("59 seconds") << at(4, 10, 0, 59) << "" << false;
        QTest::newRow("early") << at(4, 9, 0) << "" << false;
        QTest::newRow("45 minutes") << at(4, 10, 45)
                                    << "Kthim me 45 min vonesë, brenda 3 orëve të tolerancës: pa kosto shtesë." << false;
        // Exactly 60 minutes is already told in hours, as 1,0.
        QTest::newRow("an hour") << at(4, 11, 0)
                                 << "Kthim me 1,0 orë vonesë, brenda 3 orëve të tolerancës: pa kosto shtesë." << false;
        QTest::newRow("within tolerance") << at(4, 12, 30)
                                          << "Kthim me 2,5 orë vonesë, brenda 3 orëve të tolerancës: pa kosto shtesë."
                                          << false;
        // 13:30 is 3.5 hours late and past the 3 hours of tolerance, which costs one more day at
        // the rental's rate of 40.
        QTest::newRow("beyond tolerance")
            << at(4, 13, 30) << "Kthim me 3,5 orë vonesë, mbi 3 orët e tolerancës: +1 ditë = 40 € për t'u paguar."
            << true;
    }
    void late_line()
    {
        QFETCH(QDateTime, returned);
        QFETCH(QString, text);
        QFETCH(bool, charged);
        // The rental holds no return of its own; the time of return comes from the record passed
        // in.
        const std::optional<LateLine> line = lateLine(rental(), record(0, 8, {}, returned), QStringLiteral("€"));
        // An empty text in the table means that no line is expected, and its charged value is then
        // not looked at.
        QCOMPARE(line.has_value(), !text.isEmpty());
        if (line) {
            QCOMPARE(line->text, text);
            QCOMPARE(line->charged, charged);
        }
    }
};
KAVLO_TEST(InspectionComparison)

#include "inspection_rules_test.moc"
