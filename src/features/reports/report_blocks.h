#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace kavlo {

struct Car;
class TextLine;

// A table of texts, one per column; a cell may hold two lines ("label\nplate").
struct ReportTableData {
    QStringList columns;
    QList<QStringList> rows;
    std::optional<QStringList> foot;
    // Asked for every data cell (row, column from 0); none leaves it blank.
    std::function<std::optional<QColor>(int row, int column)> cellColor;
};

// The whole table painted by one widget: 500 cars make thousands of cells.
class ReportTable : public QWidget {
    Q_OBJECT
public:
    explicit ReportTable(ReportTableData data, QWidget *parent = nullptr);
    const ReportTableData &data() const { return m_data; }
    // Measured again; a size fixed to the old one follows the new one.
    void setData(ReportTableData data);
    QList<double> columnWidths() const { return m_widths; }
    QList<double> rowHeights() const { return m_heights; } // heading, rows, foot
    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void measure();

    ReportTableData m_data;
    QList<double> m_widths;
    QList<double> m_heights;
    QSize m_size;
};

// The table inside a sideways-scrolling view as tall as the table.
QWidget *reportTable(ReportTableData data);

// A titled section card: the children in one column, 10 apart.
QWidget *reportCard(const QString &title, const QList<QWidget *> &children);
// The muted note under a table.
QLabel *reportNote(const QString &text);

struct MeterRow {
    QString plate;
    QString label;
    QString valueText;
    double fraction = 0; // clamped to 0..1 when drawn
};

// A titled card of cars, each with its figure and a bar.
class MetersCard : public QWidget {
    Q_OBJECT
public:
    MetersCard(const QString &title, QList<MeterRow> rows, QWidget *parent = nullptr);
    const QList<MeterRow> &rows() const { return m_rows; }
    void setRows(QList<MeterRow> rows);

private:
    QList<MeterRow> m_rows;
    QVBoxLayout *m_column;
    QWidget *m_list = nullptr;
};

// Two widgets side by side from 900 wide (equal halves, 16 apart, as tall as the taller),
// else one above the other.
class PairBox : public QWidget {
    Q_OBJECT
public:
    PairBox(QWidget *left, QWidget *right, QWidget *parent = nullptr);
    bool isSideBySide() const;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    QBoxLayout *m_layout;
};

// A light box with a label and a large figure.
class StatBox : public QWidget {
    Q_OBJECT
public:
    StatBox(const QString &label, const QString &value, bool compact, QWidget *parent = nullptr);
    void setValue(const QString &value);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TextLine *m_value;
};

// Columns of the key figures and of the client statistics by the width they have.
int reportGridColumns(int width);

} // namespace kavlo
