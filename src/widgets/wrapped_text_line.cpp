/*
 * Breaks a text into a limited number of lines and paints them one below another. Both the height
 * calculation and the painting go through wrappedLines(), so the height asked for and the lines
 * drawn agree for the same width. Nothing is cached: each call lays the text out again.
 */
#include "widgets/wrapped_text_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace kavlo {

WrappedTextLine::WrappedTextLine(const QString &text, const TextStyle &style, int maxLines, QWidget *parent)
    : TextLine(text, style, parent), m_maxLines(std::max(1, maxLines))
{
    // Not fixed to one line's height: the layout gives it what heightForWidth asks.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList WrappedTextLine::wrappedLines(int width) const
{
    const QFont font = style().font();
    const QString all = text();
    QStringList out;
    QTextLayout layout(all, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        // With m_maxLines at 3, two lines are taken as laid out, and when out.size() is 2 all the
        // remaining text goes into the third, where it is cut if it is too wide.
        if (out.size() == m_maxLines - 1) {
            // The last line allowed takes what is left, cut with an ellipsis.
            out << QFontMetricsF(font).elidedText(all.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        out << all.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

int WrappedTextLine::heightForWidth(int width) const
{
    const qsizetype lines = std::max<qsizetype>(1, wrappedLines(width).size());
    return int(std::ceil(style().linePixels() * lines));
}

void WrappedTextLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = style().font();
    p.setFont(font);
    p.setPen(isEnabled() ? style().color : QColor(KavloColors::faint));
    const QFontMetricsF fm(font);
    const double line = style().linePixels();
    const QStringList lines = wrappedLines(width());
    // drawText() takes the baseline. With a line of 20, an ascent of 12 and a descent of 4, the
    // first baseline is at (20 - 16) / 2 + 12 = 14 and the second at 34.
    for (qsizetype i = 0; i < lines.size(); ++i)
        p.drawText(QPointF(0, i * line + (line - fm.ascent() - fm.descent()) / 2 + fm.ascent()), lines[i]);
}

} // namespace kavlo
