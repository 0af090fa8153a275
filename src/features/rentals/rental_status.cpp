/*
 * Picks the status word, label and tone a rental shows at a given moment and builds the matching
 * pill. One check, awaitsHandOver(), steers both, so text and widget agree on a late pickup.
 */
#include "features/rentals/rental_status.h"

#include "widgets/status_pill.h"

namespace kavlo {

bool awaitsHandOver(const Rental &rental, const QDateTime &now)
{
    // A start equal to `now` is not late yet, and a rental without a valid start never is.
    return rental.status == QLatin1String("rezervuar") && !rental.checkout && rental.start.isValid() &&
           rental.start < now;
}

ShownStatus shownStatus(const Rental &rental, const QDateTime &now)
{
    if (awaitsHandOver(rental, now))
        return {QStringLiteral("pa-dorezuar"),
                statusLabel(QStringLiteral("rezervuar")) + QStringLiteral(" · Pa dorëzuar"),
                KavloTone::amber};
    const QString eff = rental.effStatus(now);
    return {eff, statusLabel(eff), statusTone(eff)};
}

QWidget *rentalStatusPill(const Rental &rental, const QDateTime &now)
{
    if (!awaitsHandOver(rental, now))
        return new StatusPill(rental.effStatus(now));
    const ShownStatus s = shownStatus(rental, now);
    auto *pill = new TonePill(s.label, s.tone);
    pill->setObjectName(QStringLiteral("awaitsHandOverPill"));
    return pill;
}

} // namespace kavlo
