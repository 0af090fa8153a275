/*
 * Shows a picture or, without one, a text label in a widget of fixed size, optionally over a
 * gradient tile. The given width is that of the content; padding is added around it.
 * contentHeight() feeds both sizeHint() and contentRect(), which keeps the widget's size and the
 * place of the drawing in step.
 */
#include "widgets/brand_lockup.h"

#include "theme/shadow.h"
#include "theme/tokens.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavlo {

QMarginsF brandLockupPadding(double width, bool tile)
{
    if (!tile)
        return {};
    // The vertical padding also comes from the width, so it does not depend on the picture's
    // height.
    return QMarginsF(width * 0.12, width * 0.10, width * 0.12, width * 0.10);
}

namespace {
constexpr double tileRadius = 24;
QFont labelFont()
{
    return kavloFont(family::figure, 28, 800);
}
} // namespace

BrandLockup::BrandLockup(double width, bool tile, const QString &label, const QString &imagePath,
                         QWidget *parent)
    : QWidget(parent), m_width(width), m_tile(tile), m_label(label), m_image(imagePath)
{
    setAccessibleName(label);
    // Needs the width, tile flag and image already set, as sizeHint() reads all three; the size is
    // not worked out again later.
    setFixedSize(sizeHint());
    if (tile)
        ShadowCaster::attach(this, [this] {
            return ShadowCaster::Shape{
                QRectF(rect()), tileRadius, {BoxShadow{QColor::fromRgba(0x330A1440), QPointF(0, 10), 24}}};
        });
}

double BrandLockup::contentHeight() const
{
    // Keeps the picture's proportions: 400 by 100 pixels shown 200 wide gives a height of 50. The
    // width test guards the division.
    if (!m_image.isNull() && m_image.width() > 0)
        return m_width * m_image.height() / m_image.width();
    return std::ceil(QFontMetricsF(labelFont()).height());
}

QRectF BrandLockup::contentRect() const
{
    const QMarginsF pad = brandLockupPadding(m_width, m_tile);
    return QRectF(pad.left(), pad.top(), m_width, contentHeight());
}

QSize BrandLockup::sizeHint() const
{
    const QMarginsF pad = brandLockupPadding(m_width, m_tile);
    // Rounded up so that no fraction of the content is cut. Content of 200 by 50 on the tile gives
    // 248 by 90.
    return QSize(int(std::ceil(m_width + pad.left() + pad.right())),
                 int(std::ceil(contentHeight() + pad.top() + pad.bottom())));
}

QColor BrandLockup::labelColor() const
{
    return m_tile ? QColor(Qt::white) : QColor(KavloColors::ink);
}

void BrandLockup::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_tile) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), tileRadius, tileRadius);
        QLinearGradient navy(QPointF(0, 0), QPointF(width(), height()));
        navy.setColorAt(0, QColor(KavloColors::navyLight));
        navy.setColorAt(1, QColor(KavloColors::navyDark));
        p.fillPath(shape, navy);
    }
    const QRectF content = contentRect();
    if (!m_image.isNull()) {
        p.drawImage(content, m_image);
        // The picture replaces the label, so the text below must not be drawn over it.
        return;
    }
    p.setFont(labelFont());
    p.setPen(labelColor());
    p.drawText(content, Qt::AlignCenter, m_label);
}

} // namespace kavlo
