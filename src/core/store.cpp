#include "core/store.h"

#include "core/format.h"
#include "core/kavlo_scope.h"
#include "core/photo_service.h"
#include "core/store_change.h"
#include "models/row_pages.h"
#include "models/row_reader.h"

#include <supa/abort_signal.h>
#include <supa/client.h>
#include <supa/errors.h>
#include <supa/realtime.h>

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QMap>
#include <QMutex>
#include <QtConcurrent>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace kavlo {

// One load of the four tables: the first failure wins.
struct KavloStore::LoadRound {
    std::exception_ptr firstError;
};

namespace {
// The rows that change notices named since a table's last read.
struct Named {
    QSet<QString> ids;
    QSet<QString> deleted; // named by a delete
    bool whole = false;    // read the whole table: a rejoin, a failed read, a notice without id
};

// What a store keeps for reading changed rows, in a child object of the store.
class ReloadState : public QObject {
public:
    explicit ReloadState(QObject *store) : QObject(store) { setObjectName(name()); }
    static ReloadState &of(const QObject *store)
    {
        return *static_cast<ReloadState *>(store->findChild<QObject *>(name(), Qt::FindDirectChildrenOnly));
    }

    std::array<Named, 4> named; // by table
    StoreChange last;

private:
    static QString name() { return QStringLiteral("kavlo-reload-state"); }
};

enum class NamedRead { Applied, Whole, Failed };

// A whole read frees the pages' text and the old map: hand it back, off the UI thread.
void releaseFreedMemory()
{
#if defined(__GLIBC__)
    (void)QtConcurrent::run([] { malloc_trim(0); });
#endif
}

} // namespace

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
    new ReloadState(this);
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
    ReloadState &state = ReloadState::of(this);
    state.last = StoreChange{};
    state.last.revision = m_data.revision;
    emit changed();
}

const StoreChange &lastChange(const KavloStore &store)
{
    return ReloadState::of(&store).last;
}

// The views' memos trust the revision: it rises with every change of the maps, also
// with those that are notified later (a load's tables arrive one by one).
void KavloStore::markChanged()
{
    ++m_data.revision;
}

namespace {
// Rows a page of a large table asks for: the service's most.
constexpr int kPageRows = 1000;

template<class T> IdMap<T> readRows(const QJsonArray &rows)
{
    IdMap<T> map;
    for (const QJsonValue &row : rows)
        map.put(T::fromRow(row.toObject()));
    return map;
}

// A large table read page by page: each page becomes records as it arrives (on the
// client's worker), so no list of every row as JSON is ever held. Each slice of a table
// has a reader of its own, so the slices are read on several workers at once; they share
// one pool of clients, so a client read in one is not held again.
template<class T> struct PagedRead {
    explicit PagedRead(int slices) : clients(PageReader::newClientPool()), readers(size_t(slices)) {}

    std::shared_ptr<ClientPool> clients;
    std::vector<std::unique_ptr<PageReader>> readers;
    QMutex lock;
    // By slice, then page; made shared on the worker, so the map takes them as they are.
    QMap<std::pair<int, qsizetype>, QList<Shared<T>>> pages;

    QList<Shared<T>> read(int slice, QByteArrayView json)
    {
        std::unique_ptr<PageReader> &reader = readers[size_t(slice)];
        if (!reader)
            reader = std::make_unique<PageReader>(clients);
        QList<T> rows;
        if constexpr (std::is_same_v<T, Rental>)
            rows = reader->rentals(json);
        else
            rows = reader->expenses(json);
        // A short page is most likely the slice's last: its reader's parser and caches are
        // freed here, on the worker, rather than on the UI thread once the table is read.
        // Should more pages follow, a new reader takes them.
        if (rows.size() < kPageRows)
            reader.reset();
        QList<Shared<T>> out;
        out.reserve(rows.size());
        for (T &row : rows)
            out.append(Shared<T>(std::move(row)));
        return out;
    }
};

template<class T> QCoro::Task<> readSlice(supa::QueryBuilder query, std::shared_ptr<PagedRead<T>> state, int slice)
{
    supa::PageSink sink;
    sink.take = [state, slice](qsizetype index, const QByteArray &body) {
        // Pages of one slice come one after another: its reader needs no lock.
        QList<Shared<T>> rows = state->read(slice, body);
        const qsizetype n = rows.size();
        QMutexLocker locked(&state->lock);
        state->pages.insert({slice, index}, std::move(rows));
        return n;
    };
    sink.restart = [state, slice] {
        QMutexLocker locked(&state->lock);
        for (auto it = state->pages.begin(); it != state->pages.end();)
            it = it.key().first == slice ? state->pages.erase(it) : std::next(it);
    };
    auto task = query.selectPages(kPageRows, sink);
    co_await std::move(task);
}

// A row's created_at to the microsecond, the first key of the order a table is read in.
using CreatedKey = std::pair<qint64, int>;

std::optional<CreatedKey> createdKey(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    const std::optional<QDateTime> at = instantOfText(text);
    if (!at || !at->isValid())
        return std::nullopt;
    // The instant keeps milliseconds; the fraction's fourth to sixth digits come from the text.
    int micros = 0;
    const qsizetype dot = text.indexOf(QLatin1Char('.'), 10);
    if (dot > 0) {
        qsizetype end = dot + 1;
        while (end < text.size() && text.at(end).isDigit())
            ++end;
        for (qsizetype i = dot + 4; i < dot + 7; ++i)
            micros = micros * 10 + (i < end ? text.at(i).digitValue() : 0);
    }
    return CreatedKey{at->toMSecsSinceEpoch(), micros};
}

// Microseconds since the epoch as the service reads an instant.
QString instantText(qint64 micros)
{
    const qint64 ms = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    const int rest = int(micros - ms * 1000);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QStringLiteral("%1Z").arg(rest, 3, 10, QLatin1Char('0'));
}

// The created_at of the table's first or last row in creation order, in microseconds.
QCoro::Task<std::optional<qint64>> createdBound(supa::QueryBuilder query, bool last)
{
    query.select(QStringLiteral("created_at"))
        .order(QStringLiteral("created_at"), supa::OrderOptions{!last, last})
        .limit(1);
    auto task = query.rows();
    const QJsonArray rows = co_await std::move(task);
    if (rows.isEmpty())
        co_return std::nullopt;
    const std::optional<CreatedKey> key = createdKey(rows.first().toObject().value(QLatin1String("created_at")));
    if (!key)
        co_return std::nullopt;
    co_return key->first * 1000 + key->second;
}

// The pages come one after another, each asked after the last row of the one before; the
// table is read in `slices` spans of creation time at once, so the service answers
// several pages together. The spans' rows, one span after the other, are in creation
// order as one read gives them; the first and last spans are open, so no row falls outside.
template<class T> QCoro::Task<IdMap<T>> readPaged(supa::QueryBuilder query, int slices)
{
    std::vector<supa::QueryBuilder> parts;
    if (slices > 1) {
        auto first = createdBound(query, false);
        auto last = createdBound(query, true);
        const std::optional<qint64> from = co_await std::move(first);
        const std::optional<qint64> to = co_await std::move(last);
        if (from && to && *to - *from >= slices) {
            for (int i = 0; i < slices; ++i) {
                supa::QueryBuilder part = query;
                if (i > 0)
                    part.gte(QStringLiteral("created_at"), instantText(*from + (*to - *from) * i / slices));
                if (i < slices - 1)
                    part.lt(QStringLiteral("created_at"), instantText(*from + (*to - *from) * (i + 1) / slices));
                parts.push_back(part);
            }
        }
    }
    if (parts.empty())
        parts.push_back(query);
    auto state = std::make_shared<PagedRead<T>>(int(parts.size()));
    std::vector<QCoro::Task<>> reads;
    for (int i = 0; i < int(parts.size()); ++i)
        reads.push_back(readSlice<T>(parts[size_t(i)], state, i));
    // Each runs from its start; the first failure is thrown once every one has ended.
    std::exception_ptr failed;
    for (auto &read : reads) {
        try {
            co_await std::move(read);
        } catch (...) {
            if (!failed)
                failed = std::current_exception();
        }
    }
    if (failed)
        std::rethrow_exception(failed);
    // Indexing 100 000 rows takes tens of milliseconds: on a worker, not on the UI thread.
    co_return co_await QtConcurrent::run([state] {
        IdMap<T> map;
        QMutexLocker locked(&state->lock);
        qsizetype rows = 0;
        for (const auto &page : state->pages)
            rows += page.size();
        map.reserve(rows);
        for (auto it = state->pages.begin(); it != state->pages.end(); ++it)
            for (Shared<T> &row : *it)
                map.put(std::move(row));
        return map;
    });
}

// Applies the rows read by id to map as a whole read would leave it: rows held stay in
// their place, rows named by a delete and not returned go, new rows follow the last row
// kept (`anchor`, read along for its created_at) in creation order. False, with map
// untouched, when that is not certain: a row named but not returned (this user's rules
// no longer show it, say), a new row older than the anchor, a row whose place moved.
template <class T>
bool applyNamed(IdMap<T> &map, const QSet<QString> &asked, const QSet<QString> &deleted,
                const QString &anchor, const QJsonArray &rows, QSet<QString> *changedIds)
{
    struct Read {
        T record;
        std::optional<CreatedKey> key;
    };
    std::vector<Read> read;
    read.reserve(size_t(rows.size()));
    std::optional<CreatedKey> anchorKey;
    bool anchorSeen = false;
    QSet<QString> returned;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QString id = row.value(QLatin1String("id")).toString();
        const std::optional<CreatedKey> key = createdKey(row.value(QLatin1String("created_at")));
        if (!anchor.isEmpty() && id == anchor) {
            anchorSeen = true;
            anchorKey = key;
        }
        if (!asked.contains(id) || returned.contains(id))
            continue;
        returned.insert(id);
        read.push_back(Read{T::fromRow(row), key});
    }
    if (!anchor.isEmpty() && (!anchorSeen || !anchorKey))
        return false;
    for (const QString &id : asked)
        if (!returned.contains(id) && !deleted.contains(id))
            return false;
    std::vector<Read *> fresh;
    for (Read &r : read) {
        if (const T *held = map.find(r.record.id)) {
            // Deleted and stored again: a whole read may put it elsewhere.
            if (deleted.contains(r.record.id))
                return false;
            if constexpr (std::is_same_v<T, Rental>) {
                if (held->createdAt != r.record.createdAt)
                    return false;
            }
            continue;
        }
        if (!r.key || (anchorKey && !(std::pair(*anchorKey, anchor) < std::pair(*r.key, r.record.id))))
            return false;
        fresh.push_back(&r);
    }
    std::sort(fresh.begin(), fresh.end(), [](const Read *a, const Read *b) {
        return std::pair(*a->key, a->record.id) < std::pair(*b->key, b->record.id);
    });
    QSet<QString> gone;
    for (const QString &id : deleted)
        if (!returned.contains(id) && map.contains(id))
            gone.insert(id);
    if (!gone.isEmpty()) {
        // One walk for every row that goes: a removal each would index the map anew each time.
        IdMap<T> kept;
        for (const Shared<T> &row : map)
            if (!gone.contains(row->id))
                kept.put(row);
        map = std::move(kept);
    }
    *changedIds += gone;
    for (Read &r : read) {
        // A row as held already (the echo of a save of ours, say) changes nothing.
        const T *held = map.find(r.record.id);
        if (!held || *held == r.record)
            continue;
        changedIds->insert(r.record.id);
        map.put(std::move(r.record));
    }
    for (Read *r : fresh) {
        changedIds->insert(r->record.id);
        map.put(std::move(r->record));
    }
    return true;
}

// Spans of creation time a whole table is read in at once.
constexpr int kRentalSlices = 3;
constexpr int kExpenseSlices = 2;

// More rows named than this and the table is read whole.
constexpr qsizetype kMostNamed = 1000;

// The last row of map that no delete named: new rows must come after it.
template <class T> QString anchorOf(const IdMap<T> &map, const QSet<QString> &deleted)
{
    const QList<Shared<T>> &rows = map.values();
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        if (!deleted.contains(rows[i]->id))
            return rows[i]->id;
    return QString();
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
                    auto task = readPaged<Rental>(query, kRentalSlices);
                    IdMap<Rental> rentals = co_await std::move(task);
                    if (!self || self->m_disposed)
                        co_return false;
                    if (self->tableChanges(table) != seen)
                        continue;
                    self->m_data.rentals = std::move(rentals);
                } else if (table == Table::Expenses) {
                    auto task = readPaged<Expense>(query, kExpenseSlices);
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
    releaseFreedMemory();
}

QCoro::Task<> KavloStore::runTimerReload(QPointer<KavloStore> self, supa::Client *client, Table table)
{
    if (!self || self->m_disposed)
        co_return;
    const std::size_t t = std::size_t(table);
    // Notices that come while this read is under way name rows for the next one.
    const Named named = std::exchange(ReloadState::of(self).named[t], Named{});
    QSet<QString> asked = named.ids;
    asked += named.deleted;
    NamedRead read = named.whole || table == Table::Settings || asked.size() > kMostNamed ? NamedRead::Whole
                                                                                          : NamedRead::Failed;
    QSet<QString> changedIds;
    // The rows named, and the last row kept (its created_at places new rows), in one request.
    try {
        while (read != NamedRead::Whole) {
            if (!self || self->m_disposed)
                co_return;
            const quint64 seen = self->tableChanges(table);
            QString anchor;
            if (table == Table::Cars)
                anchor = anchorOf(self->m_data.cars, named.deleted);
            else if (table == Table::Rentals)
                anchor = anchorOf(self->m_data.rentals, named.deleted);
            else
                anchor = anchorOf(self->m_data.expenses, named.deleted);
            QVariantList ids;
            ids.reserve(asked.size() + 1);
            for (const QString &id : asked)
                ids.append(id);
            if (!anchor.isEmpty() && !asked.contains(anchor))
                ids.append(anchor);
            if (asked.isEmpty())
                co_return;
            auto task = client->from(tableName(table))
                            .select()
                            .eq(QStringLiteral("company_id"), self->companyId())
                            .in(QStringLiteral("id"), ids)
                            .abortSignal(self->m_loadsAbort)
                            .rows();
            const QJsonArray rows = co_await std::move(task);
            if (!self || self->m_disposed)
                co_return;
            // A write of ours or another read came meanwhile: ask again from the map as it is now.
            if (self->tableChanges(table) != seen)
                continue;
            bool applied = false;
            if (table == Table::Cars)
                applied = applyNamed(self->m_data.cars, asked, named.deleted, anchor, rows, &changedIds);
            else if (table == Table::Rentals)
                applied = applyNamed(self->m_data.rentals, asked, named.deleted, anchor, rows, &changedIds);
            else
                applied = applyNamed(self->m_data.expenses, asked, named.deleted, anchor, rows, &changedIds);
            read = applied ? NamedRead::Applied : NamedRead::Whole;
            break;
        }
    } catch (...) {
        read = NamedRead::Failed;
    }
    if (!self || self->m_disposed)
        co_return;
    if (read == NamedRead::Failed) {
        // A failed read is dropped: the next notice reads the whole table.
        ReloadState::of(self).named[t].whole = true;
        co_return;
    }
    if (read == NamedRead::Applied) {
        if (changedIds.isEmpty())
            co_return;
        self->tableChanged(table);
        self->markChanged();
        ReloadState &state = ReloadState::of(self);
        state.last = StoreChange{false, tableName(table), std::move(changedIds), self->m_data.revision};
        emit self->changed();
        co_return;
    }
    auto task = loadTable(self, client, table, nullptr);
    const bool ok = co_await std::move(task);
    if (!self || self->m_disposed)
        co_return;
    if (ok) {
        self->notify();
        releaseFreedMemory();
    } else {
        ReloadState::of(self).named[t].whole = true;
    }
}

void KavloStore::subscribe()
{
    if (m_channel || m_disposed)
        return;
    const QString company = companyId(); // throws without a company
    // The company's private topic: the service lets only its members (and the console's
    // administrators) join, and each message names the rows a statement changed.
    supa::RealtimeChannel *channel = m_client->realtime()->channel(QStringLiteral("company:") + company, true);
    QPointer<KavloStore> self(this);
    channel->onBroadcast(QStringLiteral("*"), [self](const supa::BroadcastMessage &message) {
        if (!self || self->m_disposed)
            return;
        self->onCompanyChange(message.payload.toObject());
    });
    connect(channel, &supa::RealtimeChannel::stateChanged, this,
            [this](supa::ChannelState state) { onChannelState(int(state)); });
    m_channel = channel;
    channel->subscribe();
}

// {"table": t, "op": o, "ids": [...]} or {"table": t, "op": o, "whole": true}. A message that
// names no table of ours or no row properly is dropped: it never empties a table.
void KavloStore::onCompanyChange(const QJsonObject &change)
{
    static const QStringList ops{QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")};
    const QString name = change.value(QLatin1String("table")).toString();
    const QString op = change.value(QLatin1String("op")).toString();
    std::optional<Table> table;
    for (const Table t : {Table::Cars, Table::Rentals, Table::Expenses, Table::Settings})
        if (tableName(t) == name)
            table = t;
    const QJsonValue idsValue = change.value(QLatin1String("ids"));
    const bool whole = change.value(QLatin1String("whole")).toBool(false);
    QStringList ids;
    bool bad = !table || !ops.contains(op) || (!whole && (!idsValue.isArray() || idsValue.toArray().isEmpty()));
    for (const QJsonValue &v : idsValue.toArray()) {
        const QString id = v.toString();
        // Ids are uuids written as PostgreSQL writes them.
        if (!v.isString() || QUuid::fromString(id).isNull() || id.size() != 36) {
            bad = true;
            break;
        }
        ids << id;
    }
    if (bad) {
        if (!m_badChangeLogged) {
            m_badChangeLogged = true;
            qWarning().noquote() << "a live change that names no table or rows properly was ignored:"
                                 << QString::fromUtf8(QJsonDocument(change).toJson(QJsonDocument::Compact)).left(200);
        }
        return;
    }
    Named &named = ReloadState::of(this).named[std::size_t(*table)];
    if (whole) {
        named.whole = true;
    } else {
        QSet<QString> &into = op == QLatin1String("DELETE") ? named.deleted : named.ids;
        for (const QString &id : ids)
            into.insert(id);
    }
    m_timers.notice(tableName(*table));
}

void KavloStore::onChannelState(int state)
{
    if (m_disposed)
        return;
    const auto s = supa::ChannelState(state);
    if (s == supa::ChannelState::Errored || s == supa::ChannelState::Closed) {
        // A channel the service closed (an expired token, say) rejoins as one that failed.
        m_channelLost = true;
    } else if (s == supa::ChannelState::Joined && m_channelLost) {
        // Changes made while the channel was down never reached us.
        m_channelLost = false;
        for (const Table t : {Table::Cars, Table::Rentals, Table::Expenses, Table::Settings}) {
            ReloadState::of(this).named[std::size_t(t)].whole = true;
            m_timers.notice(tableName(t));
        }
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
