#pragma once
#include "models/inspection.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace kavlo {

// What a tap at a plane point does to a diagram holding `marks`.
struct CarMapTap {
    enum class Kind { none, select, add };
    Kind kind = Kind::none;
    int index = -1; // for select
    double x = 0;   // for add: the plane point, not rounded
    double y = 0;
};
CarMapTap carMapTap(const QList<DamageMark> &marks, double x, double y);

// The top view of a car with an inspection's damage marks, `width` wide and twice as high.
// Keeps no state: it draws the caller's list and reports taps, and the caller rebuilds.
class CarMap : public QWidget {
    Q_OBJECT
public:
    CarMap(const QList<DamageMark> &marks, bool editable, std::optional<int> selected,
           std::function<void(double x, double y)> onAdd, std::function<void(int index)> onSelect, double width,
           QWidget *parent = nullptr);

    double scale() const { return m_width / kDiagramWidth; }
    QSize sizeHint() const override;
    // Paints the diagram in plane units; `p` is already scaled.
    static void paintPlane(QPainter &p, const QList<DamageMark> &marks, std::optional<int> selected);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const QList<DamageMark> &m_marks;
    bool m_editable;
    std::optional<int> m_selected;
    std::function<void(double, double)> m_onAdd;
    std::function<void(int)> m_onSelect;
    double m_width;
};

} // namespace kavlo
