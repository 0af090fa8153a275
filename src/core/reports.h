#pragma once
// The figures of the reports page. Revenue is spread over a rental's billed days, so a
// rental that crosses a period's border counts in each period with its days there.
#include "core/clients.h"
#include "core/store_data.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kavlo {

// A half-open period [start, end) of local midnights.
struct ReportPeriod {
    QDateTime start;
    QDateTime end;
    // The last day the period covers: the calendar day before its end.
    QDateTime lastDay() const;
};

struct RepCar {
    Car car;
    qint64 rentals = 0;
    qint64 days = 0;
    qint64 km = 0;
    qint64 damages = 0;
    qint64 started = 0;
    double revenue = 0;
    double reserved = 0;
    double expenses = 0;
    qint64 startedDays = 0;
};

struct RepTot {
    qint64 rentals = 0;
    qint64 days = 0;
    qint64 km = 0;
    qint64 damages = 0;
    qint64 started = 0;
    qint64 startedDays = 0;
    double revenue = 0;
    double reserved = 0;
    double expenses = 0;
};

struct RepCat {
    QString category;
    qint64 count = 0;
    double amount = 0;
};

struct RepGroup {
    QString nationality;
    qint64 count = 0;
    qint64 days = 0;
    double revenue = 0;
};

struct RepYear {
    int year = 0;
    qint64 days = 0;
    qint64 rentals = 0;
    double revenue = 0;
    double expenses = 0;
};

struct RepMonth {
    qint64 days = 0;
    qint64 rentals = 0;
    qint64 capacity = 0;
    double revenue = 0;
    double expenses = 0;
};

struct ReportResult {
    qint64 days = 1;
    QList<Shared<Car>> cars;
    QList<RepCar> perCar;
    RepTot totals;
    QList<RepCat> categories;
    QList<RepGroup> nationalities;
    qint64 cancelled = 0;
    double cancelledValue = 0;

    // The car-days the fleet could have been rented.
    qint64 fleetDays() const { return days * cars.size(); }
};

struct ClientRow {
    ClientSummary summary;
    qint64 rentals = 0;
    qint64 days = 0;
    double revenue = 0;
    bool isNew = false;
    bool returning = false;
};

struct ClientReport {
    qint64 clients = 0;
    QList<ClientRow> rows;

    double rev() const;
    double avgRev() const;
    qint64 qira() const;
    double avgQira() const;
    qint64 returning() const;
    qint64 newN() const;
};

struct RentalDay {
    QDateTime day; // local midnight
    double amount = 0;
};

// Months of one year per car id, in the order of the cars given.
using YearMatrix = QList<std::pair<QString, QList<RepMonth>>>;

// Modes "muaji" (the month), "viti" (the year), "periudha" (from..to, both days
// included); anything else: the span of the data, or today when there is none.
ReportPeriod reportRange(const StoreData &data, const QString &mode, int year, int month,
                         const std::optional<QDateTime> &from, const std::optional<QDateTime> &to,
                         const QDateTime &now);
// `carFilter`: "all" or a car id.
ReportResult computeReport(const StoreData &data, const QDateTime &start, const QDateTime &end,
                           const QString &carFilter);
ClientReport computeClientReport(const StoreData &data, const QDateTime &start, const QDateTime &end,
                                 const QString &carFilter);
QList<int> reportYears(const StoreData &data, const QDateTime &now);
YearMatrix yearMatrix(const StoreData &data, int year, const QList<Shared<Car>> &cars);
QList<RepMonth> monthTotals(const YearMatrix &matrix, int year, qint64 cars);
QList<RepYear> yearTotals(const StoreData &data, const QList<Shared<Car>> &cars);

QList<RentalDay> rentalDayList(const Rental &rental);
// Rentals that count: all but the cancelled.
QList<Shared<Rental>> repRentals(const StoreData &data);
// a of b as a percentage with one decimal, "—" when b is 0.
QString pct(double a, double b);
double avg(double value, qint64 count);

} // namespace kavlo
