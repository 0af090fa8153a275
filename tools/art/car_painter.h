#pragma once

#include <QImage>
#include <QString>

class QPainter;

namespace kavlo::art {

enum class BodyStyle {
    Saloon,
    Fastback,
    Hatchback,
    City,
    Estate,
    Crossover,
    Suv,
    Offroad,
    Coupe,
    Roadster,
    Van,
    Pickup
};

// Size class of a model within its style: small, medium, large, extra large.
enum class BodySize { S, M, L, X };

struct CarSpec {
    BodyStyle style = BodyStyle::Saloon;
    BodySize size = BodySize::M;
};

// Parses "saloon", "suv", ... and "s", "m", "l", "x"; false when a word is unknown.
bool parseStyle(const QString &word, BodyStyle *style);
bool parseSize(const QString &word, BodySize *size);

// Draws the car facing left, side view, standing on `ground` and centred on `centreX`,
// `scale` 1 being the size of the 640×360 catalogue picture.
void paintCar(QPainter &p, const CarSpec &spec, double centreX, double ground, double scale);

// The catalogue picture: 640×360, transparent, the car on a soft ground shadow.
QImage renderCatalogPicture(const CarSpec &spec);

} // namespace kavlo::art
