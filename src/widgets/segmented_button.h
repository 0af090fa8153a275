#pragma once

#include <QList>
#include <QPair>
#include <QVariant>
#include <QWidget>

namespace kavlo {

// The outlined segmented button: joined segments, the selected one light blue with a check.
class SegmentedButton : public QWidget {
    Q_OBJECT
public:
    using Options = QList<QPair<QVariant, QString>>;
    SegmentedButton(const Options &options, const QVariant &selected, QWidget *parent = nullptr);

    QVariant selected() const { return m_selected; }
    // Without the check mark the selected segment shows only its fill.
    void setShowsCheck(bool shows);
    bool showsCheck() const { return m_showsCheck; }
    void setSelected(const QVariant &value);
    QList<QRectF> segmentRects() const;

    QSize sizeHint() const override;

signals:
    void selectionChanged(const QVariant &value);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void keyPressEvent(QKeyEvent *) override;

private:
    int indexAt(const QPointF &pos) const;
    QList<double> widths() const;

    Options m_options;
    QVariant m_selected;
    int m_hover = -1;
    int m_pressed = -1;
    int m_focus = 0;
    bool m_showsCheck = true;
};

} // namespace kavlo
