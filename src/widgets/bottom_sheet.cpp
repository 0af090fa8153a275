/*
 * Paints a white sheet with rounded top corners and square bottom ones around one content widget.
 * The handle is painted and not a child widget, so the layout only keeps its zone free through a
 * larger top margin.
 */
#include "widgets/bottom_sheet.h"

#include "theme/shadow.h"
#include "theme/tokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kavlo {

namespace {
constexpr double radius = 24, handleW = 32, handleH = 4, handleZone = 36;
}

BottomSheet::BottomSheet(QWidget *content, bool dragHandle, QWidget *parent)
    : QWidget(parent), m_handle(dragHandle)
{
    setProperty(ShadowCaster::surfaceProperty, true);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(24, dragHandle ? int(handleZone) : 24, 24, 24);
    v->setSpacing(0);
    if (content)
        v->addWidget(content);
    // The callback reads rect() when it runs, so the shadow shape follows the sheet's current
    // size.
    ShadowCaster::attach(this, [this] {
        return ShadowCaster::Shape{
            QRectF(rect()), radius, {BoxShadow{QColor::fromRgba(0x1F0F1838), QPointF(0, -2), 16}}};
    });
}

QRectF BottomSheet::handleRect() const
{
    // Centred in both directions: on a sheet 400 wide the handle starts at x 184, y 16.
    return QRectF((width() - handleW) / 2, (handleZone - handleH) / 2, handleW, handleH);
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QRectF r(rect());
    shape.moveTo(r.left(), r.bottom());
    shape.lineTo(r.left(), r.top() + radius);
    // Angles count anticlockwise from three o'clock: start at the left (180) and sweep 90
    // clockwise to the top.
    shape.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    shape.lineTo(r.right() - radius, r.top());
    shape.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    shape.lineTo(r.right(), r.bottom());
    shape.closeSubpath();
    p.fillPath(shape, Qt::white);
    if (m_handle) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(KavloColors::outline));
        p.drawRoundedRect(handleRect(), handleH / 2, handleH / 2);
    }
}

} // namespace kavlo
