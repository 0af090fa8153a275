/*
 * Turns readings into text and coordinates, with no painting and no state kept between calls. The
 * odometer row is laid out from left to right by a running x, while the dial is worked out from
 * one clamped fraction, so needle, arc and colour agree.
 */
#include "widgets/meter_geometry.h"

#include "theme/tokens.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kavlo {

QString odometerText(long long km)
{
    const long long k = std::clamp(km, 0LL, 999999LL);
    return QStringLiteral("%1").arg(k, 6, 10, QLatin1Char('0'));
}

OdometerGeometry odometerGeometry(double digitWidth, double unitWidth, double unitDescent)
{
    OdometerGeometry g;
    const double h = digitWidth * 1.47;
    double x = 0;
    for (int i = 0; i < 6; ++i) {
        g.boxes.append(QRectF(x, 0, digitWidth, h));
        // With digitWidth 19 the boxes start at 0, 21, 42, 63, 84 and 105. The last one adds no
        // gap, so x ends at 124 and the unit starts at 130.
        x += digitWidth + (i < 5 ? 2 : 0);
    }
    x += 6;
    // The unit's bottom edge stands 4 above the row's bottom.
    g.unitBaseline = QPointF(x, h - 4 - unitDescent);
    g.width = x + unitWidth;
    g.height = h;
    return g;
}

double clampFraction(double fraction)
{
    // NaN fails both comparisons in std::clamp and would come out unchanged.
    if (std::isnan(fraction))
        return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

GaugeGeometry gaugeGeometry(double fraction)
{
    GaugeGeometry g;
    const double f = clampFraction(fraction);
    g.fraction = f;
    const QPointF c(60, 60);
    const auto at = [c](double level, double r) {
        // Level 0.25 gives 135°, so radius 31 lands near (38.1, 38.1).
        const double theta = (1 - level) * std::numbers::pi;
        return QPointF(c.x() + r * std::cos(theta), c.y() - r * std::sin(theta));
    };
    g.arcBox = QRectF(14, 14, 92, 92);
    g.hasLevel = f > 0.001;
    g.levelSweepDeg = g.hasLevel ? -f * 180 : 0;
    g.levelColor = QColor(f <= 0.25 ? KavloColors::warning : KavloColors::instrument);
    for (double t : {0.0, 0.25, 0.5, 0.75, 1.0})
        g.ticks.append(QLineF(at(t, 31), at(t, 25)));
    g.needle = QLineF(c, at(f, 34));
    g.emptyLabel = QPointF(14, 73);
    g.fullLabel = QPointF(106, 73);
    return g;
}

} // namespace kavlo
