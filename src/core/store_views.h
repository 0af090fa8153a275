#pragma once
// The questions pages ask the store, computed from its data on every call. Views that
// depend on the time take the reading of the clock (`now`, local time).
#include "core/clients.h"
#include "core/store_data.h"
#include "models/doc_alert.h"
#include "models/service_info.h"

#include <optional>
#include <utility>

namespace kavlo {

// Cars by plate (cars without a plate last), then by label.
QList<Shared<Car>> carsSorted(const StoreData &data);
// Newest start first.
QList<Shared<Rental>> rentalsSorted(const StoreData &data);
// Newest date first; one date by km, higher first.
QList<Shared<Expense>> expensesSorted(const StoreData &data);
QList<ClientSummary> clients(const StoreData &data);

// Rentals that would block the car in [start, end), leaving out `exceptId`.
QList<Shared<Rental>> conflictsFor(const StoreData &data, const QString &carId, const QDateTime &start,
                                   const QDateTime &end, const std::optional<QString> &exceptId = std::nullopt);
std::optional<Rental> currentRental(const StoreData &data, const QString &carId, const QDateTime &now);
std::optional<Rental> nextRental(const StoreData &data, const QString &carId, const QDateTime &now);

// State of one car document: "none" (no readable date), "expired", "soon" (within
// alertDays) or "ok". The document tiles use the same rule.
QString docState(const QString &date, qint64 alertDays, const QDateTime &now);
QList<DocAlert> alertList(const StoreData &data, const QDateTime &now);
QString carDocState(const StoreData &data, const Car &car, const QDateTime &now);

std::optional<ServiceInfo> carService(const StoreData &data, const Car &car);
QList<ServiceInfo> serviceAlerts(const StoreData &data);
qint64 alertCount(const StoreData &data, const QDateTime &now);

// alertCount for callers that ask on every rebuild. One memo per store: it trusts the
// store to raise `revision` on every change, and recomputes when the revision or
// today's date differs from the last call.
class AlertCountMemo {
public:
    qint64 value(const StoreData &data, const QDateTime &now);

private:
    std::optional<std::pair<quint64, QDate>> m_key;
    qint64 m_value = 0;
};

// clients() per revision: the grouping reads no clock, so one build serves every view
// until the maps change.
class ClientsMemo {
public:
    const QList<ClientSummary> &value(const StoreData &data);

private:
    std::optional<quint64> m_revision;
    QList<ClientSummary> m_value;
};

// "<year>/<seq>", seq one above the highest of the year, at least three digits.
QString nextContractNo(const StoreData &data, const QDateTime &now);
QString currency(const StoreData &data);

} // namespace kavlo
