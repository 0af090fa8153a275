#include "widgets/kpi_grid.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace kavlo {

int kpiGridColumns(double width, int tiles, const KpiGridSpec &spec)
{
    int c = 1;
    if (spec.columns)
        c = *spec.columns;
    else
        c = std::clamp(int(std::floor((width + spec.gap) / (spec.minTileWidth + spec.gap))), 1,
                       std::max(1, spec.maxColumns));
    return std::clamp(c, 1, std::max(1, tiles));
}

double kpiGridCellWidth(double width, int columns, double gap)
{
    return columns > 0 ? std::max(0.0, (width - gap * (columns - 1)) / columns) : width;
}

KpiGrid::KpiGrid(const QList<QWidget *> &tiles, const KpiGridSpec &spec, QWidget *parent)
    : QWidget(parent), m_tiles(tiles), m_spec(spec)
{
    for (QWidget *t : m_tiles)
        t->setParent(this);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

int KpiGrid::columnCount() const { return m_tiles.isEmpty() ? 0 : kpiGridColumns(width(), int(m_tiles.size()), m_spec); }

int KpiGrid::rowCount() const
{
    const int c = columnCount();
    return c ? int((m_tiles.size() + c - 1) / c) : 0;
}

static int tileHeight(const QWidget *t, int width)
{
    const int h = t->hasHeightForWidth() ? t->heightForWidth(width) : -1;
    return std::max({h, t->sizeHint().height(), t->minimumSizeHint().height()});
}

QList<int> KpiGrid::rowHeights(double width, int columns) const
{
    QList<int> rows;
    const int cell = int(std::floor(kpiGridCellWidth(width, columns, m_spec.gap)));
    for (qsizetype i = 0; i < m_tiles.size(); i += columns) {
        int h = 0;
        for (qsizetype j = i; j < std::min(m_tiles.size(), i + columns); ++j)
            h = std::max(h, tileHeight(m_tiles[j], cell));
        rows.append(h);
    }
    return rows;
}

int KpiGrid::heightForWidth(int width) const
{
    if (m_tiles.isEmpty())
        return 0;
    const QList<int> rows = rowHeights(width, kpiGridColumns(width, int(m_tiles.size()), m_spec));
    int h = 0;
    for (int r : rows)
        h += r;
    return h + int(std::round(m_spec.gap * (rows.size() - 1)));
}

QSize KpiGrid::sizeHint() const
{
    if (m_tiles.isEmpty())
        return QSize(0, 0);
    const int c = m_spec.columns ? kpiGridColumns(0, int(m_tiles.size()), m_spec)
                                 : std::min<int>(int(m_tiles.size()), m_spec.maxColumns);
    const int w = int(std::ceil(c * m_spec.minTileWidth + (c - 1) * m_spec.gap));
    return QSize(w, heightForWidth(w));
}

QSize KpiGrid::minimumSizeHint() const { return QSize(0, 0); }

void KpiGrid::place()
{
    if (m_tiles.isEmpty())
        return;
    const int c = kpiGridColumns(width(), int(m_tiles.size()), m_spec);
    const double cell = kpiGridCellWidth(width(), c, m_spec.gap);
    const QList<int> rows = rowHeights(width(), c);
    double y = 0;
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        const qsizetype row = i / c, col = i % c;
        const int x0 = int(std::round(col * (cell + m_spec.gap)));
        const int x1 = int(std::round(col * (cell + m_spec.gap) + cell));
        if (col == 0 && row > 0)
            y += rows[row - 1] + m_spec.gap;
        m_tiles[i]->setGeometry(x0, int(std::round(y)), x1 - x0, rows[row]);
    }
}

void KpiGrid::resizeEvent(QResizeEvent *) { place(); }

bool KpiGrid::event(QEvent *e)
{
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(e);
}

} // namespace kavlo
