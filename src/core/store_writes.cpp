// The store's writes: backend first, then memory, then one notification.
#include "core/photo_service.h"
#include "core/store.h"
#include "core/write_outcome.h"

#include "models/row_reader.h"

#include <supa/client.h>
#include <supa/reply_limit.h>
#include <supa/errors.h>

#include <QJsonArray>
#include <QUuid>

#include <stdexcept>

namespace kavlo {

namespace {
// Key column of cars, rentals and expenses. The settings table is keyed by company_id instead.
const QString kId = QStringLiteral("id");

// A string comes back as it stands; other values go through QVariant, so the number 12 gives "12"
// while an object or an array gives an empty string.
QString text(const QJsonValue &v)
{
    return v.isString() ? v.toString() : v.toVariant().toString();
}

// Numbers by value (the service may write 12 as 12.0), objects whatever their key order.
bool sameJson(const QJsonValue &a, const QJsonValue &b)
{
    // Only a pair of numbers is compared here. A number against a string, 12 against "12", falls
    // through to the last line and is unequal.
    if (a.isDouble() && b.isDouble())
        return a.toDouble() == b.toDouble();
    if (a.isObject() && b.isObject()) {
        const QJsonObject x = a.toObject(), y = b.toObject();
        // keys() comes sorted, so this compares the sets of keys. A key holding null and a missing
        // key make two objects differ.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it)
            if (!sameJson(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    // Order counts in arrays: [1,2] and [2,1] differ.
    if (a.isArray() && b.isArray()) {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameJson(x.at(i), y.at(i)))
                return false;
        return true;
    }
    // Strings, booleans and nulls, and pairs of different types, which are unequal.
    return a == b;
}

// Whether a stored row holds what a write sent. RowCheck compares them.
using RowCheck = bool (*)(const QJsonObject &stored, const QJsonObject &sent);

// The stored row read as the record type and written again, so that instants and numbers
// compare as the record holds them.
template <class T> bool holdsRecord(const QJsonObject &stored, const QJsonObject &sent)
{
    QJsonObject now;
    // A stored row the record type cannot read counts as not holding the write, so the caller
    // falls back to the write's own error.
    try {
        now = T::fromRow(stored).toRow().toObject();
    } catch (...) {
        return false;
    }
    // Only the keys that were sent are compared: a row of one status passes whatever the other
    // columns hold, and an edit sent without its inspections is not judged on them. The id is
    // skipped because the row was already picked by it.
    for (auto it = sent.begin(); it != sent.end(); ++it)
        if (it.key() != kId && !sameJson(now.value(it.key()), it.value()))
            return false;
    return true;
}

// JSON columns are stored as sent.
bool holdsValues(const QJsonObject &stored, const QJsonObject &sent)
{
    // A key absent from the stored row reads as undefined, which equals nothing that was sent, so
    // the check fails.
    for (auto it = sent.begin(); it != sent.end(); ++it)
        if (!sameJson(stored.value(it.key()), it.value()))
            return false;
    return true;
}

// The write went out and no answer came: it may be stored.
bool noAnswer(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const supa::NetworkError &e) {
        // Only a timeout or a connection lost on the way leaves the outcome open. Other network
        // errors, and errors the service answered with, are treated as plain failures.
        return e.isTimeout() || e.kind() == supa::NetworkError::Kind::ConnectionLost;
    } catch (...) {
    }
    return false;
}

// A write that asks its row back. When its answer never comes, the row is read by its key
// once, which is not a second write: found holding what was sent, the write succeeded;
// absent or holding something else, it failed with its own error; no answer, unknown.
QCoro::Task<QJsonObject> writeRow(supa::Client *client, supa::QueryBuilder write, QString table,
                                  QString keyColumn, QString key, QJsonObject sent, RowCheck holds)
{
    // The exception is kept in a variable because C++ allows no co_await inside a catch block, and
    // the reading below has to wait.
    std::exception_ptr failure;
    try {
        auto writing = write.single();
        QJsonObject stored = co_await std::move(writing);
        co_return stored;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure that was answered goes straight to the caller; saveRental relies on this to see a
    // 23505 and retry.
    if (!noAnswer(failure))
        std::rethrow_exception(failure);
    // Two facts are kept apart: an answer that there is no row leaves found empty with answered
    // true, while a failed reading leaves answered false.
    std::optional<QJsonObject> found;
    bool answered = false;
    try {
        // Within the write's own limit: the clerk has already waited that long once.
        auto reading = client->from(table)
                           .select()
                           .eq(keyColumn, key)
                           .timeout(client->options().writeTimeout)
                           .maybeSingle();
        found = co_await std::move(reading);
        answered = true;
    } catch (...) {
    }
    // The error carries table, key and sent row, which is what storeHoldsWrite needs to settle the
    // question later from memory.
    if (!answered)
        throw UnknownWrite(table, key, sent);
    // Example: the status "aktiv" was sent and timed out. If the row now reads "aktiv" it is
    // returned as if the write had answered; if it reads "rezervuar" the timeout is thrown.
    if (!found || !holds(*found, sent))
        std::rethrow_exception(failure);
    co_return *found;
}

// A new record's row carries its id, made here when it has none, and is upserted on it.
QString newRowId(QString id)
{
    // The id is fixed before the request goes out, so writeRow has a key to look for when the
    // answer is lost. An id already set is kept, and saving that record again lands on the same
    // row.
    return id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : id;
}
} // namespace

bool isUnknownOutcome(std::exception_ptr error)
{
    // Rethrowing is the way to learn the type behind an exception_ptr. A null pointer must not be
    // rethrown, so it is tested first and gives false.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const UnknownOutcome &) {
        return true;
    } catch (...) {
    }
    return false;
}

std::optional<UnknownWrite> unknownWrite(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const UnknownWrite &e) {
        // Returned as a copy, so the caller can keep it after the exception itself has been
        // released.
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// Answers from memory alone, without a request. If the table has not been read again since the
// write, the answer describes the state before it.
bool storeHoldsWrite(const KavloStore &store, const UnknownWrite &write)
{
    const StoreData &data = store.data();
    const QString &table = write.table();
    if (table == QLatin1String("cars")) {
        const Car *car = data.cars.find(write.key());
        // The record is turned into a row and read back by holdsRecord, so both sides have passed
        // through the same conversions.
        return car && holdsRecord<Car>(car->toRow().toObject(), write.sent());
    }
    // Whole rentals, a lone status and an inspection with its status can all arrive here;
    // holdsRecord compares just the keys each of them sent.
    if (table == QLatin1String("rentals")) {
        const Rental *rental = data.rentals.find(write.key());
        return rental && holdsRecord<Rental>(rental->toRow().toObject(), write.sent());
    }
    if (table == QLatin1String("expenses")) {
        const Expense *expense = data.expenses.find(write.key());
        return expense && holdsRecord<Expense>(expense->toRow().toObject(), write.sent());
    }
    // Settings have one row per company, so a write for another company's key is not held here.
    // Only the data column is compared.
    if (table == QLatin1String("company_settings"))
        return write.key() == store.companyId() &&
               sameJson(store.settings().toJson().toObject(), write.sent().value(QStringLiteral("data")));
    return false;
}

// Returns and keeps the record built from the stored row, not the argument, so whatever the
// backend changed or filled in reaches memory too.
QCoro::Task<Car> KavloStore::saveCar(Car car, bool isNew)
{
    // Turns null if the store is destroyed while the coroutine waits. A store that still exists
    // may have been disposed, hence the two tests after each wait.
    QPointer<KavloStore> self(this);
    QJsonObject row = car.toRow().toObject();
    supa::QueryBuilder q = m_client->from(QStringLiteral("cars"));
    if (isNew) {
        car.id = newRowId(car.id);
        row.insert(kId, car.id);
        q.upsert(row, kId);
    } else {
        q.update(row).eq(kId, car.id);
    }
    auto task = writeRow(m_client, q.select(), QStringLiteral("cars"), kId, car.id, row, holdsRecord<Car>);
    const QJsonObject stored = co_await std::move(task);
    Car saved = Car::fromRow(stored);
    // With the store gone the car is still saved in the backend and returned; just the update of
    // memory is skipped.
    if (self && !self->m_disposed) {
        // Memory changes before notify, so a page that rebuilds on the notification reads the new
        // car.
        self->m_data.cars.put(saved);
        self->tableChanged(Table::Cars);
        self->notify();
    }
    co_return saved;
}

QCoro::Task<Rental> KavloStore::saveRental(Rental rental, bool isNew)
{
    QPointer<KavloStore> self(this);
    // Copied to a local because `this` may be gone after the first co_await, while the retry still
    // needs the client. The client itself must outlive the coroutine.
    supa::Client *client = m_client;
    QJsonObject row = rental.toRow().toObject();
    QJsonObject stored;
    if (isNew) {
        rental.id = newRowId(rental.id);
        row.insert(kId, rental.id);
        try {
            auto task = writeRow(client, client->from(QStringLiteral("rentals")).upsert(row, kId).select(),
                                 QStringLiteral("rentals"), kId, rental.id, row, holdsRecord<Rental>);
            stored = co_await std::move(task);
        } catch (const supa::PostgrestError &e) {
            // 23505 is PostgreSQL's code for a broken unique constraint. It is swallowed once, and
            // only while the store can still work out another number; other errors leave here
            // unchanged.
            if (e.code() != QLatin1String("23505") || !self || self->m_disposed)
                throw;
        }
        // Still empty after a swallowed 23505. The retry stands here and not in the handler, where
        // co_await is not allowed.
        if (stored.isEmpty()) {
            // Someone took the number meanwhile: read the rentals again and take the next one, once.
            auto reload = loadTable(self, client, Table::Rentals, nullptr);
            const bool reloaded = co_await std::move(reload);
            // The next number comes from the store's own rentals, so without a live store there is
            // nothing to retry with.
            if (!self || self->m_disposed)
                throw std::runtime_error("store disposed");
            // The pages must see the rentals just read, also when the retry fails.
            if (reloaded)
                self->notify();
            // Only the number changes; the id stays, so the retry is for the same record. If the
            // reload brought in number 014, this sends 015. If the reload failed, the number comes
            // from the rentals already in memory, and a second clash is thrown to the caller.
            row.insert(QStringLiteral("contract_no"), self->nextContractNo());
            auto retry = writeRow(client, client->from(QStringLiteral("rentals")).upsert(row, kId).select(),
                                  QStringLiteral("rentals"), kId, rental.id, row, holdsRecord<Rental>);
            stored = co_await std::move(retry);
        }
    } else {
        // The inspections are written only by saveInspection: an edit must not put back
        // what the form opened with over a record saved since.
        row.remove(QStringLiteral("checkout"));
        row.remove(QStringLiteral("checkin"));
        auto task =
            writeRow(client, client->from(QStringLiteral("rentals")).update(row).eq(kId, rental.id).select(),
                     QStringLiteral("rentals"), kId, rental.id, row, holdsRecord<Rental>);
        stored = co_await std::move(task);
    }
    // Read from the full stored row, so the inspections left out of an edit are still present in
    // the record that replaces the one in memory.
    Rental saved = Rental::fromRow(stored);
    if (self && !self->m_disposed) {
        self->m_data.rentals.put(saved);
        self->tableChanged(Table::Rentals);
        self->notify();
    }
    co_return saved;
}

// Sends the one column, so changes to other columns saved meanwhile are not overwritten. The full
// row that comes back brings those changes into memory as well.
QCoro::Task<> KavloStore::setRentalStatus(QString id, QString status)
{
    QPointer<KavloStore> self(this);
    const QJsonObject row{{QStringLiteral("status"), status}};
    auto task = writeRow(m_client, m_client->from(QStringLiteral("rentals")).update(row).eq(kId, id).select(),
                         QStringLiteral("rentals"), kId, id, row, holdsValues);
    const QJsonObject stored = co_await std::move(task);
    Rental saved = Rental::fromRow(stored);
    if (self && !self->m_disposed) {
        self->m_data.rentals.put(saved);
        self->tableChanged(Table::Rentals);
        self->notify();
    }
}

namespace {
// A checkout moves "rezervuar" to "aktiv"; a checkin moves either of them to "perfunduar". Other
// statuses stay, so correcting the checkout of a rental already "perfunduar" does not open it
// again.
QString inspectedStatus(const QString &kind, const QString &status)
{
    if (kind == QLatin1String("checkout"))
        return status == QLatin1String("rezervuar") ? QStringLiteral("aktiv") : status;
    if (status == QLatin1String("aktiv") || status == QLatin1String("rezervuar"))
        return QStringLiteral("perfunduar");
    return status;
}
} // namespace

// Raises the car's km to km when it is lower, in the backend first and then in memory.
// The error of that write is handed back, not thrown: the record before it is stored.
namespace {
// QCoro cannot carry an exception_ptr as a value of its own.
struct KmOutcome {
    // Null both when the write succeeded and when none was needed.
    std::exception_ptr error;
    // True only when the car in memory was changed, which tells the caller whether the cars table
    // must be marked as changed.
    bool raised = false;
};
} // namespace

static QCoro::Task<KmOutcome> raiseKm(QPointer<KavloStore> self, supa::Client *client, IdMap<Car> *cars,
                                               QString carId, qint64 km)
{
    const Car *car = cars->find(carId);
    // No request for a reading that is not higher: a car at 52000 ignores 51000 and 52000. An
    // unknown car ends here too.
    if (!car || car->km >= km)
        co_return KmOutcome{};
    try {
        auto task = client->from(QStringLiteral("cars")).update(QJsonObject{{QStringLiteral("km"), km}}).eq(kId, carId).rows();
        co_await std::move(task);
    } catch (...) {
        co_return KmOutcome{std::current_exception()};
    }
    // cars points into the store, so after the wait it may be touched only once the store is known
    // to be alive.
    if (self && !self->disposed()) {
        // Looked up again, as the car may have been removed or replaced during the wait. If this
        // call wrote 52000 while memory moved on to 53000, the higher value stays.
        if (const Car *now = cars->find(carId); now && now->km < km) {
            Car raised = *now;
            raised.km = km;
            cars->put(raised);
            co_return KmOutcome{nullptr, true};
        }
    }
    co_return KmOutcome{};
}

// The inspection and the status that follows from it travel in one update, so neither is stored
// without the other. The car's km is a second write, whose failure is reported in kmError and
// leaves the inspection saved.
QCoro::Task<SaveResult<Rental>> KavloStore::saveInspection(QString rentalId, QString kind, Inspection inspection)
{
    QPointer<KavloStore> self(this);
    supa::Client *client = m_client;
    // The present status is needed to derive the next one, so the rental must be in memory. The
    // pointer is used only before the first wait.
    const Rental *rental = m_data.rentals.find(rentalId);
    if (!rental)
        throw std::runtime_error("rental not in memory: " + rentalId.toStdString());
    // kind is also the name of the column written below, so no other value may pass.
    if (kind != QLatin1String("checkout") && kind != QLatin1String("checkin"))
        throw std::invalid_argument("kind must be checkout or checkin");
    const QString status = inspectedStatus(kind, rental->status);
    const QJsonObject row{{kind, inspection.toJson().toObject()}, {QStringLiteral("status"), status}};
    auto task =
        writeRow(client, client->from(QStringLiteral("rentals")).update(row).eq(kId, rentalId).select(),
                 QStringLiteral("rentals"), kId, rentalId, row, holdsValues);
    const QJsonObject stored = co_await std::move(task);
    SaveResult<Rental> result{Rental::fromRow(stored), nullptr};
    // The km is not raised when the store is gone: the comparison needs the cars in memory.
    if (!self || self->m_disposed)
        co_return result;
    // The rental enters memory at once, but notify waits for the km write, so pages are told once
    // about both changes.
    self->m_data.rentals.put(result.record);
    self->tableChanged(Table::Rentals);
    auto km = raiseKm(self, client, &self->m_data.cars, result.record.carId, inspection.km);
    const KmOutcome raise = co_await std::move(km);
    result.kmError = raise.error;
    if (self && !self->m_disposed) {
        if (raise.raised)
            self->tableChanged(Table::Cars);
        self->notify();
    }
    co_return result;
}

QCoro::Task<SaveResult<Expense>> KavloStore::saveExpense(Expense expense, bool isNew)
{
    QPointer<KavloStore> self(this);
    supa::Client *client = m_client;
    QJsonObject row = expense.toRow().toObject();
    supa::QueryBuilder q = client->from(QStringLiteral("expenses"));
    if (isNew) {
        expense.id = newRowId(expense.id);
        row.insert(kId, expense.id);
        q.upsert(row, kId);
    } else {
        q.update(row).eq(kId, expense.id);
    }
    auto task =
        writeRow(client, q.select(), QStringLiteral("expenses"), kId, expense.id, row, holdsRecord<Expense>);
    const QJsonObject stored = co_await std::move(task);
    // Follows the course of saveInspection from here: the expense is stored, and kmError is set
    // only if raising the car's km fails.
    SaveResult<Expense> result{Expense::fromRow(stored), nullptr};
    if (!self || self->m_disposed)
        co_return result;
    self->m_data.expenses.put(result.record);
    self->tableChanged(Table::Expenses);
    // An expense without km passes 0, which raises nothing on a car whose km is 0 or more.
    auto km = raiseKm(self, client, &self->m_data.cars, result.record.carId, result.record.km.value_or(0));
    const KmOutcome raise = co_await std::move(km);
    result.kmError = raise.error;
    if (self && !self->m_disposed) {
        if (raise.raised)
            self->tableChanged(Table::Cars);
        self->notify();
    }
    co_return result;
}

QCoro::Task<> KavloStore::deleteCar(QString id)
{
    QPointer<KavloStore> self(this);
    // Copied before the delete, because the list of its files is needed after the car has left
    // memory.
    std::optional<Car> car;
    if (const Car *c = m_data.cars.find(id))
        car = *c;
    auto task = m_client->from(QStringLiteral("cars")).remove().eq(kId, id).rows();
    co_await std::move(task);
    if (!self || self->m_disposed)
        co_return;
    m_data.cars.remove(id);
    // The car's expenses are dropped from memory only; no request is sent for them here. Their ids
    // are collected first, since removing while iterating could invalidate the loop.
    QStringList dropped;
    for (const Expense &e : m_data.expenses)
        if (e.carId == id)
            dropped << e.id;
    for (const QString &e : std::as_const(dropped))
        m_data.expenses.remove(e);
    tableChanged(Table::Cars);
    tableChanged(Table::Expenses);
    // Pages are told before the files are removed, so they do not wait for the storage.
    notify();
    QStringList paths;
    if (car) {
        // Each value is expected to be an array of objects with a path. A value of another shape
        // gives an empty array, and an entry without a path is skipped.
        for (auto it = car->docFiles.begin(); it != car->docFiles.end(); ++it)
            for (const QJsonValue &entry : it.value().toArray()) {
                const QJsonValue p = entry.toObject().value(QLatin1String("path"));
                // Without this test a null path would become an empty string in the list to
                // remove.
                if (!p.isNull() && !p.isUndefined())
                    paths << text(p);
            }
    }
    auto removal = removeFiles(paths);
    co_await std::move(removal);
}

QCoro::Task<> KavloStore::deleteRental(QString id)
{
    QPointer<KavloStore> self(this);
    // Kept as a copy for its photo and document paths, as in deleteCar.
    std::optional<Rental> rental;
    if (const Rental *r = m_data.rentals.find(id))
        rental = *r;
    auto task = m_client->from(QStringLiteral("rentals")).remove().eq(kId, id).rows();
    co_await std::move(task);
    if (!self || self->m_disposed)
        co_return;
    m_data.rentals.remove(id);
    tableChanged(Table::Rentals);
    notify();
    // The row is gone: a stored record that does not read must not turn the delete into
    // a failure, nor keep the files of the parts that do read.
    QStringList paths;
    if (rental) {
        // Each inspection has its own try, so one that cannot be read does not cost the photos of
        // the other.
        for (const auto *inspection : {&rental->checkout, &rental->checkin}) {
            try {
                if (*inspection)
                    paths << Inspection::photoPaths((*inspection)->object());
            } catch (...) {
            }
        }
        paths << rental->client->docPaths();
    }
    auto removal = removeFiles(paths);
    co_await std::move(removal);
}

// No files are collected for an expense, and nothing here lowers the km it may have raised on the
// car.
QCoro::Task<> KavloStore::deleteExpense(QString id)
{
    QPointer<KavloStore> self(this);
    auto task = m_client->from(QStringLiteral("expenses")).remove().eq(kId, id).rows();
    co_await std::move(task);
    if (!self || self->m_disposed)
        co_return;
    m_data.expenses.remove(id);
    tableChanged(Table::Expenses);
    notify();
}

// Files of a deleted record; their removal never fails the delete.
QCoro::Task<> KavloStore::removeFiles(QStringList paths)
{
    // An empty list, as from a car without documents, ends without a request.
    if (paths.isEmpty() || m_disposed)
        co_return;
    try {
        auto task = photos().remove(paths);
        co_await std::move(task);
    } catch (...) {
    }
}

QCoro::Task<> KavloStore::saveSettings(CompanySettings settings)
{
    // Writing before the company's settings were read would put defaults over them.
    if (!m_settingsRead) {
        // A failed load gives its own error as the reason; otherwise the load has simply not
        // finished.
        if (m_error)
            std::rethrow_exception(m_error);
        throw std::runtime_error("the settings have not been read yet");
    }
    QPointer<KavloStore> self(this);
    const QString company = companyId();
    // All settings sit in the one data column, so the upsert replaces them as a whole and creates
    // the company's row if there is none.
    const QJsonObject row{{QStringLiteral("company_id"), company},
                          {QStringLiteral("data"), settings.toJson().toObject()}};
    const QString key = QStringLiteral("company_id");
    auto task =
        writeRow(m_client, m_client->from(QStringLiteral("company_settings")).upsert(row, key).select(),
                 QStringLiteral("company_settings"), key, company, row, holdsValues);
    co_await std::move(task);
    if (self && !self->m_disposed) {
        // Memory takes the settings passed in, not the returned row, and only after the write
        // succeeded; a failed save leaves the old ones in place.
        self->m_data.settings = std::move(settings);
        self->tableChanged(Table::Settings);
        self->notify();
    }
}

// ---- friendlyError

namespace {
// Names the socket layer and the HTTP client give a connection that never came about or broke.
bool looksLikeNetwork(const QString &t)
{
    static const char *const names[] = {"Connection refused", "Host not found", "Host unreachable",
                                        "Network unreachable", "Connection closed", "Remote host closed",
                                        "SocketException", "ClientException", "Failed host lookup",
                                        "Network access is disabled", "Connection reset"};
    // A part of the text is enough and case is ignored, so "connection refused by host" matches.
    for (const char *n : names)
        if (t.contains(QLatin1String(n), Qt::CaseInsensitive))
            return true;
    return false;
}
} // namespace

QString friendlyError(const std::exception &error)
{
    // Comes before the other kinds so that an open outcome is told as such: the user is asked to
    // check the list before trying again, which avoids a double entry.
    if (dynamic_cast<const UnknownOutcome *>(&error))
        return QStringLiteral(
            "Nuk dihet nëse u ruajt: lidhja me serverin u ndërpre. Kontrolloni listën para se ta "
            "provoni përsëri.");
    if (const auto *e = dynamic_cast<const supa::PostgrestError *>(&error)) {
        // PostgreSQL codes: 42501 is a missing privilege, 23503 a broken foreign key, 23514 a
        // failed check constraint. Others, such as a repeated 23505, show the server's own
        // message.
        if (e->code() == QLatin1String("42501"))
            return QStringLiteral("Ky veprim nuk lejohet për këtë llogari.");
        if (e->code() == QLatin1String("23503"))
            return QStringLiteral("Nuk fshihet: ka të dhëna të lidhura (p.sh. qira për këtë makinë).");
        if (e->code() == QLatin1String("23514"))
            return QStringLiteral("Të dhënat nuk janë të vlefshme (kontrolloni datat).");
        return QStringLiteral("Gabim nga serveri: ") + e->message();
    }
    if (const auto *e = dynamic_cast<const supa::AuthError *>(&error))
        return e->message();
    if (dynamic_cast<const supa::ReplyTooLargeError *>(&error))
        return QStringLiteral("Serveri dërgoi një përgjigje më të madhe se sa pritej. Provoni përsëri më vonë.");
    const QString textForm = QString::fromUtf8(error.what());
    // A timeout is not called a missing connection, since the server may be reachable but slow; it
    // goes on to the general text at the end.
    if (const auto *e = dynamic_cast<const supa::NetworkError *>(&error); e && !e->isTimeout())
        return QStringLiteral("Nuk ka lidhje me internetin.");
    // Catches connection errors that arrive as other types, by their text. Timeouts are kept out
    // even if their text contains one of the names.
    if (!dynamic_cast<const supa::TimeoutError *>(&error) && looksLikeNetwork(textForm))
        return QStringLiteral("Nuk ka lidhje me internetin.");
    return QStringLiteral("Gabim: ") + textForm;
}

// Gives a lower-case phrase. Errors of the supa library get fixed wording without the server's
// text; an error from elsewhere is returned with its own.
QString errorDetail(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const supa::StorageError *>(&error)) {
        const int status = e->status();
        // Either sign is enough: the HTTP status or the error name in the reply.
        if (status == 404 || e->error() == QLatin1String("not_found"))
            return QStringLiteral("skedari nuk u gjet në server");
        if (status == 401 || status == 403)
            return QStringLiteral("ky veprim nuk lejohet për këtë llogari");
        if (status == 413)
            return QStringLiteral("skedari është shumë i madh");
        return QStringLiteral("serveri i skedarëve nuk e kreu veprimin");
    }
    // Tested before the network check, which would otherwise report a timeout as a missing
    // connection.
    if (dynamic_cast<const supa::TimeoutError *>(&error))
        return QStringLiteral("serveri nuk u përgjigj në kohë");
    const QString text = QString::fromUtf8(error.what());
    if (dynamic_cast<const supa::NetworkError *>(&error) || looksLikeNetwork(text))
        return QStringLiteral("nuk ka lidhje me internetin");
    if (dynamic_cast<const supa::Error *>(&error))
        return QStringLiteral("serveri nuk e kreu veprimin");
    return text;
}

QString friendlyError(std::exception_ptr error)
{
    // A null pointer gives the bare prefix, as there is nothing to rethrow.
    if (!error)
        return QStringLiteral("Gabim: ");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return friendlyError(e);
    } catch (...) {
    }
    return QStringLiteral("Gabim: gabim i panjohur");
}

} // namespace kavlo
