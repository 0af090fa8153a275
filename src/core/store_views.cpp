#include "core/store_views.h"

#include "core/format.h"

#include <QHash>

#include <algorithm>

namespace kavlo {

namespace {
// Expense order: date text descending, then km descending (none as 0).
bool expenseBefore(const Expense &a, const Expense &b)
{
    if (a.date != b.date)
        return a.date > b.date;
    return a.km.value_or(0) > b.km.value_or(0);
}

ServiceInfo serviceOf(const Car &car, qint64 nextKm)
{
    const qint64 remaining = nextKm - car.km;
    const char *state = remaining > 1000 ? "ok" : remaining >= 1 ? "soon" : "expired";
    return ServiceInfo{car, nextKm, remaining, QString::fromLatin1(state)};
}
} // namespace

QList<Car> carsSorted(const StoreData &data)
{
    QList<Car> cars = data.cars.values();
    std::stable_sort(cars.begin(), cars.end(), [](const Car &a, const Car &b) {
        if (a.plate.isEmpty() != b.plate.isEmpty())
            return !a.plate.isEmpty();
        if (a.plate != b.plate)
            return a.plate < b.plate;
        return a.label() < b.label();
    });
    return cars;
}

QList<Rental> rentalsSorted(const StoreData &data)
{
    QList<Rental> rentals = data.rentals.values();
    std::stable_sort(rentals.begin(), rentals.end(),
                     [](const Rental &a, const Rental &b) { return a.start > b.start; });
    return rentals;
}

QList<Expense> expensesSorted(const StoreData &data)
{
    QList<Expense> expenses = data.expenses.values();
    std::stable_sort(expenses.begin(), expenses.end(), expenseBefore);
    return expenses;
}

QList<ClientSummary> clients(const StoreData &data)
{
    return buildClients(data.rentals.values());
}

QList<Rental> conflictsFor(const StoreData &data, const QString &carId, const QDateTime &start,
                           const QDateTime &end, const std::optional<QString> &exceptId)
{
    QList<Rental> out;
    for (const auto &r : data.rentals) {
        if (exceptId && r.id == *exceptId)
            continue;
        if (r.carId == carId && r.isBlocking() && r.overlaps(start, end))
            out << r;
    }
    return out;
}

std::optional<Rental> currentRental(const StoreData &data, const QString &carId, const QDateTime &now)
{
    const Rental *handedOver = nullptr;
    for (const auto &r : data.rentals) {
        if (r.carId != carId || !r.isBlocking())
            continue;
        if (r.start <= now && r.end > now)
            return r;
        if (!handedOver && r.status == QLatin1String("aktiv"))
            handedOver = &r;
    }
    if (handedOver)
        return *handedOver;
    return std::nullopt;
}

std::optional<Rental> nextRental(const StoreData &data, const QString &carId, const QDateTime &now)
{
    const Rental *next = nullptr;
    for (const auto &r : data.rentals) {
        if (r.carId != carId || r.status != QLatin1String("rezervuar") || !(r.start > now))
            continue;
        if (!next || r.start < next->start)
            next = &r;
    }
    if (next)
        return *next;
    return std::nullopt;
}

QString docState(const QString &date, qint64 alertDays, const QDateTime &now)
{
    const auto days = daysUntil(date, now);
    if (!days)
        return QStringLiteral("none");
    if (*days < 0)
        return QStringLiteral("expired");
    if (*days > alertDays)
        return QStringLiteral("ok");
    return QStringLiteral("soon");
}

QList<DocAlert> alertList(const StoreData &data, const QDateTime &now)
{
    QList<DocAlert> alerts;
    for (const auto &car : carsSorted(data)) {
        for (const auto &type : docTypes()) {
            const QString date = car.docs.value(type.key);
            if (date.isEmpty())
                continue;
            const QString state = docState(date, data.settings.alertDays, now);
            if (state != QLatin1String("expired") && state != QLatin1String("soon"))
                continue;
            alerts.append(DocAlert{car, type, date, *daysUntil(date, now), state});
        }
    }
    std::stable_sort(alerts.begin(), alerts.end(),
                     [](const DocAlert &a, const DocAlert &b) { return a.days < b.days; });
    return alerts;
}

QString carDocState(const StoreData &data, const Car &car, const QDateTime &now)
{
    bool soon = false;
    bool none = false;
    for (const auto &type : docTypes()) {
        const QString state = docState(car.docs.value(type.key), data.settings.alertDays, now);
        if (state == QLatin1String("expired"))
            return state;
        soon = soon || state == QLatin1String("soon");
        none = none || state == QLatin1String("none");
    }
    return soon ? QStringLiteral("soon") : none ? QStringLiteral("none") : QStringLiteral("ok");
}

// One pass over the expenses: the first in expense order (ties: map order) of the car
// with a next-service km.
std::optional<ServiceInfo> carService(const StoreData &data, const Car &car)
{
    const Expense *best = nullptr;
    for (const auto &e : data.expenses) {
        if (e.carId != car.id || e.nextKm.value_or(0) <= 0)
            continue;
        if (!best || expenseBefore(e, *best))
            best = &e;
    }
    if (!best)
        return std::nullopt;
    return serviceOf(car, *best->nextKm);
}

QList<ServiceInfo> serviceAlerts(const StoreData &data)
{
    QHash<QString, const Expense *> best;
    for (const auto &e : data.expenses) {
        if (e.nextKm.value_or(0) <= 0)
            continue;
        const Expense *&slot = best[e.carId];
        if (!slot || expenseBefore(e, *slot))
            slot = &e;
    }
    QList<ServiceInfo> out;
    for (const auto &car : carsSorted(data)) {
        const Expense *e = best.value(car.id);
        if (!e)
            continue;
        ServiceInfo info = serviceOf(car, *e->nextKm);
        if (info.state != QLatin1String("ok"))
            out.append(std::move(info));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ServiceInfo &a, const ServiceInfo &b) { return a.remaining < b.remaining; });
    return out;
}

qint64 alertCount(const StoreData &data, const QDateTime &now)
{
    return alertList(data, now).size() + serviceAlerts(data).size();
}

qint64 AlertCountMemo::value(const StoreData &data, const QDateTime &now)
{
    // Document states change with the date only; service states not with the time at all.
    const std::pair key{data.revision, now.toLocalTime().date()};
    if (m_key != key) {
        m_value = alertCount(data, now);
        m_key = key;
    }
    return m_value;
}

// The highest number of the year in memory plus one: counting would repeat a number
// still in use after a deletion.
QString nextContractNo(const StoreData &data, const QDateTime &now)
{
    const QString year = QString::number(now.toLocalTime().date().year());
    const QString prefix = year + QLatin1Char('/');
    qint64 highest = 0;
    for (const auto &r : data.rentals) {
        if (!r.contractNo.startsWith(prefix))
            continue;
        const QString seq = r.contractNo.mid(prefix.size());
        bool digits = !seq.isEmpty() && seq.size() <= 15;
        for (const QChar c : seq)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (digits)
            highest = std::max(highest, seq.toLongLong());
    }
    return prefix + QString::number(highest + 1).rightJustified(3, QLatin1Char('0'));
}

QString currency(const StoreData &data)
{
    return data.settings.currency;
}

} // namespace kavlo
