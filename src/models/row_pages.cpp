/*
 * Reads a page of JSON rows into Rental or Expense records with simdjson. The parser opens the
 * text, eachRow hands over the row objects, and each row is first sorted into an array of Fields
 * indexed by a key enum, from which the record is then built. Texts in those Fields point into the
 * parser's buffers, so whatever outlives the page has to be copied before the next one is parsed.
 * Clients come from a pool that several readers may share under its lock, while parsed instants
 * belong to one reader. An exception leaves the caller without the page's list, as it is local
 * until returned.
 */
#include "models/row_pages.h"

#include "core/format.h"
#include "models/row_reader.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

#include <simdjson.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace kavlo {

namespace {

using simdjson::dom::element;

// Compact JSON text of an element, keys in their stored order.
QByteArray minified(element v)
{
    const std::string text = simdjson::minify(v);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// One value of a row or object as the reader found it; texts are views into the parser's
// buffers, valid until it reads the next page.
struct Field {
    // Says which member below holds the value. It starts as missing, so a key that a row never
    // names needs no handling of its own: its slot in the Field array already reads as absent.
    enum class Kind { missing, null, boolean, integer, real, text, object, list } kind = Kind::missing;
    bool b = false;
    qint64 i = 0;
    double d = 0;
    std::string_view s; // a text's characters
    element value;      // an object or list

    bool absent() const { return kind == Kind::missing || kind == Kind::null; }
    QString string() const { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
    // The value a QJsonObject of the same text holds, for the rules' rare paths.
    QJsonValue json() const
    {
        switch (kind) {
        case Kind::missing:
            return QJsonValue(QJsonValue::Undefined);
        case Kind::null:
            return QJsonValue(QJsonValue::Null);
        case Kind::boolean:
            return QJsonValue(b);
        case Kind::integer:
            return QJsonValue(i);
        case Kind::real:
            return QJsonValue(d);
        case Kind::text:
            return QJsonValue(string());
        // Objects and lists are written out and parsed a second time, which is why the readers
        // below try the direct kinds first and come here last.
        case Kind::object:
            return QJsonDocument::fromJson(minified(value)).object();
        case Kind::list:
            return QJsonDocument::fromJson(minified(value)).array();
        }
        return {};
    }
};

// Copies numbers and booleans out at once, but keeps texts, objects and lists as references into
// the parsed page.
Field fieldOf(simdjson::dom::element v)
{
    Field f;
    switch (v.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
        f.kind = Field::Kind::null;
        break;
    case simdjson::dom::element_type::BOOL:
        f.kind = Field::Kind::boolean;
        f.b = v.get_bool();
        break;
    case simdjson::dom::element_type::INT64:
        f.kind = Field::Kind::integer;
        f.i = v.get_int64();
        break;
    // simdjson reports UINT64 only for integers past the signed range, such as
    // 9223372036854775808. They cannot go into `i`, so they are kept as a double, and intOrNone
    // passes them to toIntOrNull instead of returning them directly.
    case simdjson::dom::element_type::UINT64:
    case simdjson::dom::element_type::DOUBLE:
        f.kind = Field::Kind::real;
        f.d = v.get_double();
        break;
    case simdjson::dom::element_type::STRING:
        f.kind = Field::Kind::text;
        f.s = v.get_string();
        break;
    case simdjson::dom::element_type::OBJECT:
        f.kind = Field::Kind::object;
        f.value = v;
        break;
    case simdjson::dom::element_type::ARRAY:
        f.kind = Field::Kind::list;
        f.value = v;
        break;
    }
    return f;
}

QString fieldKey(std::string_view key)
{
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// The rules of row_reader, on a Field.
QString requiredText(const Field &f, const char *key)
{
    // Null counts as missing, but an empty text is a value and passes.
    if (f.absent())
        throw RowReadError(QLatin1String(key), QStringLiteral("missing"));
    if (f.kind != Field::Kind::text)
        throw RowReadError(QLatin1String(key), QStringLiteral("not text"));
    return f.string();
}

QString text(const Field &f, const char *key, const QString &def = QString())
{
    // The default stands in for a missing or null value only; a number or list here is an error,
    // not a reason to fall back.
    if (f.absent())
        return def;
    if (f.kind != Field::Kind::text)
        throw RowReadError(QLatin1String(key), QStringLiteral("not text"));
    return f.string();
}

QString anyAsText(const Field &f)
{
    if (f.absent())
        return QString();
    if (f.kind == Field::Kind::text)
        return f.string();
    // Numbers, booleans, objects and lists take the same textForm as the QJsonObject readers, so 5
    // becomes "5" by either route.
    return read::textForm(f.json());
}

// The two number kinds are answered without building a QJsonValue; everything else, a missing
// value included, is left to toNum.
double number(const Field &f)
{
    if (f.kind == Field::Kind::integer)
        return double(f.i);
    if (f.kind == Field::Kind::real)
        return f.d;
    return toNum(f.json());
}

std::optional<qint64> intOrNone(const Field &f)
{
    // Only a signed integer is returned as it stands. A real such as 3.0 goes through toIntOrNull,
    // which decides whether it counts as an integer.
    if (f.kind == Field::Kind::integer)
        return f.i;
    return toIntOrNull(f.json());
}

bool flag(const Field &f)
{
    // Only a JSON true gives true: 1, "true", null and a missing key all read as false.
    return f.kind == Field::Kind::boolean && f.b;
}

// Two independent 64-bit hashes of an element's content, types and key order included:
// clients are told apart by it without writing each one out as text.
struct Fingerprint {
    quint64 a = 0x9e3779b97f4a7c15ULL;
    quint64 b = 0xc2b2ae3d27d4eb4fULL;

    // Each step seeds the next hash with the last result mixed with the tag, so the order of the
    // calls matters: {"a":1,"b":2} and {"b":2,"a":1} get different prints and are held as two
    // clients.
    void add(std::string_view bytes, quint64 tag)
    {
        a = qHash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), size_t(a ^ tag));
        b = qHash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), size_t(b + tag * 31));
    }
    void add(quint64 word, quint64 tag)
    {
        add(std::string_view(reinterpret_cast<const char *>(&word), sizeof word), tag);
    }
    // Goes through the element depth first, giving each type its own tag so that the text "1", the
    // integer 1 and the real 1.0 do not feed the hashes alike.
    void walk(element v)
    {
        switch (v.type()) {
        case simdjson::dom::element_type::OBJECT:
            add(quint64(1), 1);
            for (const auto member : v.get_object()) {
                add(member.key, 2);
                walk(member.value);
            }
            // The closing mark keeps the nesting apart. Without it [[1],2] and [[1,2]] would both
            // feed two list openings, then 1 and 2.
            add(quint64(1), 3);
            break;
        case simdjson::dom::element_type::ARRAY:
            add(quint64(2), 1);
            for (const auto item : v.get_array())
                walk(item);
            add(quint64(2), 3);
            break;
        case simdjson::dom::element_type::STRING:
            add(std::string_view(v.get_string()), 4);
            break;
        case simdjson::dom::element_type::INT64:
            add(quint64(v.get_int64().value()), 5);
            break;
        case simdjson::dom::element_type::UINT64:
            add(quint64(v.get_uint64().value()), 6);
            break;
        case simdjson::dom::element_type::DOUBLE: {
            const double d = v.get_double();
            quint64 bits;
            // The bit pattern is hashed rather than a rounded or printed form, so doubles that
            // differ in the last bit stay different.
            std::memcpy(&bits, &d, sizeof bits);
            add(bits, 7);
            break;
        }
        case simdjson::dom::element_type::BOOL:
            add(quint64(v.get_bool().value()), 8);
            break;
        case simdjson::dom::element_type::NULL_VALUE:
            add(quint64(0), 9);
            break;
        }
    }
};

} // namespace

// Entries are added but not removed, so a client stays held for as long as a reader or the caller
// keeps the pool.
class ClientPool {
public:
    // Guards `clients`; taken for each lookup and insert, and not held while a client is being
    // read.
    QMutex lock;
    // Clients by their object's content (its fingerprint): a client rents many times.
    QHash<std::pair<quint64, quint64>, SharedValue<Client>> clients;
};

struct PageReader::State {
    // Reused for every page. Each parse replaces the previous document, and with it every element
    // and text view taken from it.
    simdjson::dom::parser parser;
    std::shared_ptr<ClientPool> pool;
    // Parsed instants by their text. A text that could not be read is remembered too, as an empty
    // optional, so it is not tried again.
    QHash<QByteArray, std::optional<QDateTime>> instants;

    element open(QByteArrayView json)
    {
        // Turning the parse result into an element throws simdjson_error on malformed text, so
        // callers keep this call inside their try block. By default simdjson copies the text when
        // it needs padding, so the caller's bytes need none.
        return parser.parse(json.data(), size_t(json.size()));
    }

    std::optional<QDateTime> instant(const Field &f)
    {
        if (f.kind != Field::Kind::text)
            return toDateTime(f.json());
        // The key owns its bytes: a view would dangle once the next page is parsed, while the map
        // lasts as long as the reader.
        const QByteArray key(f.s.data(), qsizetype(f.s.size()));
        const auto it = instants.constFind(key);
        if (it != instants.cend())
            return *it;
        const auto value = instantOfText(f.string());
        instants.insert(key, value);
        return value;
    }

    SharedValue<Client> client(const Field &f)
    {
        // A rental without a client gets the default handle, which points at the one shared empty
        // Client and allocates nothing.
        if (f.absent())
            return {};
        if (f.kind != Field::Kind::object)
            throw RowReadError(QStringLiteral("client"), QStringLiteral("not an object"));
        Fingerprint print;
        print.walk(f.value);
        // Two objects count as the same client when both halves match; their contents are not
        // compared again.
        const std::pair key(print.a, print.b);
        {
            // The braces release the lock before the second QMutexLocker below. QMutex is not
            // recursive, so still holding it there would deadlock, and other readers would wait
            // while this client is read.
            QMutexLocker locked(&pool->lock);
            const auto it = pool->clients.constFind(key);
            if (it != pool->clients.cend())
                return *it;
        }
        // Read unlocked; another reader may have met the same client meanwhile.
        SharedValue<Client> c = readClient(f.value);
        QMutexLocker locked(&pool->lock);
        const auto it = pool->clients.constFind(key);
        // The first one stored wins and the copy just read is dropped, so all rentals with this
        // content share one Client.
        if (it != pool->clients.cend())
            return *it;
        // The pool keeps a reference of its own, so a change made through a rental's handle finds
        // the value shared and copies it first; the pooled client stays as it was read.
        pool->clients.insert(key, c);
        return c;
    }

    // Takes the members in one pass and skips keys it does not know. A missing key leaves the
    // field at its default, and a repeated one overwrites the earlier value.
    Client readClient(element doc)
    {
        Client c;
        std::optional<simdjson::dom::element> docs;
        for (const auto member : doc.get_object()) {
            const std::string_view key = member.key;
            if (key == "docs") {
                // Set aside so that its checks run once, after the loop, on the last "docs" the
                // object holds.
                docs = member.value;
                continue;
            }
            const Field f = fieldOf(member.value);
            if (key == "name")
                c.name = anyAsText(f);
            else if (key == "idType")
                c.idType = read::shared(anyAsText(f));
            else if (key == "idNo")
                c.idNo = anyAsText(f);
            else if (key == "license")
                c.license = anyAsText(f);
            else if (key == "licenseExpiry")
                c.licenseExpiry = read::shared(anyAsText(f));
            else if (key == "phone")
                c.phone = anyAsText(f);
            else if (key == "email")
                c.email = anyAsText(f);
            else if (key == "nationality")
                c.nationality = read::shared(anyAsText(f));
            else if (key == "birth")
                c.birth = anyAsText(f);
            else if (key == "address")
                c.address = anyAsText(f);
        }
        if (!docs || docs->is_null())
            return c;
        if (!docs->is_object())
            throw RowReadError(QStringLiteral("docs"), QStringLiteral("not an object"));
        // The groups in their stored order, each list kept as compact text.
        for (const auto group : docs->get_object()) {
            const QString name = fieldKey(group.key);
            // A null group is stored as an empty list, so its name is still present in the
            // client's docs.
            if (group.value.is_null()) {
                c.docs.appendText(name, "[]");
                continue;
            }
            const QString errorKey = QStringLiteral("docs.") + name;
            if (!group.value.is_array())
                throw RowReadError(errorKey, QStringLiteral("not a list"));
            // Every entry is checked before the list is stored as text, as the text is kept
            // without reading the entries into records. The error names the group, as in "docs."
            // followed by its key.
            for (const auto file : group.value.get_array())
                if (!file.is_object())
                    throw RowReadError(errorKey, QStringLiteral("a file entry is not an object"));
            c.docs.appendText(name, minified(group.value));
        }
        return c;
    }
};

PageReader::PageReader() : PageReader(newClientPool()) {}

// The pool is taken over as given and used without a null check, so callers must pass a real one,
// normally from newClientPool().
PageReader::PageReader(std::shared_ptr<ClientPool> clients) : d(std::make_unique<State>())
{
    d->pool = std::move(clients);
}

std::shared_ptr<ClientPool> PageReader::newClientPool()
{
    return std::make_shared<ClientPool>();
}
// Defined here because State is complete only in this file, and the unique_ptr needs the full type
// to delete it.
PageReader::~PageReader() = default;

namespace {
// Indexes into a row's Field array. The order must match the names in rentalKey, and rKeys stays
// last because it serves as the count.
enum RentalKey {
    rId, rCompany, rCar, rContract, rPickup, rReturn, rStatus, rNotes, rStart, rEnd, rClient, rRate, rExtra,
    rTotal, rDeposit, rPaid, rDays, rKasko, rCheckout, rCheckin, rCreated, rKeys
};

int rentalKey(std::string_view k)
{
    // A name's position is its enum value: "car_id" is at 2, which is rCar. A column added to one
    // list and not at the same place in the other would put values into the wrong fields.
    static const std::array<std::string_view, rKeys> names{
        "id",      "company_id", "car_id", "contract_no", "pickup_place", "return_place", "status",
        "notes",   "start_at",   "end_at", "client",      "rate",         "extra",        "total",
        "deposit", "paid",       "days",   "kasko",       "checkout",     "checkin",      "created_at"};
    for (int i = 0; i < rKeys; ++i)
        if (names[size_t(i)] == k)
            return i;
    // Tells the caller to skip the column, so extra columns in a row do no harm.
    return -1;
}

// Checks only that the value is an object; its contents stay unread, as compact text.
std::optional<RawJson> inspection(const Field &f, const char *key)
{
    if (f.absent())
        return std::nullopt;
    if (f.kind != Field::Kind::object)
        throw RowReadError(QLatin1String(key), QStringLiteral("not an object"));
    return RawJson::fromText(minified(f.value));
}

QDateTime requiredInstant(const std::optional<QDateTime> &v, const char *key)
{
    // An absent value and an unreadable text both arrive as an empty optional, hence the one
    // message for the two cases.
    if (!v)
        throw RowReadError(QLatin1String(key), QStringLiteral("missing or unreadable"));
    return *v;
}

// Calls `read` for the rows in page order. An exception from it, or a row that is not an object,
// ends the page there.
template <class Read> void eachRow(element page, Read read)
{
    if (!page.is_array())
        throw std::runtime_error("a page of rows is not a list");
    for (const element row : page.get_array()) {
        if (!row.is_object())
            throw std::runtime_error("a row is not an object");
        read(row.get_object());
    }
}

// Gives parser errors the std::runtime_error type that the header promises. It does not return, so
// the `return out` after the catch is reached only when the page was read in full.
[[noreturn]] void unreadable(const simdjson::simdjson_error &e)
{
    throw std::runtime_error(std::string("unreadable page of rows: ") + e.what());
}
} // namespace

QList<Rental> PageReader::rentals(QByteArrayView json)
{
    QList<Rental> out;
    try {
        eachRow(d->open(json), [&](simdjson::dom::object row) {
            // Fresh for each row, so a column missing here cannot show the value of the row
            // before.
            std::array<Field, rKeys> f;
            for (const auto member : row) {
                const int k = rentalKey(member.key);
                if (k >= 0)
                    f[size_t(k)] = fieldOf(member.value);
            }
            Rental r;
            // Checks run in this order whatever the order of the JSON keys, so a row with several
            // bad values reports the first one met here. The id is not passed through
            // read::shared, unlike the company and car ids that many rentals repeat.
            r.id = requiredText(f[rId], "id");
            r.companyId = read::shared(requiredText(f[rCompany], "company_id"));
            r.carId = read::shared(requiredText(f[rCar], "car_id"));
            r.contractNo = text(f[rContract], "contract_no");
            r.pickupPlace = read::shared(text(f[rPickup], "pickup_place"));
            r.returnPlace = read::shared(text(f[rReturn], "return_place"));
            r.status = read::shared(text(f[rStatus], "status", QStringLiteral("rezervuar")));
            r.notes = text(f[rNotes], "notes");
            // Start and end are required, while created_at below may stay empty.
            r.start = requiredInstant(d->instant(f[rStart]), "start_at");
            r.end = requiredInstant(d->instant(f[rEnd]), "end_at");
            r.client = d->client(f[rClient]);
            r.rate = number(f[rRate]);
            r.extra = number(f[rExtra]);
            r.total = number(f[rTotal]);
            r.deposit = number(f[rDeposit]);
            r.paid = number(f[rPaid]);
            // When intOrNone yields nothing the rental counts as one day, the same as the field's
            // default.
            r.days = intOrNone(f[rDays]).value_or(1);
            r.kasko = flag(f[rKasko]);
            r.checkout = inspection(f[rCheckout], "checkout");
            r.checkin = inspection(f[rCheckin], "checkin");
            r.createdAt = d->instant(f[rCreated]);
            out.append(std::move(r));
        });
    } catch (const simdjson::simdjson_error &e) {
        unreadable(e);
    }
    return out;
}

namespace {
// Same arrangement as RentalKey: the order follows the names in expenseKey and eKeys is the count.
enum ExpenseKey { eId, eCompany, eCar, eCategory, eDescription, eDate, eAmount, eKm, eNextKm, eFiles, eKeys };

int expenseKey(std::string_view k)
{
    static const std::array<std::string_view, eKeys> names{"id",   "company_id", "car_id", "category", "description",
                                                           "date", "amount",     "km",     "next_km",  "files"};
    for (int i = 0; i < eKeys; ++i)
        if (names[size_t(i)] == k)
            return i;
    return -1;
}
} // namespace

QList<Expense> PageReader::expenses(QByteArrayView json)
{
    QList<Expense> out;
    try {
        eachRow(d->open(json), [&](simdjson::dom::object row) {
            std::array<Field, eKeys> f;
            for (const auto member : row) {
                const int k = expenseKey(member.key);
                if (k >= 0)
                    f[size_t(k)] = fieldOf(member.value);
            }
            Expense e;
            e.id = requiredText(f[eId], "id");
            e.companyId = read::shared(requiredText(f[eCompany], "company_id"));
            e.carId = read::shared(requiredText(f[eCar], "car_id"));
            e.category = read::shared(text(f[eCategory], "category"));
            e.description = text(f[eDescription], "description");
            // Kept as text and not parsed into a date; dates repeat across expenses, so the copies
            // are shared.
            e.date = read::shared(anyAsText(f[eDate]));
            e.amount = number(f[eAmount]);
            // Both odometer values stay empty when there is none, which keeps "not given" apart
            // from 0.
            e.km = intOrNone(f[eKm]);
            e.nextKm = intOrNone(f[eNextKm]);
            const Field &files = f[eFiles];
            if (!files.absent()) {
                if (files.kind != Field::Kind::list)
                    throw RowReadError(QStringLiteral("files"), QStringLiteral("not a list"));
                // An empty list leaves `files` at its default, so a missing key, null and [] give
                // equal expenses.
                if (files.value.get_array().size() > 0)
                    e.files = RawJsonList::fromText(minified(files.value));
            }
            out.append(std::move(e));
        });
    } catch (const simdjson::simdjson_error &e) {
        unreadable(e);
    }
    return out;
}

} // namespace kavlo
