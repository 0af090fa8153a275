#pragma once
#include "models/client.h"
#include "models/ordered_json.h"
#include "models/raw_json.h"
#include "models/shared.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kavlo {

// A row of "rentals": the booking with its client (shared by the rentals read together
// that name the same one; `rental.client->name`) and, as raw JSON, its hand-over
// ("checkout") and return ("checkin") inspections; read them with
// Inspection::fromJson(rental.checkout, now).
struct Rental {
    QString id{};
    QString companyId{};
    QString carId{};
    QString contractNo{}; // year "/" sequence
    QString pickupPlace{};
    QString returnPlace{};
    QString status = QStringLiteral("rezervuar"); // rezervuar, aktiv, perfunduar, anuluar
    QString notes{};
    QDateTime start{};
    QDateTime end{};
    SharedValue<Client> client{};
    double rate = 0;
    double extra = 0;
    double total = 0;
    double deposit = 0;
    double paid = 0;
    qint64 days = 1;
    bool kasko = false;
    std::optional<RawJson> checkout{};
    std::optional<RawJson> checkin{};
    std::optional<QDateTime> createdAt{};

    static Rental fromRow(const QJsonObject &row); // throws RowReadError
    OrderedJson toRow() const;

    // "vonese" for a handed-over rental past its end; else the stored status.
    QString effStatus(const QDateTime &now) const;
    // The stored status occupies the car.
    bool isBlocking() const;
    // Half-open: touching periods do not overlap.
    bool overlaps(const QDateTime &from, const QDateTime &to) const;

    bool operator==(const Rental &) const = default;
};

} // namespace kavlo
