/*
 * Pins down the arithmetic behind the rental calendar without drawing anything: where bars, month
 * runs and the today mark fall, and what the key figures count. ganttPosition turns times into
 * fractional days from the range start, those positions decide whether and where a bar is shown,
 * and ganttBarsByCar groups the bars by car and gives them lanes. GanttBarIndex has to yield the
 * same bars after each rebuild. The current time is passed in as an argument wherever a result
 * depends on it, and the small builders at the top supply the cars and rentals.
 */
#include "support/kavlo_test.h"

#include "core/format.h"
#include "features/calendar/calendar_figures.h"

#include <QtTest>

#include <functional>

using namespace kavlo;

namespace {

// Builds a local time, midnight unless an hour is given, so the clock-change cases below depend on
// the time zone the tests run in.
QDateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

Shared<Rental> rental(const QString &id, const QString &car, const QString &status, QDateTime start, QDateTime end)
{
    return Rental{.id = id, .carId = car, .status = status, .start = std::move(start), .end = std::move(end)};
}

// Rentals of one car as days from the range start to their start and end.
using Spans = QList<QPair<int, int>>;

Shared<Car> car(const QString &id, const QString &status = QStringLiteral("aktiv"))
{
    return Car{.id = id, .plate = id, .make = QStringLiteral("Fiat"), .model = id, .status = status};
}

} // namespace

// The calendar's geometry, bar placement and key figures.
class CalendarGeometry : public QObject {
    Q_OBJECT

private slots:
    void geometry_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("cars");
        QTest::addColumn<double>("label");
        QTest::addColumn<double>("day");
        QTest::addColumn<double>("timeline");
        QTest::addColumn<double>("grid");
        // Sharing the room would give (1000 - 228) / 30, about 25.7 per day. That is below the
        // base of 36, so the timeline takes 30 * 36 = 1080.
        QTest::newRow("1000, 30 days: base width wins, timeline scrolls") << 1000.0 << 800.0 << 30 << 3 << 228.0 << 36.0 << 1080.0 << 280.0;
        QTest::newRow("1600, 14 days: room wins") << 1600.0 << 800.0 << 14 << 3 << 228.0 << 98.0 << 1372.0 << 280.0;
        QTest::newRow("639: narrow label column") << 639.0 << 800.0 << 60 << 3 << 148.0 << 30.0 << 1800.0 << 280.0;
        QTest::newRow("640: wide label column") << 640.0 << 800.0 << 60 << 3 << 228.0 << 30.0 << 1800.0 << 280.0;
        // Three cars need 280 at either height, but twenty are limited by the window: 580 at 800
        // high and, at 500, no less than 380.
        QTest::newRow("20 cars at 800 high") << 1000.0 << 800.0 << 30 << 20 << 228.0 << 36.0 << 1080.0 << 580.0;
        QTest::newRow("20 cars at 500 high: floor of 380") << 1000.0 << 500.0 << 30 << 20 << 228.0 << 36.0 << 1080.0 << 380.0;
        QTest::newRow("3 cars at 500 high") << 1000.0 << 500.0 << 30 << 3 << 228.0 << 36.0 << 1080.0 << 280.0;
    }
    void geometry()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(int, days);
        QFETCH(int, cars);
        const GanttGeometry g = ganttGeometry(width, height, days, cars);
        QTEST(g.labelWidth, "label");
        QTEST(g.dayWidth, "day");
        QTEST(g.timelineWidth, "timeline");
        QTEST(g.gridHeight, "grid");
    }

    void bar_places_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("leftRadius");
        QTest::addColumn<double>("rightRadius");
        // Period: 30 days from 2025-05-12, D = 36.
        const double D = 36;
        // 10:00 as a fraction of a day. Left edges are position * D + 1.5 and widths lose 3, a gap
        // of 1.5 on each side.
        const double s = 10.0 / 24;
        // Five minutes are 36 * 5 / 1440 = 0.125 wide, less than the gap alone, so the width is
        // raised to 6. The left edge is unaffected: 2.41667 * 36 + 1.5 = 88.5.
        QTest::newRow("five minutes: the minimum width")
            << at(2025, 5, 14, 10) << at(2025, 5, 14, 10, 5) << (2 + s) * D + 1.5 << 6.0 << 13.0 << 13.0;
        // A cut side gets radius 4 in place of 13, which tells a clipped end from a real one. The
        // width is 1080 - 3 = 1077.
        QTest::newRow("across the whole period: cut at both ends")
            << at(2025, 5, 1, 9) << at(2025, 6, 20, 9) << 1.5 << 30 * D - 3 << 4.0 << 4.0;
        QTest::newRow("10:00 day 1 to 10:00 day 3")
            << at(2025, 5, 12, 10) << at(2025, 5, 14, 10) << s * D + 1.5 << 2 * D - 3 << 13.0 << 13.0;
        QTest::newRow("ends after the period: right cut")
            << at(2025, 6, 9, 12) << at(2025, 6, 14, 12) << (28.5) * D + 1.5 << 1.5 * D - 3 << 13.0 << 4.0;
    }
    void bar_places()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        const QDateTime r = at(2025, 5, 12);
        const double s = ganttPosition(r, start);
        const double e = ganttPosition(r, end);
        QVERIFY(ganttBarShown(s, e, 30));
        const BarPlace b = ganttBarPlace(s, e, 36, 30);
        QFETCH(double, left);
        QFETCH(double, width);
        QVERIFY2(qAbs(b.left - left) < 1e-6, qPrintable(QString::number(b.left)));
        QVERIFY2(qAbs(b.width - width) < 1e-6, qPrintable(QString::number(b.width)));
        QTEST(b.leftRadius, "leftRadius");
        QTEST(b.rightRadius, "rightRadius");
    }

    void positions_read_minutes_and_the_calendar()
    {
        const QDateTime r = at(2025, 5, 12);
        QVERIFY(qAbs(ganttPosition(r, at(2025, 5, 12, 10)) - 0.41667) < 1e-4);
        QVERIFY(qAbs(ganttPosition(r, at(2025, 5, 14, 10)) - 2.41667) < 1e-4);
        QCOMPARE(ganttPosition(r, QDateTime(QDate(2025, 5, 12), QTime(6, 0, 59))), 0.25); // seconds ignored
        // Spring forward in Europe/Tirane (2025-03-30 02:00 → 03:00): the day is 23 hours
        // long, and yet a rental from 10:00 that day still begins at 10/24 of its column.
        const QDateTime spring = at(2025, 3, 28);
        QCOMPARE(ganttPosition(spring, at(2025, 3, 30, 10)), 2 + 10.0 / 24);
        // Only 71 hours lie between these midnights, which divided by 24 would give about 2.958.
        // Positions therefore have to come from the date difference plus the time of day.
        QCOMPARE(ganttPosition(spring, at(2025, 3, 31, 0)), 3.0);
        QCOMPARE(ganttPosition(spring, at(2025, 4, 1, 12)), 4.5);
    }

    void bars_outside_the_period_and_cancelled_ones_are_left_out()
    {
        const QDateTime r = at(2025, 5, 12);
        // The period runs from 12 May 00:00 up to, but not including, 11 June 00:00. Touching a
        // boundary is not enough: an end at position 0 or a start at 30 leaves a bar out, while
        // one minute inside brings it in.
        const QList<Shared<Rental>> rentals{
            rental("ends-at-start", "c1", "perfunduar", at(2025, 5, 10, 10), at(2025, 5, 12)),
            rental("starts-after-end", "c1", "rezervuar", at(2025, 6, 11), at(2025, 6, 13)),
            rental("cancelled", "c1", "anuluar", at(2025, 5, 13, 10), at(2025, 5, 15, 10)),
            rental("in", "c1", "perfunduar", at(2025, 5, 13, 10), at(2025, 5, 15, 10)),
            rental("last-minute", "c2", "rezervuar", at(2025, 6, 10, 23, 59), at(2025, 6, 12)),
            rental("first-minute", "c2", "aktiv", at(2025, 5, 1), at(2025, 5, 12, 0, 1)),
        };
        const auto bars = ganttBarsByCar(rentals, r, 30);
        QStringList ids;
        for (const QString &c : {QStringLiteral("c1"), QStringLiteral("c2")})
            for (const GanttBarItem &b : bars.value(c))
                ids << b.rental->id;
        QCOMPARE(ids, (QStringList{"in", "last-minute", "first-minute"}));
        QVERIFY(!ganttBarShown(-3, 0, 30));
        QVERIFY(!ganttBarShown(30, 31, 30));
    }

    // The page keeps an index of the rentals' days and updates it after each change; its bars
    // must be those made afresh from the rentals, for any period, through a row of changes.
    void bar_index_follows_the_changes()
    {
        // The list mixes awkward cases: a bar touching the start, two overlapping ones on c1, one
        // across the spring clock change and one with no valid end.
        QList<Shared<Rental>> rentals{
            rental("ends-at-start", "c1", "perfunduar", at(2025, 5, 10, 10), at(2025, 5, 12)),
            rental("in", "c1", "perfunduar", at(2025, 5, 13, 10), at(2025, 5, 15, 10)),
            rental("overlaps", "c1", "rezervuar", at(2025, 5, 14, 8, 15), at(2025, 5, 16, 9)),
            rental("clock change", "c2", "aktiv", at(2025, 3, 29, 23, 30), at(2025, 3, 31, 2, 45)),
            rental("first-minute", "c2", "aktiv", at(2025, 5, 1), at(2025, 5, 12, 0, 1)),
            rental("no end", "c2", "rezervuar", at(2025, 5, 20), QDateTime()),
        };
        // The changes accumulate, so positions refer to the list as it stands by then. After
        // "removed" drops the first entry, "overlaps" has moved from 2 to 1, which is why the last
        // step writes to rentals[1]. Reordering the steps would change other rentals.
        const QList<std::pair<const char *, std::function<void()>>> steps{
            {"first", [] {}},
            {"unchanged", [] {}},
            {"moved in place", [&] { rentals[1] = rental("in", "c2", "perfunduar", at(2025, 5, 17, 9), at(2025, 5, 18)); }},
            {"cancelled", [&] { rentals[2] = rental("overlaps", "c1", "anuluar", at(2025, 5, 14), at(2025, 5, 16)); }},
            {"removed", [&] { rentals.removeAt(0); }},
            {"added", [&] { rentals << rental("new", "c1", "rezervuar", at(2025, 5, 13), at(2025, 5, 14, 18)); }},
            {"uncancelled", [&] { rentals[1] = rental("overlaps", "c1", "rezervuar", at(2025, 5, 14), at(2025, 5, 16)); }},
        };
        // One index lives through all steps, so each build starts from what the previous one left;
        // a new index per step would never test an update.
        GanttBarIndex index;
        for (const auto &[name, change] : steps) {
            change();
            index.build(rentals);
            for (const auto &[start, days] : QList<std::pair<QDateTime, int>>{
                     {at(2025, 5, 12), 30}, {at(2025, 5, 14), 14}, {at(2025, 3, 28), 60}, {at(2025, 6, 1), 14}}) {
                const auto fresh = ganttBarsByCar(rentals, start, days);
                const auto indexed = index.barsByCar(start, days);
                // The loop below walks just the cars in fresh, so without this count an extra car
                // left in the index would go unnoticed.
                QCOMPARE(indexed.keys().size(), fresh.keys().size());
                for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
                    const QList<GanttBarItem> got = indexed.value(it.key());
                    QVERIFY2(got.size() == it->size(), name);
                    for (qsizetype i = 0; i < got.size(); ++i) {
                        QVERIFY2(got[i].rental.sameAs(it->at(i).rental), name);
                        QCOMPARE(got[i].s, it->at(i).s);
                        QCOMPARE(got[i].e, it->at(i).e);
                        // Lanes can change on a bar whose rental did not. When "in" moves to c2,
                        // "overlaps" no longer meets it and should go from lane 1 of 2 to a whole
                        // track.
                        QCOMPARE(got[i].lane, it->at(i).lane);
                        QCOMPARE(got[i].lanes, it->at(i).lanes);
                    }
                }
            }
        }
    }

    // Bars of one car that overlap in time share its track, a lane each, so that none hides
    // another; the others keep it whole. Each rental is given by the days from the range start
    // to its start and end, at 10:00.
    void overlapping_bars_share_the_track_data()
    {
        QTest::addColumn<Spans>("spans");   // of one car, in the store's order
        QTest::addColumn<QString>("lanes"); // per bar: its lane/the lanes of its track
        QTest::newRow("apart") << Spans{{1, 3}, {5, 7}} << "0/1 0/1";
        // An end and a start at the same moment do not overlap, so both bars keep the whole track.
        QTest::newRow("back to back") << Spans{{1, 3}, {3, 5}} << "0/1 0/1";
        QTest::newRow("overlap") << Spans{{1, 4}, {3, 6}} << "0/2 1/2";
        // Lanes go out by start time, but the bars come back in the store's order: the bar from
        // day 3 is listed first and has lane 1.
        QTest::newRow("stored later, starts first") << Spans{{3, 6}, {1, 4}} << "1/2 0/2";
        QTest::newRow("inside another") << Spans{{1, 9}, {3, 4}, {11, 12}} << "0/2 1/2 0/1";
        // The third bar starts on day 5, after the first ended on day 4, so it takes lane 0 again
        // and the track stays at two lanes.
        QTest::newRow("a third after the first") << Spans{{1, 4}, {3, 8}, {5, 7}} << "0/2 1/2 0/2";
        QTest::newRow("three at once") << Spans{{1, 9}, {2, 5}, {3, 7}} << "0/3 1/3 2/3";
        QTest::newRow("four at once, then alone")
            << Spans{{1, 9}, {2, 5}, {3, 7}, {4, 6}, {10, 12}} << "0/4 1/4 2/4 3/4 0/1";
        // The first and third bars never meet, yet the middle one links them into one group. They
        // share lane 0, and all three count two lanes.
        QTest::newRow("a chain through a middle one") << Spans{{1, 4}, {3, 6}, {5, 8}} << "0/2 1/2 0/2";
    }
    void overlapping_bars_share_the_track()
    {
        // The Spans alias is needed here: the comma in QPair<int, int> would otherwise split the
        // macro's arguments.
        QFETCH(Spans, spans);
        const QDateTime r = at(2025, 5, 12);
        // This rental falls in the same days as many of the spans but belongs to c2; its lanes
        // must stay 1 and it must not take a lane from c1.
        QList<Shared<Rental>> rentals{
            rental("other-car", "c2", "aktiv", at(2025, 5, 13, 10), at(2025, 5, 16, 10))};
        for (int i = 0; i < spans.size(); ++i)
            rentals << rental(QString::number(i), "c1", "rezervuar", r.addDays(spans[i].first).addSecs(36000),
                              r.addDays(spans[i].second).addSecs(36000));
        const auto bars = ganttBarsByCar(rentals, r, 30);
        QStringList lanes;
        for (const GanttBarItem &b : bars.value("c1"))
            lanes << QStringLiteral("%1/%2").arg(b.lane).arg(b.lanes);
        QTEST(lanes.join(' '), "lanes");
        QCOMPARE(bars.value("c2").first().lanes, 1);
        // The lanes lie one above the other inside the track, none on another; a whole bar keeps its place.
        for (const GanttBarItem &b : bars.value("c1")) {
            const BarBand band = ganttBarBand(b.lane, b.lanes);
            QVERIFY(band.top >= 0 && band.top + band.height < kGanttRowHeight);
            if (b.lane + 1 < b.lanes)
                QVERIFY(band.top + band.height < ganttBarBand(b.lane + 1, b.lanes).top);
        }
        QCOMPARE(ganttBarBand(0, 1).top, kGanttBarTop);
        QCOMPARE(ganttBarBand(0, 1).height, kGanttBarHeight);
    }

    void bar_styles_follow_the_effective_status()
    {
        const QDateTime now = at(2025, 5, 20, 12);
        // Stored as aktiv, but its end on 19 May lies before now, so effStatus must give the
        // status that draws in red.
        const Rental late = *rental("l", "c", "aktiv", at(2025, 5, 15), at(2025, 5, 19));
        QCOMPARE(ganttBarStyle(late.effStatus(now)).fill, QColor(0xFFEC5555));
        QCOMPARE(ganttBarStyle("aktiv").fillEnd, QColor(0xFF2447C4));
        QCOMPARE(ganttBarStyle("perfunduar").fill, QColor(0xFFE8ECF6));
        QCOMPARE(ganttBarStyle("perfunduar").text, QColor(0xFF586282));
        // QColor's constructor from an RGB number ignores the alpha byte, so fromRgba is needed to
        // keep the 0x59 of this translucent border.
        QCOMPARE(ganttBarStyle("rezervuar").border, QColor::fromRgba(0x593F6BF2));
        QCOMPARE(ganttBarStyle("something-new").fill, QColor(0xFFE8ECF6)); // an unknown word draws grey
    }

    void today_marks()
    {
        const QDateTime r = at(2025, 5, 12);
        // The end of the last day still shows the line, but no column.
        QCOMPARE(ganttTodayX(r, at(2025, 6, 11), 36, 30), std::optional<double>(30 * 36.0));
        QCOMPARE(ganttTodayIndex(r, at(2025, 6, 11), 30), std::nullopt);
        QCOMPARE(ganttTodayIndex(r, at(2025, 6, 10, 23, 59), 30), std::optional<int>(29));
        QCOMPARE(ganttTodayX(r, at(2025, 5, 11, 23), 36, 30), std::nullopt);
        QCOMPARE(ganttTodayIndex(r, at(2025, 5, 14, 9), 30), std::optional<int>(2));
        QCOMPARE(ganttTodayX(r, at(2025, 5, 14, 12), 36, 30), std::optional<double>(2.5 * 36));
    }

    void weekends_by_calendar_date()
    {
        // 2025-05-12 is a Monday.
        const QList<bool> w = ganttWeekends(at(2025, 5, 12), 14);
        QCOMPARE(w, (QList<bool>{false, false, false, false, false, true, true, false, false, false, false, false,
                                 true, true}));
        // Across the autumn change (2024-10-27, a Sunday of 25 hours) the pattern holds.
        const QList<bool> autumn = ganttWeekends(at(2024, 10, 21), 14);
        QCOMPARE(autumn.mid(5, 2), (QList<bool>{true, true}));
        // Adding 24-hour steps would land on 1 November 23:00, a Friday, at index 12, and this
        // pair would fail. Days have to be counted by date.
        QCOMPARE(autumn.mid(12, 2), (QList<bool>{true, true}));
    }

    void month_runs_add_up_to_the_timeline()
    {
        const QList<MonthRun> two = ganttMonthRuns(at(2025, 5, 25), 14, 44);
        QCOMPARE(two.size(), 2);
        QCOMPARE(two[0].text, QString("MAJ 2025"));
        QCOMPARE(two[0].width, 7 * 44.0);
        QCOMPARE(two[1].text, QString("QERSHOR 2025"));
        QCOMPARE(two[1].x, 7 * 44.0);
        for (int days : {14, 30, 60}) {
            // From 10 December the 14 days stay in one month, 30 reach January and 60 reach
            // February, so the sum is checked over one, two and three runs.
            const QList<MonthRun> runs = ganttMonthRuns(at(2025, 12, 10), days, 37);
            double sum = 0;
            for (const MonthRun &m : runs)
                sum += m.width;
            QCOMPARE(sum, days * 37.0);
        }
        QCOMPARE(ganttMonthRuns(at(2025, 12, 20), 30, 30).last().text, QString("JANAR 2026"));
        // 30 days from 1 June end exactly with the month; no empty run for July may follow.
        QCOMPARE(ganttMonthRuns(at(2025, 6, 1), 30, 30).size(), 1);
    }

    void day_index_of_a_tap()
    {
        QCOMPARE(ganttDayIndex(0, 36, 30), 0);
        QCOMPARE(ganttDayIndex(35.9, 36, 30), 0);
        QCOMPARE(ganttDayIndex(36, 36, 30), 1);
        QCOMPARE(ganttDayIndex(30 * 36 - 0.5, 36, 30), 29);
        QCOMPARE(ganttDayIndex(30 * 36, 36, 30), 29); // the last pixel's edge, never one beyond
        QCOMPARE(ganttDayIndex(-2, 36, 30), 0);
    }

    void weekday_names()
    {
        QCOMPARE(weekdayShort(QDate(2025, 5, 12)), QString("Hën"));
        QCOMPARE(weekdayShort(QDate(2025, 5, 14)), QString("Mër"));
        QCOMPARE(weekdayShort(QDate(2025, 5, 17)), QString("Sht"));
        QCOMPARE(weekdayShort(QDate(2025, 5, 18)), QString("Die"));
    }

    void key_figures_data()
    {
        QTest::addColumn<QList<Shared<Car>>>("cars");
        QTest::addColumn<QList<Shared<Rental>>>("rentals");
        QTest::addColumn<QList<qsizetype>>("expected"); // free, rented, pickups, returns, late
        // Now: 2025-05-20 12:00.
        QTest::newRow("a started booking holds its car but is not rented")
            << QList<Shared<Car>>{car("a"), car("b")}
            << QList<Shared<Rental>>{rental("r", "a", "rezervuar", at(2025, 5, 20, 9), at(2025, 5, 22, 9))}
            << QList<qsizetype>{1, 0, 1, 0, 0};
        QTest::newRow("a future booking does not hold its car")
            << QList<Shared<Car>>{car("a")}
            << QList<Shared<Rental>>{rental("r", "a", "rezervuar", at(2025, 5, 21, 9), at(2025, 5, 22, 9))}
            << QList<qsizetype>{1, 0, 0, 0, 0};
        QTest::newRow("late and due today: rented, late, a return today")
            << QList<Shared<Car>>{car("a")}
            << QList<Shared<Rental>>{rental("r", "a", "aktiv", at(2025, 5, 15, 9), at(2025, 5, 20, 9))}
            << QList<qsizetype>{0, 1, 0, 1, 1};
        QTest::newRow("late since yesterday: no return today")
            << QList<Shared<Car>>{car("a")}
            << QList<Shared<Rental>>{rental("r", "a", "aktiv", at(2025, 5, 15, 9), at(2025, 5, 19, 9))}
            << QList<qsizetype>{0, 1, 0, 0, 1};
        // For an aktiv rental a start still to come doesn't matter; the future booking above
        // leaves its car free.
        QTest::newRow("handed over before its start still holds the car")
            << QList<Shared<Car>>{car("a")}
            << QList<Shared<Rental>>{rental("r", "a", "aktiv", at(2025, 5, 21, 9), at(2025, 5, 25, 9))}
            << QList<qsizetype>{0, 1, 0, 0, 0};
        QTest::newRow("maintenance is never free")
            << QList<Shared<Car>>{car("a", "mirembajtje"), car("b", "mirembajtje")}
            << QList<Shared<Rental>>{rental("r", "a", "aktiv", at(2025, 5, 19, 9), at(2025, 5, 25, 9))}
            << QList<qsizetype>{0, 1, 0, 0, 0};
        // Today runs from midnight to midnight, so r3 at 00:00 on the 21st is not a pickup. Car a
        // is free because its booking ended at 06:00, unlike an aktiv rental, which holds on past
        // its end.
        QTest::newRow("pickups at 00:30 and 23:30 are both today")
            << QList<Shared<Car>>{car("a"), car("b")}
            << QList<Shared<Rental>>{rental("r1", "a", "rezervuar", at(2025, 5, 20, 0, 30), at(2025, 5, 20, 6)),
                                     rental("r2", "b", "rezervuar", at(2025, 5, 20, 23, 30), at(2025, 5, 22)),
                                     rental("r3", "b", "rezervuar", at(2025, 5, 21, 0, 0), at(2025, 5, 22))}
            << QList<qsizetype>{2, 0, 2, 0, 0};
        // Both rentals span noon, and r2 even starts today, yet their status keeps them out of the
        // counts.
        QTest::newRow("finished and cancelled hold nothing")
            << QList<Shared<Car>>{car("a")}
            << QList<Shared<Rental>>{rental("r1", "a", "perfunduar", at(2025, 5, 19), at(2025, 5, 21)),
                                     rental("r2", "a", "anuluar", at(2025, 5, 20, 8), at(2025, 5, 20, 18))}
            << QList<qsizetype>{1, 0, 0, 0, 0};
        // The stored word vonese counts as late without counting as rented, whereas an aktiv
        // rental past its end counts as both.
        QTest::newRow("stored as late: late, and the car free")
            << QList<Shared<Car>>{car("a")}
            << QList<Shared<Rental>>{rental("r", "a", "vonese", at(2025, 5, 15, 9), at(2025, 5, 19, 9))}
            << QList<qsizetype>{1, 0, 0, 0, 1};
    }
    void key_figures()
    {
        QFETCH(QList<Shared<Car>>, cars);
        QFETCH(QList<Shared<Rental>>, rentals);
        QFETCH(QList<qsizetype>, expected);
        const CalendarFigures f = calendarFigures(cars, rentals, at(2025, 5, 20, 12));
        QCOMPARE((QList<qsizetype>{f.freeNow, f.rentedNow, f.pickupsToday, f.returnsToday, f.late}), expected);
        // The page keeps only the rentals the figures read.
        const CalendarFigures kept = calendarFigures(cars, figureRentals(rentals), at(2025, 5, 20, 12));
        QCOMPARE((QList<qsizetype>{kept.freeNow, kept.rentedNow, kept.pickupsToday, kept.returnsToday, kept.late}),
                 expected);
    }

    void period_and_start()
    {
        // The last day is included: 30 days from 12 May end on 10 June, not 11. The year appears
        // once, after the end, even when the period crosses into a new one as in the next line.
        QCOMPARE(calendarPeriodText(at(2025, 5, 12), 30), QString("12 maj – 10 qershor 2025"));
        QCOMPARE(calendarPeriodText(at(2025, 12, 20), 14), QString("20 dhjetor – 2 janar 2026"));
        QCOMPARE(calendarDefaultStart(at(2025, 3, 1, 15, 30)), at(2025, 2, 27));
        QCOMPARE(calendarKpiColumns(1000), 6);
        // 1000 and 560 are the smallest widths for six and three columns; one below drops to the
        // next count.
        QCOMPARE(calendarKpiColumns(999), 3);
        QCOMPARE(calendarKpiColumns(560), 3);
        QCOMPARE(calendarKpiColumns(559), 2);
    }
};

KAVLO_TEST(CalendarGeometry)
#include "calendar_figures_test.moc"
