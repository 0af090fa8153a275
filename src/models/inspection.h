#pragma once
#include "models/ordered_json.h"
#include "models/raw_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavlo {

// The car diagram's plane, in the units of a mark's x and y.
inline constexpr double kDiagramWidth = 220;
inline constexpr double kDiagramHeight = 440;

// One damage on the car diagram (a plane of 220 by 440 units, front at the top).
struct DamageMark {
    double x = 0;
    double y = 0;
    QString type = QStringLiteral("Gërvishtje");
    QString note{};

    static DamageMark fromJson(const QJsonObject &o);
    OrderedJson toJson() const;

    bool operator==(const DamageMark &) const = default;
};

// A hand-over ("checkout") or return ("checkin") record, kept as JSON inside the rental.
// A new one is made with the time it is taken: Inspection{.at = clock.now(), .km = km}.
struct Inspection {
    QDateTime at{};
    qint64 km = 0;
    int fuel = 8; // eighths, 0..8
    QList<DamageMark> marks{};
    QStringList photos{}; // storage paths
    QString notes{};
    QString staff{};
    bool accepted = false;

    // An object or none; `now` stands in for a missing time. Throws RowReadError.
    static Inspection fromJson(const QJsonValue &value, const QDateTime &now);
    static Inspection fromJson(const QJsonObject &value, const QDateTime &now)
    {
        return fromJson(QJsonValue(value), now);
    }
    // A rental's "checkout" or "checkin" as held; none gives a new inspection at `now`.
    static Inspection fromJson(const std::optional<RawJson> &json, const QDateTime &now);
    // The photo paths of a stored inspection, also of one whose other fields do not read.
    static QStringList photoPaths(const QJsonObject &o);
    OrderedJson toJson() const;

    bool operator==(const Inspection &) const = default;
};

// The tank's level as shown: "0", "1/8" … "7/8", "Plot"; outside 0..8 clamped.
QString fuelLabel(int eighths);

// The kinds of damage a mark may have, in the order they are offered.
const QStringList &damageTypes();

} // namespace kavlo
