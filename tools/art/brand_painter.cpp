/*
 * Paints the brand images on transparent canvases and returns them as QImage, leaving file writing
 * to the caller. The mark, the icon and the logo share one monogram routine whose proportions all
 * derive from its height. Each of them calls it twice: once on a one-pixel image just to learn the
 * width, then on the real canvas at a position worked out from that width. The hero picture has no
 * monogram; it lays down a glow and has paintCar draw over it.
 */
#include "brand_painter.h"

#include "car_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace kavlo::art {

namespace {

const QColor kAccentLight(0x9D, 0xB6, 0xFF);
const QColor kAccent(0x46, 0x70, 0xF5);

// The monogram in a box of the given height, its left edge at x; returns its width.
double paintMonogram(QPainter &p, QPointF origin, double h)
{
    const double w = h * 0.2; // stroke width
    // Round caps reach half a stroke past the end points, so both ends are pulled in by w / 2 and
    // the ink fills exactly h.
    const double top = origin.y() + w / 2, bottom = origin.y() + h - w / 2;
    const double stem = origin.x() + h * 0.42;
    const double right = stem + h * 0.62;
    const double mid = origin.y() + h * 0.56;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Speed lines ahead of the stem.
    QLinearGradient fade(QPointF(origin.x(), 0), QPointF(stem, 0));
    // Same colour as the solid end with alpha 0, so the lines fade out without shifting in hue.
    fade.setColorAt(0.0, QColor(kAccentLight.red(), kAccentLight.green(), kAccentLight.blue(), 0));
    fade.setColorAt(1.0, kAccentLight);
    const double lw = h * 0.075;
    p.setPen(QPen(QBrush(fade), lw, Qt::SolidLine, Qt::RoundCap));
    // The three lines stop short of the stem. With its cap a line ends 0.1225 h before the stem's
    // centre and the stem's edge lies at 0.1 h, leaving a gap of 0.0225 h, about 4 pixels at h =
    // 168.
    p.drawLine(QPointF(origin.x() + h * 0.10, origin.y() + h * 0.36),
               QPointF(stem - h * 0.16, origin.y() + h * 0.36));
    p.drawLine(QPointF(origin.x() + lw, origin.y() + h * 0.52),
               QPointF(stem - h * 0.16, origin.y() + h * 0.52));
    p.drawLine(QPointF(origin.x() + h * 0.16, origin.y() + h * 0.68),
               QPointF(stem - h * 0.16, origin.y() + h * 0.68));

    QPainterPath k;
    k.moveTo(stem, top);
    k.lineTo(stem, bottom);
    k.moveTo(right, top);
    k.lineTo(stem + w * 0.35, mid - w * 0.1);
    p.setPen(QPen(Qt::white, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath also fills with the current brush, and renderAppIcon arrives here with its navy
    // brush set. Without this the curved leg below would get a filled belly.
    p.setBrush(Qt::NoBrush);
    p.drawPath(k);
    // The lower leg is the road running off to the right.
    QLinearGradient road(QPointF(stem, mid), QPointF(right, bottom));
    road.setColorAt(0.0, kAccentLight);
    road.setColorAt(1.0, kAccent);
    QPainterPath leg;
    // This point lies on the centre line of the upper arm, so the leg grows out of the arm with no
    // visible gap. It is drawn after the white strokes and covers them at the joint.
    leg.moveTo(stem + w * 0.9, mid - w * 0.55);
    leg.quadTo(QPointF(right - w * 0.6, mid + w * 0.1), QPointF(right + w * 0.15, bottom));
    p.setPen(QPen(QBrush(road), w, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(leg);
    p.restore();
    // The leg ends at right + 0.15 w and its cap adds 0.5 w. In total that is 1.17 h, whatever the
    // origin, which is why a measurement taken at (0, 0) holds for the final position.
    return right + w * 0.65 - origin.x();
}

} // namespace

QImage renderMark()
{
    QImage img(320, 200, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the fill is required.
    img.fill(Qt::transparent);
    QPainter p(&img);
    const double h = 168;
    // Centre the monogram: measure it on a throw-away image first.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter pp(&probe);
    const double w = paintMonogram(pp, QPointF(0, 0), h);
    pp.end();
    // With h = 168 the width is 196.56, which puts the origin at (61.72, 16).
    paintMonogram(p, QPointF((img.width() - w) / 2, (img.height() - h) / 2), h);
    return img;
}

QImage renderAppIcon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The sidebar's navy as a rounded tile, so the white monogram stands on any desktop.
    QLinearGradient navy(QPointF(0, 0), QPointF(0, size));
    navy.setColorAt(0.0, QColor(0x14, 0x29, 0x6F));
    navy.setColorAt(1.0, QColor(0x0A, 0x14, 0x40));
    p.setPen(Qt::NoPen);
    p.setBrush(navy);
    // All measures scale with size. At 256 the tile starts 10.24 pixels in with a corner radius of
    // 51.2, and the monogram is 143.36 high.
    const double inset = size * 0.04;
    p.drawRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), size * 0.2, size * 0.2);
    const double h = size * 0.56;
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter pp(&probe);
    const double w = paintMonogram(pp, QPointF(0, 0), h);
    pp.end();
    paintMonogram(p, QPointF((size - w) / 2, (size - h) / 2), h);
    return img;
}

QImage renderLogo(const QString &fontFamily)
{
    const double h = 210, pad = 24, gap = 40;
    QFont font(fontFamily);
    // Pixels rather than points, so the word keeps its proportion to the mark at any screen
    // resolution.
    font.setPixelSize(200);
    font.setWeight(QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -2);
    const QString word = QStringLiteral("Kavlo");
    // The box of the inked glyphs relative to the baseline origin, so its top is negative for
    // letters standing on the line.
    const QRectF wb = QFontMetricsF(font).tightBoundingRect(word);
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter pp(&probe);
    const double markW = paintMonogram(pp, QPointF(0, 0), h);
    pp.end();

    // Cropped to the lockup, so callers sizing it by width get no empty margin.
    QImage img(int(std::ceil(pad + markW + gap + wb.width() + pad)), 300,
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintMonogram(p, QPointF(pad, (img.height() - h) / 2), h);
    p.setFont(font);
    p.setPen(Qt::white);
    // drawText takes a baseline position. Subtracting wb.left() starts the ink exactly gap after
    // the mark, and subtracting the box's centre puts the middle of the ink at half the image
    // height, level with the monogram.
    p.drawText(QPointF(pad + markW + gap - wb.left(), img.height() / 2.0 - wb.center().y()), word);
    return img;
}

QImage renderHero()
{
    QImage img(1120, 480, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A pool of studio light on the floor under the car.
    p.save();
    // Defined on a unit circle and stretched by the scale below into a flat ellipse, x 20 to 1100
    // and y 366 to 474, which just fits the 480 high canvas.
    QRadialGradient pool(QPointF(0, 0), 1.0);
    pool.setColorAt(0.0, QColor(0x9D, 0xB6, 0xFF, 120));
    pool.setColorAt(0.5, QColor(0x78, 0x9B, 0xFF, 50));
    pool.setColorAt(1.0, QColor(0x78, 0x9B, 0xFF, 0));
    p.translate(560, 420);
    p.scale(540, 54);
    p.setPen(Qt::NoPen);
    p.setBrush(pool);
    p.drawEllipse(QPointF(0, 0), 1.0, 1.0);
    // Drops the stretch before the car is painted, or the car would be distorted by it too.
    p.restore();
    paintCar(p, CarSpec{BodyStyle::Saloon, BodySize::X}, 560, 424, 1.76);
    return img;
}

} // namespace kavlo::art
