#include "core/reports.h"

#include "core/format.h"
#include "core/store_views.h"

#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QSet>

#include <simdjson.h>

#include <algorithm>

namespace kavlo {

namespace {
bool isCancelled(const Rental &r)
{
    return r.status == QLatin1String("anuluar");
}

qint64 billedDays(const Rental &r)
{
    return r.days >= 1 ? r.days : rentalDays(r.start, r.end);
}

bool inPeriod(const QDateTime &t, const QDateTime &start, const QDateTime &end)
{
    return !earlier(t, start) && earlier(t, end);
}

qint64 wallOf(const QDateTime &t)
{
    return t.isValid() ? wallClockMs(t) : 0;
}

// earlier(a, b), given the wall-clock readings of both and whether they are valid.
bool earlierAt(qint64 wallA, bool validA, const QDateTime &a, qint64 wallB, bool validB, const QDateTime &b)
{
    if (validA && validB) {
        const qint64 d = wallB - wallA;
        if (d > kZoneOffsetSpanMs)
            return true;
        if (d < -kZoneOffsetSpanMs)
            return false;
    }
    return a < b;
}

struct InPeriod {
    qint64 days = 0;
    double amount = 0;
};

// A period [start, end) asked about many days: a day's midnight falls in it exactly when
// the date lies in [from, to), the dates of the first midnights at or after its ends
// (midnights rise with the date).
class Window {
public:
    Window(const QDateTime &start, const QDateTime &end)
        : m_start(start), m_end(end), m_startWall(wallOf(start)), m_endWall(wallOf(end)),
          m_startValid(start.isValid()), m_endValid(end.isValid()), m_byDate(m_startValid && m_endValid)
    {
        if (m_byDate) {
            m_from = firstMidnightFrom(start).toJulianDay();
            m_to = firstMidnightFrom(end).toJulianDay();
        }
    }

    bool contains(const QDateTime &t) const { return inPeriod(t, m_start, m_end); }
    // contains(t) for a `t` whose wall-clock reading and validity are known.
    bool containsAt(qint64 wall, bool valid, const QDateTime &t) const
    {
        return !earlierAt(wall, valid, t, m_startWall, m_startValid, m_start) &&
               earlierAt(wall, valid, t, m_endWall, m_endValid, m_end);
    }
    // earlier(t, start) for such a `t`.
    bool beforeAt(qint64 wall, bool valid, const QDateTime &t) const
    {
        return earlierAt(wall, valid, t, m_startWall, m_startValid, m_start);
    }
    bool containsDay(const QDate &d) const
    {
        if (!m_byDate)
            return contains(d.startOfDay());
        const qint64 jd = d.toJulianDay();
        return jd >= m_from && jd < m_to;
    }

    InPeriod daysIn(const ReportBasis::Stay &s) const
    {
        InPeriod out;
        if (!m_byDate || !s.first.isValid()) {
            for (const auto &d : rentalDayList(*s.rental)) {
                if (contains(d.day)) {
                    ++out.days;
                    out.amount += d.amount;
                }
            }
            return out;
        }
        const qint64 a = s.first.toJulianDay();
        out.days = std::max<qint64>(0, std::min(a + s.days, m_to) - std::max(a, m_from));
        // Added day by day, as the day list sums them.
        for (qint64 i = 0; i < out.days; ++i)
            out.amount += s.perDay;
        return out;
    }

private:
    static QDate firstMidnightFrom(const QDateTime &t)
    {
        const QDate d = t.toLocalTime().date();
        return d.startOfDay() < t ? d.addDays(1) : d;
    }

    QDateTime m_start;
    QDateTime m_end;
    qint64 m_startWall;
    qint64 m_endWall;
    bool m_startValid;
    bool m_endValid;
    bool m_byDate;
    qint64 m_from = 0;
    qint64 m_to = 0;
};

// What a report reads of an inspection: its "km" and how many "marks" it lists.
struct InspectionFigures {
    qint64 km = 0;
    qint64 marks = 0;
};

InspectionFigures slowFigures(const RawJson &o)
{
    const QJsonObject object = o.object();
    return {toIntOrNull(object.value(QStringLiteral("km"))).value_or(0),
            object.value(QStringLiteral("marks")).toArray().size()};
}

// A year's report reads thousands of inspections: simdjson finds the two values without
// building a QJsonObject; anything but a plain whole km takes the general reading.
InspectionFigures inspectionFigures(const RawJson &o)
{
    if (o.isEmpty())
        return {};
    thread_local simdjson::dom::parser parser;
    const QByteArray text = o.text();
    simdjson::dom::object object;
    if (parser.parse(text.constData(), size_t(text.size())).get(object))
        return slowFigures(o);
    InspectionFigures f;
    simdjson::dom::element km;
    if (!object.at_key("km").get(km)) {
        if (km.type() == simdjson::dom::element_type::INT64)
            f.km = km.get_int64();
        else if (km.type() != simdjson::dom::element_type::NULL_VALUE)
            return slowFigures(o);
    }
    simdjson::dom::array marks;
    if (!object.at_key("marks").get(marks))
        f.marks = qint64(marks.size());
    return f;
}

QList<RepMonth> twelveMonths()
{
    return QList<RepMonth>(12);
}

// Adds `amount` `n` times, as a day-by-day sum does.
double sumOfDays(double sum, double amount, qint64 n)
{
    for (qint64 i = 0; i < n; ++i)
        sum += amount;
    return sum;
}

// The basis a computation without one reads: inspections as it goes.
ReportBasis basisOf(const StoreData &data)
{
    return ReportBasis(data, false);
}

// Per slot of the basis: whether one of `cars` has that id.
std::vector<bool> carMask(const ReportBasis &basis, const QList<Shared<Car>> &cars)
{
    std::vector<bool> mask(size_t(basis.carSlots()), false);
    for (const Car &c : cars)
        if (const int slot = basis.carSlot(c.id); slot >= 0)
            mask[size_t(slot)] = true;
    return mask;
}

void readFigures(ReportBasis::Stay &s)
{
    const Rental &r = *s.rental;
    s.figuresRead = true;
    s.inspected = r.checkout && r.checkin;
    if (!s.inspected)
        return;
    const InspectionFigures in = inspectionFigures(*r.checkin);
    const InspectionFigures out = inspectionFigures(*r.checkout);
    s.km = std::max<qint64>(0, in.km - out.km);
    s.damages = std::max<qint64>(0, in.marks - out.marks);
}
} // namespace

ReportBasis::Stay ReportBasis::read(const Shared<Rental> &rental, bool inspections)
{
    const Rental &r = *rental;
    Stay s;
    s.rental = rental;
    s.first = r.start.date();
    s.days = billedDays(r);
    s.perDay = r.total / double(s.days);
    s.startValid = r.start.isValid();
    s.startWall = wallOf(r.start);
    s.startYear = s.first.year();
    s.endYear = r.end.date().year();
    s.cancelled = isCancelled(r);
    s.reserved = r.status == QLatin1String("rezervuar");
    if (inspections)
        readFigures(s);
    return s;
}

int ReportBasis::slot(QHash<QString, int> &table, const QString &key, QStringList *names)
{
    auto it = table.constFind(key);
    if (it == table.cend()) {
        it = table.insert(key, int(table.size()));
        if (names)
            names->append(key);
    }
    return *it;
}

void ReportBasis::update(const StoreData &data)
{
    if (m_rentalsVersion != data.rentals.version()) {
        std::vector<Stay> stays;
        stays.reserve(size_t(data.rentals.size()));
        QHash<const Rental *, qsizetype> index;
        index.reserve(data.rentals.size());
        for (const Shared<Rental> &r : data.rentals.values()) {
            const auto kept = m_stayIndex.constFind(&r.get());
            if (kept != m_stayIndex.cend()) {
                stays.push_back(m_stays[size_t(*kept)]);
            } else {
                Stay s = read(r, m_inspections);
                const QString trimmed = r->client.nationality.trimmed();
                s.nationality =
                    slot(m_nationalitySlots, trimmed.isEmpty() ? QStringLiteral("Pa shënuar") : trimmed,
                         &m_nationalities);
                stays.push_back(std::move(s));
            }
            index.insert(&r.get(), qsizetype(stays.size()) - 1);
        }
        // The car slots of new readings: a car's rentals are listed by the map.
        for (const Shared<Car> &c : data.cars.values()) {
            const QList<qsizetype> &positions = data.rentals.positionsOfCar(c->id);
            if (positions.isEmpty())
                continue;
            const int car = slot(m_cars, c->id);
            for (const qsizetype pos : positions)
                stays[size_t(pos)].car = car;
        }
        for (Stay &st : stays)
            if (st.car < 0)
                st.car = slot(m_cars, st.rental->carId);
        m_stays = std::move(stays);
        m_stayIndex = std::move(index);
        m_rentalsVersion = data.rentals.version();
    }
    if (m_expensesVersion != data.expenses.version()) {
        std::vector<Spend> spends;
        spends.reserve(size_t(data.expenses.size()));
        QHash<const Expense *, qsizetype> index;
        index.reserve(data.expenses.size());
        QHash<QString, std::pair<std::optional<QDate>, std::optional<int>>> dates;
        for (const Shared<Expense> &e : data.expenses.values()) {
            const auto kept = m_spendIndex.constFind(&e.get());
            if (kept != m_spendIndex.cend()) {
                spends.push_back(m_spends[size_t(*kept)]);
            } else {
                Spend s;
                s.expense = e;
                // Thousands of expenses share a few hundred dates.
                auto known = dates.constFind(e->date);
                if (known == dates.cend()) {
                    std::pair<std::optional<QDate>, std::optional<int>> read{parseYmdDate(e->date),
                                                                             std::nullopt};
                    if (e->date.size() >= 4)
                        if (const auto y = toIntOrNull(QJsonValue(e->date.left(4))))
                            read.second = int(*y);
                    known = dates.insert(e->date, read);
                }
                s.date = known->first;
                s.textYear = known->second;
                s.car = slot(m_cars, e->carId);
                s.category =
                    slot(m_categorySlots, e->category.isEmpty() ? QStringLiteral("Tjetër") : e->category,
                         &m_categories);
                spends.push_back(std::move(s));
            }
            index.insert(&e.get(), qsizetype(spends.size()) - 1);
        }
        m_spends = std::move(spends);
        m_spendIndex = std::move(index);
        m_expensesVersion = data.expenses.version();
    }
}

const ReportBasis::Stay *ReportBasis::stayOf(const Shared<Rental> &rental) const
{
    const auto it = m_stayIndex.constFind(&rental.get());
    return it == m_stayIndex.cend() ? nullptr : &m_stays[size_t(*it)];
}

QDateTime ReportPeriod::lastDay() const
{
    return addDays(end, -1);
}

QList<RentalDay> rentalDayList(const Rental &rental)
{
    const qint64 n = billedDays(rental);
    const double amount = rental.total / double(n);
    QList<RentalDay> days;
    days.reserve(n);
    const QDate first = rental.start.date();
    for (qint64 i = 0; i < n; ++i)
        days.append({first.addDays(i).startOfDay(), amount});
    return days;
}

QList<Shared<Rental>> repRentals(const StoreData &data)
{
    QList<Shared<Rental>> out;
    for (const auto &r : data.rentals)
        if (!isCancelled(*r))
            out << r;
    return out;
}

ReportPeriod reportRange(const StoreData &data, const QString &mode, int year, int month,
                         const std::optional<QDateTime> &from, const std::optional<QDateTime> &to,
                         const QDateTime &now)
{
    const bool span = !(mode == QLatin1String("muaji") || mode == QLatin1String("viti") ||
                        (mode == QLatin1String("periudha") && from && to && from->date() <= to->date()));
    return reportRange(span ? basisOf(data) : ReportBasis(false), mode, year, month, from, to, now);
}

ReportPeriod reportRange(const ReportBasis &basis, const QString &mode, int year, int month,
                         const std::optional<QDateTime> &from, const std::optional<QDateTime> &to,
                         const QDateTime &now)
{
    if (mode == QLatin1String("muaji")) {
        const QDate first(year, month, 1);
        return {first.startOfDay(), first.addMonths(1).startOfDay()};
    }
    if (mode == QLatin1String("viti"))
        return {QDate(year, 1, 1).startOfDay(), QDate(year + 1, 1, 1).startOfDay()};
    // Periods end at the midnight after their last day, by the calendar: a fixed
    // 24 hours would be an hour off on the days the clocks change.
    if (mode == QLatin1String("periudha") && from && to && from->date() <= to->date())
        return {startOfDay(*from), addDays(*to, 1)};

    std::optional<QDate> earliest, latest;
    auto see = [&](const QDate &d) {
        if (!earliest || d < *earliest)
            earliest = d;
        if (!latest || d > *latest)
            latest = d;
    };
    for (const ReportBasis::Stay &r : basis.stays()) {
        if (r.cancelled)
            continue;
        // The day list runs on consecutive dates from the start's: its ends are enough.
        see(r.first);
        see(r.first.addDays(r.days - 1));
    }
    for (const ReportBasis::Spend &e : basis.spends())
        if (e.date)
            see(*e.date);
    if (!earliest)
        return {startOfDay(now), addDays(now, 1)};
    return {earliest->startOfDay(), latest->addDays(1).startOfDay()};
}

ReportResult computeReport(const StoreData &data, const QDateTime &start, const QDateTime &end,
                           const QString &carFilter)
{
    return computeReport(data, basisOf(data), start, end, carFilter);
}

ReportResult computeReport(const StoreData &data, const ReportBasis &basis, const QDateTime &start,
                           const QDateTime &end, const QString &carFilter)
{
    ReportResult res;
    res.days = std::max<qint64>(1, qRound64(double(start.msecsTo(end)) / 86400000.0));
    for (const auto &c : carsSorted(data))
        if (carFilter == QLatin1String("all") || c->id == carFilter)
            res.cars << c;
    // Per car slot of the basis: its row, or -1.
    std::vector<qsizetype> rowOf(size_t(basis.carSlots()), -1);
    for (const Car &c : std::as_const(res.cars)) {
        if (const int slot = basis.carSlot(c.id); slot >= 0)
            rowOf[size_t(slot)] = res.perCar.size();
        res.perCar.append(RepCar{.car = c});
    }
    const auto rowFor = [&rowOf](int slot) { return slot < 0 ? qsizetype(-1) : rowOf[size_t(slot)]; };

    const Window window(start, end);
    std::vector<qsizetype> categoryRow(size_t(basis.categories().size()), -1);
    for (const ReportBasis::Spend &e : basis.spends()) {
        const qsizetype row = rowFor(e.car);
        if (row < 0)
            continue;
        if (!e.date || !window.containsDay(*e.date))
            continue;
        const double amount = e.expense->amount;
        res.perCar[row].expenses += amount;
        qsizetype &c = categoryRow[size_t(e.category)];
        if (c < 0) {
            c = res.categories.size();
            res.categories.append(RepCat{.category = basis.categories()[e.category]});
        }
        res.categories[c].count += 1;
        res.categories[c].amount += amount;
    }

    std::vector<qsizetype> nationalityRow(size_t(basis.nationalities().size()), -1);
    for (const ReportBasis::Stay &s : basis.stays()) {
        const qsizetype row = rowFor(s.car);
        if (row < 0)
            continue;
        const Rental &r = *s.rental;
        if (s.cancelled) {
            if (window.containsAt(s.startWall, s.startValid, r.start)) {
                res.cancelled += 1;
                res.cancelledValue += r.total;
            }
            continue;
        }
        const InPeriod part = window.daysIn(s);
        if (part.days == 0)
            continue;
        RepCar &rc = res.perCar[row];
        rc.rentals += 1;
        rc.days += part.days;
        rc.revenue += part.amount;
        if (s.reserved)
            rc.reserved += part.amount;
        if (window.containsAt(s.startWall, s.startValid, r.start)) {
            rc.started += 1;
            rc.startedDays += s.days;
            if (s.figuresRead) {
                rc.km += s.km;
                rc.damages += s.damages;
            } else {
                ReportBasis::Stay figures = s;
                readFigures(figures);
                rc.km += figures.km;
                rc.damages += figures.damages;
            }
        }
        qsizetype &n = nationalityRow[size_t(s.nationality)];
        if (n < 0) {
            n = res.nationalities.size();
            res.nationalities.append(RepGroup{.nationality = basis.nationalities()[s.nationality]});
        }
        res.nationalities[n].count += 1;
        res.nationalities[n].days += part.days;
        res.nationalities[n].revenue += part.amount;
    }

    for (const auto &rc : std::as_const(res.perCar)) {
        res.totals.rentals += rc.rentals;
        res.totals.days += rc.days;
        res.totals.km += rc.km;
        res.totals.damages += rc.damages;
        res.totals.started += rc.started;
        res.totals.startedDays += rc.startedDays;
        res.totals.revenue += rc.revenue;
        res.totals.reserved += rc.reserved;
        res.totals.expenses += rc.expenses;
    }
    std::stable_sort(res.categories.begin(), res.categories.end(),
                     [](const RepCat &a, const RepCat &b) { return a.amount > b.amount; });
    std::stable_sort(res.nationalities.begin(), res.nationalities.end(),
                     [](const RepGroup &a, const RepGroup &b) { return a.revenue > b.revenue; });
    return res;
}

ClientReport computeClientReport(const StoreData &data, const QDateTime &start, const QDateTime &end,
                                 const QString &carFilter)
{
    return computeClientReport(buildClients(data.rentals.values()), ReportBasis(data, false), start, end,
                               carFilter);
}

void ClientBasis::update(const QList<ClientSummary> &clients, const ReportBasis &basis,
                         std::optional<quint64> rentalsVersion)
{
    if (rentalsVersion && m_version == rentalsVersion && size() == clients.size())
        return;
    m_version = rentalsVersion;
    m_stays.clear();
    m_begin.assign(1, 0);
    m_first.clear();
    m_own.clear();
    m_begin.reserve(size_t(clients.size()) + 1);
    m_first.reserve(size_t(clients.size()));
    for (const ClientSummary &summary : clients) {
        // The earliest start of the billable rentals, as ClientSummary::firstStart finds it.
        qint32 first = -1;
        for (const Shared<Rental> &r : summary.rentals()) {
            qint32 at;
            if (const ReportBasis::Stay *known = basis.stayOf(r)) {
                at = qint32(known - basis.stays().data());
            } else {
                m_own.push_back(ReportBasis::read(r, false));
                at = ~qint32(m_own.size() - 1);
            }
            const ReportBasis::Stay &s = stay(basis, at);
            if (s.cancelled)
                continue;
            if (first == -1) {
                first = qint32(m_stays.size() - size_t(m_begin.back()));
            } else {
                const ReportBasis::Stay &f = stay(basis, m_stays[size_t(m_begin.back()) + size_t(first)]);
                if (earlierAt(s.startWall, s.startValid, r->start, f.startWall, f.startValid, f.rental->start))
                    first = qint32(m_stays.size() - size_t(m_begin.back()));
            }
            m_stays.push_back(at);
        }
        m_first.push_back(first);
        m_begin.push_back(qsizetype(m_stays.size()));
    }
}

ClientReport computeClientReport(const QList<ClientSummary> &clients, const ReportBasis &basis,
                                 const QDateTime &start, const QDateTime &end, const QString &carFilter)
{
    return computeClientReport(clients, ClientBasis(clients, basis), basis, start, end, carFilter);
}

ClientReport computeClientReport(const QList<ClientSummary> &clients, const ClientBasis &found,
                                 const ReportBasis &basis, const QDateTime &start, const QDateTime &end,
                                 const QString &carFilter)
{
    ClientReport rep;
    const Window window(start, end);
    const bool allCars = carFilter == QLatin1String("all");
    const int carSlot = allCars ? -1 : basis.carSlot(carFilter);
    rep.clients = clients.size();
    for (qsizetype c = 0; c < clients.size() && c < found.size(); ++c) {
        qint64 rentals = 0;
        qint64 days = 0;
        double revenue = 0;
        const auto [from, to] = found.stays(c);
        for (const qint32 *at = from; at != to; ++at) {
            const ReportBasis::Stay &stay = found.stay(basis, *at);
            if (!allCars && (stay.car >= 0 ? stay.car != carSlot : stay.rental->carId != carFilter))
                continue;
            const InPeriod part = window.daysIn(stay);
            if (part.days == 0)
                continue;
            rentals += 1;
            days += part.days;
            revenue += part.amount;
        }
        if (rentals == 0)
            continue;
        ClientRow row{.summary = clients[c], .rentals = rentals, .days = days, .revenue = revenue};
        const qint32 first = found.first(c);
        if (first >= 0) {
            const ReportBasis::Stay &f = found.stay(basis, from[first]);
            row.isNew = window.containsAt(f.startWall, f.startValid, f.rental->start);
            row.returning = window.beforeAt(f.startWall, f.startValid, f.rental->start);
        }
        rep.rows.append(row);
    }
    std::stable_sort(rep.rows.begin(), rep.rows.end(),
                     [](const ClientRow &a, const ClientRow &b) { return a.revenue > b.revenue; });
    return rep;
}

double ClientReport::rev() const
{
    double sum = 0;
    for (const auto &r : rows)
        sum += r.revenue;
    return sum;
}

double ClientReport::avgRev() const
{
    return avg(rev(), rows.size());
}

qint64 ClientReport::qira() const
{
    qint64 sum = 0;
    for (const auto &r : rows)
        sum += r.rentals;
    return sum;
}

double ClientReport::avgQira() const
{
    return avg(double(qira()), rows.size());
}

qint64 ClientReport::returning() const
{
    return std::count_if(rows.begin(), rows.end(), [](const ClientRow &r) { return r.returning; });
}

qint64 ClientReport::newN() const
{
    return std::count_if(rows.begin(), rows.end(), [](const ClientRow &r) { return r.isNew; });
}

QList<int> reportYears(const StoreData &data, const QDateTime &now)
{
    return reportYears(basisOf(data), now);
}

QList<int> reportYears(const ReportBasis &basis, const QDateTime &now)
{
    QSet<int> years{now.toLocalTime().date().year()};
    for (const ReportBasis::Stay &r : basis.stays()) {
        if (r.cancelled)
            continue;
        years.insert(r.startYear);
        years.insert(r.endYear);
    }
    for (const ReportBasis::Spend &e : basis.spends())
        if (e.textYear)
            years.insert(*e.textYear);
    QList<int> out(years.begin(), years.end());
    std::sort(out.begin(), out.end());
    return out;
}

YearMatrix yearMatrix(const StoreData &data, int year, const QList<Shared<Car>> &cars)
{
    return yearMatrix(basisOf(data), year, cars);
}

YearMatrix yearMatrix(const ReportBasis &basis, int year, const QList<Shared<Car>> &cars)
{
    YearMatrix matrix;
    QSet<QString> seen;
    std::vector<qsizetype> rowOf(size_t(basis.carSlots()), -1);
    for (const Car &c : cars) {
        if (seen.contains(c.id))
            continue;
        seen.insert(c.id);
        if (const int slot = basis.carSlot(c.id); slot >= 0)
            rowOf[size_t(slot)] = matrix.size();
        matrix.append({c.id, twelveMonths()});
    }
    const QDate jan1(year, 1, 1);
    if (!jan1.isValid())
        return matrix;
    // The first day of each month, and of the next year.
    qint64 monthStart[13];
    for (int m = 0; m < 13; ++m)
        monthStart[m] = jan1.addMonths(m).toJulianDay();
    for (const ReportBasis::Stay &r : basis.stays()) {
        if (r.cancelled || r.car < 0 || !r.first.isValid())
            continue;
        const qsizetype row = rowOf[size_t(r.car)];
        if (row < 0)
            continue;
        const qint64 a = r.first.toJulianDay(), b = a + r.days;
        if (b <= monthStart[0] || a >= monthStart[12])
            continue;
        QList<RepMonth> &months = matrix[row].second;
        for (int m = 0; m < 12; ++m) {
            const qint64 n = std::min(b, monthStart[m + 1]) - std::max(a, monthStart[m]);
            if (n <= 0)
                continue;
            months[m].days += n;
            months[m].revenue = sumOfDays(months[m].revenue, r.perDay, n);
            months[m].rentals += 1;
        }
    }
    for (const ReportBasis::Spend &e : basis.spends()) {
        if (e.car < 0 || !e.date || e.date->year() != year)
            continue;
        const qsizetype row = rowOf[size_t(e.car)];
        if (row < 0)
            continue;
        matrix[row].second[e.date->month() - 1].expenses += e.expense->amount;
    }
    return matrix;
}

QList<RepMonth> monthTotals(const YearMatrix &matrix, int year, qint64 cars)
{
    QList<RepMonth> totals = twelveMonths();
    for (const auto &[id, months] : matrix) {
        for (int m = 0; m < 12; ++m) {
            totals[m].days += months[m].days;
            totals[m].rentals += months[m].rentals;
            totals[m].revenue += months[m].revenue;
            totals[m].expenses += months[m].expenses;
        }
    }
    for (int m = 0; m < 12; ++m)
        totals[m].capacity = QDate(year, m + 1, 1).daysInMonth() * cars;
    return totals;
}

QList<RepYear> yearTotals(const StoreData &data, const QList<Shared<Car>> &cars)
{
    return yearTotals(basisOf(data), cars);
}

QList<RepYear> yearTotals(const ReportBasis &basis, const QList<Shared<Car>> &cars)
{
    const std::vector<bool> chosen = carMask(basis, cars);
    const auto isChosen = [&chosen](int slot) { return slot >= 0 && chosen[size_t(slot)]; };
    QMap<int, RepYear> years;
    auto yearOf = [&](int y) -> RepYear & {
        auto it = years.find(y);
        if (it == years.end())
            it = years.insert(y, RepYear{.year = y});
        return *it;
    };
    QHash<int, qint64> jan1;
    const auto startOf = [&jan1](int year) {
        auto it = jan1.constFind(year);
        if (it == jan1.cend())
            it = jan1.insert(year, QDate(year, 1, 1).toJulianDay());
        return *it;
    };
    for (const ReportBasis::Stay &r : basis.stays()) {
        if (r.cancelled || !isChosen(r.car))
            continue;
        if (!r.first.isValid()) {
            // Days without a date count under the year 0, as QDate reads them.
            RepYear &y = yearOf(0);
            y.days += r.days;
            y.revenue = sumOfDays(y.revenue, r.perDay, r.days);
            y.rentals += 1;
            continue;
        }
        const qint64 a = r.first.toJulianDay(), b = a + r.days;
        for (int year = r.startYear;; ++year) {
            const qint64 from = std::max(a, startOf(year));
            const qint64 to = std::min(b, startOf(year + 1));
            if (from >= b)
                break;
            if (to <= from)
                continue;
            RepYear &y = yearOf(year);
            y.days += to - from;
            y.revenue = sumOfDays(y.revenue, r.perDay, to - from);
            y.rentals += 1;
        }
    }
    for (const ReportBasis::Spend &e : basis.spends())
        if (isChosen(e.car) && e.date)
            yearOf(e.date->year()).expenses += e.expense->amount;
    return years.values();
}

QString pct(double a, double b)
{
    if (b == 0)
        return QStringLiteral("—");
    return fmtNum(a / b * 100, 1) + QLatin1Char('%');
}

double avg(double value, qint64 count)
{
    return count == 0 ? 0 : value / double(count);
}

} // namespace kavlo
