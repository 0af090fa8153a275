#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

namespace kavlo {

struct LogoMarkGeometry {
    QRectF box;    // size high, 1.6 times as wide
    QRectF image;  // inside the inner space of 0.16 of the size
    double radius; // 0.3 of the size
};
LogoMarkGeometry logoMarkGeometry(double size);

// The small navy tile with the brand mark; an empty tile when the picture is missing.
class LogoMark : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *defaultImage = ":/assets/brand/kavlo_mark.png";
    explicit LogoMark(double size = 46, const QString &imagePath = defaultImage, QWidget *parent = nullptr);

    bool hasImage() const { return !m_image.isNull(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_size;
    QImage m_image;
};

} // namespace kavlo
