#pragma once
#include "models/car.h"
#include "models/doc_type.h"

namespace kavlo {

// A car document that has expired or expires soon.
struct DocAlert {
    Car car{};
    DocType type{};
    QString date{};  // as stored
    qint64 days = 0; // from today; negative when passed
    QString state{}; // "expired" or "soon"

    bool operator==(const DocAlert &) const = default;
};

} // namespace kavlo
