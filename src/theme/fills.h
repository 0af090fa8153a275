#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QStaticText>
#include <QString>

#include <functional>

class QPainter;

namespace kavlo {

// What an antialiased fillPath of a rounded rectangle or an ellipse lays down, for boxes on
// whole pixels: the plain middle as rectangles, the curved parts from a picture kept per size
// and colour. A grid of cards fills dozens of them on every paint. Other painters (scaled,
// off the pixel grid) take the path.
void fillRoundedRect(QPainter &p, const QRect &box, qreal radius, const QColor &color);
void fillEllipse(QPainter &p, const QRect &box, const QColor &color);

// Paints `paint` (which draws into a box of `box.size()` at the origin) through a picture kept
// per `key` and size: a chip's frame or a tile's background looks the same in every card of a
// grid. `key` must name everything the picture depends on. Off the pixel grid it paints
// directly.
void drawKept(QPainter &p, const QRect &box, const QString &key, const std::function<void(QPainter &)> &paint);

// A text laid out in a font, with its width and height (ascent and descent), kept per text and
// font: the same feature, label or make is laid out in many cards.
struct KeptText {
    QStaticText text;
    double width = 0;
    double height = 0;
};
KeptText keptText(const QString &text, const QFont &font);

} // namespace kavlo
