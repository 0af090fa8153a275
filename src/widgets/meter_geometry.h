#pragma once

#include <QColor>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace kavlo {

// Six digits, zero-padded, no grouping; below 0 reads 000000, above 999999 stays 999999.
QString odometerText(long long km);

struct OdometerGeometry {
    QList<QRectF> boxes;  // one per digit, bottom-aligned with the row
    QPointF unitBaseline; // where the "km" text starts, its baseline
    double width = 0;
    double height = 0;
};
OdometerGeometry odometerGeometry(double digitWidth, double unitWidth, double unitDescent);

// The fuel dial on its 120 by 74 design plane, centre (60, 60); an angle θ is the point
// C + (r·cos θ, −r·sin θ), and a level f sits at θ = (1 − f) × 180°.
struct GaugeGeometry {
    double fraction = 0;        // clamped to 0 .. 1
    QRectF arcBox;              // the circle of radius 46
    double trackStartDeg = 180; // Qt angles: counter-clockwise from three o'clock
    double trackSweepDeg = -180;
    bool hasLevel = false;    // only above 0.001
    double levelSweepDeg = 0; // negative: clockwise from the left end
    QColor levelColor;
    QList<QLineF> ticks; // at 0, 0.25, 0.5, 0.75, 1, radius 31 to 25
    QLineF needle;       // centre to radius 34
    QPointF emptyLabel;  // centre of "E"
    QPointF fullLabel;   // centre of "F"
};
GaugeGeometry gaugeGeometry(double fraction);
inline constexpr double gaugePlaneWidth = 120;
inline constexpr double gaugePlaneHeight = 74;
double clampFraction(double fraction);

} // namespace kavlo
