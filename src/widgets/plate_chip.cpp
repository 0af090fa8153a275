/*
 * Draws a licence plate in two sizes, either as a widget or through the static paint() onto any
 * painter. Sizing and painting share metrics() and the font helpers, so a chip given its hinted
 * size has room for its text. Painting has two parts: the frame, which is independent of the
 * plate, and the text, whose shortened layout is kept in a cache shared by all chips.
 */
#include "widgets/plate_chip.h"

#include "theme/fills.h"
#include "theme/tokens.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include <cmath>

namespace kavlo {

namespace {
// Distances and font sizes for one plate size. The paddings are measured from the inside of the
// border and from the band.
struct PlateMetrics {
    double band, bandText, bandBottom, text, padX, padTop, padBottom;
};
PlateMetrics metrics(bool large)
{
    return large ? PlateMetrics{22, 10, 5, 17, 10, 6, 5} : PlateMetrics{18, 9, 4, 13.5, 8, 5, 4};
}
} // namespace

PlateChip::PlateChip(const QString &plate, bool large, QWidget *parent)
    : QWidget(parent), m_plate(plate), m_large(large)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void PlateChip::setPlate(const QString &plate)
{
    if (plate == m_plate)
        return;
    m_plate = plate;
    // The hinted width depends on the text, so the layout has to ask again; a repaint alone would
    // keep the old width.
    updateGeometry();
    update();
}

QString PlateChip::shownText() const
{
    return m_plate.isEmpty() ? QStringLiteral("—") : m_plate;
}

namespace {
QString shown(const QString &plate)
{
    return plate.isEmpty() ? QStringLiteral("—") : plate;
}
QFont textFont(bool large)
{
    return kavloFont(family::plate, metrics(large).text, 700, 1.0);
}
QFont bandFont(bool large)
{
    return kavloFont(family::plate, metrics(large).bandText, 700, 0.4);
}
} // namespace

QSize PlateChip::sizeFor(const QString &plate, bool large)
{
    const PlateMetrics m = metrics(large);
    const QFont font = textFont(large);
    const QFontMetricsF fm(font);
    const double lineH = fontPixels(font) * 1.1;
    // The 3 covers a 1.5 border on both sides. A small plate thus needs 18 + 8 + 8 + 3 = 37 plus
    // the width of its text.
    const double w = m.band + m.padX + fm.horizontalAdvance(shown(plate)) + m.padX + 3;
    const double h = m.padTop + lineH + m.padBottom + 3;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

int PlateChip::minimumWidth(bool large)
{
    const PlateMetrics m = metrics(large);
    // Leaves 12 for shortened text: 22 + 20 + 12 = 54 for a large plate and 46 for a small one.
    return int(m.band + 2 * m.padX + 12);
}

QSize PlateChip::sizeHint() const
{
    return sizeFor(m_plate, m_large);
}

QSize PlateChip::minimumSizeHint() const
{
    return QSize(minimumWidth(m_large), sizeHint().height());
}

void PlateChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_plate, m_large);
}

namespace {

// The white plate with its blue band, "AL" and the border, in a box of `size` at the origin.
void paintFrame(QPainter &p, const QSizeF &size, bool large)
{
    const PlateMetrics m = metrics(large);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the 1.5 pen width, so the border stays inside the box.
    const QRectF outer = QRectF(QPointF(0, 0), size).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(outer, 7, 7);
    p.fillPath(shape, Qt::white);
    p.save();
    // Makes the square-cornered band follow the plate's rounded corners. The clip is lifted before
    // the border is drawn, as it would cut away the outer half of the line.
    p.setClipPath(shape, Qt::IntersectClip);
    const QRectF band(outer.left(), outer.top(), m.band, outer.height());
    p.fillRect(band, QColor::fromRgba(0xFF0A3AA8));
    const QFont bf = bandFont(large);
    p.setFont(bf);
    p.setPen(Qt::white);
    const QFontMetricsF bfm(bf);
    const QRectF bandText(band.left(), band.bottom() - m.bandBottom - bfm.height(), band.width(), bfm.height());
    p.drawText(bandText, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("AL"));
    p.restore();
    p.setPen(QPen(QColor::fromRgba(0xFF1A2142), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

// The plate's text cut to its room and laid out: plates are painted far more often than they
// change, in cards, rows and reports.
struct PlateText {
    QStaticText text;
    QFont font;
    double height = 0;
};
const PlateText &plateText(const QString &plate, bool large, double room)
{
    // Entries have the default cost of 1, so up to 2048 layouts are kept before the least recently
    // used ones are dropped.
    static QCache<QString, PlateText> cache(2048);
    // Everything that alters the layout belongs in the key: the same plate in another width or
    // text scale is cut differently. A new influence on the font or the text must be added here.
    const QString key = plate + QLatin1Char('/') + QString::number(int(large)) + QLatin1Char('/') +
                        QString::number(room) + QLatin1Char('/') + QString::number(textScale());
    if (const PlateText *hit = cache.object(key))
        return *hit;
    auto *t = new PlateText;
    t->font = textFont(large);
    const QFontMetricsF fm(t->font);
    t->text = QStaticText(fm.elidedText(shown(plate), Qt::ElideRight, room));
    t->text.setTextFormat(Qt::PlainText);
    // Does the layout now, with the same font that paint() sets, so that drawing can reuse it.
    t->text.prepare(QTransform(), t->font);
    t->height = fm.ascent() + fm.descent();
    // The cache takes ownership. The returned reference holds only until a later insertion evicts
    // the entry, so callers use it at once and do not store it.
    cache.insert(key, t);
    return *cache.object(key);
}

} // namespace

void PlateChip::paint(QPainter &p, const QRectF &box, const QString &plate, bool large)
{
    const PlateMetrics m = metrics(large);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect whole = box.toRect();
    // Only a box on whole pixels goes through drawKept(). A fractional one is painted directly,
    // since rounding would shift its edges.
    if (QRectF(whole) == box) {
        drawKept(p, whole, QStringLiteral("plateFrame/%1/%2").arg(int(large)).arg(textScale()),
                 [large, size = box.size()](QPainter &kp) { paintFrame(kp, size, large); });
    } else {
        p.save();
        p.translate(box.topLeft());
        paintFrame(p, box.size(), large);
        p.restore();
    }
    const QRectF outer = box.adjusted(0.75, 0.75, -0.75, -0.75);
    const double bandRight = outer.left() + m.band;
    // A large plate 120 wide at x = 0 has its band end at 22.75, so the text starts at 32.75 and
    // has 76.5 of room. sizeFor() gives that width to a text of about 75, which therefore fits
    // uncut.
    const QRectF textBox(bandRight + m.padX, outer.top() + m.padTop - 0.75, outer.right() - bandRight - 2 * m.padX,
                         outer.height() - m.padTop - m.padBottom + 1.5);
    const PlateText &t = plateText(plate, large, textBox.width());
    p.setFont(t.font);
    p.setPen(QColor::fromRgba(0xFF0E1838));
    // Intersecting keeps any clip the caller has set, and the outer restore() brings it back.
    p.setClipRect(textBox, Qt::IntersectClip);
    // Centres the line by the font's ascent plus descent, so plates with different characters
    // share a baseline.
    p.drawStaticText(QPointF(textBox.left(), textBox.top() + (textBox.height() - t.height) / 2), t.text);
    p.restore();
}

} // namespace kavlo
