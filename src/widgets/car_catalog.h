#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace kavlo {

// One model of the picture catalogue. `pattern` is tested against the normalised model text.
struct CatalogCar {
    QString brand;
    QString model;
    QString pattern;
    QString asset; // "assets/cars/…webp", a resource under ":/"
};

struct CatalogMatch {
    CatalogCar row;
};

// A sibling model shown with the picture of `target`, a model of the same brand.
struct BrandRule {
    QString brand;
    QString pattern;
    QString target;
};

// The 80 rows, brand by brand; the order decides ties and each brand's fallback (its first row).
const QList<CatalogCar> &catalog();
// Shown when no brand is recognised.
const CatalogCar &defaultCar();
const QList<BrandRule> &brandRules();
// Normalised alias → brand name, in their fixed order.
const QList<QPair<QString, QString>> &brandAliases();

// Folds accents and case and drops everything but a–z and 0–9 ("C 220 d" → "c220d").
QString normalizeCarText(const QString &text);

// The catalogue row for a car's free-text make and model; never fails.
CatalogMatch resolveCatalogCar(const QString &make, const QString &model);

} // namespace kavlo
