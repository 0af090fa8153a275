/*
 * Draws icons as text: a name is set in an icon font, whose ligatures turn it into one glyph. The
 * same painting serves a live painter and, through transparent pixmaps for pixel ratios 1 and 2, a
 * QIcon with normal and disabled looks.
 */
#include "theme/icons.h"

#include "theme/fonts.h"
#include "theme/tokens.h"

#include <QPainter>
#include <QPixmap>

namespace kavlo {

// A size such as 0.4 rounds to 0, which Qt does not accept as a pixel size, so it is raised to 1.
QFont iconFont(double px, IconStyle style)
{
    registerApplicationFonts();
    QFont f(style == IconStyle::Filled ? family::icons : family::iconsOutlined);
    // Icons keep their size whatever the text scale, as the layouts around them do.
    f.setPixelSize(qMax(1, qRound(px)));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void paintIcon(QPainter &p, const QRectF &box, const QString &name, const QColor &color, double px,
               IconStyle style)
{
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(iconFont(px, style));
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, name);
    p.restore();
}

namespace {
QPixmap iconPixmap(const QString &name, const QColor &color, int px, IconStyle style, qreal dpr)
{
    // For 24 logical pixels at ratio 2 this is 48 by 48 device pixels; the ratio set next lets the
    // painting keep to 24.
    QPixmap pm(QSize(px, px) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintIcon(p, QRectF(0, 0, px, px), name, color, px, style);
    return pm;
}
} // namespace

QIcon kavloIcon(const QString &name, const QColor &color, int px, IconStyle style)
{
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        icon.addPixmap(iconPixmap(name, color, px, style, dpr), QIcon::Normal);
        icon.addPixmap(iconPixmap(name, QColor(KavloColors::faint), px, style, dpr), QIcon::Disabled);
    }
    return icon;
}

} // namespace kavlo
