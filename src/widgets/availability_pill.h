#pragma once

#include "core/store_data.h"
#include "models/car.h"
#include "widgets/tone_pill.h"

namespace kavlo {

struct Availability {
    QString label;
    KavloTone tone;
    bool operator==(const Availability &) const = default;
};
// Whether the car is free now, in maintenance, or held by a rental, and until when.
Availability availability(const StoreData &data, const Car &car, const QDateTime &now);

// A car's availability as a pill. Pages rebuild it when the store changes.
class AvailabilityPill : public TonePill {
    Q_OBJECT
public:
    AvailabilityPill(const StoreData &data, const Car &car, const QDateTime &now, QWidget *parent = nullptr);
};

} // namespace kavlo
