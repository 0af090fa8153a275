/*
 * Paints a checkable button as a sliding switch. QAbstractButton keeps the checked state and
 * toggles it on a click; paintEvent derives track colour, thumb size and thumb position from that
 * state each time, without animation.
 */
#include "widgets/kavlo_switch.h"

#include "theme/shadow.h"
#include "theme/tokens.h"

#include <QPainter>
#include <QPainterPath>

namespace kavlo {

namespace {
// The margin holds the focus ring: its path lies 2 outside the track and half of its 2 pixel pen
// adds 1, which makes 3.
constexpr double trackW = 52, trackH = 32, margin = 3;
}

KavloSwitch::KavloSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor KavloSwitch::trackColor() const
{
    return QColor(isChecked() ? KavloColors::selectedControl : KavloColors::outline);
}

QSize KavloSwitch::sizeHint() const
{
    return QSize(int(trackW + 2 * margin), int(trackH + 2 * margin));
}

void KavloSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const QRectF track(margin, (height() - trackH) / 2, trackW, trackH);
    QPainterPath t;
    t.addRoundedRect(track, trackH / 2, trackH / 2);
    p.fillPath(t, trackColor());
    if (isEnabled() && (underMouse() || isDown()))
        p.fillPath(t, isChecked() ? QColor(255, 255, 255, isDown() ? 46 : 28)
                                  : QColor(14, 24, 56, isDown() ? 30 : 16));
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(track.adjusted(-2, -2, 2, 2), trackH / 2 + 2, trackH / 2 + 2);
        p.strokePath(ring, QPen(QColor(KavloColors::accent), 2));
    }
    // Both thumbs are centred 16 from their end of the track, the centre of its rounding. The gap
    // around them is therefore even: 4 for the 24 thumb, 6 for the 20 one.
    const double d = isChecked() ? 24 : 20;
    const double cx = isChecked() ? track.right() - 4 - 12 : track.left() + 4 + 12;
    const QRectF thumb(cx - d / 2, track.center().y() - d / 2, d, d);
    paintBoxShadow(p, thumb, d / 2, BoxShadow{QColor::fromRgba(0x330F1838), QPointF(0, 1), 3});
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(thumb);
}

} // namespace kavlo
