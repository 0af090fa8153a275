/*
 * Picks a car's catalogue picture and frames it on a gradient tile. The constructor resolves make
 * and model to a row and sizes the picture child and then the tile from it; painting draws only
 * the background, and the child draws itself on top.
 */
#include "widgets/car_thumb.h"

#include "models/car.h"
#include "theme/tokens.h"
#include "widgets/car_catalog.h"
#include "widgets/car_catalog_image.h"

#include <QPainter>
#include <QPainterPath>

namespace kavlo {

namespace {
constexpr double kInset = CarThumb::tileWidth * 0.05;  // 6.6
constexpr double kRadius = CarThumb::tileWidth * 0.10; // 13.2
} // namespace

CarThumb::CarThumb(const Car &car, QWidget *parent) : CarThumb(car.make, car.model, car.label(), parent) {}

CarThumb::CarThumb(const QString &make, const QString &model, const QString &label, QWidget *parent)
    : QWidget(parent)
{
    const CatalogMatch match = resolveCatalogCar(make, model);
    m_image = new CarCatalogImage(match.row.asset, label, this);
    // Positions are whole pixels: the inset 6.6 becomes 7 and the width 118.8 becomes 119. An
    // asset that cannot be loaded gives h = 88, so the tile is 101 high (88 + 13.2, rounded).
    const int inset = qRound(kInset);
    const int inner = qRound(tileWidth - 2 * kInset);
    const int h = m_image->heightForWidth(inner);
    m_image->setGeometry(inset, inset, inner, h);
    setFixedSize(qRound(tileWidth), qRound(h + 2 * kInset));
}

void CarThumb::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QLinearGradient navy(r.topLeft(), r.bottomRight());
    navy.setColorAt(0.0, QColor::fromRgba(KavloColors::navyLight));
    navy.setColorAt(1.0, QColor::fromRgba(KavloColors::navyDark));
    QPainterPath tile;
    tile.addRoundedRect(r, kRadius, kRadius);
    p.fillPath(tile, navy);
}

} // namespace kavlo
