#include "core/clients.h"

#include "core/format.h"
#include "core/grouping_room.h"
#include "core/instant_order.h"
#include "core/prefetch.h"

#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

namespace kavlo {

namespace {
bool isCancelled(const Rental &r)
{
    return r.status == QLatin1String("anuluar");
}

qint64 billedDays(const Rental &r)
{
    return r.days >= 1 ? r.days : rentalDays(r.start, r.end);
}

// Numbers texts by their address and length, open addressing over a power of two: the
// lookup made for every rental hashes one pointer, not the characters.
class GroupsByText {
public:
    struct Slot {
        const QChar *data = nullptr;
        qsizetype size = -1;
        qsizetype number = -2;
    };
    // `room` is kept between calls; `expected` texts fit in it without growing.
    GroupsByText(std::vector<Slot> &room, size_t expected) : m_slots(room)
    {
        while ((size_t(1) << m_bits) < expected * 2)
            ++m_bits;
        m_slots.assign(size_t(1) << m_bits, Slot{});
    }

    // The number of the text, or -2 when it has none yet.
    qsizetype find(const QString &text) const { return m_slots[slotOf(text.constData(), text.size())].number; }
    // The table is larger than the caches and read at random: ask for a text's slot a
    // few rentals before it is looked up.
    void prefetch(const QString &text) const
    {
        const Slot *slot = &m_slots[home(text.constData())];
        prefetchSpan(slot, slot + 1);
    }
    void insert(const QString &text, qsizetype number)
    {
        if (++m_count * 2 > m_slots.size())
            grow();
        m_slots[slotOf(text.constData(), text.size())] = Slot{text.constData(), text.size(), number};
    }

private:
    size_t home(const QChar *data) const
    {
        const auto address = quint64(reinterpret_cast<std::uintptr_t>(data));
        return size_t((address * 0x9e3779b97f4a7c15ULL) >> (64 - m_bits));
    }
    size_t slotOf(const QChar *data, qsizetype size) const
    {
        size_t i = home(data);
        while (m_slots[i].number != -2 && (m_slots[i].data != data || m_slots[i].size != size))
            i = (i + 1) & (m_slots.size() - 1);
        return i;
    }
    void grow()
    {
        std::vector<Slot> old(size_t(1) << ++m_bits);
        old.swap(m_slots);
        for (const Slot &slot : old)
            if (slot.number != -2)
                m_slots[slotOf(slot.data, slot.size)] = slot;
    }

    std::vector<Slot> &m_slots;
    int m_bits = 10;
    size_t m_count = 0;
};

// Room for `n` handles, made in place.
Shared<Rental> *handleRoom(size_t n)
{
    return static_cast<Shared<Rental> *>(::operator new(sizeof(Shared<Rental>) * std::max<size_t>(n, 1)));
}

// Drops the handles of handleRoom. Their rentals lie anywhere: the counts are asked
// for a few handles ahead.
struct DropHandles {
    size_t n;
    void operator()(const Shared<Rental> *handles) const
    {
        for (size_t k = 0; k < n; ++k) {
            if (k + 16 < n)
                prefetchCount(handles[k + 16]);
            handles[k].~Shared();
        }
        ::operator delete(const_cast<Shared<Rental> *>(handles));
    }
};

// Groups by the folded name. The keys' units lie side by side in one buffer, each
// followed by a 0, found through an open-addressing table of their hashes: a QHash of
// texts cost an allocation per key and per few slots, on every grouping.
class GroupsByKey {
public:
    struct Slot {
        size_t hash = 0;
        qsizetype group = -1;
    };
    // Room for at most `most` keys, the table at most half full.
    GroupsByKey(std::vector<char16_t> &units, std::vector<size_t> &starts, std::vector<Slot> &room, size_t most)
        : m_units(units), m_starts(starts), m_slots(room)
    {
        while ((size_t(1) << m_bits) < most * 2)
            ++m_bits;
        m_slots.assign(size_t(1) << m_bits, Slot{});
        m_units.clear();
        m_starts.assign(1, 0);
    }

    static size_t hashOf(QStringView key) { return qHash(key); }
    // The table is read at random: ask for a key's slot a few keys before it is looked up.
    void prefetch(size_t hash) const
    {
        const Slot *slot = &m_slots[hash & (m_slots.size() - 1)];
        prefetchSpan(slot, slot + 1);
    }
    // The group of a folded, non-empty key, a new one when no group has it yet.
    qsizetype groupOf(QStringView key, size_t hash)
    {
        size_t i = hash & (m_slots.size() - 1);
        for (; m_slots[i].group >= 0; i = (i + 1) & (m_slots.size() - 1))
            if (m_slots[i].hash == hash && this->key(m_slots[i].group) == key)
                return m_slots[i].group;
        const auto group = qsizetype(m_starts.size() - 1);
        m_units.insert(m_units.end(), key.utf16(), key.utf16() + key.size());
        m_units.push_back(0);
        m_starts.push_back(m_units.size());
        m_slots[i] = Slot{hash, group};
        return group;
    }

    size_t count() const { return m_starts.size() - 1; }
    QStringView key(qsizetype group) const
    {
        const size_t from = m_starts[size_t(group)];
        return QStringView(m_units.data() + from, qsizetype(m_starts[size_t(group) + 1] - from - 1));
    }

    // The keys as texts that share one block: a text of its own for each key cost an
    // allocation to make and a free to drop, and thousands of small frees made the
    // allocator sort its free lists on the next large request. The block, terminated
    // after each key, is freed with the last of them; a key written to while another
    // holds the block is copied first.
    std::vector<QString> texts() const
    {
        std::vector<QString> out;
        out.reserve(count());
        QString block(reinterpret_cast<const QChar *>(m_units.data()), qsizetype(m_units.size()));
        QString::DataPointer &all = block.data_ptr();
        for (size_t g = 0; g < count(); ++g) {
            QString::DataPointer part(all.d_ptr(), all.data() + m_starts[g], key(qsizetype(g)).size());
            part.ref();
            out.emplace_back(std::move(part));
        }
        return out;
    }

private:
    std::vector<char16_t> &m_units;
    std::vector<size_t> &m_starts;
    std::vector<Slot> &m_slots;
    int m_bits = 10;
};

// Room a grouping reuses from call to call on one thread: taking megabytes from the
// allocator and giving them back on every grouping made it sort its free lists each time.
struct Scratch {
    std::vector<qsizetype> groupOf;
    std::vector<InstantKey> starts;
    std::vector<char> cancelled;
    std::vector<size_t> bounds, next;
    std::vector<InstantItem> items;
    std::vector<GroupsByText::Slot> textSlots;
    std::vector<char16_t> keyUnits;
    std::vector<size_t> keyStarts;
    std::vector<GroupsByKey::Slot> keySlots;
    std::vector<size_t> place;
    std::vector<qsizetype> textOf, groupOfText;
    std::vector<QStringView> texts;
    // Empty between groupings.
    std::vector<Shared<Rental>> held;
    std::vector<char16_t> folds;
    std::vector<size_t> foldStarts, foldHashes;
};

Scratch &scratch()
{
    thread_local Scratch s;
    return s;
}
} // namespace

void dropGroupingRoom()
{
    scratch() = Scratch{};
}

QString digitsOf(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out += c;
    return out;
}

QString squashDoc(const QString &text)
{
    return foldText(text).remove(QLatin1Char(' '));
}

ClientSummary::ClientSummary(QString key, QList<Shared<Rental>> rentals)
    : m_key(std::move(key)), m_count(rentals.size())
{
    if (m_count == 0)
        return;
    Shared<Rental> *handles = handleRoom(size_t(m_count));
    std::uninitialized_copy(rentals.cbegin(), rentals.cend(), handles);
    m_all = RentalList(handles, DropHandles{size_t(m_count)});
}

ClientSummary::ClientSummary(QString key, RentalList all, qsizetype from, qsizetype count)
    : m_key(std::move(key)), m_all(std::move(all)), m_from(from), m_count(count)
{
}

QList<Shared<Rental>> ClientSummary::billable() const
{
    QList<Shared<Rental>> out;
    for (const auto &r : rentals())
        if (!isCancelled(r))
            out << r;
    return out;
}

qint64 ClientSummary::count() const
{
    const ClientRentals all = rentals();
    return std::count_if(all.begin(), all.end(), [](const Rental &r) { return !isCancelled(r); });
}

qint64 ClientSummary::days() const
{
    qint64 sum = 0;
    for (const Rental &r : rentals())
        if (!isCancelled(r))
            sum += billedDays(r);
    return sum;
}

double ClientSummary::revenue() const
{
    double sum = 0;
    for (const Rental &r : rentals())
        if (!isCancelled(r))
            sum += r.total;
    return sum;
}

std::optional<QDateTime> ClientSummary::firstStart() const
{
    std::optional<QDateTime> first;
    for (const Rental &r : rentals())
        if (!isCancelled(r) && (!first || earlier(r.start, *first)))
            first = r.start;
    return first;
}

QDateTime ClientSummary::lastStart() const
{
    for (const Rental &r : rentals())
        if (!isCancelled(r))
            return r.start;
    return m_count == 0 ? QDateTime() : rentals().first()->start;
}

bool ClientSummary::isRenting() const
{
    const ClientRentals all = rentals();
    return std::any_of(all.begin(), all.end(), [](const Rental &r) { return r.status == QLatin1String("aktiv"); });
}

bool ClientSummary::isLate(const QDateTime &now) const
{
    const ClientRentals all = rentals();
    return std::any_of(all.begin(), all.end(),
                       [&](const Rental &r) { return r.effStatus(now) == QLatin1String("vonese"); });
}

bool ClientSummary::isRepeat() const
{
    return count() > 1;
}

QString ClientSummary::latest(QString Client::*field) const
{
    for (const Rental &r : rentals()) {
        const QString v = ((*r.client).*field).trimmed();
        if (!v.isEmpty())
            return v;
    }
    return QString();
}

QString ClientSummary::idType() const
{
    return latest(&Client::idType);
}
QString ClientSummary::idNo() const
{
    return latest(&Client::idNo);
}
QString ClientSummary::license() const
{
    return latest(&Client::license);
}
QString ClientSummary::licenseExpiry() const
{
    return latest(&Client::licenseExpiry);
}
QString ClientSummary::phone() const
{
    return latest(&Client::phone);
}
QString ClientSummary::email() const
{
    return latest(&Client::email);
}
QString ClientSummary::nationality() const
{
    return latest(&Client::nationality);
}
QString ClientSummary::birth() const
{
    return latest(&Client::birth);
}
QString ClientSummary::address() const
{
    return latest(&Client::address);
}

QList<QJsonObject> ClientSummary::idDocs() const
{
    for (const Rental &r : rentals()) {
        const auto docs = r.client->idDocs();
        if (!docs.isEmpty())
            return docs;
    }
    return {};
}

Client ClientSummary::profile() const
{
    Client c;
    c.name = m_count == 0 ? QString() : rentals().first()->client->name.trimmed();
    c.idType = idType();
    c.idNo = idNo();
    c.license = license();
    c.licenseExpiry = licenseExpiry();
    c.phone = phone();
    c.email = email();
    c.nationality = nationality();
    c.birth = birth();
    c.address = address();
    return c;
}

namespace {
// A client as grouped: its summary, the start its place in the list follows, and the map
// position of its first rental, which orders clients of one start. A group whose rentals
// all went has an empty key.
struct Group {
    ClientSummary summary{QString(), ClientSummary::RentalList(), 0, 0};
    InstantKey last;
    qsizetype first = 0;
};

// Latest start first; of one start, the client whose first rental comes first.
bool groupBefore(const Group &a, const Group &b)
{
    if (a.last != b.last)
        return b.last < a.last;
    return a.first < b.first;
}
} // namespace

struct ClientGroups::State {
    // The map's records as last grouped, by address, and the group of each (-1: no usable
    // name). Every one of them lives on: the summaries keep the grouped ones, `unnamed` the
    // others, so a record made since cannot have an address met here.
    std::vector<const Rental *> records;
    std::vector<qsizetype> groupOf;
    QList<Shared<Rental>> unnamed;
    std::vector<Group> groups;
    // The groups listed, in list order.
    std::vector<qsizetype> order;
    // Made on the first regrouping.
    QHash<QString, qsizetype> groupOfKey;
    QList<ClientSummary> out;
};

namespace {
using State = ClientGroups::State;

// Every rental grouped afresh. With `keep`, also what a regrouping starts from.
void groupAll(const QList<Shared<Rental>> &rentals, State &s, bool keep)
{
    const size_t n = size_t(rentals.size());
    Scratch &room = scratch();
    // The group of each rental (-1: no usable name), groups numbered in the order their
    // first rental comes, and each grouped rental's start as an instant, for both sorts.
    std::vector<qsizetype> &groupOf = room.groupOf;
    std::vector<InstantKey> &starts = room.starts;
    std::vector<char> &cancelled = room.cancelled;
    groupOf.resize(n);
    starts.resize(n);
    cancelled.resize(n);
    // Rentals read together share one text per client: the rentals are first told apart
    // by the address of their name's text, a pointer hashed, not the characters read.
    std::vector<qsizetype> &textOf = room.textOf;
    std::vector<QStringView> &texts = room.texts;
    textOf.resize(n);
    texts.clear();
    // Each rental's handle is copied while its record is read, as the copy writes the
    // count beside the record: done later, in the order of the clients, each copy waited
    // for its record again. The copies are moved to their places, which reads no record.
    std::vector<Shared<Rental>> &held = room.held;
    const auto dropHeld = qScopeGuard([&held] { held.clear(); });
    held.reserve(n);
    {
        LocalInstants instants;
        GroupsByText textAt(room.textSlots, n / 4);
        for (size_t i = 0; i < n; ++i) {
            if (i + 32 < n) {
                const Rental &ahead = rentals[qsizetype(i + 32)];
                prefetchCount(rentals[qsizetype(i + 32)]);
                prefetchSpan(&ahead.status, &ahead.client + 1);
            }
            // The client it shares, once the record asked for above has come.
            if (i + 16 < n) {
                const Client *client = rentals[qsizetype(i + 16)]->client.address();
                prefetchSpan(&client->name, &client->name + 1);
            }
            if (i + 16 < n)
                textAt.prefetch(rentals[qsizetype(i + 16)]->client->name);
            const Rental &r = rentals[qsizetype(i)];
            held.push_back(rentals[qsizetype(i)]);
            cancelled[i] = isCancelled(r);
            starts[i] = instants.key(r.start);
            qsizetype t = textAt.find(r.client->name);
            if (t == -2) {
                t = qsizetype(texts.size());
                texts.push_back(r.client->name);
                textAt.insert(r.client->name, t);
            }
            textOf[i] = t;
        }
    }
    // Then each text folded, its characters asked for a few texts ahead: the texts lie
    // anywhere.
    std::vector<char16_t> &folds = room.folds;
    std::vector<size_t> &foldStarts = room.foldStarts;
    std::vector<size_t> &foldHashes = room.foldHashes;
    const size_t textCount = texts.size();
    folds.clear();
    foldStarts.assign(1, 0);
    foldHashes.resize(textCount);
    for (size_t t = 0; t < textCount; ++t) {
        if (t + 8 < textCount) {
            const QStringView ahead = texts[t + 8];
            prefetchSpan(ahead.data(), ahead.data() + std::min<qsizetype>(ahead.size(), 64));
        }
        const size_t from = folds.size();
        appendFolded(texts[t], folds);
        foldStarts.push_back(folds.size());
        foldHashes[t] = GroupsByKey::hashOf(QStringView(folds.data() + from, qsizetype(folds.size() - from)));
    }
    // And each fold found among the keys, its slot asked for a few folds ahead. Texts are
    // numbered in the order their first rental comes, so groups are too.
    GroupsByKey groupOfKey(room.keyUnits, room.keyStarts, room.keySlots, textCount);
    std::vector<qsizetype> &groupOfText = room.groupOfText;
    groupOfText.resize(textCount);
    for (size_t t = 0; t < textCount; ++t) {
        if (t + 8 < textCount && foldStarts[t + 9] > foldStarts[t + 8])
            groupOfKey.prefetch(foldHashes[t + 8]);
        const QStringView fold(folds.data() + foldStarts[t], qsizetype(foldStarts[t + 1] - foldStarts[t]));
        groupOfText[t] = fold.isEmpty() ? -1 : groupOfKey.groupOf(fold, foldHashes[t]);
    }
    for (size_t i = 0; i < n; ++i)
        groupOf[i] = groupOfText[size_t(textOf[i])];
    // The rentals of each group side by side, in map order within a group.
    const size_t groups = groupOfKey.count();
    std::vector<size_t> &bounds = room.bounds;
    bounds.assign(groups + 1, 0);
    for (const qsizetype g : groupOf)
        if (g >= 0)
            ++bounds[size_t(g) + 1];
    for (size_t g = 0; g < groups; ++g)
        bounds[g + 1] += bounds[g];
    std::vector<InstantItem> &items = room.items;
    items.resize(bounds[groups]);
    {
        std::vector<size_t> &next = room.next;
        next.assign(bounds.begin(), bounds.end() - 1);
        for (size_t i = 0; i < n; ++i)
            if (groupOf[i] >= 0)
                items[next[size_t(groupOf[i])]++] = InstantItem{starts[i], qsizetype(i)};
    }
    // Each group sorted, and the place of each grouped rental in the list of all.
    std::vector<size_t> &place = room.place;
    place.resize(n);
    s.groups.assign(groups, Group{});
    for (size_t g = 0; g < groups; ++g) {
        const auto first = items.begin() + qsizetype(bounds[g]);
        const auto end = items.begin() + qsizetype(bounds[g + 1]);
        s.groups[g].first = first->pos;
        sortByKey(first, end, true);
        InstantKey last = first->key;
        bool billableSeen = false;
        for (auto it = first; it != end; ++it) {
            if (!billableSeen && !cancelled[size_t(it->pos)]) {
                billableSeen = true;
                last = it->key;
            }
            place[size_t(it->pos)] = size_t(it - items.begin());
        }
        s.groups[g].last = last;
    }
    // One list of every grouped rental, client after client: a list per client cost an
    // allocation each to make and to free.
    const size_t total = bounds[groups];
    Shared<Rental> *handles = handleRoom(total);
    for (size_t i = 0; i < n; ++i)
        if (groupOf[i] >= 0)
            new (handles + place[i]) Shared<Rental>(std::move(held[i]));
    const ClientSummary::RentalList all(handles, DropHandles{total});
    std::vector<QString> keys = groupOfKey.texts();
    for (size_t g = 0; g < groups; ++g)
        s.groups[g].summary = ClientSummary(std::move(keys[g]), all, qsizetype(bounds[g]),
                                            qsizetype(bounds[g + 1] - bounds[g]));
    const QList<qsizetype> order = orderByKey(
        qsizetype(groups), [&](qsizetype g) { return s.groups[size_t(g)].last; }, true);
    s.out.clear();
    s.out.reserve(order.size());
    if (!keep) {
        for (const qsizetype g : order)
            s.out.append(std::move(s.groups[size_t(g)].summary));
        return;
    }
    s.order.assign(order.begin(), order.end());
    for (const qsizetype g : order)
        s.out.append(s.groups[size_t(g)].summary);
    s.records.resize(n);
    for (size_t i = 0; i < n; ++i) {
        s.records[i] = &*rentals[qsizetype(i)];
        if (groupOf[i] < 0)
            s.unnamed.append(rentals[qsizetype(i)]);
    }
    s.groupOf = groupOf;
}

// Groups again only the clients of the records that differ from the last grouping, as
// the map keeps its records' places: walking both lists in step tells a record kept
// (one address), put again (one id) and removed. False, and `s` as it was, when so much
// changed that grouping afresh costs less.
bool regroup(State &s, const QList<Shared<Rental>> &rentals)
{
    constexpr qsizetype kMost = 1000;
    const qsizetype n = rentals.size();
    const auto m = qsizetype(s.records.size());
    // Groups of no rentals stay behind: past a bound they are cleared by grouping afresh.
    if (qsizetype(s.groups.size()) > 2 * qsizetype(s.order.size()) + kMost)
        return false;
    std::vector<qsizetype> groupOf(size_t(n), -1);
    std::vector<qsizetype> fresh;
    std::vector<char> dirty(s.groups.size(), 0);
    std::vector<qsizetype> touched;
    const auto touch = [&](qsizetype g) {
        if (g >= 0 && !dirty[size_t(g)]) {
            dirty[size_t(g)] = 1;
            touched.push_back(g);
        }
    };
    qsizetype changes = 0;
    qsizetype i = 0, j = 0;
    while (i < m && j < n) {
        const Rental *was = s.records[size_t(i)];
        const Rental *now = &*rentals[j];
        if (was == now) {
            groupOf[size_t(j++)] = s.groupOf[size_t(i++)];
            continue;
        }
        if (++changes > kMost)
            return false;
        touch(s.groupOf[size_t(i)]);
        if (was->id == now->id)
            fresh.push_back(j++);
        ++i;
    }
    changes += (m - i) + (n - j);
    if (changes > kMost)
        return false;
    if (changes == 0)
        return true;
    for (; i < m; ++i)
        touch(s.groupOf[size_t(i)]);
    for (; j < n; ++j)
        fresh.push_back(j);

    if (s.groupOfKey.isEmpty())
        for (size_t g = 0; g < s.groups.size(); ++g)
            if (!s.groups[g].summary.key().isEmpty())
                s.groupOfKey.insert(s.groups[g].summary.key(), qsizetype(g));
    for (const qsizetype p : fresh) {
        QString key = foldText(rentals[p]->client->name);
        if (key.isEmpty())
            continue;
        qsizetype g;
        if (const auto it = s.groupOfKey.constFind(key); it != s.groupOfKey.cend()) {
            g = *it;
        } else {
            g = qsizetype(s.groups.size());
            s.groupOfKey.insert(key, g);
            s.groups.push_back(Group{ClientSummary(std::move(key), QList<Shared<Rental>>()), {}, 0});
            dirty.push_back(0);
        }
        groupOf[size_t(p)] = g;
        touch(g);
    }

    // Every group's first rental anew (removals move positions), the rentals of the groups
    // touched, and the records of no client.
    std::vector<qsizetype> slot(s.groups.size(), -1);
    for (size_t k = 0; k < touched.size(); ++k)
        slot[size_t(touched[k])] = qsizetype(k);
    std::vector<std::vector<qsizetype>> members(touched.size());
    std::vector<qsizetype> first(s.groups.size(), -1);
    QList<Shared<Rental>> unnamed;
    for (qsizetype p = 0; p < n; ++p) {
        const qsizetype g = groupOf[size_t(p)];
        if (g < 0) {
            unnamed.append(rentals[p]);
            continue;
        }
        if (first[size_t(g)] < 0)
            first[size_t(g)] = p;
        if (dirty[size_t(g)])
            members[size_t(slot[size_t(g)])].push_back(p);
    }
    for (size_t g = 0; g < s.groups.size(); ++g)
        s.groups[g].first = first[g];

    LocalInstants instants;
    std::vector<qsizetype> again;
    for (size_t k = 0; k < touched.size(); ++k) {
        Group &group = s.groups[size_t(touched[k])];
        const std::vector<qsizetype> &own = members[k];
        if (own.empty()) {
            s.groupOfKey.remove(group.summary.key());
            group = Group{};
            continue;
        }
        std::vector<InstantItem> items;
        items.reserve(own.size());
        for (const qsizetype p : own)
            items.push_back(InstantItem{instants.key(rentals[p]->start), p});
        sortByKey(items.begin(), items.end(), true);
        QList<Shared<Rental>> list;
        list.reserve(qsizetype(items.size()));
        group.last = items.front().key;
        bool billableSeen = false;
        for (const InstantItem &item : items) {
            const Shared<Rental> &r = rentals[item.pos];
            if (!billableSeen && !isCancelled(r)) {
                billableSeen = true;
                group.last = item.key;
            }
            list.append(r);
        }
        group.summary = ClientSummary(group.summary.key(), std::move(list));
        again.push_back(touched[k]);
    }
    const auto before = [&s](qsizetype a, qsizetype b) { return groupBefore(s.groups[size_t(a)], s.groups[size_t(b)]); };
    std::sort(again.begin(), again.end(), before);
    // The groups untouched keep their order: their starts and the order of their first
    // rentals did not change.
    std::vector<qsizetype> kept;
    kept.reserve(s.order.size());
    for (const qsizetype g : s.order)
        if (!dirty[size_t(g)])
            kept.push_back(g);
    s.order.clear();
    s.order.reserve(kept.size() + again.size());
    std::merge(kept.begin(), kept.end(), again.begin(), again.end(), std::back_inserter(s.order), before);

    s.out.clear();
    s.out.reserve(qsizetype(s.order.size()));
    for (const qsizetype g : s.order)
        s.out.append(s.groups[size_t(g)].summary);
    s.records.resize(size_t(n));
    for (qsizetype p = 0; p < n; ++p)
        s.records[size_t(p)] = &*rentals[p];
    s.groupOf = std::move(groupOf);
    s.unnamed = std::move(unnamed);
    return true;
}
} // namespace

QList<ClientSummary> buildClients(const QList<Shared<Rental>> &rentals)
{
    State s;
    groupAll(rentals, s, false);
    return std::move(s.out);
}

ClientGroups::ClientGroups() = default;
ClientGroups::~ClientGroups() = default;
ClientGroups::ClientGroups(ClientGroups &&) noexcept = default;
ClientGroups &ClientGroups::operator=(ClientGroups &&) noexcept = default;

QList<ClientSummary> ClientGroups::update(const QList<Shared<Rental>> &rentals)
{
    if (m_state && regroup(*m_state, rentals))
        return m_state->out;
    m_state.reset();
    m_state = std::make_unique<State>();
    groupAll(rentals, *m_state, true);
    return m_state->out;
}

QList<ClientSummary> matchClients(const QList<ClientSummary> &clients, const QString &query)
{
    const QString folded = foldText(query);
    if (folded.isEmpty())
        return {};
    const QString digits = digitsOf(query);
    const QString foldedSquashed = QString(folded).remove(QLatin1Char(' '));

    struct Scored {
        int score;
        const ClientSummary *summary;
    };
    QList<Scored> scored;
    for (const auto &c : clients) {
        int score = -1;
        const QStringList words = c.key().split(QLatin1Char(' '));
        if (c.key().startsWith(folded)) {
            score = 0;
        } else if (std::any_of(words.cbegin(), words.cend(),
                               [&](const QString &w) { return w.startsWith(folded); })) {
            score = 1;
        } else if (folded.size() >= 2 && c.key().contains(folded)) {
            score = 2;
        } else if ((folded.size() >= 3 &&
                    foldText(c.idNo()).remove(QLatin1Char(' ')).contains(foldedSquashed)) ||
                   (digits.size() >= 3 && digitsOf(c.phone()).contains(digits))) {
            score = 3;
        }
        if (score >= 0)
            scored.append({score, &c});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        if (a.score != b.score)
            return a.score < b.score;
        return earlier(b.summary->lastStart(), a.summary->lastStart());
    });
    QList<ClientSummary> out;
    for (qsizetype i = 0; i < scored.size() && i < 6; ++i)
        out.append(*scored[i].summary);
    return out;
}

std::optional<ClientSummary> clientNamed(const QList<ClientSummary> &clients, const QString &name)
{
    const QString key = foldText(name);
    if (key.isEmpty())
        return std::nullopt;
    for (const auto &c : clients)
        if (c.key() == key)
            return c;
    return std::nullopt;
}

std::optional<DuplicateMatch> findDuplicate(const QList<ClientSummary> &clients, const Client &candidate)
{
    const QString idNo = squashDoc(candidate.idNo);
    const QString license = squashDoc(candidate.license);
    const QString phone = digitsOf(candidate.phone);
    const QString name = foldText(candidate.name);

    if (idNo.size() >= 5)
        for (const auto &c : clients)
            if (squashDoc(c.idNo()) == idNo)
                return DuplicateMatch{c, DuplicateReason::idNo};
    if (license.size() >= 5)
        for (const auto &c : clients)
            if (squashDoc(c.license()) == license)
                return DuplicateMatch{c, DuplicateReason::license};
    if (phone.size() >= 7) {
        // The last nine digits let +355 69... match 069...
        const QString tail = phone.size() >= 10 ? phone.right(9) : phone;
        for (const auto &c : clients)
            if (digitsOf(c.phone()).endsWith(tail))
                return DuplicateMatch{c, DuplicateReason::phone};
    }
    if (!name.isEmpty()) {
        for (const auto &c : clients) {
            if (c.key() != name)
                continue;
            const QString theirs = squashDoc(c.idNo());
            if (idNo.isEmpty() || theirs.isEmpty() || theirs == idNo)
                return DuplicateMatch{c, DuplicateReason::name};
        }
    }
    return std::nullopt;
}

} // namespace kavlo
