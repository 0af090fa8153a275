/*
 * Arranges tiles in columns of equal width and derives the height from the width. GridLayout takes
 * its column count and cell width from the two free functions, and rowHeights serves both
 * heightForWidth and setGeometry, so that measured and placed rows agree. KpiGrid hands its tiles
 * to that layout and, when resized, makes the resulting height its own minimum.
 */
#include "widgets/kpi_grid.h"

#include <QLayout>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>

namespace kavlo {

int kpiGridColumns(double width, int tiles, const KpiGridOptions &options)
{
    int c = 1;
    // n tiles need n widths but only n - 1 gaps, so one gap is added to the width before dividing.
    // For 640 with tiles of 200 and gaps of 12, 652 / 212 gives 3 columns.
    if (options.columns)
        c = *options.columns;
    else
        c = std::clamp(int(std::floor((width + options.gap) / (options.minTileWidth + options.gap))), 1,
                       std::max(1, options.maxColumns));
    // The result is at least 1 even without tiles, so callers can divide by it.
    return std::clamp(c, 1, std::max(1, tiles));
}

double kpiGridCellWidth(double width, int columns, double gap)
{
    return columns > 0 ? std::max(0.0, (width - gap * (columns - 1)) / columns) : width;
}

namespace {

// Lays the tiles out by the grid's rule; height follows width.
class GridLayout : public QLayout {
public:
    GridLayout(QWidget *parent, const KpiGridOptions &options) : QLayout(parent), m_options(options)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    ~GridLayout() override
    {
        // The layout owns its items and has to delete them itself; the tile widgets belong to
        // their parent widget.
        while (!m_items.isEmpty())
            delete m_items.takeFirst();
    }
    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    // Yields null past the end, which is how code walking a QLayout knows to stop.
    QLayoutItem *itemAt(int i) const override { return m_items.value(i); }
    QLayoutItem *takeAt(int i) override { return i >= 0 && i < m_items.size() ? m_items.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QList<int> rows = rowHeights(width);
        int h = 0;
        for (int r : rows)
            h += r;
        return rows.isEmpty() ? 0 : h + int(std::round(m_options.gap * (rows.size() - 1)));
    }
    QSize minimumSize() const override { return QSize(0, 0); }
    QSize sizeHint() const override
    {
        if (m_items.isEmpty())
            return QSize(0, 0);
        // There is no width to go by here, so the hint asks for one row up to maxColumns: 4 tiles
        // give 4 * 200 + 3 * 12 = 836.
        const int c =
            m_options.columns ? kpiGridColumns(0, count(), m_options) : std::min(count(), m_options.maxColumns);
        const int w = int(std::ceil(c * m_options.minTileWidth + (c - 1) * m_options.gap));
        return QSize(w, heightForWidth(w));
    }
    void setGeometry(const QRect &r) override
    {
        QLayout::setGeometry(r);
        if (m_items.isEmpty())
            return;
        const int c = kpiGridColumns(r.width(), count(), m_options);
        const double cell = kpiGridCellWidth(r.width(), c, m_options.gap);
        const QList<int> rows = rowHeights(r.width());
        double y = r.top();
        for (int i = 0; i < count(); ++i) {
            const int row = i / c, col = i % c;
            if (col == 0 && row > 0)
                y += rows[row - 1] + m_options.gap;
            const double x0 = r.left() + col * (cell + m_options.gap);
            // Both edges are rounded from the exact position, so errors do not add up. At width
            // 640 with 3 columns the cells are 205, 206 and 205 wide and the last ends at 640.
            const int left = int(std::round(x0)), right = int(std::round(x0 + cell));
            m_items[i]->setGeometry(QRect(left, int(std::round(y)), right - left, rows[row]));
        }
    }

private:
    static int itemHeight(const QLayoutItem *item, int width)
    {
        const int hfw = item->hasHeightForWidth() ? item->heightForWidth(width) : -1;
        return std::max({hfw, item->sizeHint().height(), item->minimumSize().height()});
    }
    QList<int> rowHeights(int width) const
    {
        QList<int> rows;
        const int c = kpiGridColumns(width, count(), m_options);
        // Rounded down so that a tile is measured no wider than it is placed; wrapped text could
        // otherwise need more height than its row has.
        const int cell = int(std::floor(kpiGridCellWidth(width, c, m_options.gap)));
        for (int i = 0; i < count(); i += c) {
            int h = 0;
            for (int j = i; j < std::min(count(), i + c); ++j)
                h = std::max(h, itemHeight(m_items[j], cell));
            rows.append(h);
        }
        return rows;
    }

    QList<QLayoutItem *> m_items;
    KpiGridOptions m_options;
};

} // namespace

KpiGrid::KpiGrid(const QList<QWidget *> &tiles, const KpiGridOptions &options, QWidget *parent)
    : QWidget(parent), m_tiles(tiles), m_options(options)
{
    auto *layout = new GridLayout(this, options);
    for (QWidget *t : m_tiles)
        layout->addWidget(t);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// Not every parent asks for height-for-width (a window being sized, some scroll areas): the
// height the rows need at the current width is also the grid's minimum.
void KpiGrid::resizeEvent(QResizeEvent *)
{
    const int h = layout()->heightForWidth(width());
    if (minimumHeight() != h)
        setMinimumHeight(h);
}

int KpiGrid::columnCount() const
{
    return m_tiles.isEmpty() ? 0 : kpiGridColumns(width(), int(m_tiles.size()), m_options);
}

int KpiGrid::rowCount() const
{
    const int c = columnCount();
    // Rounds up for a part-filled last row: 7 tiles in 3 columns give (7 + 2) / 3 = 3.
    return c ? int((m_tiles.size() + c - 1) / c) : 0;
}

} // namespace kavlo
