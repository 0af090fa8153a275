/*
 * Turns rentals and expenses into the figures of car, client, month and year reports.
 * ReportBasis::update reads the records into stays and spends, gives cars, nationalities and
 * categories dense slot numbers, and indexes the readings by day and by car. A report asks the
 * basis for candidate indices, gets an ascending list or nullopt for a walk over everything, and
 * then tests the candidates exactly. The ascending order matters because sums of doubles and the
 * order of first appearance depend on it. Indices and slots hold for the basis that gave them, so
 * a ClientBasis has to be updated after its ReportBasis.
 */
#include "core/reports.h"

#include "core/format.h"
#include "core/store_views.h"

#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QSet>

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace kavlo {

namespace {
bool isCancelled(const Rental &r)
{
    return r.status == QLatin1String("anuluar");
}

qint64 billedDays(const Rental &r)
{
    // A stored length of at least 1 wins over the dates: days = 3 bills three days even when start
    // and end lie five dates apart. Zero or a negative number falls back to the dates.
    return r.days >= 1 ? r.days : rentalDays(r.start, r.end);
}

bool inPeriod(const QDateTime &t, const QDateTime &start, const QDateTime &end)
{
    // The end is exclusive, so a moment on the border of two adjoining periods counts in the later
    // one and not in both.
    return !earlier(t, start) && earlier(t, end);
}

qint64 wallOf(const QDateTime &t)
{
    // The 0 for an invalid time is a mere filler and looks like a real reading, so it has to
    // travel with the validity flag.
    return t.isValid() ? wallClockMs(t) : 0;
}

// earlier(a, b), given the wall-clock readings of both and whether they are valid.
bool earlierAt(qint64 wallA, bool validA, const QDateTime &a, qint64 wallB, bool validB, const QDateTime &b)
{
    // Wall clocks further apart than zone offsets can explain settle the order by a subtraction.
    // Closer readings, or an invalid side, need the full comparison, as two zones may show clocks
    // in the opposite order to the real moments.
    if (validA && validB) {
        const qint64 d = wallB - wallA;
        if (d > kZoneOffsetSpanMs)
            return true;
        if (d < -kZoneOffsetSpanMs)
            return false;
    }
    return a < b;
}

// The share of one stay that falls in a period: its number of days and the money for them.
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
        // With an invalid end both day numbers stay 0 and mean nothing; containsDay() and daysIn()
        // then compare full times instead.
        if (m_byDate) {
            m_from = firstMidnightFrom(start).toJulianDay();
            m_to = firstMidnightFrom(end).toJulianDay();
        }
    }

    bool contains(const QDateTime &t) const { return inPeriod(t, m_start, m_end); }
    // Whether a day's place in the period follows its date alone, [fromDay(), toDay()).
    bool byDate() const { return m_byDate; }
    // Holds a meaningful value only while byDate() is true, so callers ask that first.
    qint64 fromDay() const { return m_from; }
    qint64 toDay() const { return m_to; }
    // contains(t) for a `t` whose wall-clock reading and validity are known.
    bool containsAt(qint64 wall, bool valid, const QDateTime &t) const
    {
        // The same half-open test as inPeriod(), with the stored wall readings sparing most full
        // comparisons.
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

    // daysIn of a dated stay from its first day's Julian number, for a period by date; `whole`
    // its sum over all its days (Stay::whole).
    InPeriod daysOver(qint64 first, qint64 days, double perDay, double whole) const
    {
        // The overlap of [first, first + days) with [m_from, m_to), cut off at 0 when they do not
        // meet. A stay from day 100 for 5 days against [103, 110) gives min(105, 110) - max(100,
        // 103) = 2 days.
        InPeriod out;
        out.days = std::max<qint64>(0, std::min(first + days, m_to) - std::max(first, m_from));
        // A stay wholly inside takes its sum made ahead. NaN marks a stay too long for that, which
        // is added up below with the same rounding.
        if (out.days == days && !std::isnan(whole)) {
            out.amount = whole;
            return out;
        }
        for (qint64 i = 0; i < out.days; ++i)
            out.amount += perDay;
        return out;
    }

    InPeriod daysIn(const ReportBasis::Stay &s) const
    {
        InPeriod out;
        // Without usable dates the days cannot be found by subtraction, so each midnight of the
        // day list is tested by itself.
        if (!m_byDate || !s.first.isValid()) {
            for (const auto &d : rentalDayList(*s.rental)) {
                if (contains(d.day)) {
                    ++out.days;
                    out.amount += d.amount;
                }
            }
            return out;
        }
        return daysOver(s.first.toJulianDay(), s.days, s.perDay, s.whole);
    }

private:
    static QDate firstMidnightFrom(const QDateTime &t)
    {
        // The date is taken in local time because startOfDay() gives a local midnight. A `t` at
        // 10:00 on the 5th gives the 6th, while a `t` exactly at the start of the 5th gives the
        // 5th. Comparing with startOfDay() rather than 00:00 also covers dates whose day begins
        // later because the clocks change.
        const QDate d = t.toLocalTime().date();
        return d.startOfDay() < t ? d.addDays(1) : d;
    }

    QDateTime m_start;
    QDateTime m_end;
    qint64 m_startWall;
    qint64 m_endWall;
    bool m_startValid;
    bool m_endValid;
    // Computed in the constructor from the two flags above; members are initialised in declaration
    // order, so it must stay below them.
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
    // Builds the whole object. A `km` that toIntOrNull cannot read counts as 0, and `marks` that
    // are no array count as an empty one.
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
    // One parser per thread keeps its buffers from call to call. What it returns points into those
    // buffers and is lost at the next parse, so nothing from it may leave this function except
    // plain numbers.
    thread_local simdjson::dom::parser parser;
    const QByteArray text = o.text();
    simdjson::dom::object object;
    // get() returns an error code, so a true condition means failure: text that does not parse and
    // a root that is not an object both go to the general reading.
    if (parser.parse(text.constData(), size_t(text.size())).get(object))
        return slowFigures(o);
    InspectionFigures f;
    simdjson::dom::element km;
    // A missing or null `km` leaves 0. A fraction, a string or a number too large for a signed
    // 64-bit integer is handed to slowFigures(), so the rules for odd values stay in one place.
    if (!object.at_key("km").get(km)) {
        if (km.type() == simdjson::dom::element_type::INT64)
            f.km = km.get_int64();
        else if (km.type() != simdjson::dom::element_type::NULL_VALUE)
            return slowFigures(o);
    }
    // Missing `marks`, or a value that is no array, leave the count at 0, as in the general
    // reading.
    simdjson::dom::array marks;
    if (!object.at_key("marks").get(marks))
        f.marks = qint64(marks.size());
    return f;
}

QList<RepMonth> twelveMonths()
{
    // Index 0 is January; code that files by date uses month() - 1.
    return QList<RepMonth>(12);
}

// Adds `amount` `n` times, as a day-by-day sum does.
double sumOfDays(double sum, double amount, qint64 n)
{
    // Multiplying would round differently: 0.1 added ten times gives 0.9999999999999999, not 1.
    // Reports that reach the same days by different ways agree to the last bit only if they all
    // add day by day, starting from the running sum.
    for (qint64 i = 0; i < n; ++i)
        sum += amount;
    return sum;
}

// Calls f(i) for the indices picked, or for all n when none are.
template <class F> void eachPicked(const std::optional<std::vector<qint32>> &picked, size_t n, F f)
{
    // An empty list and nullopt are opposites here: the list means no index at all, nullopt means
    // all of them.
    if (picked) {
        for (const qint32 i : *picked)
            f(size_t(i));
    } else {
        for (size_t i = 0; i < n; ++i)
            f(i);
    }
}

std::optional<std::vector<qint32>> nearStays(const ReportBasis &basis, const Window &window)
{
    // For a period that cannot be told by date the answer is nullopt, which sends the caller over
    // all stays.
    return window.byDate() ? basis.staysNear(window.fromDay(), window.toDay()) : std::nullopt;
}

// Stays up to this long are summed ahead (Stay::whole).
constexpr qint64 kWholeDays = 3660;
// Stays longer than this are looked at by every period; shorter ones only by the periods
// near their first day.
constexpr qint64 kShortStay = 62;
// Days either side of a period: a start's date and its local date may differ by one.
constexpr qint64 kDateSlack = 2;

// The basis a computation without one reads: inspections as it goes.
ReportBasis basisOf(const StoreData &data)
{
    return ReportBasis(data, false);
}

// Per slot of the basis: whether one of `cars` has that id.
std::vector<bool> carMask(const ReportBasis &basis, const QList<Shared<Car>> &cars)
{
    // Sized by the basis's slots, so it can be indexed by the `car` of any reading of that same
    // basis. Cars without a slot have no record there and are passed over.
    std::vector<bool> mask(size_t(basis.carSlots()), false);
    for (const Car &c : cars)
        if (const int slot = basis.carSlot(c.id); slot >= 0)
            mask[size_t(slot)] = true;
    return mask;
}

void readFigures(ReportBasis::Stay &s)
{
    const Rental &r = *s.rental;
    // Set even when an inspection is missing, so that callers do not try again for a rental that
    // has nothing to read.
    s.figuresRead = true;
    s.inspected = r.checkout && r.checkin;
    if (!s.inspected)
        return;
    const InspectionFigures in = inspectionFigures(*r.checkin);
    const InspectionFigures out = inspectionFigures(*r.checkout);
    // Distance and new damage are what the checkin shows beyond the checkout: 12500 km against
    // 12000 gives 500. A lower figure at checkin counts as 0 rather than taking away from the
    // other rentals of the car.
    s.km = std::max<qint64>(0, in.km - out.km);
    s.damages = std::max<qint64>(0, in.marks - out.marks);
}
} // namespace

// Reads what the rental alone can tell. The nationality and car slots belong to a basis's tables
// and are left for update() to fill; a negative car means that no slot was given yet.
ReportBasis::Stay ReportBasis::read(const Shared<Rental> &rental, bool inspections)
{
    const Rental &r = *rental;
    Stay s;
    s.rental = rental;
    s.first = r.start.date();
    s.days = billedDays(r);
    // The same division as in rentalDayList(), so both ways of summing a stay add equal amounts.
    s.perDay = r.total / double(s.days);
    // Added day by day, as the day list sums them: once here, for every period that holds the
    // whole stay (all of them, over all time).
    s.whole = s.days <= kWholeDays ? sumOfDays(0, s.perDay, s.days) : std::numeric_limits<double>::quiet_NaN();
    s.startValid = r.start.isValid();
    s.startWall = wallOf(r.start);
    s.startYear = s.first.year();
    s.endYear = r.end.date().year();
    s.cancelled = isCancelled(r);
    s.reserved = r.status == QLatin1String("rezervuar");
    // Parsing inspections is the dear part, so a basis made without them leaves figuresRead unset
    // and computeReport() reads them for the stays it needs.
    if (inspections)
        readFigures(s);
    return s;
}

int ReportBasis::slot(QHash<QString, int> &table, const QString &key, QStringList *names)
{
    // A new key gets the table's size before the insertion, so slots run 0, 1, 2 without gaps and
    // can index vectors. Keys are not taken out here, which keeps old slots valid in readings
    // carried over from an earlier update. When `names` is given, its entry at a slot is that
    // slot's key.
    auto it = table.constFind(key);
    if (it == table.cend()) {
        it = table.insert(key, int(table.size()));
        if (names)
            names->append(key);
    }
    return *it;
}

// Brings rentals and expenses up to date separately, each only when its version has moved. A
// record is known by its address: the same address is taken as the same unchanged record and its
// reading is kept, so an edited record has to arrive as another object.
void ReportBasis::update(const StoreData &data)
{
    // A change of a few rentals leaves the others where they were: read again only the
    // places whose record is another one.
    const auto patched = [this, &data] {
        const QList<Shared<Rental>> &values = data.rentals.values();
        // Places are compared one to one, which needs an earlier reading and an equal number of
        // rentals. After an addition or removal the rebuild below takes over.
        if (!m_rentalsVersion || size_t(values.size()) != m_stays.size())
            return false;
        std::vector<size_t> changed;
        for (size_t i = 0; i < m_stays.size(); ++i) {
            if (&m_stays[i].rental.get() != &values[qsizetype(i)].get()) {
                // The 65th difference gives up. Nothing has been altered so far, so the rebuild
                // still finds the old stays and their index intact.
                if (changed.size() == 64)
                    return false;
                changed.push_back(i);
            }
        }
        bool placed = true;
        // All old addresses go before any new one comes in. Had records A and B swapped places,
        // doing both steps in one loop would insert B at 0 and then remove it again as the old
        // occupant of 1, and stayOf() would no longer find it.
        for (const size_t i : changed)
            m_stayIndex.remove(&m_stays[i].rental.get());
        for (const size_t i : changed) {
            const Shared<Rental> &r = values[qsizetype(i)];
            Stay s = read(r, m_inspections);
            const QString trimmed = r->client->nationality.trimmed();
            // Blank nationalities share one named group, so that rentals without one still show up
            // in the breakdown.
            s.nationality = slot(m_nationalitySlots, trimmed.isEmpty() ? QStringLiteral("Pa shënuar") : trimmed,
                                 &m_nationalities);
            s.car = slot(m_cars, r->carId);
            const Stay &was = m_stays[i];
            // Compared before the assignment below, since `was` refers to the very entry that is
            // overwritten. One difference in any changed rental is enough to require a new index.
            placed = placed && was.first == s.first && was.days == s.days && was.cancelled == s.cancelled &&
                     was.car == s.car;
            m_stays[i] = std::move(s);
            m_stayIndex.insert(&r.get(), qsizetype(i));
        }
        m_rentalsVersion = data.rentals.version();
        // The day index and the span follow the dates, the length and the cancellation alone.
        if (!placed)
            indexStays();
        return true;
    };
    // The order of the test matters: patched() has side effects and runs only when the version
    // differs, and the rebuild follows only when it declines.
    if (m_rentalsVersion != data.rentals.version() && !patched()) {
        std::vector<Stay> stays;
        stays.reserve(size_t(data.rentals.size()));
        QHash<const Rental *, qsizetype> index;
        index.reserve(data.rentals.size());
        for (const Shared<Rental> &r : data.rentals.values()) {
            const auto kept = m_stayIndex.constFind(&r.get());
            if (kept != m_stayIndex.cend()) {
                // `*kept` is a place in the old m_stays, which is why the new list and index are
                // built aside and swapped in together after the loops. The copied reading keeps
                // its slots, as they do not change.
                stays.push_back(m_stays[size_t(*kept)]);
            } else {
                Stay s = read(r, m_inspections);
                const QString trimmed = r->client->nationality.trimmed();
                s.nationality =
                    slot(m_nationalitySlots, trimmed.isEmpty() ? QStringLiteral("Pa shënuar") : trimmed,
                         &m_nationalities);
                stays.push_back(std::move(s));
            }
            index.insert(&r.get(), qsizetype(stays.size()) - 1);
        }
        // The car slots of new readings: a car's rentals are listed by the map.
        for (const Shared<Car> &c : data.cars.values()) {
            // Positions are places in data.rentals.values(), the order in which `stays` was just
            // filled, so they index it directly. This looks up the car's slot once instead of once
            // per rental.
            const QList<qsizetype> &positions = data.rentals.positionsOfCar(c->id);
            if (positions.isEmpty())
                continue;
            const int car = slot(m_cars, c->id);
            for (const qsizetype pos : positions)
                stays[size_t(pos)].car = car;
        }
        // What remains are rentals whose car is not in data.cars. They get a slot by their own car
        // id, so every stay has one once this loop ends.
        for (Stay &st : stays)
            if (st.car < 0)
                st.car = slot(m_cars, st.rental->carId);
        m_stays = std::move(stays);
        m_stayIndex = std::move(index);
        m_rentalsVersion = data.rentals.version();
        indexStays();
    }
    // Independent of the rentals above: a changed expense does not cause any stay to be read
    // again.
    if (m_expensesVersion != data.expenses.version()) {
        std::vector<Spend> spends;
        spends.reserve(size_t(data.expenses.size()));
        QHash<const Expense *, qsizetype> index;
        index.reserve(data.expenses.size());
        // Lives for this update only; each distinct date text is parsed once and its result
        // reused.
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
                    // The year is taken from the first four characters apart from the full date,
                    // so a text without a readable date can still offer its year to reportYears().
                    // Texts shorter than four characters give none.
                    std::pair<std::optional<QDate>, std::optional<int>> read{parseYmdDate(e->date),
                                                                             std::nullopt};
                    if (e->date.size() >= 4)
                        if (const auto y = toIntOrNull(QJsonValue(e->date.left(4))))
                            read.second = int(*y);
                    known = dates.insert(e->date, read);
                }
                s.date = known->first;
                s.textYear = known->second;
                // May add slots after the stays were indexed, which leaves m_staysByCar shorter
                // than the slot table; ofCars() checks for that.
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
        indexSpends();
    }
}

void ReportBasis::indexStays()
{
    // Rebuilt from nothing each time, so stale places cannot survive a changed list.
    m_byFirst.clear();
    m_unplaced.clear();
    m_staySpan.reset();
    m_byFirst.reserve(m_stays.size());
    m_staysByCar.assign(size_t(m_cars.size()), {});
    for (size_t i = 0; i < m_stays.size(); ++i) {
        const Stay &s = m_stays[i];
        // Cancelled stays are listed here and by day as well, because computeReport() counts them;
        // only the span below leaves them out. Walking `i` upwards keeps every car's list
        // ascending.
        if (s.car >= 0 && size_t(s.car) < m_staysByCar.size())
            m_staysByCar[size_t(s.car)].push_back(qint32(i));
        if (!s.cancelled) {
            // The day list runs on consecutive dates from the start's: its ends are enough.
            const QDate last = s.first.addDays(s.days - 1);
            if (!m_staySpan)
                m_staySpan.emplace(s.first, s.first);
            for (const QDate &d : {s.first, last}) {
                if (d < m_staySpan->first)
                    m_staySpan->first = d;
                if (d > m_staySpan->second)
                    m_staySpan->second = d;
            }
        }
        // A short dated stay can be found from its first day. One without a date, without a
        // positive length or longer than kShortStay could be missed that way, so it goes to the
        // list that pick() adds to every answer.
        if (s.first.isValid() && s.days >= 1 && s.days <= kShortStay)
            m_byFirst.emplace_back(s.first.toJulianDay(), qint32(i));
        else
            m_unplaced.push_back(qint32(i));
    }
    // Ordered by day, then by index, as the binary searches in pick() require.
    std::sort(m_byFirst.begin(), m_byFirst.end());
}

void ReportBasis::indexSpends()
{
    // Counterpart of indexStays(), with a single date per expense instead of a first day and a
    // length.
    m_byDate.clear();
    m_spendSpan.reset();
    m_byDate.reserve(m_spends.size());
    m_spendsByCar.assign(size_t(m_cars.size()), {});
    for (size_t i = 0; i < m_spends.size(); ++i) {
        if (const int car = m_spends[i].car; car >= 0 && size_t(car) < m_spendsByCar.size())
            m_spendsByCar[size_t(car)].push_back(qint32(i));
        const std::optional<QDate> &d = m_spends[i].date;
        // An expense without a date stays in its car's list but not in the day index. That loses
        // nothing: the reports that ask by day skip undated expenses themselves.
        if (!d)
            continue;
        if (!m_spendSpan)
            m_spendSpan.emplace(*d, *d);
        if (*d < m_spendSpan->first)
            m_spendSpan->first = *d;
        if (*d > m_spendSpan->second)
            m_spendSpan->second = *d;
        if (d->isValid())
            m_byDate.emplace_back(d->toJulianDay(), qint32(i));
    }
    std::sort(m_byDate.begin(), m_byDate.end());
}

namespace {
// The indices of `sorted` (day, index) with a day in [from, to), plus `also`, ascending;
// nullopt when they are most of `all`, where a walk over all is as quick.
std::optional<std::vector<qint32>> pick(const std::vector<std::pair<qint64, qint32>> &sorted, qint64 from,
                                        qint64 to, const std::vector<qint32> &also, size_t all)
{
    // Pairs compare by day first and index second. With the lowest possible index both searches
    // land before the first entry of their day, which makes `from` inclusive and `to` exclusive.
    constexpr qint32 least = std::numeric_limits<qint32>::min();
    const auto lo = std::lower_bound(sorted.begin(), sorted.end(), std::pair<qint64, qint32>(from, least));
    const auto hi = std::lower_bound(lo, sorted.end(), std::pair<qint64, qint32>(to, least));
    const size_t n = size_t(hi - lo) + also.size();
    // More than a quarter is too many: of 1000 entries 250 are still picked, 251 send the caller
    // over all of them.
    if (n * 4 > all)
        return std::nullopt;
    std::vector<qint32> out;
    out.reserve(n);
    // The walk's order: sums and first appearances come out as a walk over all gives them.
    if (n * 64 < all) {
        // Found by day, the indices are out of order among themselves, and `also` follows its own
        // order, hence the sort. With 1000 entries this branch takes up to 15 of them.
        for (auto it = lo; it != hi; ++it)
            out.push_back(it->second);
        out.insert(out.end(), also.begin(), also.end());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Many: marked on a bitmap of all and read back in order, quicker than a sort.
    std::vector<quint64> marks((all + 63) / 64, 0);
    // Index 70 sets bit 6 of word 1. Reading back, countr_zero finds that bit and 1 * 64 + 6 gives
    // 70 again.
    const auto mark = [&marks](qint32 i) { marks[size_t(i) / 64] |= quint64(1) << (size_t(i) % 64); };
    for (auto it = lo; it != hi; ++it)
        mark(it->second);
    for (const qint32 i : also)
        mark(i);
    // `bits &= bits - 1` clears the lowest set bit, so the inner loop runs once per marked index
    // and in rising order, skipping empty words.
    for (size_t w = 0; w < marks.size(); ++w)
        for (quint64 bits = marks[w]; bits; bits &= bits - 1)
            out.push_back(qint32(w * 64 + size_t(std::countr_zero(bits))));
    return out;
}
} // namespace

std::optional<std::vector<qint32>> ReportBasis::staysNear(qint64 fromDay, qint64 toDay) const
{
    // Reaches back far enough for the longest short stay: with fromDay = 1000 first days from 936
    // on are taken, since a stay of 62 days from day 940 still covers day 1000. The result is a
    // set of candidates, some of them outside the period, so callers must still work out the
    // overlap.
    return pick(m_byFirst, fromDay - kShortStay - kDateSlack, toDay + kDateSlack, m_unplaced, m_stays.size());
}

std::optional<std::vector<qint32>> ReportBasis::spendsIn(qint64 fromDay, qint64 toDay) const
{
    // No margin and no extra list as for stays: an expense sits on one date, and those without one
    // are not asked for. Static, so the reference passed on costs no allocation.
    static const std::vector<qint32> none;
    return pick(m_byDate, fromDay, toDay, none, m_spends.size());
}

namespace {
// The lists of `chosen` in `byCar` merged ascending; nullopt when the cars are many.
std::optional<std::vector<qint32>> ofCars(const std::vector<std::vector<qint32>> &byCar,
                                          const std::vector<int> &chosen, int allSlots)
{
    // Above one chosen car in eight slots a walk over all records is preferred: with 40 slots 5
    // cars are merged and 6 are not. With fewer than 8 slots even a single car gives nullopt.
    if (chosen.size() * 8 > size_t(std::max(allSlots, 1)))
        return std::nullopt;
    std::vector<qint32> out;
    // Callers pass -1 for cars unknown to the basis, and slots may be newer than `byCar`; both
    // have no records here and are skipped.
    for (const int slot : chosen)
        if (slot >= 0 && size_t(slot) < byCar.size())
            out.insert(out.end(), byCar[size_t(slot)].begin(), byCar[size_t(slot)].end());
    // Merged lists are ascending only one by one, so they are sorted as a whole. The unique step
    // covers a car chosen twice, whose records would otherwise be counted double.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
} // namespace

std::optional<std::vector<qint32>> ReportBasis::staysOfCars(const std::vector<int> &chosen) const
{
    // Slots given after the stays were indexed (a spend's car) hold no stay.
    return ofCars(m_staysByCar, chosen, carSlots());
}

std::optional<std::vector<qint32>> ReportBasis::spendsOfCars(const std::vector<int> &chosen) const
{
    // A slot first given by a rental after the expenses were indexed lies past this table; no
    // expense belongs to it.
    return ofCars(m_spendsByCar, chosen, carSlots());
}

const ReportBasis::Stay *ReportBasis::stayOf(const Shared<Rental> &rental) const
{
    // Null for a rental that this basis has not read. The pointer leads into m_stays and holds
    // only until the next update(); ClientBasis also uses its distance from the start of that list
    // as the stay's index.
    const auto it = m_stayIndex.constFind(&rental.get());
    return it == m_stayIndex.cend() ? nullptr : &m_stays[size_t(*it)];
}

QDateTime ReportPeriod::lastDay() const
{
    // `end` is the midnight after the period, so a period ending on 1 February has 31 January as
    // its last day.
    return addDays(end, -1);
}

QList<RentalDay> rentalDayList(const Rental &rental)
{
    const qint64 n = billedDays(rental);
    const double amount = rental.total / double(n);
    QList<RentalDay> days;
    days.reserve(n);
    // Days are counted on the calendar and each taken at its own start, so a clock change inside
    // the rental does not shift the later ones off midnight.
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
    // Reading the records is worth it only when the range has to cover them all. This condition
    // repeats the branches of the overload below, so a mode added there with its own range belongs
    // here too; otherwise the basis is read for nothing.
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
        // addMonths() carries over the year: month 12 ends at the start of January of the next
        // year.
        return {first.startOfDay(), first.addMonths(1).startOfDay()};
    }
    if (mode == QLatin1String("viti"))
        return {QDate(year, 1, 1).startOfDay(), QDate(year + 1, 1, 1).startOfDay()};
    // Periods end at the midnight after their last day, by the calendar: a fixed
    // 24 hours would be an hour off on the days the clocks change.
    if (mode == QLatin1String("periudha") && from && to && from->date() <= to->date())
        return {startOfDay(*from), addDays(*to, 1)};

    // Reached by any other mode, and by a custom period with a missing end or with its ends in the
    // wrong order. The range then covers what the two spans of the basis hold: uncancelled stays
    // and dated expenses.
    std::optional<QDate> earliest, latest;
    auto see = [&](const QDate &d) {
        if (!earliest || d < *earliest)
            earliest = d;
        if (!latest || d > *latest)
            latest = d;
    };
    for (const auto &span : {basis.staySpan(), basis.spendSpan()}) {
        if (span) {
            see(span->first);
            see(span->second);
        }
    }
    // With no dated record to go by, the range is today alone.
    if (!earliest)
        return {startOfDay(now), addDays(now, 1)};
    // One day is added because the end is exclusive: records from 3 to 9 March give a range up to
    // the midnight that begins the 10th.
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
    return computeReport(reportCars(carsSorted(data), carFilter), basis, start, end);
}

QList<Shared<Car>> reportCars(const QList<Shared<Car>> &sorted, const QString &carFilter)
{
    // Any other value is taken as a car id. An unknown one gives an empty list, and so a report
    // without rows, not an error.
    if (carFilter == QLatin1String("all"))
        return sorted;
    QList<Shared<Car>> cars;
    for (const Shared<Car> &c : sorted)
        if (c->id == carFilter)
            cars << c;
    return cars;
}

ReportResult computeReport(const QList<Shared<Car>> &cars, const ReportBasis &basis, const QDateTime &start,
                           const QDateTime &end)
{
    ReportResult res;
    // Rounded because days are not all 24 hours long: a week in which the clocks go forward has
    // 167 hours, 6.96 days, and must count as 7. The minimum of 1 covers an empty or reversed
    // period.
    res.days = std::max<qint64>(1, qRound64(double(start.msecsTo(end)) / 86400000.0));
    res.cars = cars;
    // Per car slot of the basis: its row, or -1.
    std::vector<qsizetype> rowOf(size_t(basis.carSlots()), -1);
    res.perCar.reserve(res.cars.size());
    for (const Shared<Car> &c : std::as_const(res.cars)) {
        // A car unknown to the basis still gets its row, with zeros, but no slot leads to it.
        if (const int slot = basis.carSlot(c->id); slot >= 0)
            rowOf[size_t(slot)] = res.perCar.size();
        res.perCar.append(RepCar{.car = c});
    }
    const auto rowFor = [&rowOf](int slot) { return slot < 0 ? qsizetype(-1) : rowOf[size_t(slot)]; };

    const Window window(start, end);
    // A few cars read their own records, the fleet those near the period.
    std::vector<int> chosen;
    for (const Car &c : std::as_const(res.cars))
        chosen.push_back(basis.carSlot(c.id));
    std::vector<qsizetype> categoryRow(size_t(basis.categories().size()), -1);
    // Narrowed by car if few are chosen, else by date, else not at all. The callback checks car
    // and date again in any case, so the choice affects the time taken and not the result.
    std::optional<std::vector<qint32>> spends = basis.spendsOfCars(chosen);
    if (!spends && window.byDate())
        spends = basis.spendsIn(window.fromDay(), window.toDay());
    eachPicked(spends, basis.spends().size(), [&](size_t i) {
        const ReportBasis::Spend &e = basis.spends()[i];
        const qsizetype row = rowFor(e.car);
        if (row < 0)
            return;
        if (!e.date || !window.containsDay(*e.date))
            return;
        const double amount = e.expense->amount;
        res.perCar[row].expenses += amount;
        // The reference is into categoryRow, whose size is fixed, so the append to res.categories
        // below does not invalidate it. A category gets its row with its first expense that
        // counts; unused ones do not appear.
        qsizetype &c = categoryRow[size_t(e.category)];
        if (c < 0) {
            c = res.categories.size();
            res.categories.append(RepCat{.category = basis.categories()[e.category]});
        }
        res.categories[c].count += 1;
        res.categories[c].amount += amount;
    });

    std::vector<qsizetype> nationalityRow(size_t(basis.nationalities().size()), -1);
    std::optional<std::vector<qint32>> stays = basis.staysOfCars(chosen);
    if (!stays)
        stays = nearStays(basis, window);
    eachPicked(stays, basis.stays().size(), [&](size_t i) {
        const ReportBasis::Stay &s = basis.stays()[i];
        const qsizetype row = rowFor(s.car);
        if (row < 0)
            return;
        const Rental &r = *s.rental;
        // A cancelled rental has no days to share out, so it counts once, at its full total, in
        // the period that holds its start. It adds nothing to the car rows.
        if (s.cancelled) {
            if (window.containsAt(s.startWall, s.startValid, r.start)) {
                res.cancelled += 1;
                res.cancelledValue += r.total;
            }
            return;
        }
        const InPeriod part = window.daysIn(s);
        // Candidates from the index may lie just outside the period; without this check they would
        // add to the count of rentals with no days.
        if (part.days == 0)
            return;
        RepCar &rc = res.perCar[row];
        rc.rentals += 1;
        rc.days += part.days;
        rc.revenue += part.amount;
        if (s.reserved)
            rc.reserved += part.amount;
        // Days and revenue are split between periods, but a start falls in one alone. A four-day
        // rental from 30 January gives 2 days each to January and February, while its start, its 4
        // startedDays, its km and its damages go to January, so adding up the months does not
        // count them twice.
        if (window.containsAt(s.startWall, s.startValid, r.start)) {
            rc.started += 1;
            rc.startedDays += s.days;
            if (s.figuresRead) {
                rc.km += s.km;
                rc.damages += s.damages;
            } else {
                // The basis is const here, so the inspections are read into a copy that is then
                // dropped; each report on such a basis reads them anew.
                ReportBasis::Stay figures = s;
                readFigures(figures);
                rc.km += figures.km;
                rc.damages += figures.damages;
            }
        }
        qsizetype &n = nationalityRow[size_t(s.nationality)];
        // As with categories, a nationality gets its row at its first stay with days in the
        // period.
        if (n < 0) {
            n = res.nationalities.size();
            res.nationalities.append(RepGroup{.nationality = basis.nationalities()[s.nationality]});
        }
        res.nationalities[n].count += 1;
        res.nationalities[n].days += part.days;
        res.nationalities[n].revenue += part.amount;
    });

    // Summed from the car rows, so the totals match what the rows show, including when one car is
    // selected.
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
    // Stable, so that equal amounts keep the order of first appearance, which the ascending walk
    // makes the same however the records were picked.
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

// Lays out all clients' uncancelled stays in one row, client after client, with a compact reading
// beside each. The entries are places in `basis`, so this has to run again once the basis changes.
// The version is how that is noticed; without one it rebuilds every time.
void ClientBasis::update(const QList<ClientSummary> &clients, const ReportBasis &basis,
                         std::optional<quint64> rentalsVersion)
{
    if (rentalsVersion && m_version == rentalsVersion && size() == clients.size())
        return;
    m_version = rentalsVersion;
    m_stays.clear();
    // Client c owns the places from m_begin[c] up to m_begin[c + 1]. Clients with 2, 0 and 3 stays
    // give 0, 2, 2, 5, so the leading 0 is needed and the list is one longer than the clients.
    m_begin.assign(1, 0);
    m_first.clear();
    m_own.clear();
    m_readings.clear();
    // The way back from a stay of the basis to its client and its place among that client's stays.
    // -1 remains where no listed client has the stay, or where it is cancelled.
    m_owner.assign(basis.stays().size(), {-1, -1});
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
                // The sign tells where a reading lives: 0 and up is a place in the basis, below 0
                // the complement of a place in m_own. The first own reading is ~0 = -1, the second
                // -2, so place 0 is not ambiguous.
                at = ~qint32(m_own.size() - 1);
            }
            const ReportBasis::Stay &s = stay(basis, at);
            if (s.cancelled)
                continue;
            if (first == -1) {
                // Counted from the client's own beginning, not from that of the whole list. The
                // stay is appended further down, so the current size is already its place.
                first = qint32(m_stays.size() - size_t(m_begin.back()));
            } else {
                const ReportBasis::Stay &f = stay(basis, m_stays[size_t(m_begin.back()) + size_t(first)]);
                // A strict comparison: of several rentals with the same start the one listed first
                // is kept.
                if (earlierAt(s.startWall, s.startValid, r->start, f.startWall, f.startValid, f.rental->start))
                    first = qint32(m_stays.size() - size_t(m_begin.back()));
            }
            // The client's number is m_first.size(), because that list gets its entry only after
            // the client's last rental.
            if (at >= 0)
                m_owner[size_t(at)] = {qint32(m_first.size()), qint32(m_stays.size() - size_t(m_begin.back()))};
            m_stays.push_back(at);
            // Copies of what a report needs, so it can go through a client's readings without
            // jumping about in the basis. The 0 for an undated stay counts for nothing while
            // `dated` is false, and `start` points into the rental record, which must outlive the
            // reading.
            m_readings.push_back({.first = s.first.isValid() ? s.first.toJulianDay() : 0,
                                  .days = s.days,
                                  .perDay = s.perDay,
                                  .whole = s.whole,
                                  .car = qint32(s.car),
                                  .dated = s.first.isValid(),
                                  .startValid = s.startValid,
                                  .startWall = s.startWall,
                                  .start = &s.rental->start});
        }
        m_first.push_back(first);
        m_begin.push_back(qsizetype(m_stays.size()));
    }
    if (!m_own.empty())
        m_owner.clear();
}

ClientReport computeClientReport(const QList<ClientSummary> &clients, const ReportBasis &basis,
                                 const QDateTime &start, const QDateTime &end, const QString &carFilter)
{
    return computeClientReport(clients, ClientBasis(clients, basis), basis, start, end, carFilter);
}

namespace {
// (client, place) pairs in ascending order; many of them by counting each client's, as a
// client has few stays near any period.
void sortByClient(std::vector<std::pair<qint32, qint32>> &pairs, qsizetype clients)
{
    // A short list is simply sorted. Above that the pairs are counted per client, which needs each
    // client number to lie in [0, clients).
    if (pairs.size() < 4096 || clients <= 0) {
        std::sort(pairs.begin(), pairs.end());
        return;
    }
    std::vector<qint32> start(size_t(clients) + 1, 0);
    // Counts are stored one place further on, so that the running sum turns them into beginnings:
    // clients with 2, 0 and 3 pairs give 0, 2, 2, 5.
    for (const auto &p : pairs)
        ++start[size_t(p.first) + 1];
    for (size_t c = 1; c < start.size(); ++c)
        start[c] += start[c - 1];
    std::vector<std::pair<qint32, qint32>> out(pairs.size());
    // A second copy advances as pairs are placed, because `start` must keep the bounds for sorting
    // inside each client's part.
    std::vector<qint32> next(start.begin(), start.end() - 1);
    for (const auto &p : pairs)
        out[size_t(next[size_t(p.first)]++)] = p;
    for (size_t c = 0; c + 1 < start.size(); ++c)
        if (start[c + 1] - start[c] > 1)
            std::sort(out.begin() + start[c], out.begin() + start[c + 1]);
    pairs = std::move(out);
}
} // namespace

ClientReport computeClientReport(const QList<ClientSummary> &clients, const ClientBasis &found,
                                 const ReportBasis &basis, const QDateTime &start, const QDateTime &end,
                                 const QString &carFilter)
{
    ClientReport rep;
    rep.summaries = clients;
    const Window window(start, end);
    const bool allCars = carFilter == QLatin1String("all");
    const int carSlot = allCars ? -1 : basis.carSlot(carFilter);
    rep.clients = clients.size();
    // Guards the indexing when `found` was made from a list of another length; clients beyond the
    // shorter one get no row.
    const qsizetype count = std::min(clients.size(), found.size());
    struct Found {
        qint32 client;
        bool isNew;
        bool returning;
        qint64 rentals;
        qint64 days;
        double revenue;
    };
    std::vector<Found> rows;
    // One of client c's readings, at `at` among them.
    const auto part = [&](const qint32 *at) -> std::optional<InPeriod> {
        const ClientBasis::Reading &r = found.reading(at);
        // The compact reading is enough for a dated stay with a car slot in a period by date.
        // Other stays go through the full reading; one without a slot is matched by its car id as
        // text. A stay of another car gives nullopt, which the callers treat like zero days.
        if (window.byDate() && r.dated && r.car >= 0) {
            if (!allCars && r.car != carSlot)
                return std::nullopt;
            return window.daysOver(r.first, r.days, r.perDay, r.whole);
        }
        const ReportBasis::Stay &stay = found.stay(basis, *at);
        if (!allCars && (stay.car >= 0 ? stay.car != carSlot : stay.rental->carId != carFilter))
            return std::nullopt;
        return window.daysIn(stay);
    };
    // Whether the client's first rental falls in the period or before it, read beside its
    // other readings: in the order of the rows, scattered across the basis.
    const auto add = [&](qint32 c, qint64 rentals, qint64 days, double revenue) {
        if (rentals <= 0)
            return;
        Found f{.client = c, .isNew = false, .returning = false, .rentals = rentals, .days = days, .revenue = revenue};
        // The first rental is sought among all the client's uncancelled ones, whatever the car
        // filter. Someone who rented another car last year is therefore returning, not new, in a
        // report on this car.
        if (const qint32 first = found.first(c); first >= 0) {
            const ClientBasis::Reading &r = found.reading(found.stays(c).first + first);
            f.isNew = window.containsAt(r.startWall, r.startValid, *r.start);
            f.returning = window.beforeAt(r.startWall, r.startValid, *r.start);
        }
        rows.push_back(f);
    };
    const std::optional<std::vector<qint32>> near =
        found.owners().size() == basis.stays().size() ? nearStays(basis, window) : std::nullopt;
    if (near) {
        // Only the stays near the period, client by client in each one's order: the sums
        // and rows of the walk over every client below.
        std::vector<std::pair<qint32, qint32>> seen;
        seen.reserve(near->size());
        // Stays without a client, or of one beyond `count`, are dropped here; sortByClient() and
        // the lookups after it rely on that.
        for (const qint32 at : *near)
            if (const auto owner = found.owners()[size_t(at)]; owner.first >= 0 && owner.first < count)
                seen.push_back(owner);
        sortByClient(seen, count);
        // The inner loop moves k on to the next client, so the outer one has no step of its own.
        for (size_t k = 0; k < seen.size();) {
            const qint32 c = seen[k].first;
            const qint32 *stays = found.stays(c).first;
            qint64 rentals = 0;
            qint64 days = 0;
            double revenue = 0;
            for (; k < seen.size() && seen[k].first == c; ++k) {
                const std::optional<InPeriod> p = part(stays + seen[k].second);
                if (!p || p->days == 0)
                    continue;
                rentals += 1;
                days += p->days;
                revenue += p->amount;
            }
            add(c, rentals, days, revenue);
        }
    } else {
        // The plain walk: every client's stays in their order, giving the same sums as the branch
        // above.
        for (qsizetype c = 0; c < count; ++c) {
            qint64 rentals = 0;
            qint64 days = 0;
            double revenue = 0;
            const auto [from, to] = found.stays(c);
            for (const qint32 *at = from; at != to; ++at) {
                const std::optional<InPeriod> p = part(at);
                if (!p || p->days == 0)
                    continue;
                rentals += 1;
                days += p->days;
                revenue += p->amount;
            }
            add(qint32(c), rentals, days, revenue);
        }
    }
    // Sorted before the rows are made: a row carries its client, dearer to move.
    std::stable_sort(rows.begin(), rows.end(), [](const Found &a, const Found &b) { return a.revenue > b.revenue; });
    rep.rows.reserve(qsizetype(rows.size()));
    for (const Found &f : rows) {
        // `client` is an index into rep.summaries, and the row points at the entry in the report's
        // own list; constData() avoids detaching it. Changing that list afterwards could leave the
        // rows with dangling pointers.
        rep.rows.append(ClientRow{.summary = rep.summaries.constData() + f.client,
                                  .rentals = f.rentals,
                                  .days = f.days,
                                  .revenue = f.revenue,
                                  .isNew = f.isNew,
                                  .returning = f.returning});
    }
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
    // A report without rows gives 0, as avg() does not divide by a count of 0.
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
    // The current year is offered even when no record exists yet.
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
    std::vector<int> chosen;
    for (const Car &c : cars) {
        // A repeated car would get a second row, and rowOf would lead all its records there,
        // leaving the first one empty.
        if (seen.contains(c.id))
            continue;
        seen.insert(c.id);
        const int slot = basis.carSlot(c.id);
        if (slot >= 0)
            rowOf[size_t(slot)] = matrix.size();
        chosen.push_back(slot);
        matrix.append({c.id, twelveMonths()});
    }
    const QDate jan1(year, 1, 1);
    // QDate has no year 0, for one. The cars then keep their rows with twelve empty months.
    if (!jan1.isValid())
        return matrix;
    // The first day of each month, and of the next year.
    qint64 monthStart[13];
    // Thirteen entries, so month m is [monthStart[m], monthStart[m + 1]) with no special case for
    // December.
    for (int m = 0; m < 13; ++m)
        monthStart[m] = jan1.addMonths(m).toJulianDay();
    std::optional<std::vector<qint32>> stays = basis.staysOfCars(chosen);
    if (!stays)
        stays = basis.staysNear(monthStart[0], monthStart[12]);
    eachPicked(stays, basis.stays().size(), [&](size_t i) {
        const ReportBasis::Stay &r = basis.stays()[i];
        if (r.cancelled || r.car < 0 || !r.first.isValid())
            return;
        const qsizetype row = rowOf[size_t(r.car)];
        if (row < 0)
            return;
        // `b` is the day after the last one, which makes the overlap a plain subtraction as in
        // Window::daysOver().
        const qint64 a = r.first.toJulianDay(), b = a + r.days;
        if (b <= monthStart[0] || a >= monthStart[12])
            return;
        QList<RepMonth> &months = matrix[row].second;
        for (int m = 0; m < 12; ++m) {
            // A stay of 4 days from 30 January gives 2 days in January and 2 in February, and zero
            // or less elsewhere. It counts as a rental in both months, so the months' rental
            // counts can add up to more than the number of stays.
            const qint64 n = std::min(b, monthStart[m + 1]) - std::max(a, monthStart[m]);
            if (n <= 0)
                continue;
            months[m].days += n;
            months[m].revenue = sumOfDays(months[m].revenue, r.perDay, n);
            months[m].rentals += 1;
        }
    });
    std::optional<std::vector<qint32>> spends = basis.spendsOfCars(chosen);
    if (!spends)
        spends = basis.spendsIn(monthStart[0], monthStart[12]);
    eachPicked(spends, basis.spends().size(), [&](size_t i) {
        const ReportBasis::Spend &e = basis.spends()[i];
        // Checked here although spendsIn() has cut by date already, because the lists by car hold
        // expenses of all years.
        if (e.car < 0 || !e.date || e.date->year() != year)
            return;
        const qsizetype row = rowOf[size_t(e.car)];
        if (row < 0)
            return;
        matrix[row].second[e.date->month() - 1].expenses += e.expense->amount;
    });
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
    // The days the fleet could have been rented: February of a leap year with 10 cars gives 290.
    // `cars` is the caller's number and need not equal the rows of the matrix.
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
    // Needed even after narrowing by car, since with many cars the walk goes over the records of
    // the whole basis.
    const auto isChosen = [&chosen](int slot) { return slot >= 0 && chosen[size_t(slot)]; };
    QMap<int, RepYear> years;
    // Makes a year's entry on first use, so years without a counted record are absent; the map
    // returns them in ascending order.
    auto yearOf = [&](int y) -> RepYear & {
        auto it = years.find(y);
        if (it == years.end())
            it = years.insert(y, RepYear{.year = y});
        return *it;
    };
    QHash<int, qint64> jan1;
    // Remembers the day number of each 1 January, as many stays ask for the same few years.
    const auto startOf = [&jan1](int year) {
        auto it = jan1.constFind(year);
        if (it == jan1.cend())
            it = jan1.insert(year, QDate(year, 1, 1).toJulianDay());
        return *it;
    };
    std::vector<int> picks;
    for (const Car &c : cars)
        picks.push_back(basis.carSlot(c.id));
    eachPicked(basis.staysOfCars(picks), basis.stays().size(), [&](size_t i) {
        const ReportBasis::Stay &r = basis.stays()[i];
        if (r.cancelled || !isChosen(r.car))
            return;
        if (!r.first.isValid()) {
            // Days without a date count under the year 0, as QDate reads them.
            RepYear &y = yearOf(0);
            y.days += r.days;
            y.revenue = sumOfDays(y.revenue, r.perDay, r.days);
            y.rentals += 1;
            return;
        }
        const qint64 a = r.first.toJulianDay(), b = a + r.days;
        for (int year = r.startYear;; ++year) {
            // A stay of 4 days from 30 December 2023 gives 2 days to 2023 and 2 to 2024; at 2025
            // `from` is past the end and the loop stops. It counts as a rental in both years.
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
    });
    eachPicked(basis.spendsOfCars(picks), basis.spends().size(), [&](size_t i) {
        const ReportBasis::Spend &e = basis.spends()[i];
        if (isChosen(e.car) && e.date)
            yearOf(e.date->year()).expenses += e.expense->amount;
    });
    return years.values();
}

QString pct(double a, double b)
{
    // A share of nothing has no value, so a dash is shown instead of an infinite or undefined
    // percentage.
    if (b == 0)
        return QStringLiteral("—");
    return fmtNum(a / b * 100, 1) + QLatin1Char('%');
}

double avg(double value, qint64 count)
{
    return count == 0 ? 0 : value / double(count);
}

} // namespace kavlo
