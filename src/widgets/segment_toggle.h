#pragma once

#include <QList>
#include <QPair>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace kavlo {

// A row of segments in a grey box; the segment whose value equals the current one is the white,
// lifted one. Stateless: tapping a segment reports its value, also when it is already selected.
// Wider than its room, the row scrolls sideways (wheel, or following the keyboard focus).
class SegmentToggle : public QWidget {
    Q_OBJECT
public:
    using Options = QList<QPair<QVariant, QString>>;
    SegmentToggle(const QVariant &value, const Options &options,
                  std::function<void(const QVariant &)> onChanged, QWidget *parent = nullptr);

    int selectedIndex() const; // -1 when the value matches no option
    // Segment rectangles in content coordinates (before scrolling).
    QList<QRectF> segmentRects() const;
    double contentWidth() const;
    double scrollOffset() const { return m_offset; }
    void scrollTo(double offset);
    // The chosen option, as a toggle made with it shows it.
    void setValue(const QVariant &value);
    QVariant value() const { return m_value; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void wheelEvent(QWheelEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    int indexAt(const QPointF &pos) const;
    void activate(int index);
    void ensureVisible(int index);

    QVariant m_value;
    Options m_options;
    std::function<void(const QVariant &)> m_onChanged;
    double m_offset = 0;
    int m_pressed = -1;
    int m_hover = -1;
    int m_focus = 0;
};

} // namespace kavlo
