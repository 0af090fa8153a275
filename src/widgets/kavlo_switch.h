#pragma once

#include <QAbstractButton>

namespace kavlo {

// An on/off switch: white thumb on a blue track when on, on the outline grey when off.
class KavloSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit KavloSwitch(QWidget *parent = nullptr);
    QColor trackColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace kavlo
