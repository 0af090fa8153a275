/*
 * Computes the numbers behind a rental timeline and its key figures. A moment becomes a position
 * in days from the range start, dayWidth turns positions into pixels, and rentals become bars
 * grouped by car, with lanes where they overlap. Bars can be had in two ways: ganttBarsByCar works
 * from the rentals directly, while GanttBarIndex splits the work, so that build reads the dates
 * once and barsByCar can serve many ranges. Both have to filter and place alike. The current time
 * comes in as an argument.
 */
#include "features/calendar/calendar_figures.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kavlo {

GanttGeometry ganttGeometry(double cardWidth, double availableHeight, int days, qsizetype shown)
{
    GanttGeometry g;
    g.labelWidth = cardWidth >= 640 ? 228 : 148;
    const double base = days == 14 ? 44 : days == 60 ? 30 : 36;
    // The base is a minimum, and spare card width makes the days wider. A card of 1000 with 14
    // days leaves 772, so a day gets 55 instead of 44; with 60 days 12 would fit, the base of 30
    // wins and the timeline becomes 1800 wide, more than the card. days must be above zero.
    g.dayWidth = std::max(base, std::floor((cardWidth - g.labelWidth) / days));
    g.timelineWidth = days * g.dayWidth;
    // Few rows end the grid early. Otherwise it is capped at the available height less 220, but
    // the cap does not drop below 380: a height of 900 gives 680, one of 500 gives 380.
    g.gridHeight = std::min(double(shown) * kGanttRowHeight + kGanttHeaderHeight,
                            std::max(availableHeight - 220, 380.0));
    return g;
}

double ganttPosition(const QDateTime &rangeStart, const QDateTime &t)
{
    const QTime time = t.time();
    // The fraction is the clock time, with seconds left out. From a range starting on 1 March, 3
    // March at 18:00 gives 2 + 1080 / 1440 = 2.75.
    return double(daysBetween(rangeStart, t)) + (time.hour() * 60 + time.minute()) / 1440.0;
}

std::optional<double> ganttTodayX(const QDateTime &rangeStart, const QDateTime &now, double dayWidth, int days)
{
    const double p = ganttPosition(rangeStart, now);
    // A position equal to days is kept, so the line can stand on the right edge; ganttTodayIndex
    // refuses that value because no column starts there.
    if (p < 0 || p > days)
        return std::nullopt;
    return p * dayWidth;
}

std::optional<int> ganttTodayIndex(const QDateTime &rangeStart, const QDateTime &now, int days)
{
    const qint64 t = daysBetween(rangeStart, startOfDay(now));
    if (t < 0 || t >= days)
        return std::nullopt;
    return int(t);
}

QList<bool> ganttWeekends(const QDateTime &rangeStart, int days)
{
    QList<bool> out;
    out.reserve(days);
    const QDate first = rangeStart.date();
    // Qt counts Monday as 1, so 6 and 7 are Saturday and Sunday.
    for (int i = 0; i < days; ++i)
        out.append(first.addDays(i).dayOfWeek() >= 6);
    return out;
}

int ganttDayIndex(double x, double dayWidth, int days)
{
    const int i = int(std::floor(x / dayWidth));
    // Points outside the timeline go to the nearest day: with 14 days of 44 px, x = 100 gives 2, x
    // = -5 gives 0 and x = 700 gives 13 instead of 15. days must be at least 1 for the bounds to
    // be valid.
    return std::clamp(i, 0, days - 1);
}

QList<MonthRun> ganttMonthRuns(const QDateTime &rangeStart, int days, double dayWidth)
{
    QList<MonthRun> runs;
    const QDate first = rangeStart.date();
    int runStart = 0;
    // Runs one step past the last day so that the final run is closed too. Five days of 36 px from
    // 30 January give January at 0 with width 72, closed at i = 2, and February at 72 with width
    // 108, closed at i = 5.
    for (int i = 1; i <= days; ++i) {
        const QDate a = first.addDays(runStart);
        if (i < days) {
            const QDate d = first.addDays(i);
            if (d.month() == a.month() && d.year() == a.year())
                continue;
        }
        runs.append({(monthName(a.month()) + QLatin1Char(' ') + QString::number(a.year())).toUpper(),
                     runStart * dayWidth, (i - runStart) * dayWidth});
        runStart = i;
    }
    return runs;
}

QString weekdayShort(const QDate &date)
{
    static const char *const names[] = {"Hën", "Mar", "Mër", "Enj", "Pre", "Sht", "Die"};
    const int d = date.dayOfWeek();
    // An invalid date has day 0 and gives an empty string.
    return d >= 1 && d <= 7 ? QString::fromUtf8(names[d - 1]) : QString();
}

bool ganttBarShown(double s, double e, int days)
{
    // A bar that just touches the range, ending at 0 or starting at days, is left out, as when the
    // bars are collected.
    return e > 0 && s < days;
}

BarPlace ganttBarPlace(double s, double e, double dayWidth, int days)
{
    BarPlace b;
    const double from = std::max(s, 0.0);
    b.left = from * dayWidth + 1.5;
    // The bar is cut to the range and keeps 1.5 px free on both sides. With 40 px days, s = -1 and
    // e = 2 give left 1.5 and width 77. Two hours would leave about 0.3 px, so 6 is the least
    // width.
    b.width = std::max((std::min(e, double(days)) - from) * dayWidth - 3, 6.0);
    // A side cut off by the range gets the smaller radius, which tells it from a real start or
    // end.
    b.leftRadius = s < 0 ? 4 : 13;
    b.rightRadius = e > days ? 4 : 13;
    return b;
}

BarStyle ganttBarStyle(const QString &effectiveStatus)
{
    if (effectiveStatus == QLatin1String("aktiv"))
        return {QColor(0xFF3F6BF2), QColor(0xFF2447C4), QColor(), true, Qt::white};
    if (effectiveStatus == QLatin1String("vonese"))
        return {QColor(0xFFEC5555), QColor(0xFFC62828), QColor(), true, Qt::white};
    // A reservation late for its pickup: the warning's amber, outlined.
    if (effectiveStatus == QLatin1String("pa-dorezuar"))
        return {QColor(0xFFFFF0CD), QColor(), QColor::fromRgba(0xB38E5200), false, QColor(0xFF8E5200)};
    // fromRgba keeps the alpha of the outline colour; the QColor constructor used for the other
    // colours ignores it and makes them opaque.
    if (effectiveStatus == QLatin1String("rezervuar"))
        return {QColor(0xFFDDE5FB), QColor(), QColor::fromRgba(0x593F6BF2), false, QColor(0xFF1B3697)};
    return {QColor(0xFFE8ECF6), QColor(), QColor(), false, QColor(0xFF586282)};
}

namespace {
// Bars that overlap nothing keep the whole track. Bars that overlap, directly or through
// others, form a group: from the earliest start each takes the topmost lane free by its
// start, and the group's track has as many lanes as it needed, so no bar hides another.
void assignLanes(QList<GanttBarItem> &bars)
{
    const qsizetype n = bars.size();
    QList<qsizetype> order(n);
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Sorts indices, so the bars stay in their incoming order, and bars with equal starts take
    // lanes in that order.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return bars[a].s < bars[b].s; });
    QList<qsizetype> group;
    QList<double> laneEnds;
    double groupEnd = -std::numeric_limits<double>::infinity();
    // The number of lanes is known only when a group is complete, so it is written back to all its
    // bars here.
    const auto close = [&] {
        for (const qsizetype i : std::as_const(group))
            bars[i].lanes = int(laneEnds.size());
        group.clear();
        laneEnds.clear();
    };
    for (const qsizetype i : std::as_const(order)) {
        GanttBarItem &b = bars[i];
        // A bar starting exactly when the group ends does not overlap it and opens a new group.
        // The first bar gets here as well and closes an empty group, which changes nothing.
        if (b.s >= groupEnd)
            close();
        // Bars 0 to 3, 1 to 2 and 2 to 5 show the search: the first takes lane 0, the second lane
        // 1, and the third finds lane 0 taken until 3 but lane 1 free at 2. All three end with
        // lanes = 2.
        qsizetype lane = 0;
        while (lane < laneEnds.size() && laneEnds[lane] > b.s)
            ++lane;
        if (lane == laneEnds.size())
            laneEnds.append(b.e);
        else
            laneEnds[lane] = b.e;
        b.lane = int(lane);
        group.append(i);
        groupEnd = std::max(groupEnd, b.e);
    }
    // The last group has no later bar to close it.
    close();
}
} // namespace

QHash<QString, QList<GanttBarItem>> ganttBarsByCar(const QList<Shared<Rental>> &rentals,
                                                  const QDateTime &rangeStart, int days)
{
    QHash<QString, QList<GanttBarItem>> out;
    for (const Shared<Rental> &r : rentals) {
        if (r->status == QLatin1String("anuluar") || !r->start.isValid() || !r->end.isValid())
            continue;
        const double s = ganttPosition(rangeStart, r->start);
        if (s >= days)
            continue;
        const double e = ganttPosition(rangeStart, r->end);
        if (e <= 0)
            continue;
        // s and e are stored uncut, since ganttBarPlace needs to see where a bar passes the edge
        // of the range.
        out[r->carId].append({r, s, e});
    }
    // Lanes are given after filtering, so a rental outside the range takes none, and the same
    // rental may get another lane in another range.
    for (QList<GanttBarItem> &bars : out)
        assignLanes(bars);
    return out;
}

namespace {
double dayFraction(const QDateTime &t)
{
    const QTime time = t.time();
    return (time.hour() * 60 + time.minute()) / 1440.0;
}
} // namespace

void GanttBarIndex::build(const QList<Shared<Rental>> &rentals)
{
    // Records are never changed in place: one seen before is as it was read. A change keeps the
    // others in their order, so most are found at the next place; the rest by record.
    QHash<const Rental *, const Entry *> known;
    const auto seen = [&](const Shared<Rental> &r, size_t &next) -> const Entry * {
        if (next < m_entries.size()) {
            const Entry &e = m_entries[next];
            if (e.rental.sameAs(r)) {
                ++next;
                return &e;
            }
            // The same id in another object is a changed record: the place is used up and null
            // makes the caller compute the entry afresh.
            if (e.rental->id == r->id) {
                ++next;
                return nullptr;
            }
        }
        // Built on the first miss, so an unchanged list does not pay for it. After a removal the
        // cursor stays on the removed entry, and the records behind it are found here.
        if (known.isEmpty() && !m_entries.empty()) {
            known.reserve(qsizetype(m_entries.size()));
            for (const Entry &e : m_entries)
                known.insert(&*e.rental, &e);
        }
        return known.value(&*r);
    };
    // Collected apart from m_entries, because known and the pointers from seen refer to the old
    // entries until the loop is done.
    std::vector<Entry> entries;
    entries.reserve(size_t(rentals.size()));
    size_t next = 0;
    for (const Shared<Rental> &r : rentals) {
        // The old entries passed this same filter, so a skipped rental must not move the cursor.
        if (r->status == QLatin1String("anuluar") || !r->start.isValid() || !r->end.isValid())
            continue;
        if (const Entry *e = seen(r, next)) {
            entries.push_back(*e);
            continue;
        }
        entries.push_back({r, r->start.date().toJulianDay(), dayFraction(r->start), r->end.date().toJulianDay(),
                           dayFraction(r->end)});
    }
    m_entries = std::move(entries);
}

QHash<QString, QList<GanttBarItem>> GanttBarIndex::barsByCar(const QDateTime &rangeStart, int days) const
{
    QHash<QString, QList<GanttBarItem>> out;
    // With day numbers stored in the entries, a new range costs one subtraction per end of a bar;
    // the time of day in rangeStart plays no part.
    const qint64 first = rangeStart.date().toJulianDay();
    for (const Entry &e : m_entries) {
        // As ganttPosition: whole days between the dates, plus the time of day.
        const double s = double(e.startDay - first) + e.startTime;
        if (s >= days)
            continue;
        const double end = double(e.endDay - first) + e.endTime;
        if (end <= 0)
            continue;
        out[e.rental->carId].append({e.rental, s, end});
    }
    for (QList<GanttBarItem> &bars : out)
        assignLanes(bars);
    return out;
}

BarBand ganttBarBand(int lane, int lanes)
{
    // A bar alone in its track gets the default band.
    if (lanes <= 1)
        return {};
    // Equal lanes with 2 px above, between and below them (the track's last pixel is its line).
    const double height = (kGanttRowHeight - 1 - (lanes + 1) * 2) / lanes;
    // Two lanes share the row height less 7, and lane 1 starts at 4 plus the lane height.
    return {2 + lane * (height + 2), height};
}

QSet<QString> busyCarIds(const QList<Shared<Rental>> &rentals, const QDateTime &now)
{
    QSet<QString> busy;
    for (const Shared<Rental> &r : rentals) {
        if (!r->isBlocking())
            continue;
        // An aktiv rental holds its car whatever the time, even past its end. Another blocking
        // rental does so from its start up to, but not including, its end, so at the end moment
        // the car counts as free.
        if (r->status == QLatin1String("aktiv") || (!earlier(now, r->start) && earlier(now, r->end)))
            busy.insert(r->carId);
    }
    return busy;
}

QList<Shared<Rental>> figureRentals(const QList<Shared<Rental>> &rentals)
{
    QList<Shared<Rental>> out;
    for (const Shared<Rental> &r : rentals)
        if (r->status == QLatin1String("rezervuar") || r->status == QLatin1String("aktiv") ||
            r->status == QLatin1String("vonese"))
            out.append(r);
    return out;
}

CalendarFigures calendarFigures(const QList<Shared<Car>> &cars, const QList<Shared<Rental>> &rentals,
                                const QDateTime &now)
{
    CalendarFigures f;
    // By date, as ymd() would tell them apart, without a text per rental.
    const QDate today = now.date();
    // A set of cars, so one with several rentals is left out of freeNow once, while the figures
    // below count rentals.
    const QSet<QString> busy = busyCarIds(rentals, now);
    for (const Shared<Car> &c : cars)
        if (!c->inMaintenance() && !busy.contains(c->id))
            ++f.freeNow;
    for (const Shared<Rental> &r : rentals) {
        const bool active = r->status == QLatin1String("aktiv");
        if (active)
            ++f.rentedNow;
        // The tests are independent: an aktiv rental ending today raises both rentedNow and
        // returnsToday.
        if (r->status == QLatin1String("rezervuar") && r->start.date() == today)
            ++f.pickupsToday;
        if (active && r->end.date() == today)
            ++f.returnsToday;
        // Lateness depends on now, so it is asked of effStatus instead of being read from the
        // stored status.
        if (r->effStatus(now) == QLatin1String("vonese"))
            ++f.late;
    }
    return f;
}

QDateTime calendarDefaultStart(const QDateTime &now)
{
    // On 10 May at 15:30 this gives the start of 8 May, so two past days are in view.
    return addDays(startOfDay(now), -2);
}

QString calendarPeriodText(const QDateTime &rangeStart, int days)
{
    // The last day is part of the period, hence days - 1. Fourteen days from 28 December end on 10
    // January, and the year shown is that of the last day.
    const QDateTime last = addDays(rangeStart, days - 1);
    return fmtDayMonth(rangeStart) + QStringLiteral(" – ") + fmtDayMonth(last) + QLatin1Char(' ') +
           QString::number(last.date().year());
}

int calendarKpiColumns(double pageWidth)
{
    // Both limits belong to the wider layout: 1000 gives 6 columns, 999 and 560 give 3, and 559
    // gives 2.
    return pageWidth >= 1000 ? 6 : pageWidth >= 560 ? 3 : 2;
}

} // namespace kavlo
