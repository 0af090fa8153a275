#include "features/clients/clients_list.h"

#include "core/format.h"

#include <QHash>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace kavlo {

QString squashText(const QString &text)
{
    QString out = foldText(text);
    out.remove(QLatin1Char(' '));
    return out;
}

QList<ClientEntry> clientEntries(const QList<ClientSummary> &clients)
{
    QList<ClientEntry> out;
    out.reserve(clients.size());
    for (const ClientSummary &c : clients) {
        ClientEntry e{.summary = c, .count = c.count(), .revenue = c.revenue(), .renting = c.isRenting(), .active = {}};
        if (e.renting)
            for (const Shared<Rental> &r : c.rentals())
                if (r->status == QLatin1String("aktiv"))
                    e.active.append(r);
        out.append(std::move(e));
    }
    return out;
}

ClientQuery::ClientQuery(const QString &text)
    : folded(foldText(text)), squashed(squashText(text)), digits(digitsOf(text))
{
}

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
    text.push_back('\x01');
}

void ClientIndex::Field::appendSquashed(const QString &value)
{
    // squashText without a QString for each value: foldText works unit by unit, so ASCII is
    // folded here and only other characters go through it.
    for (const QChar ch : value) {
        const char16_t u = ch.unicode();
        if (u < 0x80) {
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

void ClientIndex::Field::close()
{
    starts.push_back(qsizetype(text.size()));
}

void ClientIndex::Field::take(const Field &part)
{
    const auto offset = qsizetype(text.size());
    text += part.text;
    for (const qsizetype start : part.starts)
        starts.push_back(start + offset);
}

void ClientIndex::Field::find(const QString &needle, std::vector<char> &hits) const
{
    const std::string n = needle.toStdString();
    const char *begin = text.data();
    const size_t size = text.size();
    size_t from = 0;
    size_t owner = 0;
    while (from < size) {
        const void *at = memmem(begin + from, size - from, n.data(), n.size());
        if (!at)
            return;
        const auto pos = qsizetype(static_cast<const char *>(at) - begin);
        while (starts[owner + 1] <= pos)
            ++owner;
        hits[owner] = 1;
        // The rest of this entry's text can tell nothing more.
        from = size_t(starts[owner + 1]);
    }
}

ClientIndex::ClientIndex(const QList<ClientEntry> &all, const StoreData &data)
{
    // Each car's plate is squashed once, not once for each of its rentals.
    Field cars;
    QHash<QString, int> carOf;
    carOf.reserve(data.cars.size());
    for (const Shared<Car> &car : data.cars) {
        cars.next();
        cars.appendSquashed(car->plate);
        if (cars.text.size() - size_t(cars.starts.back()) > 1)
            carOf.insert(car->id, int(cars.starts.size()) - 1);
    }
    cars.close();
    const auto plate = [&cars](int car) {
        const size_t from = size_t(cars.starts[size_t(car)]);
        return std::string_view(cars.text).substr(from, size_t(cars.starts[size_t(car) + 1]) - from - 1);
    };

    // Reading the newest fields of every client waits on memory, record after record:
    // parts of the list are read side by side on the pool's threads, then joined.
    struct Part {
        qsizetype from, to;
        Field keys, idNos, licenses, emails, phones, plates;
    };
    const qsizetype n = all.size();
    const qsizetype parts = std::clamp<qsizetype>(n / 2000, 1, std::clamp(QThread::idealThreadCount(), 1, 8));
    std::vector<Part> split(size_t(parts), Part{});
    for (qsizetype p = 0; p < parts; ++p) {
        split[size_t(p)].from = n * p / parts;
        split[size_t(p)].to = n * (p + 1) / parts;
    }
    const auto read = [&all, &carOf, &plate](Part &part) {
        // Room for typical values, so that the threads rarely wait on the allocator.
        const auto count = size_t(part.to - part.from);
        for (Field *f : {&part.keys, &part.idNos, &part.licenses, &part.emails, &part.phones, &part.plates}) {
            f->text.reserve(count * 16);
            f->starts.reserve(count);
        }
        part.plates.text.reserve(count * 32);
        std::vector<int> seen;
        for (qsizetype i = part.from; i < part.to; ++i) {
            for (Field *f : {&part.keys, &part.idNos, &part.licenses, &part.emails, &part.phones, &part.plates})
                f->next();
            const ClientSummary &c = all[i].summary;
            part.keys.append(c.key());
            part.idNos.appendSquashed(c.idNo());
            part.licenses.appendSquashed(c.license());
            part.emails.appendSquashed(c.email());
            part.phones.appendDigits(c.phone());
            // Cancelled rentals count too; a rental whose car is gone adds nothing.
            seen.clear();
            for (const Shared<Rental> &r : c.rentals()) {
                const auto car = carOf.constFind(r->carId);
                if (car == carOf.cend() || std::find(seen.begin(), seen.end(), *car) != seen.end())
                    continue;
                seen.push_back(*car);
                part.plates.append(plate(*car));
            }
        }
    };
    if (parts == 1)
        read(split.front());
    else
        QtConcurrent::blockingMap(split, read);
    for (Field *f : {&m_keys, &m_idNos, &m_licenses, &m_emails, &m_phones, &m_plates})
        f->starts.reserve(size_t(n) + 1);
    size_t sizes[6] = {};
    for (const Part &part : split) {
        const Field *fields[] = {&part.keys, &part.idNos, &part.licenses, &part.emails, &part.phones, &part.plates};
        for (size_t f = 0; f < 6; ++f)
            sizes[f] += fields[f]->text.size();
    }
    {
        Field *fields[] = {&m_keys, &m_idNos, &m_licenses, &m_emails, &m_phones, &m_plates};
        for (size_t f = 0; f < 6; ++f)
            fields[f]->text.reserve(sizes[f]);
    }
    for (const Part &part : split) {
        m_keys.take(part.keys);
        m_idNos.take(part.idNos);
        m_licenses.take(part.licenses);
        m_emails.take(part.emails);
        m_phones.take(part.phones);
        m_plates.take(part.plates);
    }
    for (Field *f : {&m_keys, &m_idNos, &m_licenses, &m_emails, &m_phones, &m_plates})
        f->close();

    m_recent.resize(size_t(all.size()));
    std::iota(m_recent.begin(), m_recent.end(), 0);
    // Keys compared as bytes: ASCII, so in the code order of QString's comparison. Their first
    // eight bytes as one number settle most comparisons.
    const auto key = [this](int i) {
        const size_t from = size_t(m_keys.starts[size_t(i)]);
        return std::string_view(m_keys.text).substr(from, size_t(m_keys.starts[size_t(i) + 1]) - from - 1);
    };
    std::vector<quint64> head(size_t(n), 0);
    for (qsizetype i = 0; i < n; ++i) {
        const std::string_view k = key(int(i));
        quint64 h = 0;
        for (size_t b = 0; b < 8; ++b)
            h = (h << 8) | (b < k.size() ? quint8(k[b]) : 0);
        head[size_t(i)] = h;
    }
    m_byName = m_recent;
    std::stable_sort(m_byName.begin(), m_byName.end(), [&key, &head](int a, int b) {
        const quint64 x = head[size_t(a)], y = head[size_t(b)];
        return x != y ? x < y : key(a) < key(b);
    });
    m_byRevenue = m_recent;
    std::stable_sort(m_byRevenue.begin(), m_byRevenue.end(),
                     [&all](int a, int b) { return all[a].revenue > all[b].revenue; });
    m_byCount = m_recent;
    std::stable_sort(m_byCount.begin(), m_byCount.end(), [&all](int a, int b) { return all[a].count > all[b].count; });
}

std::vector<char> ClientIndex::search(const ClientQuery &q) const
{
    const size_t n = m_recent.size();
    if (q.folded.isEmpty())
        return std::vector<char>(n, 1);
    std::vector<char> hits(n, 0);
    m_keys.find(q.folded, hits);
    if (!q.squashed.isEmpty()) {
        m_idNos.find(q.squashed, hits);
        m_licenses.find(q.squashed, hits);
        m_emails.find(q.squashed, hits);
        m_plates.find(q.squashed, hits);
    }
    if (q.digits.size() >= 3)
        m_phones.find(q.digits, hits);
    return hits;
}

const std::vector<int> &ClientIndex::order(const QString &sort) const
{
    if (sort == QLatin1String("name"))
        return m_byName;
    if (sort == QLatin1String("revenue"))
        return m_byRevenue;
    if (sort == QLatin1String("count"))
        return m_byCount;
    return m_recent;
}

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
    return client.rentals().isEmpty() ? QString() : client.rentals().first()->client.name.trimmed();
}

} // namespace kavlo
