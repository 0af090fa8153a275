#include "features/clients/clients_list.h"

#include "core/format.h"

#include <QHash>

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

QList<ClientEntry> clientEntries(const QList<ClientSummary> &clients, const StoreData &data)
{
    // Each car's plate is squashed once, not once for each of its rentals.
    QHash<QString, QString> plates;
    plates.reserve(data.cars.size());
    for (const Shared<Car> &car : data.cars) {
        QString plate = squashText(car->plate);
        if (!plate.isEmpty())
            plates.insert(car->id, std::move(plate));
    }
    QList<ClientEntry> out;
    out.reserve(clients.size());
    for (const ClientSummary &c : clients) {
        ClientEntry e{.summary = c,
                      .idNo = squashDoc(c.idNo()),
                      .license = squashDoc(c.license()),
                      .email = squashDoc(c.email()),
                      .phoneDigits = digitsOf(c.phone()),
                      .plates = {},
                      .count = c.count(),
                      .revenue = c.revenue(),
                      .renting = c.isRenting()};
        for (const Shared<Rental> &r : c.rentals()) {
            if (r->status == QLatin1String("aktiv"))
                e.active.append(r);
            const auto plate = plates.constFind(r->carId);
            if (plate != plates.cend() && !e.plates.contains(*plate))
                e.plates.append(*plate);
        }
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
    // Folded and squashed texts are ASCII; anything else goes in as UTF-8 on both sides.
    for (const QChar c : value) {
        if (c.unicode() < 0x80)
            text.push_back(char(c.unicode()));
        else
            text += QString(c).toStdString();
    }
    text.push_back('\x01');
}

void ClientIndex::Field::close()
{
    starts.push_back(qsizetype(text.size()));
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

ClientIndex::ClientIndex(const QList<ClientEntry> &all)
{
    for (Field *f : {&m_keys, &m_idNos, &m_licenses, &m_emails, &m_phones, &m_plates})
        f->starts.reserve(size_t(all.size()) + 1);
    for (const ClientEntry &e : all) {
        for (Field *f : {&m_keys, &m_idNos, &m_licenses, &m_emails, &m_phones, &m_plates})
            f->next();
        m_keys.append(e.summary.key());
        m_idNos.append(e.idNo);
        m_licenses.append(e.license);
        m_emails.append(e.email);
        m_phones.append(e.phoneDigits);
        for (const QString &plate : e.plates)
            m_plates.append(plate);
    }
    for (Field *f : {&m_keys, &m_idNos, &m_licenses, &m_emails, &m_phones, &m_plates})
        f->close();

    m_recent.resize(size_t(all.size()));
    std::iota(m_recent.begin(), m_recent.end(), 0);
    // Keys compared as bytes: ASCII, so in the code order of QString's comparison.
    const auto key = [this](int i) {
        const size_t from = size_t(m_keys.starts[size_t(i)]);
        return std::string_view(m_keys.text).substr(from, size_t(m_keys.starts[size_t(i) + 1]) - from - 1);
    };
    m_byName = m_recent;
    std::stable_sort(m_byName.begin(), m_byName.end(), [&key](int a, int b) { return key(a) < key(b); });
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
