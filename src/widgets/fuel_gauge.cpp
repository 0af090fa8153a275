/*
 * Paints a fuel dial with a caption under it. paintFuelDial() takes its shapes from
 * gaugeGeometry() in a fixed drawing plane and scales them to the box, while FuelGauge holds the
 * clamped level and gives the dial its place. sizeHint() and paintEvent() share the caption's
 * font, its height and the gap of 2, so a change to one must be made in the other.
 */
#include "widgets/fuel_gauge.h"

#include "theme/tokens.h"
#include "widgets/meter_geometry.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kavlo {

namespace {
QFont captionFont()
{
    return kavloFont(family::text, 12, 400);
}
double captionHeight()
{
    // At text scale 1 this is 16.8, rounded up to 17.
    return std::ceil(12 * 1.4 * textScale());
}
} // namespace

void paintFuelDial(QPainter &p, const QRectF &box, double fraction)
{
    const GaugeGeometry g = gaugeGeometry(fraction);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // One factor for both axes keeps the dial round, and it scales pen widths too: a width of 112
    // on the 120-wide plane turns the 8-wide arc into about 7.5.
    const double s = box.width() / gaugePlaneWidth;
    p.scale(s, s);
    p.setBrush(Qt::NoBrush);
    QPen track(QColor(KavloColors::gaugeTrack), 8, Qt::SolidLine, Qt::RoundCap);
    p.setPen(track);
    // Qt measures arc angles in sixteenths of a degree.
    p.drawArc(g.arcBox, int(g.trackStartDeg * 16), int(g.trackSweepDeg * 16));
    if (g.hasLevel) {
        p.setPen(QPen(g.levelColor, 8, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(g.arcBox, int(g.trackStartDeg * 16), int(std::round(g.levelSweepDeg * 16)));
    }
    p.setPen(QPen(QColor(KavloColors::muted), 1.6, Qt::SolidLine, Qt::FlatCap));
    for (const QLineF &t : g.ticks)
        p.drawLine(t);
    // The dial's letters keep their size whatever the text scale.
    const QFont f = kavloFont(family::text, 10, 700, 0, false);
    p.setFont(f);
    const QFontMetricsF fm(f);
    for (const auto &[centre, text] :
         {std::pair{g.emptyLabel, QStringLiteral("E")}, std::pair{g.fullLabel, QStringLiteral("F")}}) {
        const double w = fm.horizontalAdvance(text);
        // The point given to drawText is the baseline, so the text is moved to centre it: an
        // ascent of 10 and a descent of 2 put the baseline 4 below the centre.
        p.drawText(QPointF(centre.x() - w / 2, centre.y() + (fm.ascent() - fm.descent()) / 2), text);
    }
    p.setPen(QPen(QColor(KavloColors::danger), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(g.needle);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(KavloColors::instrument));
    // Drawn after the needle, so that the hub covers what lies beneath it.
    p.drawEllipse(QPointF(60, 60), 5, 5);
    p.restore();
}

FuelGauge::FuelGauge(double fraction, const QString &caption, double width, QWidget *parent)
    : QWidget(parent), m_fraction(clampFraction(fraction)), m_caption(caption), m_width(width)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(caption);
}

void FuelGauge::setFraction(double fraction)
{
    const double f = clampFraction(fraction);
    // Both sides are clamped, so different inputs that clamp to the same level cause no repaint.
    if (f == m_fraction)
        return; // nothing to paint again
    m_fraction = f;
    update();
}

QRectF FuelGauge::dialRect() const
{
    const double h = m_width * gaugePlaneHeight / gaugePlaneWidth;
    // A caption wider than the dial widens the widget: at 150 wide, a dial of 112 starts at 19.
    return QRectF((width() - m_width) / 2, 0, m_width, h);
}

QSize FuelGauge::sizeHint() const
{
    const double w = std::max(m_width, QFontMetricsF(captionFont()).horizontalAdvance(m_caption));
    return QSize(int(std::ceil(w)),
                 int(std::ceil(m_width * gaugePlaneHeight / gaugePlaneWidth + 2 + captionHeight())));
}

void FuelGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF dial = dialRect();
    paintFuelDial(p, dial, m_fraction);
    p.setFont(captionFont());
    p.setPen(QColor(KavloColors::muted));
    p.drawText(QRectF(0, dial.bottom() + 2, width(), captionHeight()), Qt::AlignHCenter | Qt::AlignTop,
               m_caption);
}

} // namespace kavlo
