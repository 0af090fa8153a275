#include "widgets/plate_chip.h"

#include "theme/tokens.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavlo {

namespace {
struct PlateMetrics {
    double band, bandText, bandBottom, text, padX, padTop, padBottom;
};
PlateMetrics metrics(bool large)
{
    return large ? PlateMetrics{22, 10, 5, 17, 10, 6, 5} : PlateMetrics{18, 9, 4, 13.5, 8, 5, 4};
}
} // namespace

PlateChip::PlateChip(const QString &plate, bool large, QWidget *parent)
    : QWidget(parent), m_plate(plate), m_large(large)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString PlateChip::shownText() const
{
    return m_plate.isEmpty() ? QStringLiteral("—") : m_plate;
}

namespace {
QString shown(const QString &plate)
{
    return plate.isEmpty() ? QStringLiteral("—") : plate;
}
QFont textFont(bool large)
{
    return kavloFont(family::plate, metrics(large).text, 700, 1.0);
}
QFont bandFont(bool large)
{
    return kavloFont(family::plate, metrics(large).bandText, 700, 0.4);
}
} // namespace

QSize PlateChip::sizeFor(const QString &plate, bool large)
{
    const PlateMetrics m = metrics(large);
    const QFont font = textFont(large);
    const QFontMetricsF fm(font);
    const double lineH = fontPixels(font) * 1.1;
    const double w = m.band + m.padX + fm.horizontalAdvance(shown(plate)) + m.padX + 3;
    const double h = m.padTop + lineH + m.padBottom + 3;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

int PlateChip::minimumWidth(bool large)
{
    const PlateMetrics m = metrics(large);
    return int(m.band + 2 * m.padX + 12);
}

QSize PlateChip::sizeHint() const
{
    return sizeFor(m_plate, m_large);
}

QSize PlateChip::minimumSizeHint() const
{
    return QSize(minimumWidth(m_large), sizeHint().height());
}

void PlateChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_plate, m_large);
}

void PlateChip::paint(QPainter &p, const QRectF &box, const QString &plate, bool large)
{
    const PlateMetrics m = metrics(large);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = box.adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(outer, 7, 7);
    p.fillPath(shape, Qt::white);
    p.save();
    p.setClipPath(shape, Qt::IntersectClip);
    const QRectF band(outer.left(), outer.top(), m.band, outer.height());
    p.fillRect(band, QColor::fromRgba(0xFF0A3AA8));
    const QFont bf = bandFont(large);
    p.setFont(bf);
    p.setPen(Qt::white);
    const QFontMetricsF bfm(bf);
    const QRectF bandText(band.left(), band.bottom() - m.bandBottom - bfm.height(), band.width(),
                          bfm.height());
    p.drawText(bandText, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("AL"));
    p.restore();

    const QFont tf = textFont(large);
    p.setFont(tf);
    p.setPen(QColor::fromRgba(0xFF0E1838));
    const QRectF textBox(band.right() + m.padX, outer.top() + m.padTop - 0.75,
                         outer.right() - band.right() - 2 * m.padX,
                         outer.height() - m.padTop - m.padBottom + 1.5);
    const QString text = QFontMetricsF(tf).elidedText(shown(plate), Qt::ElideRight, textBox.width());
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text);

    p.setPen(QPen(QColor::fromRgba(0xFF1A2142), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    p.restore();
}

} // namespace kavlo
