/*
 * Prepares a list of clients so that filtering, searching and ordering need not walk their rentals
 * again. Each searchable property of all clients is joined into one long byte string with a table
 * of entry starts, so a search is a substring scan that maps each hit back to its client, and each
 * order is a list of indices into the same entries. An index is made at once, on a worker, or by
 * copying unchanged entries from an earlier index; results from a worker are fetched on first
 * need, which may wait. Flags, orders and field entries share one numbering, that of the list
 * given to the constructor.
 */
#include "features/clients/clients_list.h"

#include "core/format.h"

#include <QHash>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>

namespace kavlo {

QString squashText(const QString &text)
{
    QString out = foldText(text);
    out.remove(QLatin1Char(' '));
    return out;
}

ClientEntry clientEntry(const ClientSummary &c)
{
    ClientEntry e{.summary = c, .count = c.count(), .revenue = c.revenue(), .renting = c.isRenting(), .active = {}};
    // The list of active rentals is filled only for a renting client; for others it stays empty,
    // so the "late" filter finds nothing in them.
    if (e.renting)
        for (const Shared<Rental> &r : c.rentals())
            if (r->status == QLatin1String("aktiv"))
                e.active.append(r);
    return e;
}

QList<ClientEntry> clientEntries(const QList<ClientSummary> &clients)
{
    QList<ClientEntry> out;
    out.reserve(clients.size());
    for (const ClientSummary &c : clients)
        out.append(clientEntry(c));
    return out;
}

ClientQuery::ClientQuery(const QString &text)
    : folded(foldText(text)), squashed(squashText(text)), digits(digitsOf(text))
{
}

// The renting and repeat filters read prepared figures, while lateness depends on the time and is
// worked out from the active rentals at each call. Repeat means at least two rentals.
bool clientMatches(const ClientEntry &client, const QString &filter, const QDateTime &now)
{
    if (filter == QLatin1String("renting"))
        return client.renting;
    if (filter == QLatin1String("repeat"))
        return client.count > 1;
    if (filter == QLatin1String("late"))
        return std::any_of(client.active.begin(), client.active.end(),
                           [&now](const Shared<Rental> &r) { return r->effStatus(now) == QLatin1String("vonese"); });
    return true;
}

// Must come before an entry's values are appended. An entry may stay without any value, as for a
// client with no known plate; its start then equals the next one.
void ClientIndex::Field::next()
{
    starts.push_back(qsizetype(text.size()));
}

void ClientIndex::Field::append(const QString &value)
{
    // Folded texts are ASCII; anything else goes in as UTF-8, as the query does.
    for (const QChar c : value) {
        if (c.unicode() < 0x80)
            text.push_back(char(c.unicode()));
        else
            text += QString(c).toStdString();
    }
    // Ends each value, an empty one included, so that a match cannot run from one plate of a
    // client into the next.
    text.push_back('\x01');
}

void ClientIndex::Field::appendSquashed(const QString &value)
{
    // squashText without a QString for each value: foldText works unit by unit, so ASCII is
    // folded here and only other characters go through it.
    for (const QChar ch : value) {
        const char16_t u = ch.unicode();
        if (u < 0x80) {
            // Letters are lowered, digits kept and other ASCII dropped: "AA-123 bb" goes in as
            // "aa123bb" and the end byte.
            const char c = u >= 'A' && u <= 'Z' ? char(u + ('a' - 'A')) : char(u);
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                text.push_back(c);
            continue;
        }
        for (const QChar f : foldText(QString(ch)))
            if (f != QLatin1Char(' '))
                text.push_back(char(f.unicode()));
    }
    text.push_back('\x01');
}

// Keeps ASCII digits only, so "+355 69 12" goes in as "3556912".
void ClientIndex::Field::appendDigits(const QString &value)
{
    for (const QChar c : value)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            text.push_back(char(c.unicode()));
    text.push_back('\x01');
}

void ClientIndex::Field::append(std::string_view value)
{
    text += value;
    text.push_back('\x01');
}

// Copies the bytes up to the next start, end bytes included, so none is added here. The source
// must be closed, or its last entry would have no next start to read.
void ClientIndex::Field::appendEntry(const Field &from, size_t i)
{
    const auto begin = size_t(from.starts[i]);
    text.append(from.text, begin, size_t(from.starts[i + 1]) - begin);
}

// The extra start marks the end of the last entry: n entries have n + 1 starts, and find() and
// appendEntry() read starts[i + 1] for the last one too.
void ClientIndex::Field::close()
{
    starts.push_back(qsizetype(text.size()));
}

// The part must not be closed yet, since its closing start would become an entry of its own. With
// 10 bytes already here, a part's starts 0 and 4 become 10 and 14.
void ClientIndex::Field::take(const Field &part)
{
    const auto offset = qsizetype(text.size());
    text += part.text;
    for (const qsizetype start : part.starts)
        starts.push_back(start + offset);
}

namespace {

// glibc's memmem searches in linear time; other C libraries (mingw's among them) have none.
const char *findBytes(const char *hay, size_t size, std::string_view needle)
{
#if defined(__GLIBC__)
    return static_cast<const char *>(memmem(hay, size, needle.data(), needle.size()));
#else
    const size_t at = std::string_view(hay, size).find(needle);
    return at == std::string_view::npos ? nullptr : hay + at;
#endif
}

} // namespace

// Sets the flag of each entry that contains the needle and clears none, so calls on several fields
// add up in one list. An empty needle would hit every entry that has text, which is why search()
// checks before it calls.
void ClientIndex::Field::find(const QString &needle, std::vector<char> &hits) const
{
    const std::string n = needle.toStdString();
    const char *begin = text.data();
    const size_t size = text.size();
    size_t from = 0;
    size_t owner = 0;
    while (from < size) {
        const char *at = findBytes(begin + from, size - from, n);
        if (!at)
            return;
        const auto pos = qsizetype(at - begin);
        // Hits come in rising positions, so the owner only moves forward. With starts 0, 5, 5, 9 a
        // hit at 6 passes entry 0 and the empty entry 1 and stops at entry 2. The closing start
        // lies beyond any hit and ends the loop.
        while (starts[owner + 1] <= pos)
            ++owner;
        hits[owner] = 1;
        // The rest of this entry's text can tell nothing more.
        from = size_t(starts[owner + 1]);
    }
}

// Squashes the plates of the cars first, then reads the clients in one or more consecutive parts
// and joins these in list order. The returned fields are closed.
ClientIndex::Fields ClientIndex::readFields(const QList<ClientEntry> &all, const IdMap<Car> &carMap, bool parallel)
{
    // Each car's plate is squashed once, not once for each of its rentals.
    Field cars;
    QHash<QString, int> carOf;
    carOf.reserve(carMap.size());
    for (const Shared<Car> &car : carMap) {
        cars.next();
        cars.appendSquashed(car->plate);
        // More than one byte means there is a plate before the end byte. Cars without one stay out
        // of the map, and their rentals then add nothing.
        if (cars.text.size() - size_t(cars.starts.back()) > 1)
            carOf.insert(car->id, int(cars.starts.size()) - 1);
    }
    cars.close();
    const auto plate = [&cars](int car) {
        const size_t from = size_t(cars.starts[size_t(car)]);
        // Leaves out the end byte, which append() adds again. The view points into cars.text,
        // which must not change from here on.
        return std::string_view(cars.text).substr(from, size_t(cars.starts[size_t(car) + 1]) - from - 1);
    };

    // Reading the newest fields of every client waits on memory, record after record:
    // parts of the list can be read side by side on the pool's threads, then joined.
    struct Part {
        qsizetype from, to;
        Fields fields;
    };
    const qsizetype n = all.size();
    // One part for each 2000 clients, at least one and at most the ideal thread count or 8: 1999
    // clients give one part, 9000 give four on eight threads.
    const qsizetype parts =
        parallel ? std::clamp<qsizetype>(n / 2000, 1, std::clamp(QThread::idealThreadCount(), 1, 8)) : 1;
    std::vector<Part> split(size_t(parts), Part{});
    for (qsizetype p = 0; p < parts; ++p) {
        // Multiplying first leaves no gap or overlap: 10 clients in 3 parts give the bounds 0, 3,
        // 6 and 10.
        split[size_t(p)].from = n * p / parts;
        split[size_t(p)].to = n * (p + 1) / parts;
    }
    // Writes only to the part it is given and just reads what it captures, so the parts can run
    // side by side without a lock.
    const auto read = [&all, &carOf, &plate](Part &part) {
        Fields &f = part.fields;
        // Room for typical values, so that the threads rarely wait on the allocator.
        const auto count = size_t(part.to - part.from);
        for (Field *field : f.all()) {
            field->text.reserve(count * 16);
            field->starts.reserve(count + 1);
        }
        f.plates.text.reserve(count * 32);
        std::vector<int> seen;
        for (qsizetype i = part.from; i < part.to; ++i) {
            // Every field gets a start for every client, whether or not a value follows; the six
            // fields would otherwise number their entries differently.
            for (Field *field : f.all())
                field->next();
            const ClientSummary &c = all[i].summary;
            f.keys.append(c.key());
            f.idNos.appendSquashed(c.idNo());
            f.licenses.appendSquashed(c.license());
            f.emails.appendSquashed(c.email());
            f.phones.appendDigits(c.phone());
            // Cancelled rentals count too; a rental whose car is gone adds nothing.
            seen.clear();
            for (const Shared<Rental> &r : c.rentals()) {
                const auto car = carOf.constFind(r->carId);
                // A client who rented the same car several times gets its plate once.
                if (car == carOf.cend() || std::find(seen.begin(), seen.end(), *car) != seen.end())
                    continue;
                seen.push_back(*car);
                f.plates.append(plate(*car));
            }
        }
    };
    if (parts == 1) {
        read(split.front());
        for (Field *field : split.front().fields.all())
            field->close();
        return std::move(split.front().fields);
    }
    // Waits until every part is read, which keeps the captured locals alive for the threads.
    QtConcurrent::blockingMap(split, read);
    Fields out;
    const auto into = out.all();
    for (size_t f = 0; f < into.size(); ++f) {
        size_t size = 0;
        for (Part &part : split)
            size += part.fields.all()[f]->text.size();
        into[f]->text.reserve(size);
        into[f]->starts.reserve(size_t(n) + 1);
        // Taken in the order of the split, so that entry i is again client i of the list. Only the
        // joined field is closed.
        for (Part &part : split)
            into[f]->take(*part.fields.all()[f]);
        into[f]->close();
    }
    return out;
}

namespace {
// 0: name, 1: revenue, 2: count; -1: recent and any other key.
int sortIndex(const QString &sort)
{
    if (sort == QLatin1String("name"))
        return 0;
    if (sort == QLatin1String("revenue"))
        return 1;
    if (sort == QLatin1String("count"))
        return 2;
    return -1;
}
} // namespace

// Returns indices and leaves the entries where they are. A sort other than 0 to 2 gives the order
// as it came, and stable sorting keeps that order between equals.
std::vector<int> ClientIndex::sorted(const QList<ClientEntry> &all, int sort)
{
    const qsizetype n = all.size();
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    if (sort == 0) {
        // Keys in the code order of QString's comparison; their first units as one number
        // settle most comparisons: eight when every key is ASCII (folded keys are), else four.
        const bool ascii = std::all_of(all.begin(), all.end(), [](const ClientEntry &e) {
            const QString &k = e.summary.key();
            return std::all_of(k.begin(), k.begin() + std::min<qsizetype>(k.size(), 8),
                               [](QChar c) { return c.unicode() < 0x80; });
        });
        // Either way 64 bits are filled: 8 units of 8 bits or 4 of 16. Eight bits are used only
        // when the leading units are ASCII, as a larger unit would spill into its neighbour.
        const qsizetype units = ascii ? 8 : 4;
        const int bits = ascii ? 8 : 16;
        std::vector<quint64> head(size_t(n), 0);
        for (qsizetype i = 0; i < n; ++i) {
            const QString &k = all[i].summary.key();
            quint64 h = 0;
            // Short keys are padded with zeros, which sort before any other unit: "ab" gives
            // 0x6162000000000000 and comes before "abc" with 0x6162630000000000.
            for (qsizetype u = 0; u < units; ++u)
                h = (h << bits) | (u < k.size() ? k[u].unicode() : 0);
            head[size_t(i)] = h;
        }
        std::stable_sort(order.begin(), order.end(), [&all, &head](int a, int b) {
            const quint64 x = head[size_t(a)], y = head[size_t(b)];
            // Equal heads prove only that the keys begin alike, so the full keys decide.
            return x != y ? x < y : all[a].summary.key() < all[b].summary.key();
        });
    } else if (sort == 1) {
        std::stable_sort(order.begin(), order.end(), [&all](int a, int b) { return all[a].revenue > all[b].revenue; });
    } else if (sort == 2) {
        std::stable_sort(order.begin(), order.end(), [&all](int a, int b) { return all[a].count > all[b].count; });
    }
    return order;
}

// What a worker prepares: the search fields and the orders not asked for at once.
struct ClientIndex::Later {
    Fields fields;
    // Indexed by sortIndex(). The order already made at once stays empty here, and order() takes
    // it from m_orderNow.
    std::array<std::vector<int>, 3> orders;
};

struct ClientIndex::Background {
    QFuture<std::shared_ptr<const Later>> later;
};

ClientIndex::ClientIndex(const QList<ClientEntry> &all, const StoreData &data, When when, const QString &sortNow)
    : m_carsVersion(data.cars.version())
{
    m_recent.resize(size_t(all.size()));
    std::iota(m_recent.begin(), m_recent.end(), 0);
    // m_sortNow stays -1 on this path, so order() finds all three orders in m_later.
    if (when == When::now) {
        auto later = std::make_shared<Later>();
        later->fields = readFields(all, data.cars, true);
        for (int s = 0; s < 3; ++s)
            later->orders[size_t(s)] = sorted(all, s);
        m_later = std::move(later);
        return;
    }
    m_sortNow = sortIndex(sortNow);
    if (m_sortNow >= 0)
        m_orderNow = sorted(all, m_sortNow);
    // The worker keeps its own handles on the entries and cars, which nothing changes.
    m_background = std::make_shared<Background>();
    m_background->later = QtConcurrent::run([all, cars = data.cars, skip = m_sortNow] {
        auto later = std::make_shared<Later>();
        // Read as one part, so the whole job stays on the pool thread it already has.
        later->fields = readFields(all, cars, false);
        for (int s = 0; s < 3; ++s)
            if (s != skip)
                later->orders[size_t(s)] = sorted(all, s);
        return std::shared_ptr<const Later>(std::move(later));
    });
}

ClientIndex::ClientIndex(const QList<ClientEntry> &all, const StoreData &data, const QString &sortNow,
                         const ClientIndex &previous, const std::vector<int> &reuse)
{
    // Copying needs both the same cars version, since the plates come from the cars, and finished
    // fields. Failing either, everything is made anew on a worker instead of waiting for the old
    // one.
    const Fields *old = previous.m_carsVersion == data.cars.version() ? previous.fieldsIfMade() : nullptr;
    if (!old) {
        *this = ClientIndex(all, data, When::background, sortNow);
        return;
    }
    m_carsVersion = data.cars.version();
    m_recent.resize(size_t(all.size()));
    std::iota(m_recent.begin(), m_recent.end(), 0);
    QList<ClientEntry> changed;
    // Where each changed client lies in the shorter list: for reuse 0, -1, 1, -1 the clients 1 and
    // 3 are read, and changedAt holds 0 and 1 for them. Its zeros for reused entries are not
    // looked at.
    std::vector<size_t> changedAt(size_t(all.size()), 0);
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (reuse[size_t(i)] < 0) {
            changedAt[size_t(i)] = size_t(changed.size());
            changed.append(all[i]);
        }
    }
    const Fields read = readFields(changed, data.cars, false);
    auto fields = std::make_shared<Fields>();
    const auto into = fields->all();
    const auto kept = old->all();
    const auto fresh = read.all();
    for (size_t f = 0; f < into.size(); ++f) {
        Field &field = *into[f];
        field.text.reserve(kept[f]->text.size() + fresh[f]->text.size());
        field.starts.reserve(size_t(all.size()) + 1);
        for (qsizetype i = 0; i < all.size(); ++i) {
            // Entries are written in the new list's order, from the old or the fresh fields, so
            // that the new indices hold whatever the old positions were.
            field.next();
            const int from = reuse[size_t(i)];
            if (from >= 0)
                field.appendEntry(*kept[f], size_t(from));
            else
                field.appendEntry(*fresh[f], changedAt[size_t(i)]);
        }
        field.close();
    }
    // With m_fields set, fields() does not turn to the worker, and a search right after a change
    // need not wait.
    m_fields = std::move(fields);
    m_sortNow = sortIndex(sortNow);
    if (m_sortNow >= 0)
        m_orderNow = sorted(all, m_sortNow);
    // The other orders on a worker: a keystroke needs only the fields.
    m_background = std::make_shared<Background>();
    m_background->later = QtConcurrent::run([all, skip = m_sortNow] {
        auto later = std::make_shared<Later>();
        for (int s = 0; s < 3; ++s)
            if (s != skip)
                later->orders[size_t(s)] = sorted(all, s);
        return std::shared_ptr<const Later>(std::move(later));
    });
}

// Blocks until the worker is done the first time it is needed, then keeps the result and lets the
// future go. A default-made index has neither and gets empty fields and orders. As this changes
// members in a const call, one index must not be used from several threads at once.
const ClientIndex::Later &ClientIndex::later() const
{
    if (!m_later && m_background) {
        m_later = m_background->later.result();
        m_background.reset();
    }
    static const Later none;
    return m_later ? *m_later : none;
}

const ClientIndex::Fields &ClientIndex::fields() const
{
    return m_fields ? *m_fields : later().fields;
}

const ClientIndex::Fields *ClientIndex::fieldsIfMade() const
{
    if (m_fields)
        return m_fields.get();
    // Goes on to later() only when the result is there, so the call does not block.
    if (!m_later && !(m_background && m_background->later.isFinished()))
        return nullptr;
    return &later().fields;
}

std::vector<char> ClientIndex::search(const ClientQuery &q) const
{
    const size_t n = m_recent.size();
    // Answered before the fields are touched, so an empty query does not wait for a worker.
    if (q.folded.isEmpty())
        return std::vector<char>(n, 1);
    const Fields &f = fields();
    std::vector<char> hits(n, 0);
    f.keys.find(q.folded, hits);
    // A folded query made of spaces alone would squash to nothing, and an empty needle would match
    // too much.
    if (!q.squashed.isEmpty()) {
        f.idNos.find(q.squashed, hits);
        f.licenses.find(q.squashed, hits);
        f.emails.find(q.squashed, hits);
        f.plates.find(q.squashed, hits);
    }
    // Short numbers would hit too many phones: "12" skips them, "069" is looked for.
    if (q.digits.size() >= 3)
        f.phones.find(q.digits, hits);
    return hits;
}

// Waits for the worker only if the order asked for is neither the given one nor the one made at
// once. The reference points into data the index holds, so do not keep it after the index is
// replaced.
const std::vector<int> &ClientIndex::order(const QString &sort) const
{
    const int s = sortIndex(sort);
    if (s < 0)
        return m_recent;
    if (s == m_sortNow)
        return m_orderNow;
    return later().orders[size_t(s)];
}

// Each lower bound belongs to the wider layout: 719 is stacked, 720 to 999 compact, 1000 full.
ClientsLayout clientsLayout(int innerWidth)
{
    if (innerWidth < 720)
        return ClientsLayout::stacked;
    if (innerWidth < 1000)
        return ClientsLayout::compact;
    return ClientsLayout::full;
}

QString clientSubline(const ClientSummary &client)
{
    QStringList parts;
    for (const QString &p : {client.nationality(), client.idNo()})
        if (!p.isEmpty())
            parts.append(p);
    return parts.join(QStringLiteral(" · "));
}

QString clientStackedLine(const ClientSummary &client)
{
    return QString::number(client.count()) + QStringLiteral(" qira · ") + QString::number(client.days()) +
           QStringLiteral(" ditë · e fundit ") + fmtD(client.lastStart());
}

QString clientName(const ClientSummary &client)
{
    // A summary without rentals has no name to read and gives an empty string, as first() must not
    // be called on an empty list.
    return client.rentals().isEmpty() ? QString() : client.rentals().first()->client->name.trimmed();
}

} // namespace kavlo
