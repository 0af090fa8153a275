#pragma once

#include <QWidget>

class QTimer;

namespace kavlo {

// A small turning arc that shows something is under way; it turns only while visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 18, double stroke = 2, QColor color = QColor(0xFF1E3FA8),
                     QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    int m_size;
    double m_stroke;
    QColor m_color;
    int m_angle = 0;
    QTimer *m_timer;
};

} // namespace kavlo
