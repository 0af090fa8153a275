#include "features/clients/clients_list.h"

#include "core/format.h"

#include <algorithm>

namespace kavlo {

QString squashText(const QString &text)
{
    QString out = foldText(text);
    out.remove(QLatin1Char(' '));
    return out;
}

QList<ClientEntry> clientEntries(const QList<ClientSummary> &clients, const StoreData &data)
{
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
            const Car *car = data.cars.find(r->carId);
            if (!car)
                continue;
            const QString plate = squashText(car->plate);
            if (!plate.isEmpty() && !e.plates.contains(plate))
                e.plates.append(plate);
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

bool clientSearch(const ClientEntry &client, const ClientQuery &q)
{
    if (q.folded.isEmpty())
        return true;
    if (client.summary.key().contains(q.folded))
        return true;
    if (!q.squashed.isEmpty() &&
        (client.idNo.contains(q.squashed) || client.license.contains(q.squashed) || client.email.contains(q.squashed)))
        return true;
    if (q.digits.size() >= 3 && client.phoneDigits.contains(q.digits))
        return true;
    if (!q.squashed.isEmpty())
        for (const QString &plate : client.plates)
            if (plate.contains(q.squashed))
                return true;
    return false;
}

QList<int> sortedClients(const QList<ClientEntry> &all, QList<int> shown, const QString &sort)
{
    if (sort == QLatin1String("name"))
        std::stable_sort(shown.begin(), shown.end(), [&all](int a, int b) {
            return all[a].summary.key() < all[b].summary.key();
        });
    else if (sort == QLatin1String("revenue"))
        std::stable_sort(shown.begin(), shown.end(), [&all](int a, int b) {
            return all[a].revenue > all[b].revenue;
        });
    else if (sort == QLatin1String("count"))
        std::stable_sort(shown.begin(), shown.end(), [&all](int a, int b) {
            return all[a].count > all[b].count;
        });
    return shown;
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
