#pragma once

#include <QImage>
#include <QMarginsF>
#include <QWidget>

namespace kavlo {

// Space around the logo: on the tile 0.12 of the width left and right, 0.10 above and below.
QMarginsF brandLockupPadding(double width, bool tile);

// The brand logo, `width` wide, optionally on the navy tile; the brand word when the picture
// is missing. Assistive technology sees one image named by the label.
class BrandLockup : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *defaultImage = ":/assets/brand/kavlo_logo.png";
    BrandLockup(double width, bool tile, const QString &label = QStringLiteral("Kavlo"),
                const QString &imagePath = defaultImage, QWidget *parent = nullptr);

    bool hasImage() const { return !m_image.isNull(); }
    bool showsLabel() const { return m_image.isNull(); }
    QString label() const { return m_label; }
    QColor labelColor() const;
    // The logo (or the label's box) inside the widget.
    QRectF contentRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double contentHeight() const;

    double m_width;
    bool m_tile;
    QString m_label;
    QImage m_image;
};

} // namespace kavlo
