#pragma once
// What the car editor's fields hold, and the car a save writes from them. Pure, so the
// save's rules are testable without a dialog.
#include "core/store_data.h"
#include "models/expense.h"
#include "models/car.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace kavlo {

struct CarFormValues {
    QString plate, make, model, year, color, seats, km, rate, vin, notes;
    QString fuel, gear, status;
    QMap<QString, QString> docs;                 // every stored key, cleared dates as ""
    QMap<QString, QList<QJsonObject>> docFiles;  // every stored key, emptied lists kept
    bool kmTouched = false;
};

// The fields as the editor opens on `car` (none: a new car).
CarFormValues carFormValues(const std::optional<Car> &car);

// The plate as saved: trimmed, upper case.
QString normalisedPlate(const QString &typed);
// Whether another car than `editedId` ("" for a new car) has that plate, spaces ignored.
bool plateTaken(const IdMap<Car> &cars, const QString &plate, const QString &editedId);

// The car a save writes. `edited` is the car the editor opened on; `storeKm` the km the
// store now holds for it, written unless the user changed the field (an expense or a
// hand-over may have raised it meanwhile).
Car carFromForm(const CarFormValues &values, const std::optional<Car> &edited, const QString &companyId,
                std::optional<qint64> storeKm);

// The expenses section of one car.
struct CarExpensesView {
    QString summary;
    QList<Expense> rows; // the newest six
    int count = 0;
};
CarExpensesView carExpensesView(const StoreData &data, const Car &car, const QDateTime &now);

// The text of a document block's date: fmtD, "—" when unreadable, "" without a date.
QString docDateText(const QString &date);

} // namespace kavlo
