#pragma once
// The clients view's filtering, search, ordering and layout choice, apart from its widgets.
#include "core/clients.h"
#include "core/store_data.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace kavlo {

// One client with the fields the search compares, prepared once per store revision.
struct ClientEntry {
    ClientSummary summary;
    QString idNo;        // squashed
    QString license;     // squashed
    QString email;       // squashed
    QString phoneDigits; // digits of the newest phone
    QStringList plates;  // squashed plates of the cars still in the store
    // Figures the filters and orders read, so that a keystroke or a tap walks no rentals.
    qint64 count = 0;
    double revenue = 0;
    bool renting = false;
    QList<Shared<Rental>> active; // stored "aktiv": lateness is read from these at each refresh
};

QList<ClientEntry> clientEntries(const QList<ClientSummary> &clients, const StoreData &data);

// foldText with every space removed.
QString squashText(const QString &text);

// A search text taken apart once per keystroke.
struct ClientQuery {
    explicit ClientQuery(const QString &text);
    QString folded, squashed, digits;
};

// filter: "all", "renting", "repeat", "late"; any other key lets everyone through.
bool clientMatches(const ClientEntry &client, const QString &filter, const QDateTime &now);
bool clientSearch(const ClientEntry &client, const ClientQuery &query);
// sort: "recent" (and any other key) keeps the given order.
QList<int> sortedClients(const QList<ClientEntry> &all, QList<int> shown, const QString &sort);

enum class ClientsLayout { stacked, compact, full };
ClientsLayout clientsLayout(int innerWidth);

// Under the name: newest nationality and idNo that are not empty, joined by " · ".
QString clientSubline(const ClientSummary &client);
// The stacked row's third line.
QString clientStackedLine(const ClientSummary &client);
// The newest rental's client name, trimmed.
QString clientName(const ClientSummary &client);

} // namespace kavlo
