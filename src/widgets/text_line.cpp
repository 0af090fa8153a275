#include "widgets/text_line.h"

#include <QFontMetricsF>
#include <QPainter>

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

void TextLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = m_style.font();
    const QFontMetricsF fm0(f);
    const double full = fm0.horizontalAdvance(m_text);
    if (m_overflow == Overflow::ScaleDown && full > width() && full > 0) {
        f.setPointSizeF(f.pointSizeF() * width() / full);
        if (f.letterSpacing() != 0)
            f.setLetterSpacing(QFont::AbsoluteSpacing, f.letterSpacing() * width() / full);
    }
    p.setFont(f);
    p.setPen(isEnabled() ? m_style.color : QColor(KavloColors::faint));
    p.drawText(QRectF(rect()), int(m_align | Qt::AlignVCenter), shownText(width()));
}

} // namespace kavlo
