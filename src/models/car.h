#pragma once
#include "models/ordered_json.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace kavlo {

// A row of "cars". Built with designated initializers: Car{.id = "", .companyId = k}.
struct Car {
    QString id{};
    QString companyId{};
    QString plate{};
    QString make{};
    QString model{};
    QString color{};
    QString fuel = QStringLiteral("Benzinë");
    QString gear = QStringLiteral("Manual");
    QString status = QStringLiteral("aktiv"); // "aktiv" or "mirembajtje"
    QString vin{};
    QString notes{};
    std::optional<qint64> year{};
    std::optional<qint64> seats{};
    qint64 km = 0;
    double rate = 0;
    QMap<QString, QString> docs{}; // document key -> expiry date (year-month-day)
    QJsonObject docFiles{};      // document key -> list of file entries

    static Car fromRow(const QJsonObject &row); // throws RowReadError
    OrderedJson toRow() const;

    QString label() const;
    bool inMaintenance() const { return status == QLatin1String("mirembajtje"); }
    bool matchesQuery(const QString &query) const;

    bool operator==(const Car &) const = default;
};

} // namespace kavlo
