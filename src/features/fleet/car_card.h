#pragma once

#include "core/store_data.h"
#include "models/car.h"
#include "widgets/availability_pill.h"
#include "widgets/doc_tile.h"
#include "widgets/kavlo_card.h"

#include <QColor>
#include <QDateTime>

#include <optional>

class QAbstractButton;

namespace kavlo {

class KavloStore;

// What one card shows; a card rebuilds its inside only when this changes.
struct CarCardView {
    struct Feature {
        QString icon; // empty for the colour chip
        QString text;
        std::optional<QColor> dot;
        bool operator==(const Feature &) const = default;
    };
    struct Service {
        QString value, state, tooltip;
        bool operator==(const Service &) const = default;
    };
    Car car;
    Availability availability;
    QString kmLine;
    QList<Feature> features;
    QList<DocTileView> docs; // the five kinds, in order
    std::optional<Service> service;
    QString price;
    bool canRent = true;
    bool operator==(const CarCardView &) const = default;
};

CarCardView carCardView(const StoreData &data, const Car &car, qint64 alertDays, const QDateTime &now);
CarCardView::Service serviceTileView(qint64 remaining, qint64 nextKm, const QString &state);
QString carKmLine(const Car &car);

// One car of the fleet page: its picture, availability, features, documents, service and rate,
// a tap opening the editor. Kept by car id and refreshed in place.
class CarCard : public KavloCard {
    Q_OBJECT
public:
    CarCard(KavloStore *store, const Car &car, qint64 alertDays, QWidget *parent = nullptr);

    QString carId() const { return m_view.car.id; }
    const CarCardView &view() const { return m_view; }
    // Takes the store's current data for the car; rebuilds only what changed. True when it did.
    bool refresh(const Car &car, qint64 alertDays);
    QWidget *editButton() const { return m_edit; }
    QAbstractButton *rentButton() const { return m_rent; }

private:
    void build();
    void openEditor();

    KavloStore *m_store;
    CarCardView m_view;
    QWidget *m_edit = nullptr;
    QAbstractButton *m_rent = nullptr;
};

} // namespace kavlo
