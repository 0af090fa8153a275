#pragma once

#include <QImage>
#include <QWidget>

namespace kavlo {

// A catalogue picture (an application asset such as "assets/cars/17-volkswagen-golf.webp"),
// shown whole in its proportions within the room the parent gives. When the asset cannot be
// loaded an empty box 88 high takes its place. `label` is what screen readers announce.
class CarCatalogImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int missingHeight = 88;

    CarCatalogImage(const QString &asset, const QString &label, QWidget *parent = nullptr);

    bool hasPicture() const { return !m_picture.isNull(); }
    QString asset() const { return m_asset; }
    // The part of the widget the picture covers, in widget coordinates.
    QRectF pictureRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // The decoded picture of an asset, shared by every widget that shows it; null when the
    // asset is missing or cannot be decoded.
    static QImage picture(const QString &asset);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_asset;
    QImage m_picture;
    QImage m_scaled; // m_picture at the size last painted, device pixels
};

} // namespace kavlo
