/*
 * Draws antialiased shapes and texts from cached results, so that repeated painting costs an image
 * copy instead of a path fill or text layout. The shape functions use the cache only when the
 * painter maps to whole device pixels, and otherwise paint directly. drawKept is the general
 * route, which fillEllipse uses, while fillRoundedRect caches just its corners so that boxes of
 * many sizes share one image. The caches are static and have no lock, so calls must not run at the
 * same time.
 */
#include "theme/fills.h"

#include <QCache>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavlo {

namespace {

// The painter draws in device pixels at a whole-pixel offset, antialiased, blending normally.
bool onPixelGrid(const QPainter &p)
{
    // Any scaling or rotation, a high-DPI scale included, gives a type above TxTranslate. A cached
    // image would then be resampled, and at a fractional offset its edges would blur.
    const QTransform t = p.deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy()) &&
           p.compositionMode() == QPainter::CompositionMode_SourceOver;
}

QCache<QString, QImage> &keptImages()
{
    static QCache<QString, QImage> cache(8 * 1024); // kilobytes
    return cache;
}

// Returns the cached image, painting it first if needed. The cache owns it and may evict it on a
// later insert, so the pointer is for immediate use only.
const QImage *kept(const QString &key, const QSize &size, const std::function<void(QPainter &)> &paint)
{
    QCache<QString, QImage> &cache = keptImages();
    if (const QImage *hit = cache.object(key))
        return hit;
    auto *img = new QImage(size, QImage::Format_ARGB32_Premultiplied);
    img->fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image goes to the cache, which may delete it
        // at once.
        QPainter p(img);
        paint(p);
    }
    // The added one gives small images a cost too: 10 by 10 pixels are 400 bytes, which would
    // otherwise count as 0.
    const int kib = int(img->sizeInBytes() / 1024) + 1;
    // QCache deletes an image it refuses, so `img` must not be touched after this fails.
    if (!cache.insert(key, img, kib))
        return nullptr; // larger than the whole cache
    return cache.object(key);
}

QString sizeKey(const QSize &size)
{
    return QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

} // namespace

KeptText keptText(const QString &text, const QFont &font)
{
    // Counted in entries, as each insert below uses the default cost of 1.
    static QCache<QString, KeptText> cache(1024);
    const QString key = font.key() + QLatin1Char('/') + text;
    if (const KeptText *hit = cache.object(key))
        return *hit;
    auto *t = new KeptText;
    const QFontMetricsF fm(font);
    t->text = QStaticText(text);
    // Set so that markup such as "<b>" is drawn as typed.
    t->text.setTextFormat(Qt::PlainText);
    t->text.prepare(QTransform(), font);
    t->width = fm.horizontalAdvance(text);
    t->height = fm.ascent() + fm.descent();
    // Copied before the insert hands `t` to the cache, which then owns it.
    const KeptText copy = *t;
    cache.insert(key, t);
    return copy;
}

void fillRoundedRect(QPainter &p, const QRect &box, qreal radius, const QColor &color)
{
    if (box.isEmpty() || color.alpha() == 0)
        return;
    const int c = int(std::ceil(radius));
    const auto byPath = [&] {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(box), radius, radius);
        p.fillPath(path, color);
        p.restore();
    };
    // The corners must fit side by side: radius 6 needs at least 12 pixels each way.
    if (!onPixelGrid(p) || 2 * c > box.width() || 2 * c > box.height()) {
        byPath();
        return;
    }
    if (c <= 0) {
        p.fillRect(box, color);
        return;
    }
    // A rounded box of twice the corner holds the four corners as they fall in any larger one.
    const int d = 2 * c;
    // The radius is in the key besides the size, since 5.5 and 6 both give 12 pixels but curve
    // differently.
    const QString key = QStringLiteral("corners/%1/%2/%3").arg(d).arg(radius).arg(color.rgba());
    const QImage *corners = kept(key, QSize(d, d), [&](QPainter &ip) {
        ip.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, d, d), radius, radius);
        ip.fillPath(path, color);
    });
    if (!corners) {
        byPath();
        return;
    }
    // QRect::right() is left + width - 1, hence the + 1. For a 100 by 40 box with radius 6, the
    // strips below are 88 by 6 at top and bottom and 100 by 28 between; no pixel is filled twice,
    // so translucent colors stay even.
    const int l = box.left(), t = box.top(), r = box.right() + 1 - c, b = box.bottom() + 1 - c;
    p.drawImage(QPoint(l, t), *corners, QRect(0, 0, c, c));
    p.drawImage(QPoint(r, t), *corners, QRect(c, 0, c, c));
    p.drawImage(QPoint(l, b), *corners, QRect(0, c, c, c));
    p.drawImage(QPoint(r, b), *corners, QRect(c, c, c, c));
    if (box.width() > d) {
        p.fillRect(QRect(l + c, t, box.width() - d, c), color);
        p.fillRect(QRect(l + c, b, box.width() - d, c), color);
    }
    if (box.height() > d)
        p.fillRect(QRect(l, t + c, box.width(), box.height() - d), color);
}

void fillEllipse(QPainter &p, const QRect &box, const QColor &color)
{
    if (box.isEmpty() || color.alpha() == 0)
        return;
    drawKept(p, box, QStringLiteral("ellipse/") + sizeKey(box.size()) + QLatin1Char('/') + QString::number(color.rgba()),
             [&](QPainter &ip) {
                 ip.setRenderHint(QPainter::Antialiasing);
                 ip.setPen(Qt::NoPen);
                 ip.setBrush(color);
                 ip.drawEllipse(QRectF(QPointF(0, 0), box.size()));
             });
}

// `paint` draws from the origin in a box of this size. `key` must name whatever else changes the
// picture, such as the color; the size is added here.
void drawKept(QPainter &p, const QRect &box, const QString &key, const std::function<void(QPainter &)> &paint)
{
    if (box.isEmpty())
        return;
    if (onPixelGrid(p)) {
        if (const QImage *img = kept(key + QLatin1Char('@') + sizeKey(box.size()), box.size(), paint)) {
            p.drawImage(box.topLeft(), *img);
            return;
        }
    }
    p.save();
    p.translate(box.topLeft());
    paint(p);
    p.restore();
}

} // namespace kavlo
