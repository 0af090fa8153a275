#pragma once

#include <QWidget>

namespace kavlo {

// The fuel level as a half-round dial with a needle, with a caption below.
class FuelGauge : public QWidget {
    Q_OBJECT
public:
    FuelGauge(double fraction, const QString &caption, double width = 112, QWidget *parent = nullptr);

    double fraction() const { return m_fraction; } // clamped
    void setFraction(double fraction);
    QSize sizeHint() const override;
    QRectF dialRect() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_fraction;
    QString m_caption;
    double m_width;
};

// Paints the dial for `fraction` into `box` (scaled uniformly from the 120-wide plane).
void paintFuelDial(QPainter &p, const QRectF &box, double fraction);

} // namespace kavlo
