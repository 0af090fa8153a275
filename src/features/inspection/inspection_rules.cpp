/*
 * Works out the inspection dialog's starting record and the comparison figures from rental data,
 * touching no widget and changing none of its inputs. A stored record wins, then the hand-over as
 * a template for a return, then the car's own data. The comparison and the late line both take
 * records that are already read, and the current time comes in as a parameter, so equal input
 * gives equal output.
 */
#include "features/inspection/inspection_rules.h"

#include "core/format.h"
#include "core/store_data.h"

#include <cmath>

namespace kavlo {

namespace {
const QColor kDanger(0xFFB42323);
const QColor kSuccess(0xFF1F7236);
} // namespace

// Whatever is not "checkout" selects the return, so a misspelt kind reads the return record.
std::optional<Inspection> storedInspection(const Rental &rental, const QString &kind, const QDateTime &now)
{
    const auto &json = kind == QLatin1String("checkout") ? rental.checkout : rental.checkin;
    if (!json)
        return std::nullopt;
    return Inspection::fromJson(json, now);
}

InspectionStart startInspection(const Rental &rental, const QString &kind, const StoreData &data,
                                const QDateTime &now)
{
    if (std::optional<Inspection> stored = storedInspection(rental, kind, now))
        return {std::move(*stored), false};
    // A new return inherits km, fuel and marks from the hand-over, so staff enter just what
    // changed. The time is `now`, and the other fields keep their defaults.
    if (kind != QLatin1String("checkout")) {
        if (std::optional<Inspection> out = storedInspection(rental, QStringLiteral("checkout"), now)) {
            Inspection in{.at = now, .km = out->km, .fuel = out->fuel};
            // Coordinates are rounded to whole numbers on copying: a mark at 41.6, 20.2 becomes
            // 42, 20.
            for (const DamageMark &m : std::as_const(out->marks))
                in.marks << DamageMark{std::round(m.x), std::round(m.y), m.type, m.note};
            const bool copied = !in.marks.isEmpty();
            return {std::move(in), copied};
        }
    }
    // The fuel starts at 8 eighths, a full tank. A car that is no longer in the store gives 0 km.
    const Car *car = data.cars.find(rental.carId);
    return {Inspection{.at = now, .km = car ? car->km : 0, .fuel = 8}, false};
}

QList<CompareFigure> compareFigures(const Inspection &out, const Inspection &in)
{
    QList<CompareFigure> figures;
    // A return reading below the hand-over's shows 0 km, never a negative distance.
    figures << CompareFigure{QStringLiteral("Km të përshkuar"),
                             fmtNum(double(std::max<qint64>(0, in.km - out.km))) + QStringLiteral(" km"),
                             std::nullopt, {}, {}};

    CompareFigure fuel{QStringLiteral("Karburanti"), fuelLabel(out.fuel) + QStringLiteral(" → ") + fuelLabel(in.fuel),
                       std::nullopt, {}, {}};
    // Leaving with 8 and returning with 5 shows "mungojnë 3/8" in red. Equal fuel keeps the
    // ordinary colour.
    if (in.fuel < out.fuel) {
        fuel.color = kDanger;
        fuel.sub = QStringLiteral("mungojnë ") + QString::number(out.fuel - in.fuel) + QStringLiteral("/8");
        fuel.subColor = kDanger;
    } else if (in.fuel > out.fuel) {
        fuel.color = kSuccess;
    }
    figures << fuel;

    const qsizetype before = out.marks.size(), after = in.marks.size();
    CompareFigure marks{QStringLiteral("Dëmtime"),
                        QString::number(before) + QStringLiteral(" → ") + QString::number(after), std::nullopt, {}, {}};
    // Just the counts are compared: 2 marks before and 3 after give "1 të reja".
    if (after > before) {
        marks.color = kDanger;
        marks.sub = QString::number(after - before) + QStringLiteral(" të reja");
        marks.subColor = kDanger;
    } else {
        marks.sub = QStringLiteral("asnjë e re");
        marks.subColor = kSuccess;
    }
    figures << marks;
    return figures;
}

std::optional<LateLine> lateLine(const Rental &rental, const Inspection &in, const QString &currency)
{
    if (!rental.end.isValid() || !in.at.isValid())
        return std::nullopt;
    // Whole minutes, the fraction dropped.
    const qint64 minutes = rental.end.msecsTo(in.at) / 60000;
    if (minutes < 1)
        return std::nullopt;
    const QString duration = minutes < 60 ? QString::number(minutes) + QStringLiteral(" min")
                                          : fmtNum(double(minutes) / 60.0, 1) + QStringLiteral(" orë");
    // Charging follows recounted days, not the minutes above: 3 booked days recounted as 4 at a
    // rate of 40 charge one day, 40.
    const qint64 extra = rentalDays(rental.start, in.at) - rental.days;
    if (extra < 1)
        return LateLine{QStringLiteral("Kthim me ") + duration + QStringLiteral(" vonesë, brenda ") +
                            QString::number(3) + QStringLiteral(" orëve të tolerancës: pa kosto shtesë."),
                        false};
    return LateLine{QStringLiteral("Kthim me ") + duration + QStringLiteral(" vonesë, mbi ") + QString::number(3) +
                        QStringLiteral(" orët e tolerancës: +") + QString::number(extra) + QStringLiteral(" ditë = ") +
                        money(double(extra) * rental.rate, currency) + QStringLiteral(" për t'u paguar."),
                    true};
}

} // namespace kavlo
