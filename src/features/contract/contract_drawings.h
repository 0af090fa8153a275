#pragma once
// The contract's vector drawings: the car seen from above with the damage marks, and
// the half-round fuel gauge.
#include "features/contract/contract_layout.h"
#include "models/inspection.h"

#include <QColor>
#include <QList>
#include <QPointF>

#include <optional>

namespace kavlo::contract {

// Car plane: 200 by 440 units of 0.17 mm.
inline constexpr double carUnit = 0.17 * mm;
inline constexpr double diagramWidth = 34 * mm;
inline constexpr double diagramHeight = 74.8 * mm;
// Gauge plane: 120 by 74 units of 0.25 mm.
inline constexpr double gaugeUnit = 0.25 * mm;
inline constexpr double gaugeWidth = 30 * mm;
inline constexpr double gaugeHeight = 18.5 * mm;

// A mark of the inspection diagram (220 by 440) on the car plane.
QPointF markOnCar(double x, double y);

// The tank's fill for stored eighths, clamped to 0..8, as a fraction 0..1.
double fuelFraction(int eighths);
// The coloured arc for a fraction: none when empty, amber up to a quarter, dark above.
std::optional<QColor> gaugeFillColor(double fraction);
// A point of the gauge plane at fraction a (0 left, 1 right) and radius r from its centre.
QPointF gaugePoint(double a, double r);
// Where the needle points.
QPointF needleTip(double fraction);

// Draws the car into a box `height` points high.
void paintCar(Box &canvas, double height);
// Draws the gauge for a fraction onto the 30 × 18.5 mm canvas.
void paintGauge(Box &canvas, double fraction);

// The diagram box with the earlier marks (grey) and the new ones (red), numbered from 1.
Box carDiagram(const Measure &m, const QList<DamageMark> &earlier, const QList<DamageMark> &added,
               const QString &frontLabel, const QString &rearLabel);
// The gauge block with its "E"/"F" and the level's label below.
Box fuelGaugeBlock(const Measure &m, int eighths, const QString &label);

} // namespace kavlo::contract
