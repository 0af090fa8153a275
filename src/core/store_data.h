#pragma once
#include "core/id_map.h"
#include "models/car.h"
#include "models/company_settings.h"
#include "models/expense.h"
#include "models/rental.h"

namespace kavlo {

// What a company's store holds, as a plain value: the views are computed from it.
struct StoreData {
    IdMap<Car> cars;
    IdMap<Rental> rentals;
    IdMap<Expense> expenses;
    CompanySettings settings;
    // Raised on every change of the maps or the settings.
    quint64 revision = 0;
};

} // namespace kavlo
