#pragma once
#include "models/ordered_json.h"
#include "models/raw_json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kavlo {

// A row of "expenses", always of one car.
struct Expense {
    QString id{};
    QString companyId{};
    QString carId{};
    QString category{};
    QString description{};
    QString date{}; // year-month-day
    double amount = 0;
    std::optional<qint64> km{};
    std::optional<qint64> nextKm{}; // odometer reading of the next service
    RawJsonList files{};            // kept as stored

    static Expense fromRow(const QJsonObject &row); // throws RowReadError
    // Names a next service: its map lists these apart, for the views of services.
    static bool marked(const Expense &e) { return e.nextKm.value_or(0) > 0; }
    OrderedJson toRow() const;

    bool operator==(const Expense &) const = default;
};

} // namespace kavlo
