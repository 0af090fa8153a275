#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

namespace kavlo {

// The responsive form grid: 1 column below 480, at most 2 below 720, `columns` from 720.
// Cells flow left to right and wrap; a FullWidth child takes a whole row.
class FormGrid : public QWidget {
    Q_OBJECT
public:
    FormGrid(const QList<QWidget *> &children, int columns, int spacing = 12, QWidget *parent = nullptr);

    static int columnsFor(double width, int columns);
    static double cellWidth(double width, int n, double spacing);

    int columns() const { return m_columns; }
    int spacing() const { return m_spacing; }
    QList<QWidget *> cells() const { return m_children; }
    // Where each child goes in a grid of width `w`, and the height they need.
    QList<QRect> cellRects(int w, int *height = nullptr) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *e) override;

private:
    QList<QWidget *> m_children;
    int m_columns;
    int m_spacing;
};

} // namespace kavlo
