#include "core/clients.h"

#include "core/format.h"
#include "core/instant_order.h"
#include "core/prefetch.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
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

// Groups by the address and length of a name's text, open addressing over a power of
// two: the lookup made for every rental hashes one pointer, not the characters.
class GroupsByText {
public:
    // The group of the text, or -2 when it has none yet.
    qsizetype find(const QString &text) const { return m_slots[slotOf(text.constData(), text.size())].group; }
    void insert(const QString &text, qsizetype group)
    {
        if (++m_count * 2 > m_slots.size())
            grow();
        m_slots[slotOf(text.constData(), text.size())] = Slot{text.constData(), text.size(), group};
    }

private:
    struct Slot {
        const QChar *data = nullptr;
        qsizetype size = -1;
        qsizetype group = -2;
    };
    size_t slotOf(const QChar *data, qsizetype size) const
    {
        const auto address = quint64(reinterpret_cast<std::uintptr_t>(data));
        size_t i = size_t((address * 0x9e3779b97f4a7c15ULL) >> (64 - m_bits));
        while (m_slots[i].group != -2 && (m_slots[i].data != data || m_slots[i].size != size))
            i = (i + 1) & (m_slots.size() - 1);
        return i;
    }
    void grow()
    {
        std::vector<Slot> old(size_t(1) << ++m_bits);
        old.swap(m_slots);
        for (const Slot &slot : old)
            if (slot.group != -2)
                m_slots[slotOf(slot.data, slot.size)] = slot;
    }

    int m_bits = 10;
    size_t m_count = 0;
    std::vector<Slot> m_slots = std::vector<Slot>(size_t(1) << 10);
};
} // namespace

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
    : m_key(std::move(key)), m_rentals(std::move(rentals))
{
}

QList<Shared<Rental>> ClientSummary::billable() const
{
    QList<Shared<Rental>> out;
    for (const auto &r : m_rentals)
        if (!isCancelled(r))
            out << r;
    return out;
}

qint64 ClientSummary::count() const
{
    return std::count_if(m_rentals.begin(), m_rentals.end(), [](const Rental &r) { return !isCancelled(r); });
}

qint64 ClientSummary::days() const
{
    qint64 sum = 0;
    for (const Rental &r : m_rentals)
        if (!isCancelled(r))
            sum += billedDays(r);
    return sum;
}

double ClientSummary::revenue() const
{
    double sum = 0;
    for (const Rental &r : m_rentals)
        if (!isCancelled(r))
            sum += r.total;
    return sum;
}

std::optional<QDateTime> ClientSummary::firstStart() const
{
    std::optional<QDateTime> first;
    for (const Rental &r : m_rentals)
        if (!isCancelled(r) && (!first || earlier(r.start, *first)))
            first = r.start;
    return first;
}

QDateTime ClientSummary::lastStart() const
{
    for (const Rental &r : m_rentals)
        if (!isCancelled(r))
            return r.start;
    return m_rentals.isEmpty() ? QDateTime() : m_rentals.first()->start;
}

bool ClientSummary::isRenting() const
{
    return std::any_of(m_rentals.begin(), m_rentals.end(),
                       [](const Rental &r) { return r.status == QLatin1String("aktiv"); });
}

bool ClientSummary::isLate(const QDateTime &now) const
{
    return std::any_of(m_rentals.begin(), m_rentals.end(),
                       [&](const Rental &r) { return r.effStatus(now) == QLatin1String("vonese"); });
}

bool ClientSummary::isRepeat() const
{
    return count() > 1;
}

QString ClientSummary::latest(QString Client::*field) const
{
    for (const Rental &r : m_rentals) {
        const QString v = (r.client.*field).trimmed();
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
    for (const Rental &r : m_rentals) {
        const auto docs = r.client.idDocs();
        if (!docs.isEmpty())
            return docs;
    }
    return {};
}

Client ClientSummary::profile() const
{
    Client c;
    c.name = m_rentals.isEmpty() ? QString() : m_rentals.first()->client.name.trimmed();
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

QList<ClientSummary> buildClients(const QList<Shared<Rental>> &rentals)
{
    const size_t n = size_t(rentals.size());
    // The group of each rental (-1: no usable name), groups numbered in the order their
    // first rental comes, and each grouped rental's start as an instant, for both sorts.
    std::vector<qsizetype> groupOf(n, -1);
    std::vector<InstantKey> starts(n);
    std::vector<bool> cancelled(n);
    QStringList keys;
    {
        LocalInstants instants;
        // Views of texts that outlive the tables (the rentals' names, `keys`), so that
        // filling and dropping them touches no counts.
        QHash<QStringView, qsizetype> groupOfKey;
        // A client's rentals mostly carry the name written the same way: one lookup of
        // the name as stored spares folding it again.
        QHash<QStringView, qsizetype> groupOfName;
        // Rentals read together share one text per client: looked up by its address, the
        // name's characters are read once per client, not once per rental.
        GroupsByText groupOfText;
        groupOfKey.reserve(rentals.size() / 4);
        groupOfName.reserve(rentals.size() / 4);
        for (size_t i = 0; i < n; ++i) {
            if (i + 32 < n) {
                const Rental &ahead = rentals[qsizetype(i + 32)];
                prefetchSpan(&ahead.status, &ahead.client.name + 1);
            }
            const Rental &r = rentals[qsizetype(i)];
            cancelled[i] = isCancelled(r);
            qsizetype g = -1;
            if (const qsizetype same = groupOfText.find(r.client.name); same != -2) {
                g = same;
            } else {
                if (const auto named = groupOfName.constFind(r.client.name); named != groupOfName.cend()) {
                    g = *named;
                } else {
                    QString key = foldText(r.client.name);
                    if (!key.isEmpty()) {
                        const auto it = groupOfKey.constFind(key);
                        if (it != groupOfKey.cend()) {
                            g = *it;
                        } else {
                            g = keys.size();
                            keys.append(std::move(key));
                            groupOfKey.insert(keys.constLast(), g);
                        }
                    }
                    groupOfName.insert(r.client.name, g);
                }
                groupOfText.insert(r.client.name, g);
            }
            if (g < 0)
                continue;
            groupOf[i] = g;
            starts[i] = instants.key(r.start);
        }
    }
    // The rentals of each group side by side, in map order within a group.
    const size_t groups = size_t(keys.size());
    std::vector<size_t> bounds(groups + 1, 0);
    for (const qsizetype g : groupOf)
        if (g >= 0)
            ++bounds[size_t(g) + 1];
    for (size_t g = 0; g < groups; ++g)
        bounds[g + 1] += bounds[g];
    std::vector<InstantItem> items(bounds[groups]);
    {
        std::vector<size_t> next(bounds.begin(), bounds.end() - 1);
        for (size_t i = 0; i < n; ++i)
            if (groupOf[i] >= 0)
                items[next[size_t(groupOf[i])]++] = InstantItem{starts[i], qsizetype(i)};
    }
    QList<ClientSummary> built;
    built.reserve(qsizetype(groups));
    // The start of each summary's lastStart().
    std::vector<InstantKey> last(groups);
    for (size_t g = 0; g < groups; ++g) {
        const auto first = items.begin() + qsizetype(bounds[g]);
        const auto end = items.begin() + qsizetype(bounds[g + 1]);
        sortByKey(first, end, true);
        QList<Shared<Rental>> list;
        list.reserve(end - first);
        last[g] = first->key;
        bool billableSeen = false;
        for (auto it = first; it != end; ++it) {
            const size_t k = size_t(it - items.begin());
            if (k + 16 < items.size())
                prefetchHandle(rentals, items[k + 16].pos);
            if (k + 8 < items.size())
                prefetchCount(rentals, items[k + 8].pos);
            const Shared<Rental> &r = rentals[it->pos];
            if (!billableSeen && !cancelled[size_t(it->pos)]) {
                billableSeen = true;
                last[g] = it->key;
            }
            list.append(r);
        }
        built.append(ClientSummary(std::move(keys[qsizetype(g)]), std::move(list)));
    }
    const QList<qsizetype> order = orderByKey(
        built.size(), [&](qsizetype i) { return last[size_t(i)]; }, true);
    QList<ClientSummary> out;
    out.reserve(built.size());
    for (const qsizetype i : order)
        out.append(std::move(built[i]));
    return out;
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
