/*
 * Lays items out in wrapping lines, with arrange() as the one place that works out positions.
 * heightForWidth() runs it without moving anything and setGeometry() runs it to place the items,
 * so the height asked for and the real layout agree. The layout owns its items until takeAt()
 * hands them out.
 */
#include "widgets/flow_layout.h"

#include <QWidget>

namespace kavlo {

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    // The null for an empty list is also what ends the destructor's loop.
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize FlowLayout::sizeHint() const
{
    // The preferred size puts all non-empty items on one line.
    int w = 0, h = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        w += (w ? m_gap : 0) + s.width();
        h = qMax(h, s.height());
    }
    return QSize(w, h);
}

QSize FlowLayout::minimumSize() const
{
    QSize s;
    for (QLayoutItem *item : m_items)
        s = s.expandedTo(item->minimumSize());
    return s;
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    QList<QLayoutItem *> line;
    int x = rect.x(), y = rect.y(), lineHeight = 0;
    auto place = [&] {
        int lx = rect.x();
        for (QLayoutItem *item : line) {
            const QSize s = item->sizeHint();
            if (apply)
                item->setGeometry(QRect(QPoint(lx, y + (m_alignTop ? 0 : (lineHeight - s.height()) / 2)), s));
            lx += s.width() + m_gap;
        }
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        // QRect::right() is one less than the true edge. With width 100 and gap 6, items of 47 and
        // 47 share a line (53 + 47 = 100), but 47 and 48 wrap. The first item of a line stays
        // there even when it is too wide.
        if (!line.isEmpty() && x + s.width() > rect.right() + 1) {
            place();
            y += lineHeight + (m_lineGap >= 0 ? m_lineGap : m_gap);
            x = rect.x();
            lineHeight = 0;
            line.clear();
        }
        line.append(item);
        x += s.width() + m_gap;
        lineHeight = qMax(lineHeight, s.height());
    }
    // The last line has no following item to trigger its placing.
    place();
    return y + lineHeight - rect.y();
}

} // namespace kavlo
