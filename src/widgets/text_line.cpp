/*
 * Measures, fits and paints a single line of text, keeping two caches. One holds the full text's
 * advance for size hints; the other holds the font, shown text and layout for the last painted
 * width. Setters clear what their change makes stale, and a differing text scale is noticed when a
 * cache is read. Painting goes through fitted(), which picks the font and the text by the overflow
 * mode.
 */
#include "widgets/text_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace kavlo {

TextLine::TextLine(const QString &text, const TextStyle &style, QWidget *parent)
    : QWidget(parent), m_text(text), m_style(style)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void TextLine::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // An empty entry has width -1, which no real widget width matches, so the next paint fits
    // anew.
    m_fitted = {};
    m_hintAdvance = -1;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TextLine::setStyle(const TextStyle &style)
{
    m_style = style;
    m_fitted = {};
    m_hintAdvance = -1;
    updateGeometry();
    update();
}

void TextLine::setColor(const QColor &color)
{
    // Colour is applied at paint time and affects no measurement, so both caches stay.
    m_style.color = color;
    update();
}

void TextLine::setOverflow(Overflow o)
{
    m_overflow = o;
    // The size hint measures the full text in either mode, so the layout need not be told.
    m_fitted = {};
    update();
}

void TextLine::setAlignment(Qt::Alignment a)
{
    m_align = a;
    update();
}

QString TextLine::shownText(int width) const
{
    if (m_overflow == Overflow::ScaleDown)
        return m_text;
    return QFontMetricsF(m_style.font()).elidedText(m_text, Qt::ElideRight, width);
}

QSize TextLine::sizeHint() const
{
    // Layouts ask often; measuring shapes the text.
    if (m_hintAdvance < 0 || m_hintScale != textScale()) {
        m_hintAdvance = QFontMetricsF(m_style.font()).horizontalAdvance(m_text);
        m_hintScale = textScale();
    }
    // Rounding up plus one spare pixel keeps the text from being cut at its own hint: an advance
    // of 40.2 gives 42.
    return QSize(int(std::ceil(m_hintAdvance)) + 1, int(std::ceil(m_style.linePixels())));
}

QSize TextLine::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the line; the overflow mode then decides what is shown.
    return QSize(0, sizeHint().height());
}

QFont TextLine::fittedFont(int width) const
{
    const QFont base = m_style.font();
    if (m_overflow != Overflow::ScaleDown)
        return base;
    return scaledToFit(base, m_text, width);
}

// Expects a base font sized in points. The result can still be too wide, as the search stops at 1
// point or after 12 rounds.
QFont TextLine::scaledToFit(const QFont &base, const QString &text, int width)
{
    const double full = QFontMetricsF(base).horizontalAdvance(text);
    // The second test also keeps a zero advance out of the division below.
    if (full <= width || full <= 0)
        return base;
    // Glyph advances do not shrink in proportion to the size (hinting, rounding): measure
    // again after scaling and shrink on until the text fits.
    QFont f = base;
    double factor = std::max(0.0, double(width)) / full;
    for (int i = 0; i < 12; ++i) {
        f.setPointSizeF(std::max(1.0, base.pointSizeF() * factor));
        // Absolute spacing does not follow the font size, so it is scaled by hand.
        if (base.letterSpacing() != 0)
            f.setLetterSpacing(QFont::AbsoluteSpacing, base.letterSpacing() * factor);
        const double now = QFontMetricsF(f).horizontalAdvance(text);
        if (now <= width || f.pointSizeF() <= 1.0)
            break;
        // For a width of 100 and a full advance of 200 the factor starts at 0.5. If that measures
        // 104, it becomes 0.5 * 100 / 104, about 0.48. The 0.98 cap forces a shrink of at least 2
        // percent each round.
        factor *= std::min(0.98, width / now);
    }
    return f;
}

const TextLine::Fitted &TextLine::fitted(int width) const
{
    if (m_fitted.width == width && m_fitted.scale == textScale())
        return m_fitted;
    Fitted f{width, textScale(), fittedFont(width), shownText(width), {}, 0, 0};
    f.laidOut.setText(f.text);
    f.laidOut.setTextFormat(Qt::PlainText);
    f.laidOut.prepare(QTransform(), f.font);
    const QFontMetricsF fm(f.font);
    f.advance = fm.horizontalAdvance(f.text);
    f.lineHeight = fm.ascent() + fm.descent();
    m_fitted = std::move(f);
    return m_fitted;
}

// Placed as drawText places one line in the rectangle: centred vertically, at the start, the
// end or the middle across.
void TextLine::paintEvent(QPaintEvent *)
{
    const Fitted &f = fitted(width());
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(f.font);
    p.setPen(isEnabled() ? m_style.color : QColor(KavloColors::faint));
    // Left and right swap in a right-to-left layout.
    const Qt::Alignment across = QStyle::visualAlignment(layoutDirection(), m_align) & Qt::AlignHorizontal_Mask;
    double x = 0;
    if (across & Qt::AlignRight)
        x = width() - f.advance;
    else if (across & Qt::AlignHCenter)
        x = (width() - f.advance) / 2;
    // Text that could not be shrunk enough is cut at the widget's edge.
    p.setClipRect(rect());
    // Static text is placed by its top left corner, not by its baseline.
    p.drawStaticText(QPointF(x, (height() - f.lineHeight) / 2), f.laidOut);
}

} // namespace kavlo
