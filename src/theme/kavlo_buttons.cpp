/*
 * Gives push buttons one of two looks. The call to action is painted in code: an event filter
 * draws the background just before the button draws its label, with colours computed from the
 * button's state, and the same computation feeds the shadow. The tonal look is only a role
 * property that the theme's style sheet matches. Buttons that draw their own label can use the
 * background painting without the filter.
 */
#include "theme/kavlo_buttons.h"

#include "theme/tokens.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <cmath>

namespace kavlo {

// The disabled look leaves the shadow list empty and the gradient off, so hover and press change
// nothing there.
CtaLook ctaLook(bool enabled, bool hoveredOrPressed)
{
    CtaLook look;
    if (!enabled) {
        look.fill = QColor(KavloColors::outline);
        look.label = QColor(KavloColors::faint);
        look.overlay = Qt::transparent;
        return look;
    }
    look.gradient = true;
    look.gradientStart = QColor(KavloColors::ctaLight);
    look.gradientEnd = QColor(KavloColors::ctaDark);
    look.fill = Qt::transparent;
    look.label = Qt::white;
    // fromRgba keeps the alpha byte, 0x52 or about a third, which the plain QRgb constructor of
    // QColor would drop.
    look.shadows = {BoxShadow{QColor::fromRgba(0x522447C4), QPointF(0, 7), 18}};
    look.overlay = hoveredOrPressed ? QColor(255, 255, 255, 31) : QColor(Qt::transparent);
    return look;
}

void paintCtaBackground(QPainter &p, const QAbstractButton *button, double radius)
{
    const CtaLook look = ctaLook(button->isEnabled(), button->isDown() || button->underMouse());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(button->rect()), radius, radius);
    if (look.gradient) {
        QLinearGradient g(button->rect().topLeft(), button->rect().bottomRight());
        g.setColorAt(0, look.gradientStart);
        g.setColorAt(1, look.gradientEnd);
        p.fillPath(shape, g);
    } else {
        p.fillPath(shape, look.fill);
    }
    if (look.overlay.alpha() > 0)
        p.fillPath(shape, look.overlay);
    if (button->hasFocus() && button->isEnabled()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(button->rect()).adjusted(2, 2, -2, -2), radius - 2, radius - 2);
        p.strokePath(ring, QPen(QColor(255, 255, 255, 190), 2));
    }
    p.restore();
}

namespace {

class CtaBackground : public QObject {
public:
    CtaBackground(QAbstractButton *b, const CtaOptions &o) : QObject(b), m_button(b), m_options(o)
    {
        b->installEventFilter(this);
        // Makes Qt repaint the button when the pointer enters or leaves, without which the overlay
        // would lag behind.
        b->setAttribute(Qt::WA_Hover);
        // The options are captured by value because the reference ends with the constructor. The
        // shape is worked out from the button's size and enabled state at each call.
        ShadowCaster::attach(b, [b, o] {
            return ShadowCaster::Shape{QRectF(b->rect()), o.radius, ctaLook(b->isEnabled()).shadows};
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_button && event->type() == QEvent::Paint) {
            // This painter must be gone before the filter returns, as the button then opens its
            // own on the same widget.
            QPainter p(m_button);
            paintCtaBackground(p, m_button, m_options.radius);
        }
        return false; // the button paints its label on top
    }

private:
    QAbstractButton *m_button;
    CtaOptions m_options;
};

} // namespace

void KavloButtons::cta(QAbstractButton *button, const CtaOptions &o)
{
    // The sheet wants top, right, bottom, left, while QMarginsF is built as left, top, right,
    // bottom: the default {18, 0, 18, 0} becomes 0px 18px 0px 18px.
    const QString sheet = QStringLiteral("QAbstractButton, QAbstractButton:hover, QAbstractButton:pressed {"
                                         " background: transparent; border: none; color: white;"
                                         " padding: %1px %2px %3px %4px; }"
                                         "QAbstractButton:disabled { color: #7A85A6; }")
                              .arg(o.padding.top())
                              .arg(o.padding.right())
                              .arg(o.padding.bottom())
                              .arg(o.padding.left());
    button->setStyleSheet(sheet);
    button->setFont(kavloFont(family::text, 14, 600));
    // In code, not in the sheet, so that a caller can still make the button wider.
    button->setMinimumSize(64, int(std::ceil(o.height)));
    button->setCursor(Qt::PointingHandCursor);
    // Owned by the button as its child. Each call adds another filter, so a button goes through
    // here once.
    new CtaBackground(button, o);
}

void KavloButtons::tonal(QAbstractButton *button)
{
    // The look lives in the theme's style sheet under this role.
    button->setProperty("kavloRole", QStringLiteral("tonal"));
    // Property selectors are matched when a widget is polished; without this a button already
    // polished would keep its former look.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

} // namespace kavlo
