#pragma once

#include <QWidget>

namespace kavlo {

// A sheet rising from the bottom edge: white, top corners rounded 24, a drag handle on top.
class BottomSheet : public QWidget {
    Q_OBJECT
public:
    explicit BottomSheet(QWidget *content, bool dragHandle = true, QWidget *parent = nullptr);
    QRectF handleRect() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_handle;
};

} // namespace kavlo
