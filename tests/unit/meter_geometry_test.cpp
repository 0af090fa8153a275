/*
 * Checks the numbers behind an odometer and a half-circle fuel gauge, with no widget and no
 * painting. Kilometres become a text of six digits, and box sizes become positions. A fill
 * fraction is first brought into 0 to 1, and the level arc and the needle both follow from that
 * cleaned value, while track, ticks and labels stay fixed around the centre (60, 60). Angles count
 * as in Qt: 180 is the left end, and a negative sweep runs clockwise over the top.
 */
#include "support/kavlo_test.h"

#include "widgets/meter_geometry.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace kavlo;

// Odometer digits and the fuel dial's geometry, without pixels.
class MeterGeometry : public QObject {
    Q_OBJECT
private slots:
    // The text has exactly six digits: short values get leading zeros, and values outside 0 to
    // 999999 stop at the nearer end.
    void odometer_text_data()
    {
        QTest::addColumn<qlonglong>("km");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0LL << "000000";
        QTest::newRow("ordinary") << 84210LL << "084210";
        QTest::newRow("top") << 999999LL << "999999";
        QTest::newRow("past the top") << 1234567LL << "999999";
        QTest::newRow("one million") << 1000000LL << "999999";
        QTest::newRow("negative") << -5LL << "000000";
        // The smallest value has no positive counterpart, so code that negated it before comparing
        // would overflow.
        QTest::newRow("huge negative") << std::numeric_limits<qlonglong>::min() << "000000";
    }
    void odometer_text()
    {
        QFETCH(qlonglong, km);
        QFETCH(QString, text);
        QCOMPARE(odometerText(km), text);
    }

    void odometer_boxes()
    {
        // Boxes 19 wide; the 16 is added to the total width after the last box, and the 3 is taken
        // off the baseline.
        const OdometerGeometry g = odometerGeometry(19, 16, 3);
        QCOMPARE(g.boxes.size(), 6);
        QCOMPARE(g.boxes[0], QRectF(0, 0, 19, 19 * 1.47));
        QCOMPARE(g.boxes[1].left(), 21.0); // 2 of space after each box but the last
        // Six boxes of 19 and five gaps of 2 end at 124; 6 of space and the 16 then give a width
        // of 146.
        QCOMPARE(g.boxes[5].right(), 6 * 19.0 + 5 * 2);
        QCOMPARE(g.unitBaseline.x(), g.boxes[5].right() + 6);
        QCOMPARE(g.unitBaseline.y(), 19 * 1.47 - 4 - 3);
        QCOMPARE(g.width, g.boxes[5].right() + 6 + 16);
    }

    void gauge_level_data()
    {
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<bool>("hasLevel");
        QTest::addColumn<QColor>("color");
        const QColor amber(0xFF8E5200), dark(0xFF1B1F27);
        QTest::newRow("empty") << 0.0 << 0.0 << false << amber;
        // The limit belongs to the empty side: 0.001 draws no arc, 0.0011 does.
        QTest::newRow("0.001 still no arc") << 0.001 << 0.001 << false << amber;
        QTest::newRow("just above 0.001") << 0.0011 << 0.0011 << true << amber;
        QTest::newRow("1/8") << 0.125 << 0.125 << true << amber;
        // A quarter is still amber; the dark colour starts above it. Colours in rows without an
        // arc are fillers, because gauge_level() skips them.
        QTest::newRow("2/8 amber") << 0.25 << 0.25 << true << amber;
        QTest::newRow("3/8 dark") << 0.375 << 0.375 << true << dark;
        QTest::newRow("full") << 1.0 << 1.0 << true << dark;
        QTest::newRow("1.5 clamped full") << 1.5 << 1.0 << true << dark;
        QTest::newRow("-0.2 clamped empty") << -0.2 << 0.0 << false << amber;
        // Comparisons with NaN are false, so limiting the range alone may let it through; it has
        // to end up as 0.
        QTest::newRow("NaN reads empty") << std::nan("") << 0.0 << false << amber;
    }
    void gauge_level()
    {
        QFETCH(double, given);
        QFETCH(double, fraction);
        QFETCH(bool, hasLevel);
        QFETCH(QColor, color);
        const GaugeGeometry g = gaugeGeometry(given);
        QCOMPARE(g.fraction, fraction);
        QCOMPARE(g.hasLevel, hasLevel);
        if (hasLevel) {
            QCOMPARE(g.levelColor, color);
            // For 1/8 this is -22.5 degrees, clockwise from the left end.
            QCOMPARE(g.levelSweepDeg, -fraction * 180);
        } else {
            QCOMPARE(g.levelSweepDeg, 0.0);
        }
        // The track and the ticks are there whatever the level.
        QCOMPARE(g.arcBox, QRectF(14, 14, 92, 92));
        QCOMPARE(g.trackStartDeg, 180.0);
        QCOMPARE(g.trackSweepDeg, -180.0);
        QCOMPARE(g.ticks.size(), 5);
    }

    // The needle is 34 long, so its tip is at 60 - 34 = 26 on the left, at 26 from the top when
    // half full, and at 94 on the right. Values out of range rest on the ends.
    void gauge_needle_data()
    {
        QTest::addColumn<double>("given");
        QTest::addColumn<QPointF>("tip");
        QTest::newRow("empty points at E") << 0.0 << QPointF(26, 60);
        QTest::newRow("half points up") << 0.5 << QPointF(60, 26);
        QTest::newRow("full points at F") << 1.0 << QPointF(94, 60);
        QTest::newRow("1.5 on F") << 1.5 << QPointF(94, 60);
        QTest::newRow("-0.2 on E") << -0.2 << QPointF(26, 60);
    }
    void gauge_needle()
    {
        QFETCH(double, given);
        QFETCH(QPointF, tip);
        const GaugeGeometry g = gaugeGeometry(given);
        QCOMPARE(g.needle.p1(), QPointF(60, 60));
        // Sine and cosine leave tiny remainders at the ends, so the distance to the expected tip
        // is measured, not equality.
        QVERIFY2(QLineF(g.needle.p2(), tip).length() < 1e-9,
                 qPrintable(QString("%1,%2").arg(g.needle.p2().x()).arg(g.needle.p2().y())));
    }

    void gauge_ticks_and_labels()
    {
        const GaugeGeometry g = gaugeGeometry(0.6);
        // Ticks run from radius 31 in to 25, at the five quarter levels, left to right.
        const QList<QPointF> outer{{29, 60},
                                   {60 - 31 / std::sqrt(2.0), 60 - 31 / std::sqrt(2.0)},
                                   {60, 29},
                                   {60 + 31 / std::sqrt(2.0), 60 - 31 / std::sqrt(2.0)},
                                   {91, 60}};
        // The slanted ticks start 31 / √2, about 21.92, away from the centre both across and up.
        for (int i = 0; i < 5; ++i) {
            QVERIFY(QLineF(g.ticks[i].p1(), outer[i]).length() < 1e-9);
            QVERIFY(qAbs(QLineF(QPointF(60, 60), g.ticks[i].p2()).length() - 25) < 1e-9);
        }
        QCOMPARE(g.emptyLabel, QPointF(14, 73));
        QCOMPARE(g.fullLabel, QPointF(106, 73));
    }
};
KAVLO_TEST(MeterGeometry)

#include "meter_geometry_test.moc"
