#pragma once

#include <QList>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace kavlo {

struct KpiGridOptions {
    double minTileWidth = 200;
    double gap = 12;
    int maxColumns = 6;
    std::optional<int> columns; // a fixed count instead of the width rule
};

// The column count for `tiles` tiles in a width: the fixed count, else as many minimum-width
// tiles as fit (1 .. maxColumns), then never more than there are tiles.
int kpiGridColumns(double width, int tiles, const KpiGridOptions &options);
// Width of one cell when `columns` cells and their gaps share the width.
double kpiGridCellWidth(double width, int columns, double gap);

// Rows of equal tiles; each row as tall as its tallest tile; the last row keeps the cell width.
class KpiGrid : public QWidget {
    Q_OBJECT
public:
    explicit KpiGrid(const QList<QWidget *> &tiles, const KpiGridOptions &options = {}, QWidget *parent = nullptr);

    int columnCount() const;
    int rowCount() const;
    QList<QWidget *> tiles() const { return m_tiles; }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    QList<QWidget *> m_tiles;
    KpiGridOptions m_options;
};

} // namespace kavlo
