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
        : m_start(start), m_end(end), m_byDate(start.isValid() && end.isValid())
    {
        if (m_byDate) {
            m_from = firstMidnightFrom(start).toJulianDay();
            m_to = firstMidnightFrom(end).toJulianDay();
        }
    }

    bool contains(const QDateTime &t) const { return inPeriod(t, m_start, m_end); }
    bool containsDay(const QDate &d) const
    {
        if (!m_byDate)
            return contains(d.startOfDay());
        const qint64 jd = d.toJulianDay();
        return jd >= m_from && jd < m_to;
    }

    InPeriod daysIn(const Rental &r) const
    {
        const qint64 n = billedDays(r);
        const double amount = r.total / double(n);
        const QDate first = r.start.date();
        InPeriod out;
        if (!m_byDate || !first.isValid()) {
            for (const auto &d : rentalDayList(r)) {
                if (contains(d.day)) {
                    ++out.days;
                    out.amount += d.amount;
                }
            }
            return out;
        }
        const qint64 a = first.toJulianDay();
        out.days = std::max<qint64>(0, std::min(a + n, m_to) - std::max(a, m_from));
        // Added day by day, as the day list sums them.
        for (qint64 i = 0; i < out.days; ++i)
            out.amount += amount;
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
    bool m_byDate;
    qint64 m_from = 0;
    qint64 m_to = 0;
};

QSet<QString> carIds(const QList<Shared<Car>> &cars)
{
    QSet<QString> ids;
    for (const Car &c : cars)
        ids.insert(c.id);
    return ids;
}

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
} // namespace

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
    for (const Rental &r : repRentals(data)) {
        // The day list runs on consecutive dates from the start's: its ends are enough.
        see(r.start.date());
        see(r.start.date().addDays(billedDays(r) - 1));
    }
    for (const Expense &e : data.expenses)
        if (const auto d = parseYmdDate(e.date))
            see(*d);
    if (!earliest)
        return {startOfDay(now), addDays(now, 1)};
    return {earliest->startOfDay(), latest->addDays(1).startOfDay()};
}

ReportResult computeReport(const StoreData &data, const QDateTime &start, const QDateTime &end,
                           const QString &carFilter)
{
    ReportResult res;
    res.days = std::max<qint64>(1, qRound64(double(start.msecsTo(end)) / 86400000.0));
    for (const auto &c : carsSorted(data))
        if (carFilter == QLatin1String("all") || c->id == carFilter)
            res.cars << c;
    QHash<QString, qsizetype> index;
    for (const Car &c : std::as_const(res.cars)) {
        index.insert(c.id, res.perCar.size());
        res.perCar.append(RepCar{.car = c});
    }

    const Window window(start, end);
    QHash<QString, qsizetype> catIndex;
    for (const Expense &e : data.expenses) {
        const auto it = index.constFind(e.carId);
        if (it == index.cend())
            continue;
        const auto date = parseYmdDate(e.date);
        if (!date || !window.containsDay(*date))
            continue;
        res.perCar[*it].expenses += e.amount;
        const QString category = e.category.isEmpty() ? QStringLiteral("Tjetër") : e.category;
        auto c = catIndex.find(category);
        if (c == catIndex.end()) {
            c = catIndex.insert(category, res.categories.size());
            res.categories.append(RepCat{.category = category});
        }
        res.categories[*c].count += 1;
        res.categories[*c].amount += e.amount;
    }

    QHash<QString, qsizetype> natIndex;
    for (const Rental &r : data.rentals) {
        const auto it = index.constFind(r.carId);
        if (it == index.cend())
            continue;
        if (isCancelled(r)) {
            if (window.contains(r.start)) {
                res.cancelled += 1;
                res.cancelledValue += r.total;
            }
            continue;
        }
        const InPeriod part = window.daysIn(r);
        if (part.days == 0)
            continue;
        RepCar &rc = res.perCar[*it];
        rc.rentals += 1;
        rc.days += part.days;
        rc.revenue += part.amount;
        if (r.status == QLatin1String("rezervuar"))
            rc.reserved += part.amount;
        if (window.contains(r.start)) {
            rc.started += 1;
            rc.startedDays += billedDays(r);
            if (r.checkout && r.checkin) {
                const InspectionFigures in = inspectionFigures(*r.checkin);
                const InspectionFigures out = inspectionFigures(*r.checkout);
                rc.km += std::max<qint64>(0, in.km - out.km);
                rc.damages += std::max<qint64>(0, in.marks - out.marks);
            }
        }
        const QString trimmed = r.client.nationality.trimmed();
        const QString nationality = trimmed.isEmpty() ? QStringLiteral("Pa shënuar") : trimmed;
        auto n = natIndex.find(nationality);
        if (n == natIndex.end()) {
            n = natIndex.insert(nationality, res.nationalities.size());
            res.nationalities.append(RepGroup{.nationality = nationality});
        }
        res.nationalities[*n].count += 1;
        res.nationalities[*n].days += part.days;
        res.nationalities[*n].revenue += part.amount;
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
    ClientReport rep;
    const Window window(start, end);
    const auto all = buildClients(data.rentals.values());
    rep.clients = all.size();
    for (const auto &summary : all) {
        ClientRow row{.summary = summary};
        for (const Rental &r : summary.billable()) {
            if (carFilter != QLatin1String("all") && r.carId != carFilter)
                continue;
            const InPeriod part = window.daysIn(r);
            if (part.days == 0)
                continue;
            row.rentals += 1;
            row.days += part.days;
            row.revenue += part.amount;
        }
        if (row.rentals == 0)
            continue;
        const auto first = summary.firstStart();
        row.isNew = first && window.contains(*first);
        row.returning = first && earlier(*first, start);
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
    QSet<int> years{now.toLocalTime().date().year()};
    for (const Rental &r : repRentals(data)) {
        years.insert(r.start.date().year());
        years.insert(r.end.date().year());
    }
    for (const Expense &e : data.expenses) {
        if (e.date.size() < 4)
            continue;
        if (const auto y = toIntOrNull(QJsonValue(e.date.left(4))))
            years.insert(int(*y));
    }
    QList<int> out(years.begin(), years.end());
    std::sort(out.begin(), out.end());
    return out;
}

YearMatrix yearMatrix(const StoreData &data, int year, const QList<Shared<Car>> &cars)
{
    YearMatrix matrix;
    QHash<QString, qsizetype> index;
    for (const Car &c : cars) {
        if (index.contains(c.id))
            continue;
        index.insert(c.id, matrix.size());
        matrix.append({c.id, twelveMonths()});
    }
    for (const Rental &r : repRentals(data)) {
        const auto it = index.constFind(r.carId);
        if (it == index.cend())
            continue;
        QList<RepMonth> &months = matrix[*it].second;
        QSet<int> touched;
        const qint64 n = billedDays(r);
        const double amount = r.total / double(n);
        const QDate first = r.start.date();
        for (qint64 i = 0; i < n; ++i) {
            const QDate day = first.addDays(i);
            if (day.year() != year)
                continue;
            const int m = day.month() - 1;
            months[m].days += 1;
            months[m].revenue += amount;
            touched.insert(m);
        }
        for (const int m : touched)
            months[m].rentals += 1;
    }
    for (const Expense &e : data.expenses) {
        const auto it = index.constFind(e.carId);
        if (it == index.cend())
            continue;
        const auto date = parseYmdDate(e.date);
        if (!date || date->year() != year)
            continue;
        matrix[*it].second[date->month() - 1].expenses += e.amount;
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
    const QSet<QString> ids = carIds(cars);
    QMap<int, RepYear> years;
    auto yearOf = [&](int y) -> RepYear & {
        auto it = years.find(y);
        if (it == years.end())
            it = years.insert(y, RepYear{.year = y});
        return *it;
    };
    for (const Rental &r : repRentals(data)) {
        if (!ids.contains(r.carId))
            continue;
        QSet<int> touched;
        const qint64 n = billedDays(r);
        const double amount = r.total / double(n);
        const QDate first = r.start.date();
        for (qint64 i = 0; i < n; ++i) {
            RepYear &y = yearOf(first.addDays(i).year());
            y.days += 1;
            y.revenue += amount;
            touched.insert(y.year);
        }
        for (const int y : touched)
            years[y].rentals += 1;
    }
    for (const Expense &e : data.expenses) {
        if (!ids.contains(e.carId))
            continue;
        if (const auto date = parseYmdDate(e.date))
            yearOf(date->year()).expenses += e.amount;
    }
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
