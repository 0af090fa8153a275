#pragma once
// What the rental form derives from its fields. Pure, so the rules can be checked
// without a window.
#include "core/scan_api.h"
#include "models/car.h"
#include "models/rental.h"
#include "models/shared.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavlo::rentalform {

// A new rental's pickup: the given day at 10:00, else the next full hour from now.
QDateTime defaultPickup(const QDateTime &now, const std::optional<QDateTime> &day);
// A new rental's return: exactly 72 hours after the pickup.
QDateTime defaultReturn(const QDateTime &pickup);
// The return after a new pickup was chosen: the new pickup plus the old span, in calendar
// days and the time left over, so that the rental keeps its length (one day for a span
// under a minute).
QDateTime returnAfterNewPickup(const QDateTime &oldStart, const QDateTime &oldEnd, const QDateTime &newStart);

// An amount field's value: 0 when empty or unreadable.
double amountOf(const QString &text);
double rentalTotal(qint64 days, double rate, double extra);
// "3 ditë × 35 € − 10 €"
QString summaryText(qint64 days, double rate, double extra, const QString &currency);

// The car drop-down's entry for a car.
QString carEntryText(const Car &car);
// The warning over rentals of the car that overlap the period; empty without any.
QString conflictText(const QList<Shared<Rental>> &conflicts);

// Only while kasko is ticked; `car` null when the store lacks it.
std::optional<QString> kaskoWarning(bool kasko, const Car *car, const QDateTime &end);
// The car's TPL, kolaudim and (unless kasko is ticked, which kaskoWarning covers) kasko
// that expire before the return day, in that order: expired already by `now`, or expiring
// during the rental. Warnings only: the save goes on.
QStringList carDocWarnings(const Car *car, bool kasko, const QDateTime &end, const QDateTime &now);
// Licence expiring before the return day, a client under 21 at pickup; in that order.
QStringList clientWarnings(const QString &licenseExpiry, const QString &birth, const QDateTime &start,
                           const QDateTime &end);

// The client fields a document reading may fill, as the form holds them.
struct ScanFields {
    QString name{}, idNo{}, license{}, nationality{}, address{};
    QString idType{}, birth{}, licenseExpiry{};
    bool operator==(const ScanFields &) const = default;
};
// Writes what the reading found into `fields`; gives the number of values it changed.
int applyScan(ScanFields &fields, const ScannedDocument &doc);
// The card's line after a reading of `docType` that changed `changed` values.
QString scanResultLine(const QString &docType, int changed);

} // namespace kavlo::rentalform
