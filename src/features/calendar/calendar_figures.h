#pragma once
// The calendar's arithmetic: chart geometry, bar placement and the day's key figures.
// Pure functions of their arguments, so the page and its tests share one reading.
#include "models/car.h"
#include "models/rental.h"
#include "models/shared.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace kavlo {

inline constexpr double kGanttHeaderHeight = 82; // month row 30 + day row 52
inline constexpr double kGanttMonthRow = 30;
inline constexpr double kGanttRowHeight = 66;
inline constexpr double kGanttBarTop = 11;
inline constexpr double kGanttBarHeight = 44;

struct GanttGeometry {
    double labelWidth = 228; // L
    double dayWidth = 36;    // D
    double timelineWidth = 0;
    double gridHeight = 0;   // G
};

// W: the card's width; H: the height the page offers; shown: cars in the chart.
GanttGeometry ganttGeometry(double cardWidth, double availableHeight, int days, qsizetype shown);

// Days from the range start to t's date, plus t's own hour and minute as a fraction of a day.
double ganttPosition(const QDateTime &rangeStart, const QDateTime &t);

// Today's line: p × D while 0 ≤ p ≤ days.
std::optional<double> ganttTodayX(const QDateTime &rangeStart, const QDateTime &now, double dayWidth, int days);
// Today's column while it lies in the period.
std::optional<int> ganttTodayIndex(const QDateTime &rangeStart, const QDateTime &now, int days);
// Saturday or Sunday, by the calendar date of each day shown.
QList<bool> ganttWeekends(const QDateTime &rangeStart, int days);
// The day column under x within a track, clamped to the period.
int ganttDayIndex(double x, double dayWidth, int days);

struct MonthRun {
    QString text; // "MAJ 2025"
    double x = 0;
    double width = 0;
};
// The days of the period grouped by month; the widths add up to days × D.
QList<MonthRun> ganttMonthRuns(const QDateTime &rangeStart, int days, double dayWidth);

// Monday first: "Hën" … "Die".
QString weekdayShort(const QDate &date);

struct BarPlace {
    double left = 0;
    double width = 0;
    double leftRadius = 13;
    double rightRadius = 13;
};
// Whether a rental from s to e reaches into a period of n days.
bool ganttBarShown(double s, double e, int days);
BarPlace ganttBarPlace(double s, double e, double dayWidth, int days);

struct BarStyle {
    QColor fill;        // or the gradient's start
    QColor fillEnd;     // valid for a gradient fill
    QColor border;      // valid for a border
    bool shadow = false;
    QColor text;
};
BarStyle ganttBarStyle(const QString &effectiveStatus);

// A rental that becomes a bar: not cancelled and reaching into the period.
struct GanttBarItem {
    Shared<Rental> rental;
    double s = 0;
    double e = 0;
    // Bars of a car that overlap in time split its track into lanes, one above the other:
    // this bar's lane of `lanes` (1: the whole track).
    int lane = 0;
    int lanes = 1;
};
// Top and height of a bar within its track.
struct BarBand {
    double top = kGanttBarTop;
    double height = kGanttBarHeight;
};
BarBand ganttBarBand(int lane, int lanes);
// By car id, in the rentals' order; everything outside the period is left out. Bars of one
// car that overlap in time each get a lane of the track, as many lanes as run at once.
QHash<QString, QList<GanttBarItem>> ganttBarsByCar(const QList<Shared<Rental>> &rentals,
                                                  const QDateTime &rangeStart, int days);

// The rentals that can become bars, each with its start and end read as calendar day and
// fraction once, so that a period's bars are a walk over numbers. A rebuild after a change reads
// again only the rentals it has not seen; barsByCar equals ganttBarsByCar over the same rentals.
class GanttBarIndex {
public:
    void build(const QList<Shared<Rental>> &rentals);
    QHash<QString, QList<GanttBarItem>> barsByCar(const QDateTime &rangeStart, int days) const;

private:
    struct Entry {
        Shared<Rental> rental;
        qint64 startDay = 0; // Julian day of the start's date
        double startTime = 0; // its hour and minute as a fraction of a day
        qint64 endDay = 0;
        double endTime = 0;
    };
    std::vector<Entry> m_entries; // in the rentals' order
};

struct CalendarFigures {
    qsizetype freeNow = 0;
    qsizetype rentedNow = 0;
    qsizetype pickupsToday = 0;
    qsizetype returnsToday = 0;
    qsizetype late = 0;
};
// The rentals calendarFigures reads something of: those stored as reserved, handed over or
// late. The figures over them are those over all rentals, at any time.
QList<Shared<Rental>> figureRentals(const QList<Shared<Rental>> &rentals);
// Cars held by a blocking rental stored as handed over or running at `now`.
QSet<QString> busyCarIds(const QList<Shared<Rental>> &rentals, const QDateTime &now);
CalendarFigures calendarFigures(const QList<Shared<Car>> &cars, const QList<Shared<Rental>> &rentals,
                                const QDateTime &now);

// The local midnight two days before today.
QDateTime calendarDefaultStart(const QDateTime &now);
// "12 maj – 10 qershor 2025".
QString calendarPeriodText(const QDateTime &rangeStart, int days);
// Key-figure columns by page width: 6 from 1000, 3 from 560, else 2.
int calendarKpiColumns(double pageWidth);

} // namespace kavlo
