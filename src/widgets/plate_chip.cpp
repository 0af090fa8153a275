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

QFont PlateChip::textFont() const
{
    return kavloFont(family::plate, metrics(m_large).text, 700, 1.0);
}
QFont PlateChip::bandFont() const
{
    return kavloFont(family::plate, metrics(m_large).bandText, 700, 0.4);
}

QSize PlateChip::sizeHint() const
{
    const PlateMetrics m = metrics(m_large);
    const QFontMetricsF fm(textFont());
    const double lineH = fontPixels(textFont()) * 1.1;
    const double w = m.band + m.padX + fm.horizontalAdvance(shownText()) + m.padX + 3;
    const double h = m.padTop + lineH + m.padBottom + 3;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

QSize PlateChip::minimumSizeHint() const
{
    const PlateMetrics m = metrics(m_large);
    return QSize(int(m.band + 2 * m.padX + 12), sizeHint().height());
}

void PlateChip::paintEvent(QPaintEvent *)
{
    const PlateMetrics m = metrics(m_large);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(outer, 7, 7);
    p.fillPath(shape, Qt::white);
    p.save();
    p.setClipPath(shape);
    const QRectF band(outer.left(), outer.top(), m.band, outer.height());
    p.fillRect(band, QColor::fromRgba(0xFF0A3AA8));
    p.setFont(bandFont());
    p.setPen(Qt::white);
    const QFontMetricsF bfm(bandFont());
    const QRectF bandText(band.left(), band.bottom() - m.bandBottom - bfm.height(), band.width(),
                          bfm.height());
    p.drawText(bandText, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("AL"));
    p.restore();

    p.setFont(textFont());
    p.setPen(QColor::fromRgba(0xFF0E1838));
    const QRectF textBox(band.right() + m.padX, outer.top() + m.padTop - 0.75,
                         outer.right() - band.right() - 2 * m.padX,
                         outer.height() - m.padTop - m.padBottom + 1.5);
    const QString shown = QFontMetricsF(textFont()).elidedText(shownText(), Qt::ElideRight, textBox.width());
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, shown);

    p.setPen(QPen(QColor::fromRgba(0xFF1A2142), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

} // namespace kavlo
