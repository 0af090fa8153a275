#pragma once

#include <QList>
#include <QWidget>

namespace kavlo {

// The narrow layout's bottom navigation: icon over label, the current one in its pill.
class NavigationBar : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString icon; // Material name; filled when selected, outlined otherwise
        QString label;
        QString badge; // empty: none
    };
    explicit NavigationBar(const QList<Item> &items, int current = 0, QWidget *parent = nullptr);

    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    void setBadge(int index, const QString &badge);
    QRectF indicatorRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void keyPressEvent(QKeyEvent *) override;

private:
    int indexAt(const QPointF &pos) const;
    QRectF itemRect(int index) const;

    QList<Item> m_items;
    int m_current;
    int m_hover = -1;
    int m_pressed = -1;
};

} // namespace kavlo
