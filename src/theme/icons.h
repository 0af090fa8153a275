#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace kavlo {

enum class IconStyle { Filled, Outlined };

// Material icons by their ligature names ("search", "local_gas_station").
QFont iconFont(double px, IconStyle style = IconStyle::Outlined);
// Paints the glyph `name` centred in `box`, `px` high.
void paintIcon(QPainter &p, const QRectF &box, const QString &name, const QColor &color, double px,
               IconStyle style = IconStyle::Outlined);
// An icon of `px` logical pixels; the disabled mode is drawn in the faint text colour.
QIcon kavloIcon(const QString &name, const QColor &color, int px = 24, IconStyle style = IconStyle::Outlined);

} // namespace kavlo
