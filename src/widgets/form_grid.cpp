/*
 * Places children in rows of equal cells without a QLayout. cellRects() computes the rectangles
 * and total height for a width; heightForWidth() uses the height, and resizeEvent() applies the
 * rectangles by index, so they must stay in the order of the children. A LayoutRequest from a
 * child runs the same placing again.
 */
#include "widgets/form_grid.h"

#include "widgets/full_width.h"

#include <QEvent>

#include <cmath>

namespace kavlo {

FormGrid::FormGrid(const QList<QWidget *> &children, int columns, int spacing, QWidget *parent)
    : QWidget(parent), m_children(children), m_columns(qMax(1, columns)), m_spacing(spacing)
{
    for (QWidget *c : m_children) {
        c->setParent(this);
    }
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

int FormGrid::columnsFor(double width, int columns)
{
    if (width < 480)
        return 1;
    if (width < 720)
        return qMin(columns, 2);
    return columns;
}

// Three columns in 720 with spacing 12 give (720 - 24) / 3 = 232 each. n must be at least 1.
double FormGrid::cellWidth(double width, int n, double spacing)
{
    return (width - (n - 1) * spacing) / n;
}

QList<QRect> FormGrid::cellRects(int w, int *height) const
{
    const int n = columnsFor(w, m_columns);
    const double cell = cellWidth(w, n, m_spacing);
    QList<QRect> out;
    double x = 0;
    int y = 0, rowHeight = 0;
    bool rowEmpty = true;
    auto heightAt = [](QWidget *c, int width) {
        return c->hasHeightForWidth() ? c->heightForWidth(width)
                                      : qMax(c->sizeHint().height(), c->minimumHeight());
    };
    for (QWidget *c : m_children) {
        const bool full = qobject_cast<FullWidth *>(c) != nullptr;
        const double bw = full ? w : cell;
        // Wrap when the box does not fit what is left of the row.
        if (!rowEmpty && x + bw > w + 0.5) {
            y += rowHeight + m_spacing;
            x = 0;
            rowHeight = 0;
            rowEmpty = true;
        }
        // Rounding the edges instead of the widths keeps the row's end exact: at width 730 three
        // cells of 235.33 become 235, 236 and 235 wide and end at 730.
        const int left = int(std::lround(x));
        const int right = int(std::lround(x + bw));
        // A hidden child keeps its cell but adds no height.
        const int h = c->isHidden() ? 0 : heightAt(c, right - left);
        out.append(QRect(left, y, right - left, h));
        rowHeight = qMax(rowHeight, h);
        rowEmpty = false;
        x += bw + m_spacing;
    }
    if (height)
        *height = rowEmpty ? 0 : y + rowHeight;
    return out;
}

int FormGrid::heightForWidth(int w) const
{
    int h = 0;
    cellRects(w, &h);
    return h;
}

QSize FormGrid::sizeHint() const
{
    const int w = 720;
    return QSize(w, heightForWidth(w));
}

QSize FormGrid::minimumSizeHint() const
{
    return QSize(0, 0);
}

void FormGrid::resizeEvent(QResizeEvent *)
{
    const QList<QRect> rects = cellRects(width());
    for (int i = 0; i < m_children.size(); ++i)
        m_children[i]->setGeometry(rects[i]);
}

bool FormGrid::event(QEvent *e)
{
    if (e->type() == QEvent::LayoutRequest) {
        // Tells the parent that the needed height may have changed; the children are then placed
        // at once, as the grid's own size may stay the same and bring no resize.
        updateGeometry();
        resizeEvent(nullptr);
    }
    return QWidget::event(e);
}

} // namespace kavlo
