#include "widgets/text_line.h"

#include <QFontMetricsF>
#include <QPainter>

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
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TextLine::setStyle(const TextStyle &style)
{
    m_style = style;
    updateGeometry();
    update();
}

void TextLine::setColor(const QColor &color)
{
    m_style.color = color;
    update();
}

void TextLine::setOverflow(Overflow o)
{
    m_overflow = o;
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
    const QFontMetricsF fm(m_style.font());
    return QSize(int(std::ceil(fm.horizontalAdvance(m_text))) + 1, int(std::ceil(m_style.linePixels())));
}

QSize TextLine::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

QFont TextLine::fittedFont(int width) const
{
    const QFont base = m_style.font();
    const double full = QFontMetricsF(base).horizontalAdvance(m_text);
    if (m_overflow != Overflow::ScaleDown || full <= width || full <= 0)
        return base;
    // Glyph advances do not shrink in proportion to the size (hinting, rounding): measure
    // again after scaling and shrink on until the text fits.
    QFont f = base;
    double factor = std::max(0.0, double(width)) / full;
    for (int i = 0; i < 12; ++i) {
        f.setPointSizeF(std::max(1.0, base.pointSizeF() * factor));
        if (base.letterSpacing() != 0)
            f.setLetterSpacing(QFont::AbsoluteSpacing, base.letterSpacing() * factor);
        const double now = QFontMetricsF(f).horizontalAdvance(m_text);
        if (now <= width || f.pointSizeF() <= 1.0)
            break;
        factor *= std::min(0.98, width / now);
    }
    return f;
}

void TextLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(fittedFont(width()));
    p.setPen(isEnabled() ? m_style.color : QColor(KavloColors::faint));
    p.drawText(QRectF(rect()), int(m_align | Qt::AlignVCenter), shownText(width()));
}

} // namespace kavlo
