/*
 * Draws a pill-shaped button with a label, an optional dot and an optional count. The measuring
 * methods work from texts(), a cache of fonts, widths and laid-out text, and shownLabel() adds to
 * it the label as elided for the current width. paintEvent resolves the colours, has the pill and
 * dot drawn through drawKept under a key that describes the look, then places label and count from
 * the cache. A click runs the handler but does not change the selection; that takes a call to
 * setSelected.
 */
#include "widgets/kavlo_chip.h"

#include "theme/fills.h"
#include "theme/tokens.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include <cmath>

namespace kavlo {

namespace {
constexpr double padH = 14, padV = 6, minHeight = 38, dotSize = 10, gap = 8;

QFont labelFont()
{
    return kavloFont(family::text, 13, 600);
}
QFont countFont()
{
    return kavloFont(family::text, 11, 700);
}
// Plain text keeps a label with markup characters from being read as rich text. The painter must
// use the same font when drawing, or the prepared layout is thrown away and made again.
QStaticText preparedText(const QString &text, const QFont &font)
{
    QStaticText t(text);
    t.setTextFormat(Qt::PlainText);
    t.prepare(QTransform(), font);
    return t;
}
} // namespace

KavloChipColors kavloChipColors(bool selected, const QColor &selectedColor, const QColor &selectedTextColor)
{
    if (!selected)
        return {Qt::white, QColor(KavloColors::outline), QColor(KavloColors::muted),
                QColor(KavloColors::greyFill), QColor(KavloColors::slate)};
    QColor countFill = selectedTextColor;
    countFill.setAlphaF(0.16);
    return {selectedColor, selectedColor, selectedTextColor, countFill, selectedTextColor};
}

KavloChip::KavloChip(const QString &label, bool selected, std::function<void()> onTap, const Options &o,
                     QWidget *parent)
    : QAbstractButton(parent), m_selected(selected), m_options(o)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Maximum makes the size hint the upper limit: a layout may squeeze the chip, and the label is
    // then elided, but may not stretch it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
}

void KavloChip::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void KavloChip::setCount(std::optional<int> count)
{
    // An empty count and a count of 0 differ: 0 is drawn as a number, empty removes the count
    // pill.
    if (count == m_options.count)
        return;
    m_options.count = count;
    updateGeometry();
    update();
}

KavloChipColors KavloChip::colors() const
{
    return kavloChipColors(m_selected, m_options.selectedColor.value_or(QColor(KavloColors::ink)),
                           m_options.selectedTextColor.value_or(QColor(Qt::white)));
}

// Fonts, widths and laid-out texts change only with the label, the count or the text scale;
// a row of chips repaints on every tap of one of them.
const KavloChip::Texts &KavloChip::texts() const
{
    Texts &t = m_texts;
    if (t.scale != textScale() || t.label != text()) {
        t.scale = textScale();
        t.label = text();
        t.labelFont = labelFont();
        t.countFont = countFont();
        t.labelWidth = QFontMetricsF(t.labelFont).horizontalAdvance(t.label);
        // A new label or text scale makes both the elided label and the measured count stale, so
        // the keys of both are reset here.
        t.shownFor = -1;
        t.countFor.reset();
    }
    if (t.countFor != m_options.count) {
        t.countFor = m_options.count;
        if (m_options.count) {
            const QString n = QString::number(*m_options.count);
            const QFontMetricsF fm(t.countFont);
            // The 14 is 7 on either side of the number; paintEvent starts the number 7 into the
            // pill and must stay in step with this.
            t.countWidth = fm.horizontalAdvance(n) + 14;
            t.countHeight = fm.ascent() + fm.descent();
            t.count = preparedText(n, t.countFont);
        }
    }
    return t;
}

double KavloChip::fixedPart() const
{
    double w = 2 * padH;
    if (m_options.dot)
        w += dotSize + gap;
    if (m_options.count)
        w += gap + texts().countWidth;
    return w;
}

QSize KavloChip::sizeHint() const
{
    // At scale 1 the text needs 12 + 16.9 = 28.9, so the minimum of 38 wins. At scale 2 it needs
    // 12 + 33.8 = 45.8, which rounds up to 46.
    const double h = std::max(minHeight, 2 * padV + 13 * 1.3 * textScale());
    return QSize(int(std::ceil(fixedPart() + texts().labelWidth)), int(std::ceil(h)));
}

QSize KavloChip::minimumSizeHint() const
{
    // Dot, count and padding do not shrink; the label is left 16 pixels, plus what rounding up
    // adds.
    return QSize(int(std::ceil(fixedPart())) + 16, sizeHint().height());
}

QString KavloChip::shownLabel() const
{
    // This call comes first because it may reset shownFor, which is compared below.
    texts();
    Texts &t = m_texts;
    // A chip 120 wide with a dot and no count has 120 - (28 + 18) = 74 left for its label.
    const double room = width() - fixedPart();
    if (t.shownFor != room) {
        t.shownFor = room;
        const QFontMetricsF fm(t.labelFont);
        t.shownLabel = fm.elidedText(t.label, Qt::ElideRight, room);
        t.shownWidth = fm.horizontalAdvance(t.shownLabel);
        t.shown = preparedText(t.shownLabel, t.labelFont);
        t.shownHeight = fm.ascent() + fm.descent();
    }
    return t.shownLabel;
}

void KavloChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KavloChipColors c = colors();
    const QColor fill = isEnabled() ? c.fill : QColor(KavloColors::greyFill);
    const QColor overlay = !isEnabled() || !(isDown() || underMouse())
                               ? QColor(Qt::transparent)
                               : m_selected ? QColor(255, 255, 255, isDown() ? 36 : 20)
                                            : QColor(14, 24, 56, isDown() ? 20 : 8);
    const QPen border(hasFocus() ? QColor(KavloColors::accent) : c.border, hasFocus() ? 2 : 1);
    const double cy = height() / 2.0;
    // The pill, its outline and the dot: a row of chips repaints them all on every tap, and a
    // stroke is dear to rasterise. Kept as one picture per look and size.
    const QString key = QStringLiteral("kavloChip/%1/%2/%3/%4/%5")
                            .arg(fill.rgba())
                            .arg(overlay.rgba())
                            .arg(border.color().rgba())
                            .arg(border.width())
                            .arg(m_options.dot ? m_options.dot->rgba() : 0);
    // The callback runs for a picture not yet kept, so whatever it draws from must show in the key
    // or in the size. A new visual input has to be added to the key, or an older picture could
    // appear.
    drawKept(p, rect(), key, [&](QPainter &kp) {
        kp.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres a 1 pixel outline on the outermost pixels instead of
        // cutting it in half at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = r.height() / 2;
        QPainterPath shape;
        shape.addRoundedRect(r, radius, radius);
        kp.fillPath(shape, fill);
        if (overlay.alpha() > 0)
            kp.fillPath(shape, overlay);
        kp.strokePath(shape, border);
        if (m_options.dot) {
            kp.setPen(Qt::NoPen);
            kp.setBrush(*m_options.dot);
            kp.drawEllipse(QPointF(padH + dotSize / 2, cy), dotSize / 2, dotSize / 2);
        }
    });

    const QColor label = isEnabled() ? c.label : QColor(KavloColors::faint);
    double x = padH;
    if (m_options.dot)
        x += dotSize + gap;
    // Called for its effect on the cache: it brings shown, shownWidth and shownHeight up to date
    // before they are read below.
    shownLabel();
    const Texts &t = texts();
    p.setFont(t.labelFont);
    p.setPen(label);
    p.save();
    // The clip stops a label that still overruns its room from reaching the count, and the lower
    // bound of 0 covers a chip narrower than its fixed parts. Saving and restoring the painter
    // keeps the clip off the count pill.
    p.setClipRect(QRectF(x, 0, std::max(0.0, width() - fixedPart()), height()));
    p.drawStaticText(QPointF(x, (height() - t.shownHeight) / 2), t.shown);
    p.restore();
    x += t.shownWidth;
    if (m_options.count) {
        x += gap;
        const double w = t.countWidth;
        const double h = 11 * 1.3 * textScale() + 4;
        const QRectF pill(x, cy - h / 2, w, h);
        const auto paintPill = [&](QPainter &pp, const QRectF &box) {
            pp.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(box, h / 2, h / 2);
            pp.fillPath(path, c.countFill);
        };
        // Off the pixel grid only by a fraction: kept by that fraction too.
        const QPoint whole(int(std::floor(pill.x())), int(std::floor(pill.y())));
        const QPointF frac = pill.topLeft() - QPointF(whole);
        // The cover must hold the fraction as well: a pill at x = 70.4 and 21 wide starts at pixel
        // 70 and needs ceil(21.4) = 22 pixels.
        const QRect cover(whole, QSize(int(std::ceil(frac.x() + w)), int(std::ceil(frac.y() + h))));
        drawKept(p, cover,
                 QStringLiteral("kavloChipCount/%1/%2/%3/%4/%5").arg(w).arg(h).arg(frac.x()).arg(frac.y()).arg(c.countFill.rgba()),
                 [&](QPainter &kp) { paintPill(kp, QRectF(frac, QSizeF(w, h))); });
        p.setFont(t.countFont);
        p.setPen(isEnabled() ? c.countText : QColor(KavloColors::faint));
        p.drawStaticText(QPointF(x + 7, pill.center().y() - t.countHeight / 2), t.count);
    }
}

} // namespace kavlo
