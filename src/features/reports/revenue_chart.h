#pragma once

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

namespace kavlo {

struct ChartBar {
    double value = 0; // 0 or less draws no bar
    QString label;
    QString valueText;
    QString subtitle;
};

// The plot's fixed insets.
struct ChartInsets {
    static constexpr double left = 44;
    static constexpr double right = 6;
    static constexpr double top = 28;
    static constexpr double bottom = 30;
};

// A round step that splits [0, x] into at most five intervals; 1 for x <= 0.
double niceStep(double x);
struct ChartScale {
    double step = 1;
    double max = 1;
};
ChartScale chartScale(const QList<ChartBar> &bars);
// The value axis' label: "250", "1k", "2,5k".
QString chartAxisLabel(double v);
// The bar under x in a chart `width` wide, none outside the plot or without bars.
std::optional<int> chartIndexAt(double x, double width, int bars);
// The centre x of bar `index`.
double chartBarX(int index, int bars, double width);
// Where the tooltip box of `size` stands for bar `index`, in chart coordinates.
QRectF chartTooltipRect(int index, const QList<ChartBar> &bars, double width, double height, QSizeF size);
// The opacity-free fill of a bar: highlight, then pointer, then the plain one.
QRgb chartBarColor(bool highlighted, bool pointed);

// Monthly revenue as bars with a value axis, the current month emphasised, and a tooltip
// for the bar under the pointer or the last tap.
class RevenueChart : public QWidget {
    Q_OBJECT
public:
    RevenueChart(QList<ChartBar> bars, std::optional<int> highlight, int height, const QString &semanticsLabel,
                 QWidget *parent = nullptr);
    ~RevenueChart() override;

    void setBars(QList<ChartBar> bars, std::optional<int> highlight, const QString &semanticsLabel);
    const QList<ChartBar> &bars() const { return m_bars; }
    std::optional<int> highlight() const { return m_highlight; }
    std::optional<int> pointed() const { return m_pointed; }
    // The tooltip overlay while one shows, in the window.
    QWidget *tooltip() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void hideEvent(QHideEvent *) override;
    void showEvent(QShowEvent *) override;
    void moveEvent(QMoveEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPointed(std::optional<int> index);
    void placeTooltip();
    // After the chart moved in the window: the bar now under the pointer, or none.
    void followPointer();

    QList<ChartBar> m_bars;
    std::optional<int> m_highlight;
    std::optional<int> m_pointed;
    int m_height;
    QPointer<QWidget> m_tip;
};

} // namespace kavlo
