#pragma once
// The figures of the reports page. Revenue is spread over a rental's billed days, so a
// rental that crosses a period's border counts in each period with its days there.
#include "core/clients.h"
#include "core/store_data.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QHash>

#include <optional>
#include <utility>
#include <vector>

namespace kavlo {

// A half-open period [start, end) of local midnights.
struct ReportPeriod {
    QDateTime start;
    QDateTime end;
    // The last day the period covers: the calendar day before its end.
    QDateTime lastDay() const;
};

struct RepCar {
    Shared<Car> car;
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
    bool operator==(const RepYear &) const = default;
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
    const ClientSummary *summary = nullptr; // in its report's `summaries`
    qint64 rentals = 0;
    qint64 days = 0;
    double revenue = 0;
    bool isNew = false;
    bool returning = false;
};

struct ClientReport {
    qint64 clients = 0;
    QList<ClientRow> rows;
    // Holds the clients the rows point to (all of them, shared with the list they came from):
    // a copy for each of thousands of rows, scattered in memory, cost more than the rest of a
    // period's client figures.
    QList<ClientSummary> summaries;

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

// What the computations below read of each rental and expense, taken once per record: a
// local date asks the zone rules and an inspection is JSON, and a report over the years
// reads a hundred thousand of them. Records the store kept since the last update() keep
// their readings. A copy is a value of its own, safe to read on another thread.
class ReportBasis {
public:
    // `inspections`: also read the km and marks of both inspections of every rental (what a
    // report over long periods needs); without, a report reads them as it goes.
    explicit ReportBasis(bool inspections = true) : m_inspections(inspections) {}
    ReportBasis(const StoreData &data, bool inspections) : m_inspections(inspections) { update(data); }
    void update(const StoreData &data);

    struct Stay {
        Shared<Rental> rental;
        QDate first;     // the start's date
        qint64 days = 1; // billed
        double perDay = 0;
        // perDay added day by day over all the days, as a period holding them sums it; NaN for
        // a stay too long to sum ahead.
        double whole = 0;
        qint64 startWall = 0; // wallClockMs of the start, when valid
        bool startValid = false;
        int startYear = 0;
        int endYear = 0;
        int car = -1;         // slot of the car id
        int nationality = -1; // slot of the name the report groups it under
        bool cancelled = false;
        bool reserved = false;
        bool figuresRead = false;
        bool inspected = false; // handed over and taken back
        qint64 km = 0;          // what the return added to the handover's
        qint64 damages = 0;
    };
    struct Spend {
        Shared<Expense> expense;
        std::optional<QDate> date;
        std::optional<int> textYear; // its text's first four characters as a number
        int car = -1;
        int category = -1; // slot of its category, "Tjetër" for none
    };

    const std::vector<Stay> &stays() const { return m_stays; }
    const std::vector<Spend> &spends() const { return m_spends; }
    // The first and last day of the stays that are not cancelled, and of the dated spends.
    const std::optional<std::pair<QDate, QDate>> &staySpan() const { return m_staySpan; }
    const std::optional<std::pair<QDate, QDate>> &spendSpan() const { return m_spendSpan; }
    // The reading of a rental of the data, or nullptr.
    const Stay *stayOf(const Shared<Rental> &rental) const;
    int carSlot(const QString &carId) const { return m_cars.value(carId, -1); }
    int carSlots() const { return int(m_cars.size()); }
    const QStringList &categories() const { return m_categories; }
    const QStringList &nationalities() const { return m_nationalities; }
    // A rental outside the data read on its own, without slots.
    static Stay read(const Shared<Rental> &rental, bool inspections);

    // The stays a period of dates [fromDay, toDay) (Julian days) may reach, ascending: those
    // whose days lie near it, the long and the undated ones. nullopt: most of them, walk all.
    std::optional<std::vector<qint32>> staysNear(qint64 fromDay, qint64 toDay) const;
    // The spends dated in [fromDay, toDay), ascending; nullopt as above.
    std::optional<std::vector<qint32>> spendsIn(qint64 fromDay, qint64 toDay) const;
    // The stays and the spends of the cars of these slots, ascending; nullopt when the cars
    // are many of the basis's, where a walk over all is as quick.
    std::optional<std::vector<qint32>> staysOfCars(const std::vector<int> &cars) const;
    std::optional<std::vector<qint32>> spendsOfCars(const std::vector<int> &cars) const;

private:
    static int slot(QHash<QString, int> &table, const QString &key, QStringList *names = nullptr);
    void indexStays();
    void indexSpends();

    bool m_inspections;
    std::optional<quint64> m_rentalsVersion;
    std::optional<quint64> m_expensesVersion;
    std::vector<Stay> m_stays;
    QHash<const Rental *, qsizetype> m_stayIndex;
    std::vector<Spend> m_spends;
    QHash<const Expense *, qsizetype> m_spendIndex;
    QHash<QString, int> m_cars;
    QHash<QString, int> m_categorySlots;
    QStringList m_categories;
    QHash<QString, int> m_nationalitySlots;
    QStringList m_nationalities;
    // Per revision: (first day, stay) of the short dated stays by day; the others apart.
    std::vector<std::pair<qint64, qint32>> m_byFirst;
    std::vector<qint32> m_unplaced;
    std::vector<std::pair<qint64, qint32>> m_byDate; // (day, spend) of the dated spends
    // Per car slot, its stays and its spends, ascending.
    std::vector<std::vector<qint32>> m_staysByCar;
    std::vector<std::vector<qint32>> m_spendsByCar;
    std::optional<std::pair<QDate, QDate>> m_staySpan;
    std::optional<std::pair<QDate, QDate>> m_spendSpan;
};

// What a client report reads of each client, found once per revision of the rentals: the
// readings of its billable rentals and its first billable start. A period switch then looks
// up no rental again.
class ClientBasis {
public:
    ClientBasis() = default;
    ClientBasis(const QList<ClientSummary> &clients, const ReportBasis &basis) { update(clients, basis, {}); }
    // Found again unless `rentalsVersion` is the one of the last update; `basis` updated to the
    // same data as `clients`.
    void update(const QList<ClientSummary> &clients, const ReportBasis &basis, std::optional<quint64> rentalsVersion);

    qsizetype size() const { return qsizetype(m_begin.size()) - 1; }
    // Client i's readings, in the order of its rentals.
    std::pair<const qint32 *, const qint32 *> stays(qsizetype i) const
    {
        return {m_stays.data() + m_begin[size_t(i)], m_stays.data() + m_begin[size_t(i) + 1]};
    }
    // Reading of index `at` of stays(): the basis's or one of a rental it does not hold.
    const ReportBasis::Stay &stay(const ReportBasis &basis, qint32 at) const
    {
        return at >= 0 ? basis.stays()[size_t(at)] : m_own[size_t(~at)];
    }
    // Index of client i's earliest billable start among its readings, or -1.
    qint32 first(qsizetype i) const { return m_first[size_t(i)]; }
    // For stay `at` of the basis: its client and place among that client's readings, or
    // {-1, -1}. Empty when a client holds a rental the basis does not.
    const std::vector<std::pair<qint32, qint32>> &owners() const { return m_owner; }

    // What a period asks of the reading at index `at` of m_stays, side by side in the
    // clients' order: a walk over them reads no scattered stay.
    struct Reading {
        qint64 first = 0; // Julian day of the start's date, when dated
        qint64 days = 1;
        double perDay = 0;
        double whole = 0; // as the stay's
        qint32 car = -1;
        bool dated = false;
        bool startValid = false; // as the stay's, with its startWall and its rental's start
        qint64 startWall = 0;
        const QDateTime *start = nullptr;
    };
    const Reading &reading(const qint32 *at) const { return m_readings[size_t(at - m_stays.data())]; }

private:
    std::optional<quint64> m_version;
    std::vector<qint32> m_stays;
    std::vector<qsizetype> m_begin{0};
    std::vector<qint32> m_first;
    std::vector<ReportBasis::Stay> m_own;
    std::vector<std::pair<qint32, qint32>> m_owner;
    std::vector<Reading> m_readings;
};

// Each computation that takes a basis wants it updated to `data`; the ones without make
// their own.

// Modes "muaji" (the month), "viti" (the year), "periudha" (from..to, both days
// included); anything else: the span of the data, or today when there is none.
ReportPeriod reportRange(const StoreData &data, const QString &mode, int year, int month,
                         const std::optional<QDateTime> &from, const std::optional<QDateTime> &to,
                         const QDateTime &now);
ReportPeriod reportRange(const ReportBasis &basis, const QString &mode, int year, int month,
                         const std::optional<QDateTime> &from, const std::optional<QDateTime> &to,
                         const QDateTime &now);
// `carFilter`: "all" or a car id.
ReportResult computeReport(const StoreData &data, const QDateTime &start, const QDateTime &end,
                           const QString &carFilter);
ReportResult computeReport(const StoreData &data, const ReportBasis &basis, const QDateTime &start,
                           const QDateTime &end, const QString &carFilter);
// Of cars in the order of carsSorted, those a report of `carFilter` ("all" or a car id) lists.
QList<Shared<Car>> reportCars(const QList<Shared<Car>> &sorted, const QString &carFilter);
// `cars`: those of the report, as reportCars gives them.
ReportResult computeReport(const QList<Shared<Car>> &cars, const ReportBasis &basis, const QDateTime &start,
                           const QDateTime &end);
ClientReport computeClientReport(const StoreData &data, const QDateTime &start, const QDateTime &end,
                                 const QString &carFilter);
// `clients`: buildClients of the data's rentals.
ClientReport computeClientReport(const QList<ClientSummary> &clients, const ReportBasis &basis,
                                 const QDateTime &start, const QDateTime &end, const QString &carFilter);
// The same with `found`, a ClientBasis of the clients and basis.
ClientReport computeClientReport(const QList<ClientSummary> &clients, const ClientBasis &found,
                                 const ReportBasis &basis, const QDateTime &start, const QDateTime &end,
                                 const QString &carFilter);
QList<int> reportYears(const StoreData &data, const QDateTime &now);
QList<int> reportYears(const ReportBasis &basis, const QDateTime &now);
YearMatrix yearMatrix(const StoreData &data, int year, const QList<Shared<Car>> &cars);
YearMatrix yearMatrix(const ReportBasis &basis, int year, const QList<Shared<Car>> &cars);
QList<RepMonth> monthTotals(const YearMatrix &matrix, int year, qint64 cars);
QList<RepYear> yearTotals(const StoreData &data, const QList<Shared<Car>> &cars);
QList<RepYear> yearTotals(const ReportBasis &basis, const QList<Shared<Car>> &cars);

QList<RentalDay> rentalDayList(const Rental &rental);
// Rentals that count: all but the cancelled.
QList<Shared<Rental>> repRentals(const StoreData &data);
// a of b as a percentage with one decimal, "—" when b is 0.
QString pct(double a, double b);
double avg(double value, qint64 count);

} // namespace kavlo
