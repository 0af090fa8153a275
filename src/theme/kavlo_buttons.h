#pragma once

#include "theme/shadow.h"

#include <QColor>
#include <QMarginsF>

class QAbstractButton;
class QPainter;

namespace kavlo {

struct CtaOptions {
    double height = 44;
    QMarginsF padding{18, 0, 18, 0};
    double radius = 13;
};

// What a call-to-action button draws in a given state.
struct CtaLook {
    bool gradient = false; // the blue gradient, top-left to bottom-right
    QColor fill;           // the flat fill when there is no gradient
    QColor gradientStart;
    QColor gradientEnd;
    QColor label; // text and icon
    QList<BoxShadow> shadows;
    QColor overlay; // over the background while hovered or pressed; transparent otherwise
};
CtaLook ctaLook(bool enabled, bool hoveredOrPressed = false);
// The call to action's background in `button`'s rectangle: gradient or flat fill, the hover
// overlay and the focus ring, for buttons that paint their label themselves.
void paintCtaBackground(QPainter &p, const QAbstractButton *button, double radius);

class KavloButtons {
public:
    // Turns a filled push button into the gradient call-to-action: the button's own fill is
    // dropped and the gradient, its shadow (on the parent, beneath the button) and the hover
    // overlay are painted behind the label.
    static void cta(QAbstractButton *button, const CtaOptions &options = {});
    // Turns a push button into the tonal filled button: the light blue container
    // (0xFFDDE5FB) with the scheme's text on it, the controls' radius, and its hover,
    // pressed, focus and disabled states.
    static void tonal(QAbstractButton *button);
};

} // namespace kavlo
