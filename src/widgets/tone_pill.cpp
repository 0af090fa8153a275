/*
 * Paints a dot and a label on a rounded background and sizes itself to fit them. Text work is
 * cached in two steps: texts() measures the whole label, and shownTexts() cuts and lays it out for
 * the current width. Size hints need the first step, painting needs both. The background and dot
 * go through drawKept, while the label is drawn fresh on top.
 */
#include "widgets/tone_pill.h"

#include "theme/fills.h"
#include "theme/tokens.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include <cmath>

namespace kavlo {

namespace {
// From left to right a pill is padL, dot, gap, label and padR, which is 32 pixels plus the label.
constexpr double padL = 9, padT = 4, padR = 10, padB = 4, dot = 7, gap = 6;

QFont pillFont()
{
    return kavloFont(family::text, 12, 700);
}
double lineHeight()
{
    // At scale 1 this is 15.6, so with the padding the pill is 24 high after rounding up.
    return 12 * 1.3 * textScale();
}
} // namespace

TonePill::TonePill(const QString &label, KavloTone tone, QWidget *parent)
    : QWidget(parent), m_label(label), m_tone(tone)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void TonePill::setLabel(const QString &label)
{
    m_label = label;
    setAccessibleName(label);
    // The cached texts are not cleared here: texts() compares its stored label with m_label and
    // measures again.
    updateGeometry();
    update();
}

void TonePill::setTone(KavloTone tone)
{
    m_tone = tone;
    update();
}

// The font and the label's width change only with the label or the text scale, its cut and
// laid-out text with the width as well; a list of pills repaints on every scroll.
const TonePill::Texts &TonePill::texts() const
{
    Texts &t = m_texts;
    if (t.scale != textScale() || t.label != m_label) {
        t.scale = textScale();
        t.label = m_label;
        t.font = pillFont();
        t.width = QFontMetricsF(t.font).horizontalAdvance(m_label);
        // Makes the next shownTexts() cut the new label even if the width has not changed.
        t.shownFor = -1;
    }
    return t;
}

const TonePill::Texts &TonePill::shownTexts() const
{
    // Must run first, as it refreshes the font and may reset shownFor, which is tested below.
    texts();
    Texts &t = m_texts;
    const double room = width() - padL - dot - gap - padR;
    if (t.shownFor != room) {
        t.shownFor = room;
        const QFontMetricsF fm(t.font);
        t.shownLabel = fm.elidedText(m_label, Qt::ElideRight, room);
        t.shown = QStaticText(t.shownLabel);
        t.shown.setTextFormat(Qt::PlainText);
        t.shown.prepare(QTransform(), t.font);
        t.shownHeight = fm.ascent() + fm.descent();
    }
    return t;
}

QSize TonePill::sizeHint() const
{
    const double text = texts().width;
    return QSize(int(std::ceil(padL + dot + gap + text + padR)), int(std::ceil(padT + lineHeight() + padB)));
}

QSize TonePill::minimumSizeHint() const
{
    // Leaves 12 pixels for the label beside the fixed 32, so a squeezed pill can go down to 44.
    return QSize(int(padL + dot + gap + padR) + 12, sizeHint().height());
}

QString TonePill::shownLabel() const
{
    return shownTexts().shownLabel;
}

void TonePill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const QColor fg = KavloToneColors::fg(m_tone);
    // The pill and its dot are alike in every row of a list: kept as one picture per tone and size.
    drawKept(p, rect(), QStringLiteral("tonePill/%1").arg(int(m_tone)), [&](QPainter &kp) {
        // The picture is shared between pills, so draw nothing here that depends on the label or
        // on other state of a single pill.
        kp.setRenderHint(QPainter::Antialiasing);
        const double radius = r.height() / 2;
        QPainterPath shape;
        shape.addRoundedRect(r, radius, radius);
        kp.fillPath(shape, KavloToneColors::bg(m_tone));
        if (m_tone == KavloTone::ring) {
            QPainterPath ring;
            // The inset is half the 1.5 pen, which keeps the whole stroke inside the pill.
            ring.addRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), radius - 0.75, radius - 0.75);
            kp.strokePath(ring, QPen(QColor(KavloColors::lightBlue), 1.5));
        }
        kp.setPen(Qt::NoPen);
        kp.setBrush(fg);
        kp.drawEllipse(QPointF(padL + dot / 2, r.center().y()), dot / 2, dot / 2);
    });
    const Texts &t = shownTexts();
    const QRectF text(padL + dot + gap, padT, r.width() - padL - dot - gap - padR, r.height() - padT - padB);
    p.setFont(t.font);
    p.setPen(fg);
    p.save();
    // Clips sideways to the label's room but lets tall glyphs reach into the vertical padding.
    p.setClipRect(text.adjusted(0, -padT, 0, padB));
    p.drawStaticText(QPointF(text.left(), text.top() + (text.height() - t.shownHeight) / 2), t.shown);
    p.restore();
}

} // namespace kavlo
