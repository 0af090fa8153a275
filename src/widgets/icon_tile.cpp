/*
 * Paints a rounded square with a centred icon. Each colour is taken from the explicit override
 * when there is one, else from the current tone, at every paint, so setTone() needs only a
 * repaint.
 */
#include "widgets/icon_tile.h"

#include "theme/icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavlo {

IconTile::IconTile(const QString &icon, KavloTone tone, double size, double radius,
                   std::optional<QColor> iconColor, std::optional<QColor> background, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_tone(tone), m_size(size), m_radius(radius), m_iconColor(iconColor),
      m_background(background)
{
    // Rounded up so that a fractional size is not cut off: 40.5 gets a 41-pixel widget, while the
    // painting still uses 40.5.
    const int edge = int(std::ceil(size));
    setFixedSize(edge, edge);
}

void IconTile::setTone(KavloTone tone)
{
    if (m_tone == tone)
        return;
    m_tone = tone;
    update();
}

QColor IconTile::fill() const
{
    return m_background.value_or(KavloToneColors::bg(m_tone));
}

QColor IconTile::iconColor() const
{
    return m_iconColor.value_or(KavloToneColors::fg(m_tone));
}

QSize IconTile::sizeHint() const
{
    return size();
}

void IconTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, m_size, m_size);
    QPainterPath shape;
    shape.addRoundedRect(r, m_radius, m_radius);
    p.fillPath(shape, fill());
    paintIcon(p, r, m_icon, iconColor(), m_size / 2);
}

} // namespace kavlo
