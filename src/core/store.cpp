#include "core/store.h"

#include "core/kavlo_scope.h"
#include "core/photo_service.h"
#include "models/row_pages.h"
#include "models/row_reader.h"

#include <supa/abort_signal.h>
#include <supa/client.h>
#include <supa/errors.h>
#include <supa/realtime.h>

#include <QJsonArray>
#include <QMap>
#include <QMutex>

#include <stdexcept>
#include <type_traits>

namespace kavlo {

// One load of the four tables: the first failure wins.
struct KavloStore::LoadRound {
    std::exception_ptr firstError;
};

KavloStore::KavloStore(AppSession session, supa::Client *client, const AppConfig &config, TimerSource &timers,
                       const Clock &clock, QObject *parent)
    : QObject(parent), m_session(std::move(session)), m_client(client), m_config(config), m_clock(clock),
      m_timers(timers, config.reloadDebounce, [this](const QString &table) {
          Table t = Table::Cars;
          if (table == tableName(Table::Rentals))
              t = Table::Rentals;
          else if (table == tableName(Table::Expenses))
              t = Table::Expenses;
          else if (table == tableName(Table::Settings))
              t = Table::Settings;
          runTimerReload(this, m_client, t);
      }),
      m_loadsAbort(new supa::AbortSignal(this))
{
}

KavloStore::~KavloStore()
{
    dispose();
}

KavloStore *KavloStore::of(const QObject *object)
{
    auto *store = qobject_cast<KavloStore *>(KavloScope::storeOf(object));
    Q_ASSERT_X(store, "KavloStore::of", "no KavloScope above this object");
    return store;
}

QString KavloStore::companyId() const
{
    const auto &company = m_session.company();
    if (!company)
        throw std::logic_error("the session has no company");
    const QJsonValue id = company->value(QLatin1String("id"));
    return id.isString() ? id.toString() : id.toVariant().toString();
}

QString KavloStore::brandName() const
{
    const QString trade = m_data.settings.tradeName.trimmed();
    if (!trade.isEmpty())
        return trade;
    const auto &company = m_session.company();
    if (company) {
        const QJsonValue name = company->value(QLatin1String("name"));
        if (name.isString())
            return name.toString();
    }
    return QStringLiteral("Kavlo");
}

PhotoService &KavloStore::photos()
{
    if (!m_photos)
        m_photos = std::make_unique<PhotoService>(m_client, companyId());
    return *m_photos;
}

QString KavloStore::tableName(Table table)
{
    switch (table) {
    case Table::Cars:
        return QStringLiteral("cars");
    case Table::Rentals:
        return QStringLiteral("rentals");
    case Table::Expenses:
        return QStringLiteral("expenses");
    case Table::Settings:
        break;
    }
    return QStringLiteral("company_settings");
}

void KavloStore::notify()
{
    if (m_disposed)
        return;
    markChanged();
    emit changed();
}

// The views' memos trust the revision: it rises with every change of the maps, also
// with those that are notified later (a load's tables arrive one by one).
void KavloStore::markChanged()
{
    ++m_data.revision;
}

namespace {
template<class T> IdMap<T> readRows(const QJsonArray &rows)
{
    IdMap<T> map;
    for (const QJsonValue &row : rows)
        map.put(T::fromRow(row.toObject()));
    return map;
}

// A large table read page by page: each page becomes records as it arrives (on the
// client's worker), so no list of every row as JSON is ever held.
template<class T> struct PagedRead {
    QMutex lock;
    PageReader reader;
    QMap<qsizetype, QList<T>> pages;

    QList<T> read(QByteArrayView json)
    {
        if constexpr (std::is_same_v<T, Rental>)
            return reader.rentals(json);
        else
            return reader.expenses(json);
    }
};

template<class T> QCoro::Task<IdMap<T>> readPaged(supa::QueryBuilder query)
{
    auto state = std::make_shared<PagedRead<T>>();
    supa::PageSink sink;
    sink.take = [state](qsizetype index, const QByteArray &body) {
        QMutexLocker locked(&state->lock);
        QList<T> rows = state->read(body);
        const qsizetype n = rows.size();
        state->pages.insert(index, std::move(rows));
        return n;
    };
    sink.restart = [state] {
        QMutexLocker locked(&state->lock);
        state->pages.clear();
    };
    auto task = query.selectPages(1000, sink);
    co_await std::move(task);
    IdMap<T> map;
    QMutexLocker locked(&state->lock);
    for (auto it = state->pages.begin(); it != state->pages.end(); ++it)
        for (T &row : *it)
            map.put(std::move(row));
    co_return map;
}
} // namespace

// Reads one table into a new map that replaces the old one only when the whole
// read succeeded. False when the read failed (recorded in round) or the store went.
// When the map changed while the read was under way (a write of ours, a later read
// answered first), the rows read may be older than the map: the table is read again.
QCoro::Task<bool> KavloStore::loadTable(QPointer<KavloStore> self, supa::Client *client, Table table,
                                        std::shared_ptr<LoadRound> round)
{
    try {
        for (;;) {
            if (!self || self->m_disposed)
                co_return false;
            const quint64 seen = self->tableChanges(table);
            const QString company = self->companyId();
            const QString name = tableName(table);
            if (table == Table::Settings) {
                auto task = client->from(name)
                                .select(QStringLiteral("data"))
                                .eq(QStringLiteral("company_id"), company)
                                .abortSignal(self->m_loadsAbort)
                                .maybeSingle();
                const std::optional<QJsonObject> row = co_await std::move(task);
                if (!self || self->m_disposed)
                    co_return false;
                if (self->tableChanges(table) != seen)
                    continue;
                const QJsonValue data = row ? row->value(QLatin1String("data")) : QJsonValue(QJsonValue::Null);
                if (!data.isObject() && !data.isNull() && !data.isUndefined())
                    throw RowReadError(QStringLiteral("data"), QStringLiteral("not an object"));
                CompanySettings settings = CompanySettings::fromJson(data);
                self->m_data.settings = std::move(settings);
                self->m_settingsRead = true;
            } else {
                supa::QueryBuilder query = client->from(name)
                                               .select()
                                               .eq(QStringLiteral("company_id"), company)
                                               .abortSignal(self->m_loadsAbort);
                if (table == Table::Rentals) {
                    auto task = readPaged<Rental>(query);
                    IdMap<Rental> rentals = co_await std::move(task);
                    if (!self || self->m_disposed)
                        co_return false;
                    if (self->tableChanges(table) != seen)
                        continue;
                    self->m_data.rentals = std::move(rentals);
                } else if (table == Table::Expenses) {
                    auto task = readPaged<Expense>(query);
                    IdMap<Expense> expenses = co_await std::move(task);
                    if (!self || self->m_disposed)
                        co_return false;
                    if (self->tableChanges(table) != seen)
                        continue;
                    self->m_data.expenses = std::move(expenses);
                } else {
                    auto task = query.selectAll();
                    const QJsonArray rows = co_await std::move(task);
                    if (!self || self->m_disposed)
                        co_return false;
                    if (self->tableChanges(table) != seen)
                        continue;
                    self->m_data.cars = readRows<Car>(rows);
                }
            }
            self->tableChanged(table);
            self->markChanged();
            co_return true;
        }
    } catch (...) {
        if (round && !round->firstError)
            round->firstError = std::current_exception();
    }
    co_return false;
}

QCoro::Task<> KavloStore::load()
{
    return runLoad(this, m_client);
}

QCoro::Task<> KavloStore::runLoad(QPointer<KavloStore> self, supa::Client *client)
{
    if (!self || self->m_disposed)
        co_return;
    auto round = std::make_shared<LoadRound>();
    // All four start now and run together.
    auto cars = loadTable(self, client, Table::Cars, round);
    auto rentals = loadTable(self, client, Table::Rentals, round);
    auto expenses = loadTable(self, client, Table::Expenses, round);
    auto settings = loadTable(self, client, Table::Settings, round);
    co_await std::move(cars);
    co_await std::move(rentals);
    co_await std::move(expenses);
    co_await std::move(settings);
    if (!self || self->m_disposed)
        co_return;
    self->m_error = round->firstError;
    self->m_loaded = true;
    self->notify();
    self->subscribe();
}

QCoro::Task<> KavloStore::runTimerReload(QPointer<KavloStore> self, supa::Client *client, Table table)
{
    // A failed reload is dropped: the next notice tries again.
    auto task = loadTable(self, client, table, nullptr);
    const bool ok = co_await std::move(task);
    if (ok && self && !self->m_disposed)
        self->notify();
}

void KavloStore::subscribe()
{
    if (m_channel || m_disposed)
        return;
    const QString company = companyId(); // throws without a company
    supa::RealtimeChannel *channel = m_client->realtime()->channel(QStringLiteral("kavlo-") + company);
    QPointer<KavloStore> self(this);
    const Table tables[] = {Table::Cars, Table::Rentals, Table::Expenses, Table::Settings};
    for (const Table t : tables) {
        const QString name = tableName(t);
        channel->onPostgresChanges({QStringLiteral("*"), QStringLiteral("public"), name,
                                    QStringLiteral("company_id=eq.") + company},
                                   [self, name](const supa::PostgresChange &) {
                                       if (self && !self->m_disposed)
                                           self->m_timers.notice(name);
                                   });
    }
    // A delete carries only the key, which a company filter never matches: listen to
    // every delete and reload when the row is one we hold.
    for (const Table t : tables) {
        const QString name = tableName(t);
        channel->onPostgresChanges(
            {QStringLiteral("DELETE"), QStringLiteral("public"), name, QString()},
            [self, t, name, company](const supa::PostgresChange &change) {
                if (!self || self->m_disposed)
                    return;
                const QString id = change.oldRecord.value(QLatin1String("id")).toVariant().toString();
                bool held = false;
                switch (t) {
                case Table::Cars:
                    held = self->m_data.cars.contains(id);
                    break;
                case Table::Rentals:
                    held = self->m_data.rentals.contains(id);
                    break;
                case Table::Expenses:
                    held = self->m_data.expenses.contains(id);
                    break;
                case Table::Settings:
                    held = change.oldRecord.value(QLatin1String("company_id")).toVariant().toString() == company;
                    break;
                }
                if (held)
                    self->m_timers.notice(name);
            });
    }
    connect(channel, &supa::RealtimeChannel::stateChanged, this,
            [this](supa::ChannelState state) { onChannelState(int(state)); });
    m_channel = channel;
    channel->subscribe();
}

void KavloStore::onChannelState(int state)
{
    if (m_disposed)
        return;
    const auto s = supa::ChannelState(state);
    if (s == supa::ChannelState::Errored) {
        m_channelLost = true;
    } else if (s == supa::ChannelState::Joined && m_channelLost) {
        // Changes made while the channel was down never reached us.
        m_channelLost = false;
        for (const Table t : {Table::Cars, Table::Rentals, Table::Expenses, Table::Settings})
            m_timers.notice(tableName(t));
    }
}

void KavloStore::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_timers.cancelAll();
    m_loadsAbort->abort();
    if (m_channel) {
        m_channel->disconnect(this);
        m_client->realtime()->removeChannel(m_channel);
        m_channel = nullptr;
    }
}

} // namespace kavlo
