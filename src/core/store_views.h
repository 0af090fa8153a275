#pragma once
// The questions pages ask the store, computed from its data on every call. Views that
// depend on the time take the reading of the clock (`now`, local time).
#include "core/clients.h"
#include "core/store_data.h"
#include "models/doc_alert.h"
#include "models/service_info.h"

#include <optional>
#include <tuple>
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

// The views that pages ask for on every rebuild, each kept until a map, setting or date
// it depends on differs from the last call (maps tell by their version), so an unchanged
// store answers at once and every answer equals a fresh computation. One per store.
class ViewMemo {
public:
    QList<Shared<Car>> carsSorted(const StoreData &data);
    QList<Shared<Rental>> rentalsSorted(const StoreData &data);
    QList<Shared<Expense>> expensesSorted(const StoreData &data);
    QList<ClientSummary> clients(const StoreData &data);
    QList<DocAlert> alertList(const StoreData &data, const QDateTime &now);
    QList<ServiceInfo> serviceAlerts(const StoreData &data);
    qint64 alertCount(const StoreData &data, const QDateTime &now);

private:
    template <class Key, class Value> struct Slot {
        std::optional<Key> key;
        Value value{};
        template <class Compute> const Value &get(const Key &k, Compute compute)
        {
            if (key != k) {
                value = compute();
                key = k;
            }
            return value;
        }
    };
    using Versions2 = std::pair<quint64, quint64>;
    // Cars' version, alert days and today's date.
    using DocKey = std::tuple<quint64, qint64, QDate>;

    Slot<quint64, QList<Shared<Car>>> m_cars;
    Slot<quint64, QList<Shared<Rental>>> m_rentals;
    Slot<quint64, QList<Shared<Expense>>> m_expenses;
    std::optional<quint64> m_clientsVersion;
    QList<ClientSummary> m_clients;
    ClientGroups m_groups;
    Slot<DocKey, QList<DocAlert>> m_alerts;
    Slot<Versions2, QList<ServiceInfo>> m_services;
    Slot<std::pair<DocKey, quint64>, qint64> m_alertCount;
};

// "<year>/<seq>", seq one above the highest of the year, at least three digits.
QString nextContractNo(const StoreData &data, const QDateTime &now);
QString currency(const StoreData &data);

} // namespace kavlo
