#pragma once

#include <QWidget>

namespace kavlo {

class CarCatalogImage;
struct Car;

// The small navy tile with a car's catalogue picture, 132 wide; its height follows the picture.
class CarThumb : public QWidget {
    Q_OBJECT
public:
    static constexpr double tileWidth = 132;

    explicit CarThumb(const Car &car, QWidget *parent = nullptr);
    // `label` is the car's label (make and model), announced by screen readers.
    CarThumb(const QString &make, const QString &model, const QString &label, QWidget *parent = nullptr);

    CarCatalogImage *image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CarCatalogImage *m_image;
};

} // namespace kavlo
