#include "widgets/lazy_column.h"

#include <QAbstractScrollArea>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace kavlo {

namespace {
// Rows this far above and below the view are built too, so a short scroll finds them made.
constexpr int kDefaultReach = 400;
// Rows kept hidden for reuse, about as many as fill the reach and a view.
constexpr qsizetype kHiddenRows = 48;
} // namespace

void layOutNow(QWidget *widget)
{
    if (QLayout *layout = widget->layout())
        layout->activate();
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        layOutNow(child);
}

LazyColumn::LazyColumn(QAbstractScrollArea *scroll, Spacing spacing, QWidget *parent)
    : QWidget(parent), m_scroll(scroll), m_spacing(spacing), m_reach(kDefaultReach)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
    setFixedHeight(m_spacing.top + m_spacing.bottom);
}

void LazyColumn::setRows(Rows rows)
{
    // Rows the new ones name by key wait aside for place() to take them.
    for (QWidget *row : std::as_const(m_built)) {
        const auto key = m_keyOf.constFind(row);
        if (rows.key && key != m_keyOf.cend())
            m_spare.insert(*key, row);
        else
            drop(row);
    }
    m_built.clear();
    m_rows = std::move(rows);
    if (!m_rows.reuse) {
        for (QWidget *row : std::as_const(m_hidden))
            drop(row);
        m_hidden.clear();
    }
    if (!m_rows.measureWhenShown || isVisible()) {
        measure();
    } else {
        m_measuredWidth = -1;
        m_tops.clear();
    }
    place();
    for (QWidget *row : std::as_const(m_spare))
        hideOrDrop(row);
    m_spare.clear();
}

void LazyColumn::hideOrDrop(QWidget *row)
{
    if (!m_rows.reuse || m_hidden.size() >= std::max(kHiddenRows, m_stock)) {
        drop(row);
        return;
    }
    row->hide();
    m_keyOf.remove(row);
    m_hidden.append(row);
}

void LazyColumn::setReach(int reach)
{
    m_reach = std::max(0, reach);
    place();
}

QList<QWidget *> LazyColumn::builtRows() const
{
    QList<qsizetype> order = m_built.keys();
    std::sort(order.begin(), order.end());
    QList<QWidget *> rows;
    for (qsizetype i : order)
        rows.append(m_built.value(i));
    return rows;
}

QRect LazyColumn::rowRect(qsizetype i) const
{
    if (m_tops.size() != size_t(m_rows.count) + 1)
        const_cast<LazyColumn *>(this)->measure();
    const size_t at = size_t(i);
    return QRect(0, m_tops[at], width(), m_tops[at + 1] - m_spacing.gap - m_tops[at]);
}

void LazyColumn::measure()
{
    m_measuredWidth = width();
    m_tops.assign(size_t(m_rows.count) + 1, 0);
    int y = m_spacing.top;
    for (qsizetype i = 0; i < m_rows.count; ++i) {
        m_tops[size_t(i)] = y;
        y += m_rows.height(i, m_measuredWidth) + m_spacing.gap;
    }
    m_tops.back() = y;
    const int rowsHeight = m_rows.count > 0 ? y - m_spacing.gap - m_spacing.top : 0;
    setFixedHeight(m_spacing.top + rowsHeight + m_spacing.bottom);
}

void LazyColumn::place()
{
    if (m_tops.size() != size_t(m_rows.count) + 1 || m_rows.count == 0)
        return;
    QWidget *viewport = m_scroll->viewport();
    // Not yet in the area: placed when it shows there.
    if (!viewport->isAncestorOf(this))
        return;
    const QRect reach =
        QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size()).adjusted(0, -m_reach, 0, m_reach);
    const auto rowsEnd = m_tops.end() - 1;
    // The first row ending below the reach's top, up to the first starting below its bottom.
    const auto firstAfter = std::upper_bound(m_tops.begin(), rowsEnd, reach.top());
    const qsizetype from = std::max<qsizetype>(0, qsizetype(firstAfter - m_tops.begin()) - 1);
    const qsizetype to = qsizetype(std::upper_bound(m_tops.begin(), rowsEnd, reach.bottom()) - m_tops.begin());
    QHash<qsizetype, QWidget *> kept;
    std::vector<qsizetype> missing;
    for (qsizetype i = from; i < to; ++i) {
        QWidget *row = m_built.take(i);
        if (!row && m_rows.key && !m_spare.isEmpty())
            row = m_spare.take(m_rows.key(i));
        if (row)
            kept.insert(i, row);
        else
            missing.push_back(i);
    }
    // Rows out of reach, and those set aside that no row here names, are free to be filled;
    // then those kept hidden from before.
    QList<QWidget *> free;
    if (m_rows.reuse) {
        free = m_built.values();
        m_built.clear();
        for (auto it = m_spare.begin(); it != m_spare.end() && free.size() < qsizetype(missing.size());) {
            free.append(it.value());
            it = m_spare.erase(it);
        }
    }
    for (const qsizetype i : missing) {
        QWidget *row = nullptr;
        while (!row && (!free.isEmpty() || !m_hidden.isEmpty())) {
            QWidget *candidate = free.isEmpty() ? m_hidden.takeLast() : free.takeLast();
            if (m_rows.reuse(i, candidate))
                row = candidate;
            else
                drop(candidate);
        }
        if (!row) {
            row = m_rows.make(i);
            row->setParent(this);
        }
        if (m_rows.key)
            m_keyOf.insert(row, m_rows.key(i));
        kept.insert(i, row);
    }
    for (qsizetype i = from; i < to; ++i) {
        QWidget *row = kept.value(i);
        row->setGeometry(rowRect(i));
        row->show();
    }
    // A few free rows wait hidden for the next rows to fill.
    for (QWidget *row : std::as_const(free))
        hideOrDrop(row);
    for (QWidget *row : std::as_const(m_built))
        drop(row);
    m_built = std::move(kept);
    if (m_rows.reuse)
        stockRows(viewport->height(), from, to);
}

void LazyColumn::stockRows(int viewHeight, qsizetype from, qsizetype to)
{
    // As many row widgets as the shortest rows here take to fill the view and the reach, so
    // that a change of the rows refills widgets rather than makes them.
    int least = std::numeric_limits<int>::max();
    for (qsizetype i = from; i < to; ++i)
        least = std::min(least, m_tops[size_t(i) + 1] - m_tops[size_t(i)]);
    if (from >= to || least <= 0)
        return;
    m_stock = std::max(m_stock, qsizetype((viewHeight + 2 * m_reach) / least + 2));
    // Rows set aside wait hidden after setRows.
    while (m_built.size() + m_spare.size() + m_hidden.size() < m_stock) {
        QWidget *row = m_rows.make(from);
        row->setParent(this);
        // Shown once outside the column, where nothing of it paints, to be polished and laid
        // out as the rows it will show.
        row->setGeometry(QRect(-width() - 10, 0, width(), rowRect(from).height()));
        row->show();
        row->hide();
        m_hidden.append(row);
    }
}

void LazyColumn::drop(QWidget *row)
{
    m_keyOf.remove(row);
    // Later: the row may be the one whose tap is being handled.
    row->hide();
    row->deleteLater();
}

void LazyColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A hidden column's rows lay out unlike shown ones, and its width is seldom the one it
    // shows at: such a column measures when it shows.
    if (m_rows.measureWhenShown && !isVisible()) {
        m_measuredWidth = -1;
        m_tops.clear();
        return;
    }
    if (m_measuredWidth != width()) {
        measure();
        update();
    }
    place();
}

void LazyColumn::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_measuredWidth != width())
        measure();
    place();
}

void LazyColumn::paintEvent(QPaintEvent *event)
{
    if (!m_spacing.rule || m_spacing.gap != 1 || m_rows.count < 2 || m_tops.size() != size_t(m_rows.count) + 1)
        return;
    QPainter p(this);
    const QRect dirty = event->rect();
    const auto rowsEnd = m_tops.end() - 1;
    auto it = std::upper_bound(m_tops.begin(), rowsEnd, dirty.top());
    if (it != m_tops.begin())
        --it;
    // The rule after row i lies just above row i + 1.
    for (; it + 1 < rowsEnd && *it <= dirty.bottom(); ++it)
        p.fillRect(QRect(0, *(it + 1) - 1, width(), 1), *m_spacing.rule);
}

} // namespace kavlo
