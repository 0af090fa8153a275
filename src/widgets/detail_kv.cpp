/*
 * Lays out a label and its value side by side, the label in a fixed column and the value
 * right-aligned in the remaining width. Height depends on width: the value measures its text for
 * the width it gets and chooses between QLabel's own wrapping and a layout that may break inside
 * words. Measuring and painting make that choice by the same test, so they must stay in agreement.
 */
#include "widgets/detail_kv.h"

#include "theme/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace kavlo {

namespace {
// A word-wrapped value; a word longer than the row (a long e-mail) breaks inside itself
// instead of being cut off. Values that fit are left to QLabel, so they look as before.
class ValueLabel : public QLabel {
public:
    using QLabel::QLabel;

    // A minimum width of 0 lets the row shrink below its longest word; the layout would otherwise
    // hold the row at that word's width and the breaking would not come into play.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    int heightForWidth(int w) const override
    {
        const int inner = w - contentsMargins().left() - contentsMargins().right();
        if (fits(inner))
            return QLabel::heightForWidth(w);
        // Line heights can be fractional; rounding up keeps the last line from being clipped.
        return int(std::ceil(brokenHeight(inner))) + contentsMargins().top() + contentsMargins().bottom();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const QRect box = contentsRect();
        if (fits(box.width())) {
            QLabel::paintEvent(event);
            return;
        }
        QTextLayout layout(text(), font());
        layOut(layout, box.width());
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        layout.draw(&p, box.topLeft());
    }

private:
    // Word wrap breaks only between words, so a line whose natural width exceeds the row holds a
    // single word that is too long.
    bool fits(int width) const
    {
        QTextLayout layout(text(), font());
        QTextOption option(alignment());
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        bool ok = true;
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            if (l.naturalTextWidth() > width)
                ok = false;
        }
        layout.endLayout();
        return ok;
    }
    // Stacks the lines from y = 0 and returns their total height. Both the height calculation and
    // painting go through here, so the room reserved matches what is drawn.
    qreal layOut(QTextLayout &layout, int width) const
    {
        QTextOption option(alignment());
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            l.setPosition(QPointF(0, y));
            y += l.height();
        }
        layout.endLayout();
        return y;
    }
    qreal brokenHeight(int width) const
    {
        QTextLayout layout(text(), font());
        return layOut(layout, width);
    }
};

QLabel *line(const QString &text, const QFont &font, QRgb color, bool value = false)
{
    auto *l = value ? new ValueLabel(text) : new QLabel(text);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(color));
    l->setPalette(pal);
    // Plain text keeps markup characters in a value literal, as the hand-made text layout draws
    // them too.
    l->setTextFormat(Qt::PlainText);
    return l;
}
} // namespace

DetailKv::DetailKv(const QString &label, const QString &value, bool total, QWidget *parent)
    : QWidget(parent), m_total(total)
{
    auto *h = new QHBoxLayout(this);
    // A total row: 6 apart from the row before it, then the rule, then 10 above its text.
    h->setContentsMargins(0, total ? 6 + 1 + 10 : 3, 0, 3);
    h->setSpacing(8);
    m_label = total ? line(label, kavloFont(family::text, 12.5, 700), KavloColors::ink)
                    : line(label, kavloFont(family::text, 12.5, 400), KavloColors::muted);
    // The value gets what is left after this column and the gap of 8: a row 300 wide leaves it
    // 208.
    m_label->setFixedWidth(84);
    m_label->setWordWrap(true);
    m_value = total ? line(value, kavloFont(family::heading, 17, 700, -0.3), KavloColors::ink, true)
                    : line(value, kavloFont(family::text, 13, 600), KavloColors::ink, true);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_value->setWordWrap(true);
    h->addWidget(m_label, 0, Qt::AlignTop);
    h->addWidget(m_value, 1, Qt::AlignTop);
}

void DetailKv::paintEvent(QPaintEvent *)
{
    if (!m_total)
        return;
    QPainter p(this);
    // Fills the 1 pixel that the total row's top margin of 17 sets aside, from y = 6 to 7.
    p.fillRect(QRectF(0, 6, width(), 1), QColor(KavloColors::outline));
}

} // namespace kavlo
