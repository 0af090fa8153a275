/*
 * Computes what the pages show of a company's data: sorted lists, rental lookups per car, document
 * and service alerts, and the next contract number. The free functions read a StoreData and change
 * nothing in it; times are passed in as `now`, so a result depends on its arguments alone. The
 * ViewMemo methods at the end put a memo in front of the costly ones, keyed on the map versions
 * and whatever else the result reads. Several rules exist twice, once plainly and once in a faster
 * form: keyBefore mirrors expenseBefore, and alertCount mirrors alertList and serviceAlerts, so a
 * change to one has to be made in the other.
 */
#include "core/store_views.h"

#include "core/format.h"
#include "core/instant_order.h"
#include "core/prefetch.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

namespace kavlo {

namespace {
// Expense order: date text descending, then km descending (none as 0).
bool expenseBefore(const Expense &a, const Expense &b)
{
    if (a.date != b.date)
        return a.date > b.date;
    // Two expenses equal in both are not before each other, so a caller that replaces its best
    // only on true keeps the one it met first.
    return a.km.value_or(0) > b.km.value_or(0);
}

// An expense's place in expense order, read once per sort: a date written yyyy-mm-dd
// compares as its eight digits, any other text as text.
struct ExpenseKey {
    // Points into the expense in the store's list, so a key is usable only while that list stays
    // unchanged.
    const QString *date;
    qint64 day; // -1 unless the date is written yyyy-mm-dd
    qint64 km;
    qsizetype pos;
};

// "2024-03-05" becomes 20240305. Only the shape is checked, not the calendar: "2024-13-40" gives
// 20241340, which still sorts just as its text would.
qint64 plainDay(const QString &date)
{
    if (date.size() != 10 || date[4] != QLatin1Char('-') || date[7] != QLatin1Char('-'))
        return -1;
    qint64 day = 0;
    for (const qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        const char16_t u = date[i].unicode();
        if (u < '0' || u > '9')
            return -1;
        day = day * 10 + (u - '0');
    }
    return day;
}

// expenseBefore, then map order.
bool keyBefore(const ExpenseKey &a, const ExpenseKey &b)
{
    // Eight digits order the same as numbers and as text, so using numbers for two plain dates and
    // text for any other pair still makes one consistent order, which std::sort requires.
    if (a.day >= 0 && b.day >= 0) {
        if (a.day != b.day)
            return a.day > b.day;
    } else if (*a.date != *b.date) {
        return *a.date > *b.date;
    }
    if (a.km != b.km)
        return a.km > b.km;
    return a.pos < b.pos;
}

// With the next service at 50000 km, a car at 48999 has 1001 left and is "ok", at 49000 it has
// 1000 left and is "soon", and at 50000 it has 0 left and is "expired".
ServiceInfo serviceOf(const Car &car, qint64 nextKm)
{
    const qint64 remaining = nextKm - car.km;
    const char *state = remaining > 1000 ? "ok" : remaining >= 1 ? "soon" : "expired";
    return ServiceInfo{car, nextKm, remaining, QString::fromLatin1(state)};
}
} // namespace

QList<Shared<Car>> carsSorted(const StoreData &data)
{
    // Sorts a copy: the map's own order has to stay, as other views address rows by their position
    // in it.
    QList<Shared<Car>> cars = data.cars.values();
    std::stable_sort(cars.begin(), cars.end(), [](const Car &a, const Car &b) {
        // Cars without a plate go last, ordered by label among themselves; a plain text comparison
        // would put the empty plate first.
        if (a.plate.isEmpty() != b.plate.isEmpty())
            return !a.plate.isEmpty();
        if (a.plate != b.plate)
            return a.plate < b.plate;
        return a.label() < b.label();
    });
    return cars;
}

// Sorts small items of key and position instead of the rentals, then gathers the handles by
// position. Each start is turned into its key once, not at each comparison.
QList<Shared<Rental>> rentalsSorted(const StoreData &data)
{
    const QList<Shared<Rental>> &all = data.rentals.values();
    LocalInstants instants;
    std::vector<InstantItem> items;
    items.reserve(size_t(all.size()));
    for (qsizetype i = 0; i < all.size(); ++i) {
        // The check keeps the last 16 rounds from indexing past the end of the list.
        if (i + 16 < all.size())
            prefetchSpan(&all[i + 16]->start, &all[i + 16]->start + 1);
        items.push_back(InstantItem{instants.key(all[i]->start), i});
    }
    sortByKey(items.begin(), items.end(), true);
    QList<Shared<Rental>> rentals;
    appendInOrder(rentals, all, all.size(), [&](qsizetype k) { return items[size_t(k)].pos; });
    return rentals;
}

QList<Shared<Expense>> expensesSorted(const StoreData &data)
{
    const QList<Shared<Expense>> &all = data.expenses.values();
    std::vector<ExpenseKey> keys;
    keys.reserve(size_t(all.size()));
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (i + 16 < all.size()) {
            const Expense &ahead = all[i + 16];
            // The span runs from date through km, so it relies on Expense declaring date before
            // km. The characters of the date lie elsewhere and are fetched separately.
            prefetchSpan(&ahead.date, &ahead.km + 1);
            prefetchSpan(ahead.date.constData(), ahead.date.constData() + ahead.date.size());
        }
        const Expense &e = all[i];
        keys.push_back(ExpenseKey{&e.date, plainDay(e.date), e.km.value_or(0), i});
    }
    // Positions break ties, so an unstable sort gives the stable order.
    std::sort(keys.begin(), keys.end(), keyBefore);
    QList<Shared<Expense>> expenses;
    appendInOrder(expenses, all, all.size(), [&](qsizetype k) { return keys[size_t(k)].pos; });
    return expenses;
}

QList<ClientSummary> clients(const StoreData &data)
{
    return buildClients(data.rentals.values());
}

QList<Shared<Rental>> conflictsFor(const StoreData &data, const QString &carId, const QDateTime &start,
                                   const QDateTime &end, const std::optional<QString> &exceptId)
{
    QList<Shared<Rental>> out;
    const QList<Shared<Rental>> &all = data.rentals.values();
    for (const qsizetype i : data.rentals.positionsOfCar(carId)) {
        const Rental &r = all[i];
        // A rental checked against its own stored row would otherwise be reported as a conflict
        // with itself.
        if (exceptId && r.id == *exceptId)
            continue;
        if (r.isBlocking() && r.overlaps(start, end))
            out << all[i];
    }
    return out;
}

// A blocking rental with start <= now < end wins at once. Failing that, the first blocking one
// with status "aktiv" is returned whatever its times: one that ended on 5 March and is still
// "aktiv" on 7 March is current, unless another blocking rental covers that moment.
std::optional<Rental> currentRental(const StoreData &data, const QString &carId, const QDateTime &now)
{
    const Rental *handedOver = nullptr;
    const QList<Shared<Rental>> &all = data.rentals.values();
    for (const qsizetype i : data.rentals.positionsOfCar(carId)) {
        const Rental &r = all[i];
        if (!r.isBlocking())
            continue;
        if (!earlier(now, r.start) && earlier(now, r.end))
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
    const QList<Shared<Rental>> &all = data.rentals.values();
    for (const qsizetype i : data.rentals.positionsOfCar(carId)) {
        const Rental &r = all[i];
        // The start must lie strictly after now; a rental that starts at this very moment falls to
        // currentRental.
        if (r.status != QLatin1String("rezervuar") || !earlier(now, r.start))
            continue;
        if (!next || earlier(r.start, next->start))
            next = &r;
    }
    if (next)
        return *next;
    return std::nullopt;
}

namespace {
enum class DocState { none, expired, soon, ok };

// With alertDays 30, -1 day is expired, 0 to 30 are soon and 31 is ok. No day count at all gives
// none.
DocState docStateOf(const std::optional<qint64> &days, qint64 alertDays)
{
    if (!days)
        return DocState::none;
    if (*days < 0)
        return DocState::expired;
    if (*days > alertDays)
        return DocState::ok;
    return DocState::soon;
}

QString docStateText(DocState state)
{
    switch (state) {
    case DocState::none:
        return QStringLiteral("none");
    case DocState::expired:
        return QStringLiteral("expired");
    case DocState::soon:
        return QStringLiteral("soon");
    case DocState::ok:
        break;
    }
    return QStringLiteral("ok");
}

// The latest expense with a next-service km per car id, in expense order.
QHash<QString, const Expense *> latestServices(const StoreData &data)
{
    QHash<QString, const Expense *> best;
    for (const Expense &e : data.expenses) {
        // A missing, zero or negative next km names no service. Callers dereference nextKm of the
        // result without a check, which this filter allows.
        if (e.nextKm.value_or(0) <= 0)
            continue;
        // operator[] creates a null entry for a car id seen for the first time, hence the null
        // test below.
        const Expense *&slot = best[e.carId];
        if (!slot || expenseBefore(e, *slot))
            slot = &e;
    }
    return best;
}
// Car positions by the address and length of an id's text: open addressing over one array,
// as each of the expenses asks once and a QHash's hashing and buckets cost about as much as
// the rest of the walk.
class CarsByText {
public:
    // Four slots per car, at least 16, rounded up to a power of two because the probing wraps with
    // a mask: 10 cars ask for 40 and get 64.
    explicit CarsByText(qsizetype cars) { rehash(std::bit_ceil(size_t(std::max<qsizetype>(cars, 4)) * 4)); }

    // The position for the text, found by `find` (of the text) the first time the address comes.
    template <class Find> qsizetype get(const QString &text, Find find)
    {
        // The key is the address, not the characters: equal texts stored twice take two slots with
        // the same car. The texts must stay alive while the table is in use, or an address could
        // come back with other contents.
        const QChar *at = text.constData();
        const qsizetype size = text.size();
        // Linear probing. The loop ends because at least half of the slots are kept free.
        for (size_t i = indexOf(at);; i = (i + 1) & m_mask) {
            Slot &slot = m_slots[i];
            if (slot.used && slot.text == at && slot.size == size)
                return slot.car;
            if (!slot.used) {
                // The answer is held in a local because rehash replaces the array that `slot`
                // refers to. An answer of -1 is stored too, so an unknown id is searched once per
                // address.
                const qsizetype car = find();
                slot = Slot{at, size, car, true};
                // Grows once more than half is used: with 16 slots, the ninth entry doubles them
                // to 32.
                if (++m_count * 2 > m_slots.size())
                    rehash(m_slots.size() * 2);
                return car;
            }
        }
    }

private:
    struct Slot {
        const QChar *text = nullptr;
        qsizetype size = 0;
        qsizetype car = -1;
        // Needed beside car, as a stored -1 is a real answer: the id belongs to no car.
        bool used = false;
    };

    size_t indexOf(const QChar *text) const
    {
        // The multiplication mixes the address into the high bits, and the shift keeps just as
        // many of them as the mask covers.
        return size_t((quint64(quintptr(text)) * 0x9E3779B97F4A7C15ull) >> m_shift);
    }
    void rehash(size_t capacity)
    {
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(capacity));
        m_mask = capacity - 1;
        // For a capacity of 64, bit_width is 7 and the shift 58, leaving the top six bits. Mask
        // and shift must be set before the old entries are placed again, since indexOf depends on
        // them.
        m_shift = 64 - (std::bit_width(capacity) - 1);
        for (const Slot &s : old) {
            if (!s.used)
                continue;
            // The old entries are distinct already, so the first free slot will do without
            // comparing.
            size_t i = indexOf(s.text);
            while (m_slots[i].used)
                i = (i + 1) & m_mask;
            m_slots[i] = s;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    // Replaced by the constructor's rehash before indexOf first runs; shifting a 64-bit value by
    // 64 is undefined.
    int m_shift = 64;
    size_t m_count = 0;
};
} // namespace

QString docState(const QString &date, qint64 alertDays, const QDateTime &now)
{
    return docStateText(docStateOf(daysUntil(date, now), alertDays));
}

QList<DocAlert> alertList(const StoreData &data, const QDateTime &now)
{
    QList<DocAlert> alerts;
    // Taken once, so that all day counts in the list are measured from the same local date.
    const QDate today = now.toLocalTime().date();
    for (const Car &car : carsSorted(data)) {
        for (const auto &type : docTypes()) {
            const QString date = car.docs.value(type.key);
            if (date.isEmpty())
                continue;
            const auto days = daysUntil(date, today);
            const DocState state = docStateOf(days, data.settings.alertDays);
            // Both states that pass come from an existing day count, so *days below has a value.
            if (state != DocState::expired && state != DocState::soon)
                continue;
            alerts.append(DocAlert{car, type, date, *days, docStateText(state)});
        }
    }
    // Longest overdue first: -3, 0, 12. Equal counts keep the order of carsSorted and, within a
    // car, of docTypes.
    std::stable_sort(alerts.begin(), alerts.end(),
                     [](const DocAlert &a, const DocAlert &b) { return a.days < b.days; });
    return alerts;
}

// The worst state wins: expired, then soon, then none, and ok only when each type is ok. Unlike in
// alertList, a document without a day count matters here: one ok and one none give "none".
QString carDocState(const StoreData &data, const Car &car, const QDateTime &now)
{
    bool soon = false;
    bool none = false;
    const QDate today = now.toLocalTime().date();
    for (const auto &type : docTypes()) {
        const DocState state = docStateOf(daysUntil(car.docs.value(type.key), today), data.settings.alertDays);
        if (state == DocState::expired)
            return docStateText(state);
        soon = soon || state == DocState::soon;
        none = none || state == DocState::none;
    }
    return soon ? QStringLiteral("soon") : none ? QStringLiteral("none") : QStringLiteral("ok");
}

// One pass over the expenses: the first in expense order (ties: map order) of the car
// with a next-service km.
std::optional<ServiceInfo> carService(const StoreData &data, const Car &car)
{
    const Expense *best = nullptr;
    const QList<Shared<Expense>> &all = data.expenses.values();
    for (const qsizetype i : data.expenses.positionsOfCar(car.id)) {
        const Expense &e = all[i];
        // The date decides, not the km: an expense of 2024-05-01 with next service at 60000 beats
        // one of 2024-01-10 with 80000.
        if (e.nextKm.value_or(0) <= 0)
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
    const QHash<QString, const Expense *> best = latestServices(data);
    QList<ServiceInfo> out;
    for (const Car &car : carsSorted(data)) {
        // Null for a car without a service expense.
        const Expense *e = best.value(car.id);
        if (!e)
            continue;
        ServiceInfo info = serviceOf(car, *e->nextKm);
        if (info.state != QLatin1String("ok"))
            out.append(std::move(info));
    }
    // Fewest km left first, overdue ones being zero or negative; ties keep the order of
    // carsSorted.
    std::stable_sort(out.begin(), out.end(),
                     [](const ServiceInfo &a, const ServiceInfo &b) { return a.remaining < b.remaining; });
    return out;
}

// The sizes of alertList and serviceAlerts, without building, sorting or copying.
qint64 alertCount(const StoreData &data, const QDateTime &now)
{
    qint64 count = 0;
    const QDate today = now.toLocalTime().date();
    const QList<DocType> &types = docTypes();
    // Each car's documents walked once, rather than each type looked up in them.
    const auto isType = [&types](const QString &key) {
        // Keys outside docTypes must not count, because alertList never looks them up.
        return std::any_of(types.begin(), types.end(), [&key](const DocType &t) { return t.key == key; });
    };
    for (const Car &car : data.cars) {
        for (auto it = car.docs.cbegin(); it != car.docs.cend(); ++it) {
            if (it->isEmpty() || !isType(it.key()))
                continue;
            const DocState state = docStateOf(daysUntil(*it, today), data.settings.alertDays);
            count += state == DocState::expired || state == DocState::soon;
        }
    }
    // One pass over the expenses that name a next service (their map lists them), in map
    // order, the order they were read and lie in memory: visiting them car by car missed
    // the cache on nearly every one. A car id is looked up by the address of its text, as
    // the rows read share one text per id, and by the text itself the first time an
    // address comes.
    const QList<Shared<Car>> &cars = data.cars.values();
    QHash<QString, qsizetype> carOfId;
    carOfId.reserve(cars.size());
    for (qsizetype i = 0; i < cars.size(); ++i)
        carOfId.insert(cars[i]->id, i);
    CarsByText carOfText(cars.size());
    struct Best {
        const Expense *expense = nullptr;
        qint64 day = -1; // plainDay of its date
    };
    std::vector<Best> best(size_t(cars.size()));
    const QList<Shared<Expense>> &expenses = data.expenses.values();
    const QList<qsizetype> &marked = data.expenses.markedPositions();
    const qsizetype n = marked.size();
    for (qsizetype k = 0; k < n; ++k) {
        // Three stages, each following a pointer the one before it should have brought in: the
        // handle 16 rows ahead, the expense's fields 8 ahead, the date's characters 4 ahead.
        if (k + 16 < n)
            prefetchHandle(expenses, marked[k + 16]);
        if (k + 8 < n) {
            const Expense &ahead = expenses[marked[k + 8]];
            prefetchSpan(&ahead.carId, &ahead.km + 1);
        }
        if (k + 4 < n) {
            const QString &date = expenses[marked[k + 4]]->date;
            prefetchSpan(date.constData(), date.constData() + date.size());
        }
        const Expense &e = expenses[marked[k]];
        const qsizetype car = carOfText.get(e.carId, [&] { return carOfId.value(e.carId, -1); });
        // The expense names a car that is not in the map; serviceAlerts, which walks the cars,
        // leaves it out as well.
        if (car < 0)
            continue;
        Best &slot = best[size_t(car)];
        const qint64 day = plainDay(e.date);
        // Dates written yyyy-mm-dd compare as their digits, as in expenseBefore.
        const bool before = !slot.expense ? true
                            : day >= 0 && slot.day >= 0 && day != slot.day
                                ? day > slot.day
                                : expenseBefore(e, *slot.expense);
        if (before)
            slot = Best{&e, day};
    }
    // The limit of 1000 is where serviceOf turns from "ok" to "soon" and must move with it: next
    // service at 50000 with the car at 49200 leaves 800 and counts.
    for (qsizetype i = 0; i < cars.size(); ++i)
        count += best[size_t(i)].expense && *best[size_t(i)].expense->nextKm - cars[i]->km <= 1000;
    return count;
}

QList<Shared<Car>> ViewMemo::carsSorted(const StoreData &data)
{
    return m_cars.get(data.cars.version(), [&] { return kavlo::carsSorted(data); });
}

QList<Shared<Rental>> ViewMemo::rentalsSorted(const StoreData &data)
{
    return m_rentals.get(data.rentals.version(), [&] { return kavlo::rentalsSorted(data); });
}

QList<Shared<Expense>> ViewMemo::expensesSorted(const StoreData &data)
{
    return m_expenses.get(data.expenses.version(), [&] { return kavlo::expensesSorted(data); });
}

QList<ClientSummary> ViewMemo::clients(const StoreData &data)
{
    // The version is recorded after the update, so an update that throws is tried again on the
    // next call.
    if (m_clientsVersion != data.rentals.version()) {
        m_clients = m_groups.update(data.rentals.values());
        m_clientsVersion = data.rentals.version();
    }
    return m_clients;
}

QList<DocAlert> ViewMemo::alertList(const StoreData &data, const QDateTime &now)
{
    // Document states change with the date only.
    const DocKey key{data.cars.version(), data.settings.alertDays, now.toLocalTime().date()};
    // alertDays is in the key because it comes from the settings, which the car map's version does
    // not describe.
    return m_alerts.get(key, [&] { return kavlo::alertList(data, now); });
}

QList<ServiceInfo> ViewMemo::serviceAlerts(const StoreData &data)
{
    // Both versions count: a new expense can move the next service, and a car's own km changes
    // what remains.
    return m_services.get({data.cars.version(), data.expenses.version()}, [&] { return kavlo::serviceAlerts(data); });
}

qint64 ViewMemo::alertCount(const StoreData &data, const QDateTime &now)
{
    const DocKey docs{data.cars.version(), data.settings.alertDays, now.toLocalTime().date()};
    return m_alertCount.get({docs, data.expenses.version()}, [&] { return kavlo::alertCount(data, now); });
}

// The highest number of the year in memory plus one: counting would repeat a number
// still in use after a deletion.
QString nextContractNo(const StoreData &data, const QDateTime &now)
{
    // The local year, so the numbering starts afresh at local midnight on New Year, not at UTC's.
    const QString year = QString::number(now.toLocalTime().date().year());
    const QString prefix = year + QLatin1Char('/');
    qint64 highest = 0;
    for (const Rental &r : data.rentals) {
        if (!r.contractNo.startsWith(prefix))
            continue;
        const QString seq = r.contractNo.mid(prefix.size());
        // At most 15 digits keeps toLongLong within range. A number with any other ending, such as
        // "2024/12a", is passed over.
        bool digits = !seq.isEmpty() && seq.size() <= 15;
        for (const QChar c : seq)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (digits)
            highest = std::max(highest, seq.toLongLong());
    }
    // A highest of 41 in 2024 gives "2024/042", and a year without rentals starts at "2024/001".
    // Three digits are a minimum: after 999 comes "2024/1000".
    return prefix + QString::number(highest + 1).rightJustified(3, QLatin1Char('0'));
}

QString currency(const StoreData &data)
{
    return data.settings.currency;
}

} // namespace kavlo
