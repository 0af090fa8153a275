/*
 * Draws a clamped kilometre value as separate digit boxes with a unit behind them. The text comes
 * from odometerText() and the positions from odometerGeometry(); sizeHint() and paintEvent() feed
 * the latter the same font metrics, so the requested size matches the drawing.
 */
#include "widgets/odometer.h"

#include "theme/tokens.h"
#include "widgets/meter_geometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavlo {

namespace {
QFont unitFont()
{
    return kavloFont(family::text, 13, 400);
}
} // namespace

Odometer::Odometer(long long km, double digitWidth, double digitSize, QWidget *parent)
    : QWidget(parent), m_km(km), m_digitWidth(digitWidth), m_digitSize(digitSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(digits() + QStringLiteral(" km"));
}

QString Odometer::digits() const
{
    return odometerText(m_km);
}

void Odometer::setKm(long long km)
{
    // Compares the shown digits, not the numbers: going from 999999 to 1200000 changes nothing
    // visible and returns early.
    if (odometerText(km) == digits())
        return;
    m_km = km;
    // The accessible name holds a copy of the digits and has to be renewed with them.
    setAccessibleName(digits() + QStringLiteral(" km"));
    update();
}

QSize Odometer::sizeHint() const
{
    const QFontMetricsF fm(unitFont());
    const OdometerGeometry g =
        odometerGeometry(m_digitWidth, fm.horizontalAdvance(QStringLiteral("km")), fm.descent());
    // Rounded up so that fractions are not cut off: a digit width of 19 gives a height of 27.93,
    // hence 28.
    return QSize(int(std::ceil(g.width)), int(std::ceil(g.height)));
}

void Odometer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF fm(unitFont());
    const OdometerGeometry g =
        odometerGeometry(m_digitWidth, fm.horizontalAdvance(QStringLiteral("km")), fm.descent());
    // Bottom-aligned in the widget.
    p.translate(0, height() - g.height);
    const QString text = digits();
    QFont digitFont = kavloFont(family::plate, m_digitSize, 700);
    p.setFont(digitFont);
    for (int i = 0; i < g.boxes.size(); ++i) {
        // Box i takes character i, which works because the text has exactly six digits, one for
        // each box.
        const QRectF b = g.boxes[i];
        QPainterPath box;
        // Half a pixel inwards keeps the 1 px outline within the box.
        box.addRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
        p.fillPath(box, QColor(KavloColors::instrument));
        p.strokePath(box, QPen(QColor(KavloColors::instrumentEdge), 1));
        p.setPen(QColor(KavloColors::instrumentText));
        p.drawText(b, Qt::AlignCenter, text.mid(i, 1));
    }
    p.setFont(unitFont());
    p.setPen(QColor(KavloColors::muted));
    p.drawText(g.unitBaseline, QStringLiteral("km"));
}

} // namespace kavlo
