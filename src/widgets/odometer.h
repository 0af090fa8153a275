#pragma once

#include <QWidget>

namespace kavlo {

// The kilometre reading as six dark digit drums followed by "km".
class Odometer : public QWidget {
    Q_OBJECT
public:
    explicit Odometer(long long km, double digitWidth = 19, double digitSize = 17, QWidget *parent = nullptr);

    QString digits() const;
    void setKm(long long km);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    long long m_km;
    double m_digitWidth;
    double m_digitSize;
};

} // namespace kavlo
