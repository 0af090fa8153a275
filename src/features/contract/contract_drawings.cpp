/*
 * Turns a car outline, damage marks and a fuel level into lists of drawing operations; painting
 * happens later, when a page is drawn. Car and gauge shapes are written in the units of their own
 * plane and carry the scale to points, while text and damage marks are computed in points.
 * carDiagram and fuelGaugeBlock build the finished boxes around paintCar and paintGauge, which
 * only append operations and leave the box's height to the caller. Operations paint in list order,
 * so later shapes cover earlier ones.
 */
#include "features/contract/contract_drawings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kavlo::contract {

namespace {

const QColor wheelColor(0x4A, 0x51, 0x5C);
const QColor bodyFill(0xF3, 0xF4, 0xF6);
const QColor outlineColor(0x6B, 0x72, 0x7C);
const QColor detailColor(0xC9, 0xCE, 0xD5);
const QColor glassFill(0xE3, 0xE6, 0xEA);
const QColor newMarkColor(0xC4, 0x2E, 0x29);
const QColor labelColor(0x5F, 0x66, 0x70);
const QColor trackColor(0xE7, 0xEA, 0xF0);
const QColor darkColor(0x1B, 0x1F, 0x27);
const QColor amberColor(0xB2, 0x6A, 0x00);
const QColor tickColor(0x4A, 0x56, 0x79);

QPen pen(const QColor &color, double width, Qt::PenCapStyle cap = Qt::FlatCap)
{
    QPen p(color, width, Qt::SolidLine, cap, Qt::MiterJoin);
    return p;
}

// The transform scales the stroke along with the path, so the pen's width is in path units, not
// points.
DrawOp pathOp(const QPainterPath &path, const QPen &stroke, const QBrush &fill, const QTransform &transform)
{
    DrawOp op;
    op.kind = DrawOp::Kind::path;
    op.path = path;
    op.pen = stroke;
    op.brush = fill;
    op.transform = transform;
    return op;
}

// A cubic curve written as its three points: two controls and the end.
void curve(QPainterPath &p, double c1x, double c1y, double c2x, double c2y, double x, double y)
{
    p.cubicTo(c1x, c1y, c2x, c2y, x, y);
}

} // namespace

// Takes 10 off x to centre the 220-wide diagram on the 200-wide plane, and stretches y so that the
// body's ends meet: 34 becomes 14 and 424 becomes 14 + 390 * 79 / 78 = 409, the front and rear of
// the outline in paintCar.
QPointF markOnCar(double x, double y) { return {x - 10, 14 + (y - 34) * 79.0 / 78.0}; }

double fuelFraction(int eighths) { return std::clamp(eighths, 0, 8) / 8.0; }

std::optional<QColor> gaugeFillColor(double fraction)
{
    // The round caps reach 4 units past each end, so even a tiny arc would show as a blob.
    if (fraction <= 0.001)
        return std::nullopt;
    return fraction <= 0.25 ? amberColor : darkColor;
}

// The angle runs from pi at a = 0 down to 0 at a = 1, and the sine is subtracted because y grows
// downwards. With r = 46, a = 0 gives (14, 60), a = 0.5 gives (60, 14) and a = 1 gives (106, 60).
QPointF gaugePoint(double a, double r)
{
    const double theta = (1 - a) * std::numbers::pi;
    return {60 + r * std::cos(theta), 60 - r * std::sin(theta)};
}

QPointF needleTip(double fraction) { return gaugePoint(fraction, 34); }

void paintCar(Box &canvas, double height)
{
    // For diagramHeight this is 74.8 mm / 440 = 0.17 mm, the same as carUnit. carDiagram relies on
    // that match to put its marks on the car.
    const double k = height / 440.0;
    const QTransform plane = QTransform::fromScale(k, k);
    // Widths are given in points; the path is in plane units.
    const auto width = [k](double points) { return points / k; };
    const double thin = width(0.3 * mm);

    QPainterPath wheels;
    for (const QPointF corner : {QPointF(21, 70), QPointF(167, 70), QPointF(21, 298), QPointF(167, 298)})
        wheels.addRoundedRect(QRectF(corner, QSizeF(12, 52)), 5, 5);
    canvas.ops << pathOp(wheels, Qt::NoPen, wheelColor, plane);

    // Runs from the front centre down the right side and back up the left, mirrored about x = 100;
    // a point moved on one side needs its twin moved too. The ends at y 14 and 409 are the ones
    // markOnCar maps to.
    QPainterPath body;
    body.moveTo(100, 14);
    curve(body, 134, 14, 156, 22, 162, 44);
    curve(body, 166, 58, 167, 80, 167, 104);
    body.lineTo(168, 318);
    curve(body, 168, 360, 162, 392, 140, 402);
    curve(body, 126, 408, 112, 409, 100, 409);
    curve(body, 88, 409, 74, 408, 60, 402);
    curve(body, 38, 392, 32, 360, 32, 318);
    body.lineTo(33, 104);
    curve(body, 33, 80, 34, 58, 38, 44);
    curve(body, 44, 22, 66, 14, 100, 14);
    body.closeSubpath();
    canvas.ops << pathOp(body, pen(outlineColor, width(0.4 * mm)), bodyFill, plane);

    // Separate open strokes in one path; a brush would fill each as if it were closed.
    QPainterPath details;
    details.moveTo(66, 42);
    curve(details, 70, 70, 72, 92, 74, 114);
    details.moveTo(134, 42);
    curve(details, 130, 70, 128, 92, 126, 114);
    details.moveTo(33, 232);
    details.lineTo(54, 232);
    details.moveTo(146, 232);
    details.lineTo(167, 232);
    canvas.ops << pathOp(details, pen(detailColor, thin), Qt::NoBrush, plane);

    QPainterPath windscreen;
    windscreen.moveTo(52, 128);
    curve(windscreen, 76, 116, 124, 116, 148, 128);
    windscreen.lineTo(140, 172);
    curve(windscreen, 114, 164, 86, 164, 60, 172);
    windscreen.closeSubpath();
    canvas.ops << pathOp(windscreen, pen(outlineColor, thin), glassFill, plane);

    QPainterPath roof;
    roof.moveTo(60, 178);
    curve(roof, 86, 172, 114, 172, 140, 178);
    roof.lineTo(140, 286);
    curve(roof, 114, 292, 86, 292, 60, 286);
    roof.closeSubpath();
    canvas.ops << pathOp(roof, pen(detailColor, thin), Qt::white, plane);

    QPainterPath rear;
    rear.moveTo(60, 292);
    curve(rear, 86, 298, 114, 298, 140, 292);
    rear.lineTo(148, 336);
    curve(rear, 116, 346, 84, 346, 52, 336);
    rear.closeSubpath();
    canvas.ops << pathOp(rear, pen(outlineColor, thin), glassFill, plane);

    QPainterPath mirrors;
    mirrors.moveTo(33, 138);
    curve(mirrors, 24, 136, 19, 145, 25, 150);
    mirrors.lineTo(33, 151);
    mirrors.closeSubpath();
    mirrors.moveTo(167, 138);
    curve(mirrors, 176, 136, 181, 145, 175, 150);
    mirrors.lineTo(167, 151);
    mirrors.closeSubpath();
    canvas.ops << pathOp(mirrors, pen(outlineColor, thin), bodyFill, plane);

    QPainterPath lights;
    lights.moveTo(48, 34);
    curve(lights, 56, 26, 68, 23, 80, 22.5);
    lights.moveTo(152, 34);
    curve(lights, 144, 26, 132, 23, 120, 22.5);
    lights.moveTo(42, 384);
    curve(lights, 48, 393, 58, 399, 70, 402);
    lights.moveTo(158, 384);
    curve(lights, 152, 393, 142, 399, 130, 402);
    canvas.ops << pathOp(lights, pen(detailColor, thin), Qt::NoBrush, plane);
}

void paintGauge(Box &canvas, double fraction)
{
    const QTransform plane = QTransform::fromScale(gaugeUnit, gaugeUnit);
    // Draws the arc as 48 chords. Over the whole half circle each spans 3.75 degrees and strays
    // about 0.025 units from the true curve, too little to see.
    const auto arc = [&](double from, double to, const QColor &color) {
        QPainterPath p;
        p.moveTo(gaugePoint(from, 46));
        for (int i = 1; i <= 48; ++i)
            p.lineTo(gaugePoint(from + i * (to - from) / 48, 46));
        canvas.ops << pathOp(p, pen(color, 8, Qt::RoundCap), Qt::NoBrush, plane);
    };
    arc(0, 1, trackColor);
    if (const auto fill = gaugeFillColor(fraction))
        arc(0, fraction, *fill);

    QPainterPath ticks;
    for (const double a : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        ticks.moveTo(gaugePoint(a, 31));
        ticks.lineTo(gaugePoint(a, 25));
    }
    canvas.ops << pathOp(ticks, pen(tickColor, 1.6), Qt::NoBrush, plane);

    QPainterPath needle;
    needle.moveTo(60, 60);
    needle.lineTo(needleTip(fraction));
    canvas.ops << pathOp(needle, pen(newMarkColor, 2.6, Qt::RoundCap), Qt::NoBrush, plane);

    // Drawn last to cover the needle's blunt start at the centre.
    QPainterPath hub;
    hub.addEllipse(QPointF(60, 60), 5, 5);
    canvas.ops << pathOp(hub, Qt::NoPen, darkColor, plane);
}

Box carDiagram(const Measure &m, const QList<DamageMark> &earlier, const QList<DamageMark> &added,
               const QString &frontLabel, const QString &rearLabel)
{
    Box box;
    box.height = diagramHeight;
    // The clip stays set on the painter until the unclip at the end; without that pair's second
    // half, whatever is drawn later on the page would be cut to this rectangle.
    DrawOp clip;
    clip.kind = DrawOp::Kind::clip;
    clip.rect = QRectF(0, 0, diagramWidth, diagramHeight);
    box.ops << clip;

    paintCar(box, diagramHeight);

    const TextStyle label{false, 6.5, labelColor};
    box.ops << textOp(m, frontLabel, label, QPointF((diagramWidth - m.width(frontLabel, label)) / 2, 0));
    box.ops << textOp(m, rearLabel, label,
                      QPointF((diagramWidth - m.width(rearLabel, label)) / 2, diagramHeight - 8));

    const double radius = 4.2 * mm / 2;
    const TextStyle number{true, 6.5, Qt::white};
    // Shared by both lists, so numbering runs on: two earlier marks and one new one are 1 and 2 in
    // grey, then 3 in red.
    int j = 0;
    const auto mark = [&](const DamageMark &d, const QColor &color) {
        ++j;
        // Already in points, so the circle below takes an identity transform.
        const QPointF centre = markOnCar(d.x, d.y) * carUnit;
        QPainterPath circle;
        circle.addEllipse(centre, radius, radius);
        box.ops << pathOp(circle, Qt::NoPen, color, {});
        const QString n = QString::number(j);
        box.ops << textOp(m, n, number,
                          centre - QPointF(m.width(n, number) / 2, m.lineHeight(number) / 2));
    };
    for (const DamageMark &d : earlier)
        mark(d, outlineColor);
    for (const DamageMark &d : added)
        mark(d, newMarkColor);

    DrawOp unclip;
    unclip.kind = DrawOp::Kind::unclip;
    box.ops << unclip;
    return box;
}

Box fuelGaugeBlock(const Measure &m, int eighths, const QString &label)
{
    const double left = 4 * mm;
    const double boxHeight = 21.5 * mm;
    Box gauge;
    paintGauge(gauge, fuelFraction(eighths));
    const TextStyle ends{true, 7, labelColor};
    // The arc ends at x 14 and 106 units, or 9.92 and 75.12 points; each letter starts 2.4 points
    // left of its end, to sit roughly centred below it.
    gauge.ops << textOp(m, QStringLiteral("E"), ends, QPointF(7.52, 46.06));
    gauge.ops << textOp(m, QStringLiteral("F"), ends, QPointF(72.92, 46.06));

    Box block;
    const TextStyle caption{true, 8};
    const double captionWidth = m.width(label, caption);
    // The wider of gauge and caption sets the column and the other is centred in it. A 100-point
    // caption moves the 85.04-point gauge 7.48 points right.
    const double column = std::max(gaugeWidth, captionWidth);
    block.place(gauge, QPointF(left + (column - gaugeWidth) / 2, 0));
    block.ops << textOp(m, label, caption, QPointF(left + (column - captionWidth) / 2, boxHeight));
    block.height = boxHeight + m.lineHeight(caption);
    return block;
}

} // namespace kavlo::contract
