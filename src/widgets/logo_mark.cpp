/*
 * Paints a rounded navy gradient tile with a picture centred in it, and gives the tile a shadow.
 * The size hint, the shadow and the painting all take their measures from logoMarkGeometry, so
 * they agree at every size.
 */
#include "widgets/logo_mark.h"

#include "theme/shadow.h"
#include "theme/tokens.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavlo {

// For size 46 the box is 73.6 by 46, the padding 7.36, the picture's space 58.88 by 31.28 and the
// radius 13.8.
LogoMarkGeometry logoMarkGeometry(double size)
{
    const QRectF box(0, 0, size * 1.6, size);
    const double pad = size * 0.16;
    return {box, box.adjusted(pad, pad, -pad, -pad), size * 0.3};
}

LogoMark::LogoMark(double size, const QString &imagePath, QWidget *parent)
    : QWidget(parent), m_size(size), m_image(imagePath)
{
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Kavlo"));
    ShadowCaster::attach(this, [this] {
        const LogoMarkGeometry g = logoMarkGeometry(m_size);
        // fromRgba keeps the alpha in the top byte, 0x4D or about 30%; QColor's constructor from a
        // QRgb would ignore it.
        return ShadowCaster::Shape{
            g.box, g.radius, {BoxShadow{QColor::fromRgba(0x4D0A1440), QPointF(0, 8), 18}}};
    });
}

QSize LogoMark::sizeHint() const
{
    const LogoMarkGeometry g = logoMarkGeometry(m_size);
    // Rounded up so that the box is not cut off: 73.6 wide becomes 74.
    return QSize(int(std::ceil(g.box.width())), int(std::ceil(g.box.height())));
}

void LogoMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const LogoMarkGeometry g = logoMarkGeometry(m_size);
    QPainterPath shape;
    shape.addRoundedRect(g.box, g.radius, g.radius);
    QLinearGradient navy(g.box.topLeft(), g.box.bottomRight());
    navy.setColorAt(0, QColor(KavloColors::navyLight));
    navy.setColorAt(1, QColor(KavloColors::navyDark));
    p.fillPath(shape, navy);
    if (m_image.isNull())
        return;
    QSizeF s = m_image.size();
    // Grows or shrinks the picture to the largest size that fits with its proportions kept: a
    // square one in a 58.88 by 31.28 space becomes 31.28 on each side.
    s.scale(g.image.size(), Qt::KeepAspectRatio);
    const QRectF target(g.image.center() - QPointF(s.width() / 2, s.height() / 2), s);
    p.drawImage(target, m_image);
}

} // namespace kavlo
