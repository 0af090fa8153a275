/*
 * Turns a car's state at a given moment into a short label with a tone, and shows them as a pill.
 * Maintenance is tested before any rental, so it hides one that is running; the next rental is
 * looked up only when there is no current one. The pill works this out once, in its constructor,
 * and does not follow later changes.
 */
#include "widgets/availability_pill.h"

#include "core/format.h"
#include "core/store_views.h"

namespace kavlo {

Availability availability(const StoreData &data, const Car &car, const QDateTime &now)
{
    if (car.inMaintenance())
        return {QStringLiteral("Në mirëmbajtje"), KavloTone::amber};
    const std::optional<Rental> current = currentRental(data, car.id, now);
    if (!current) {
        const std::optional<Rental> next = nextRental(data, car.id, now);
        if (!next)
            return {QStringLiteral("E lirë"), KavloTone::green};
        return {QStringLiteral("E lirë deri ") + fmtD(next->start), KavloTone::green};
    }
    const QString status = current->effStatus(now);
    const QString end = fmtDT(current->end);
    if (status == QLatin1String("vonese"))
        return {QStringLiteral("Në vonesë që nga ") + end, KavloTone::red};
    if (status == QLatin1String("aktiv"))
        return {QStringLiteral("Me qira deri ") + end, KavloTone::blue};
    // Every remaining status shares this label; only "rezervuar" gets the ring tone, the others
    // are grey.
    return {QStringLiteral("Rezervuar deri ") + end,
            status == QLatin1String("rezervuar") ? KavloTone::ring : KavloTone::grey};
}

AvailabilityPill::AvailabilityPill(const StoreData &data, const Car &car, const QDateTime &now,
                                   QWidget *parent)
    : TonePill(QString(), KavloTone::grey, parent)
{
    const Availability a = availability(data, car, now);
    setLabel(a.label);
    setTone(a.tone);
}

} // namespace kavlo
