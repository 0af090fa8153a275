#pragma once
#include "core/app_config.h"
#include "core/clock.h"
#include "core/reload_debouncer.h"
#include "core/session.h"
#include "core/store_data.h"
#include "core/store_views.h"
#include "models/inspection.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace supa {
class AbortSignal;
class Client;
class RealtimeChannel;
} // namespace supa

namespace kavlo {

class PhotoService;

// A saved inspection or expense, and the error of the car's km write that followed
// it, if any: the record is stored either way.
template<class T> struct SaveResult {
    T record;
    std::exception_ptr kmError;
};

// A write whose answer never came, and whose row the read that followed got no answer
// either: it may or may not be stored. A save of the same record again is safe.
class UnknownOutcome : public std::runtime_error {
public:
    UnknownOutcome() : std::runtime_error("the outcome of the write is unknown") {}
};
bool isUnknownOutcome(std::exception_ptr error);

// One company's data in memory, kept current through the company's change channel.
// Lives on the UI thread. After dispose() nothing that is still running touches it.
class KavloStore : public QObject {
    Q_OBJECT
public:
    KavloStore(AppSession session, supa::Client *client, const AppConfig &config = AppConfig::fromBuild(),
               TimerSource &timers = qtTimers(), const Clock &clock = systemClock(), QObject *parent = nullptr);
    ~KavloStore() override;

    // The store of the nearest KavloScope above object; a programming error without one.
    static KavloStore *of(const QObject *object);

    const AppSession &session() const { return m_session; }
    // Throws when the session has no company.
    QString companyId() const;
    QString brandName() const;

    const IdMap<Car> &cars() const { return m_data.cars; }
    const IdMap<Rental> &rentals() const { return m_data.rentals; }
    const IdMap<Expense> &expenses() const { return m_data.expenses; }
    const CompanySettings &settings() const { return m_data.settings; }
    const StoreData &data() const { return m_data; }
    bool loaded() const { return m_loaded; }
    // The most recent load's failure; null after a load that succeeded.
    std::exception_ptr error() const { return m_error; }
    bool disposed() const { return m_disposed; }

    PhotoService &photos();
    // The clock every view of this store reads; pages and dialogs take "now" from it.
    const Clock &clock() const { return m_clock; }
    // The backend client the store reads and writes with (document reading, say).
    supa::Client *client() const { return m_client; }
    // The configuration the store was made with (the operator's site address, say).
    const AppConfig &config() const { return m_config; }

    QCoro::Task<> load();
    QCoro::Task<> reload() { return load(); }
    void dispose();

    // Writes: backend first, then memory, then one notification. A new car, rental or
    // expense keeps the id it is handed (one is made when it has none) and is upserted on
    // it, so a save repeated after an unknown outcome stores one row. A write without an
    // answer is followed by one read of its row: found holding what was sent, the save
    // succeeded; absent, it failed with the write's error; else UnknownOutcome.
    QCoro::Task<Car> saveCar(Car car, bool isNew);
    QCoro::Task<> deleteCar(QString id);
    QCoro::Task<Rental> saveRental(Rental rental, bool isNew);
    QCoro::Task<> setRentalStatus(QString id, QString status);
    QCoro::Task<> deleteRental(QString id);
    // kind: "checkout" or "checkin".
    QCoro::Task<SaveResult<Rental>> saveInspection(QString rentalId, QString kind, Inspection inspection);
    QCoro::Task<SaveResult<Expense>> saveExpense(Expense expense, bool isNew);
    QCoro::Task<> deleteExpense(QString id);
    QCoro::Task<> saveSettings(CompanySettings settings);

    // Views. The lists are kept until the data they come from change: a call on an
    // unchanged store copies one pointer.
    QList<Shared<Car>> carsSorted() const { return m_views.carsSorted(m_data); }
    QList<Shared<Rental>> rentalsSorted() const { return m_views.rentalsSorted(m_data); }
    QList<Shared<Expense>> expensesSorted() const { return m_views.expensesSorted(m_data); }
    QList<ClientSummary> clients() const { return m_views.clients(m_data); }
    QList<Shared<Rental>> conflictsFor(const QString &carId, const QDateTime &start, const QDateTime &end,
                               const std::optional<QString> &exceptId = std::nullopt) const
    {
        return kavlo::conflictsFor(m_data, carId, start, end, exceptId);
    }
    std::optional<Rental> currentRental(const QString &carId) const
    {
        return kavlo::currentRental(m_data, carId, m_clock.now());
    }
    std::optional<Rental> nextRental(const QString &carId) const
    {
        return kavlo::nextRental(m_data, carId, m_clock.now());
    }
    QString docState(const QString &date) const
    {
        return kavlo::docState(date, m_data.settings.alertDays, m_clock.now());
    }
    QList<DocAlert> alertList() const { return m_views.alertList(m_data, m_clock.now()); }
    QString carDocState(const Car &car) const { return kavlo::carDocState(m_data, car, m_clock.now()); }
    std::optional<ServiceInfo> carService(const Car &car) const { return kavlo::carService(m_data, car); }
    QList<ServiceInfo> serviceAlerts() const { return m_views.serviceAlerts(m_data); }
    qint64 alertCount() const { return m_views.alertCount(m_data, m_clock.now()); }
    QString nextContractNo() const { return kavlo::nextContractNo(m_data, m_clock.now()); }
    QString currency() const { return kavlo::currency(m_data); }

signals:
    void changed();

private:
    enum class Table { Cars, Rentals, Expenses, Settings };
    struct LoadRound;

    static QString tableName(Table table);
    static QCoro::Task<bool> loadTable(QPointer<KavloStore> self, supa::Client *client, Table table,
                                       std::shared_ptr<LoadRound> round);
    static QCoro::Task<> runLoad(QPointer<KavloStore> self, supa::Client *client);
    static QCoro::Task<> runTimerReload(QPointer<KavloStore> self, supa::Client *client, Table table);
    void subscribe();
    void onChannelState(int state);
    void onCompanyChange(const QJsonObject &change);
    void notify();
    void markChanged();
    // Every change of a table's map, a write or an applied read, counts here: a read that
    // began before one may lack it and reads again instead of replacing the map.
    void tableChanged(Table table) { ++m_tableChanges[std::size_t(table)]; }
    quint64 tableChanges(Table table) const { return m_tableChanges[std::size_t(table)]; }
    bool alive() const { return !m_disposed; }
    QCoro::Task<> removeFiles(QStringList paths);

    AppSession m_session;
    supa::Client *m_client;
    AppConfig m_config;
    const Clock &m_clock;
    StoreData m_data;
    bool m_loaded = false;
    bool m_settingsRead = false;
    std::exception_ptr m_error;
    QPointer<supa::RealtimeChannel> m_channel;
    bool m_channelLost = false;
    bool m_badChangeLogged = false; // a malformed live change is logged once
    ReloadDebouncer m_timers;
    supa::AbortSignal *m_loadsAbort; // ends the reads still open at disposal
    std::unique_ptr<PhotoService> m_photos;
    mutable ViewMemo m_views;
    std::array<quint64, 4> m_tableChanges{};
    bool m_disposed = false;
};

// The one sentence a page shows for a failed action.
QString friendlyError(const std::exception &error);
QString friendlyError(std::exception_ptr error);

} // namespace kavlo
