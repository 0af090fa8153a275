#pragma once
#include "models/car.h"

namespace kavlo {

// When a car's next service is due by the odometer.
struct ServiceInfo {
    Car car{};
    qint64 nextKm = 0;
    qint64 remaining = 0; // nextKm less the car's km; zero or less when due
    QString state{};      // "expired", "soon" or "ok"

    bool operator==(const ServiceInfo &) const = default;
};

} // namespace kavlo
