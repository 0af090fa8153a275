#pragma once
#include "core/store_data.h"

#include <QString>

namespace kavlo::bench {

// Reads cars.json, rentals.json, expenses.json and settings.json (arrays of rows, as
// the backend returns them) from `dir` into a store's data. `jsonBytes` gets the size
// of the files read.
StoreData loadStoreData(const QString &dir, qint64 *jsonBytes = nullptr);

// The folder bench/run wrote the rows to: $KAVLO_BENCH_DATA.
QString dataDir();

} // namespace kavlo::bench
