#pragma once
// A column of rows that may grow with the company's history: as tall as all of them, with
// row widgets only for the rows near the view of the scroll area it lies in.
#include <QColor>
#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractScrollArea;

namespace kavlo {

struct LazyRows {
    qsizetype count = 0;
    // Row i's height in a column `width` wide; asked again when the width changes.
    std::function<int(qsizetype i, int width)> height;
    // Row i's widget; the column takes it.
    std::function<QWidget *(qsizetype i)> make;
    // Row i's identity, when set: a widget built for a key is kept by the next rows with that
    // key, rather than made again. The widget must then show that row as it is.
    std::function<quintptr(qsizetype i)> key;
    // Set, a hidden column measures the rows when it shows, at the width it shows at, rather
    // than at once at the width it has.
    bool measureWhenShown = false;
    // Set, a row widget no longer wanted may be handed row i to show instead of a new one
    // being made (a widget is cheaper to fill than to make); false when it cannot show it.
    std::function<bool(qsizetype i, QWidget *row)> reuse;
};

struct LazySpacing {
    int top = 0;
    int bottom = 0;
    int gap = 0;                // between two rows
    std::optional<QColor> rule; // a line of one across each gap of one
};

// Lays out a shown widget and everything in it now, outer layouts first, as the event loop
// would: a row laid out this way tells the heights of rows not built.
void layOutNow(QWidget *widget);

class LazyColumn : public QWidget {
public:
    using Rows = LazyRows;
    using Spacing = LazySpacing;

    explicit LazyColumn(QAbstractScrollArea *scroll, Spacing spacing = {}, QWidget *parent = nullptr);

    // Rows built before are made again, but those of a key the new rows hold too.
    void setRows(Rows rows);
    qsizetype count() const { return m_rows.count; }
    // How far above and below the view rows are built too (400 unless set): a short scroll
    // finds them made, while each change of the rows fills them all.
    void setReach(int reach);
    // The row widgets that exist now, top to bottom.
    QList<QWidget *> builtRows() const;
    // Row i's place in the column.
    QRect rowRect(qsizetype i) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void measure();
    void place();
    void drop(QWidget *row);
    void hideOrDrop(QWidget *row);
    void stockRows(int viewHeight, qsizetype from, qsizetype to);

    QAbstractScrollArea *m_scroll;
    Spacing m_spacing;
    Rows m_rows;
    int m_measuredWidth = -1;
    std::vector<int> m_tops; // per row, then where the last one ends and the gap after it starts
    QHash<qsizetype, QWidget *> m_built;
    // The key each built row was made for, while the rows have keys; in setRows, the built
    // rows by key.
    QHash<QWidget *, quintptr> m_keyOf;
    QHash<quintptr, QWidget *> m_spare;
    // Rows no longer shown, hidden, for `reuse` to fill.
    QList<QWidget *> m_hidden;
    qsizetype m_stock = 0; // row widgets to keep, shown and hidden
    int m_reach;
};

} // namespace kavlo
