/*
 * Checks the key-figure grid at two levels. A table of cases exercises the free function
 * kpiGridColumns, which turns a width and a tile count into a column count. The other tests show a
 * real KpiGrid and measure the tiles it has placed. Those tests ask heightForWidth for the height
 * or let a column layout do so, then wait for the window to be exposed before reading any
 * geometry.
 */
#include "support/kavlo_test.h"

#include "widgets/kpi_grid.h"
#include "widgets/kpi_tile.h"

#include <QVBoxLayout>
#include <QtTest>

using namespace kavlo;

namespace {
// A tile of a given height, so that row heights are easy to tell apart.
QWidget *block(int height)
{
    auto *w = new QWidget;
    // Only a minimum, so a grid can still stretch the tile to the height of its row.
    w->setMinimumHeight(height);
    return w;
}
} // namespace

// The key-figure grid: the column rule, equal cells in every row, equal heights within a row.
class KpiGridLayout : public QObject {
    Q_OBJECT
private slots:
    // Without a fixed count the expected value is floor((width + gap) / (minTile + gap)), held to
    // at least 1 and at most maxColumns and the number of tiles. The gap is added to the width
    // because n tiles have only n - 1 gaps.
    void columns_follow_rule_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("tiles");
        QTest::addColumn<double>("minTile");
        QTest::addColumn<double>("gap");
        QTest::addColumn<int>("maxColumns");
        QTest::addColumn<int>("fixed"); // 0: none
        QTest::addColumn<int>("columns");
        QTest::newRow("1000 wide: floor(1012/212)") << 1000.0 << 5 << 200.0 << 12.0 << 6 << 0 << 4;
        // (412 + 12) / 212 is exactly 2; one pixel less, in the next row, gives 1.99 and so 1.
        QTest::newRow("exactly two tiles wide") << 412.0 << 8 << 200.0 << 12.0 << 6 << 0 << 2;
        QTest::newRow("a pixel short of two") << 411.0 << 8 << 200.0 << 12.0 << 6 << 0 << 1;
        QTest::newRow("narrower than one tile") << 120.0 << 4 << 200.0 << 12.0 << 6 << 0 << 1;
        // floor(2016 / 166) is 12, cut to 3.
        QTest::newRow("capped by maxColumns") << 2000.0 << 8 << 150.0 << 16.0 << 3 << 0 << 3;
        QTest::newRow("2 tiles on a wide page") << 1400.0 << 2 << 200.0 << 12.0 << 6 << 0 << 2;
        QTest::newRow("fixed 6 with 3 tiles") << 1400.0 << 3 << 200.0 << 12.0 << 6 << 6 << 3;
        // By width only one column would fit; a fixed count overrides that, though the row above
        // shows it still gives way to the number of tiles.
        QTest::newRow("fixed 4 on a narrow width") << 300.0 << 8 << 200.0 << 12.0 << 6 << 4 << 4;
        QTest::newRow("no tiles") << 1000.0 << 0 << 200.0 << 12.0 << 6 << 0 << 1;
    }
    void columns_follow_rule()
    {
        QFETCH(double, width);
        QFETCH(int, tiles);
        QFETCH(double, minTile);
        QFETCH(double, gap);
        QFETCH(int, maxColumns);
        QFETCH(int, fixed);
        QFETCH(int, columns);
        KpiGridOptions options{minTile, gap, maxColumns, {}};
        if (fixed)
            options.columns = fixed;
        QCOMPARE(kpiGridColumns(width, tiles, options), columns);
    }

    void last_row_keeps_cell_width()
    {
        QList<QWidget *> tiles;
        for (int i = 0; i < 5; ++i)
            tiles.append(new KpiTile(QString("Tile %1").arg(i), QString::number(i)));
        KpiGrid grid(tiles, KpiGridOptions{200, 12, 6, {}});
        // No layout manages this grid, so the test has to ask for the height that goes with the
        // width.
        grid.resize(1000, grid.heightForWidth(1000));
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QCOMPARE(grid.columnCount(), 4);
        QCOMPARE(grid.rowCount(), 2);
        const int cell = tiles[0]->width();
        // Four columns leave 1000 - 36 = 964 pixels, 241 for each cell; the tolerance allows for
        // rounding to whole pixels.
        QVERIFY(qAbs(cell - (1000 - 3 * 12) / 4.0) <= 1);
        QCOMPARE(tiles[4]->width(), cell);
        QCOMPARE(tiles[4]->x(), 0);
        QCOMPARE(tiles[4]->y(), tiles[0]->height() + 12);
        // QRect::right() is x + width - 1, so one more pixel comes off to get the true gap.
        QCOMPARE(tiles[1]->x() - tiles[0]->geometry().right() - 1, 12);
    }

    void rows_take_tallest_tile()
    {
        // The width would allow three columns, floor(410 / 110); fixing two pairs the tiles as 40
        // with 90 and 60 with 30.
        KpiGrid grid({block(40), block(90), block(60), block(30)}, KpiGridOptions{100, 10, 6, 2});
        grid.resize(400, grid.heightForWidth(400));
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const QList<QWidget *> t = grid.tiles();
        QCOMPARE(t[0]->height(), 90);
        QCOMPARE(t[1]->height(), 90);
        QCOMPARE(t[2]->height(), 60);
        QCOMPARE(t[3]->height(), 60);
        QCOMPARE(t[2]->y(), 100);
        QCOMPARE(grid.heightForWidth(400), 90 + 10 + 60);
    }

    void grid_gets_its_height_in_a_layout_data()
    {
        QTest::addColumn<bool>("sizedByContent");
        QTest::newRow("window of a given size") << false;
        QTest::newRow("window sized to its content") << true;
    }
    void grid_gets_its_height_in_a_layout()
    {
        // Inside an ordinary column, the grid is given the height of all its rows.
        QFETCH(bool, sizedByContent);
        QWidget page;
        auto *v = new QVBoxLayout(&page);
        QList<QWidget *> tiles;
        for (int i = 0; i < 5; ++i)
            tiles.append(block(80));
        auto *grid = new KpiGrid(tiles, KpiGridOptions{200, 12, 6, {}});
        v->addWidget(grid);
        // The stretch takes the spare height, so the grid's own height can be compared exactly.
        v->addStretch(1);
        // Margins are added so that the grid itself gets 880: floor(892 / 212) is 4 columns, and
        // five tiles make two rows.
        const int width = 880 + v->contentsMargins().left() + v->contentsMargins().right();
        if (sizedByContent) {
            page.setFixedWidth(width);
            page.adjustSize();
        } else {
            page.resize(width, 600);
        }
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->height(), 80 + 12 + 80);
    }

    void empty_grid_takes_no_room()
    {
        KpiGrid grid({}, KpiGridOptions{});
        QCOMPARE(grid.heightForWidth(1000), 0);
        QCOMPARE(grid.sizeHint(), QSize(0, 0));
        // The grid reports 0 columns when empty, while kpiGridColumns returns 1 for no tiles.
        QCOMPARE(grid.columnCount(), 0);
        QCOMPARE(grid.rowCount(), 0);
    }
};
KAVLO_TEST(KpiGridLayout)

#include "kpi_grid_test.moc"
