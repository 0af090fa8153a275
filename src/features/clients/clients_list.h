#pragma once
// The clients view's filtering, search, ordering and layout choice, apart from its widgets.
#include "core/clients.h"
#include "core/store_data.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavlo {

// One client with the figures the filters and orders read, so that a keystroke or a tap walks
// no rentals. Prepared once per store revision.
struct ClientEntry {
    ClientSummary summary;
    qint64 count = 0;
    double revenue = 0;
    bool renting = false;
    QList<Shared<Rental>> active; // stored "aktiv": lateness is read from these at each refresh
};

ClientEntry clientEntry(const ClientSummary &client);
QList<ClientEntry> clientEntries(const QList<ClientSummary> &clients);

// foldText with every space removed.
QString squashText(const QString &text);

// A search text taken apart once per keystroke.
struct ClientQuery {
    explicit ClientQuery(const QString &text);
    QString folded, squashed, digits;
};

// filter: "all", "renting", "repeat", "late"; any other key lets everyone through.
bool clientMatches(const ClientEntry &client, const QString &filter, const QDateTime &now);

// The search fields and orders of one list of entries, built once per store revision so that
// a keystroke, a chip or an order is a pass over flags and indices.
class ClientIndex {
public:
    // When the search fields and orders are made: at once, or on a worker thread but for the
    // order of sortNow, the first search with a query or other order then waiting for them.
    enum class When { now, background };

    ClientIndex() = default;
    // The plates are those of the cars in data.
    ClientIndex(const QList<ClientEntry> &all, const StoreData &data, When when = When::now,
                const QString &sortNow = QString());
    // After a change: entry i is entry reuse[i] of `previous` (-1: a client that changed).
    // While the cars are those `previous` read and its search fields are made, the fields
    // of the entries taken over are copied from it and only the others read, at once.
    ClientIndex(const QList<ClientEntry> &all, const StoreData &data, const QString &sortNow,
                const ClientIndex &previous, const std::vector<int> &reuse);

    // One flag per entry. A client matches when its key contains the folded query; or its
    // idNo, licence or e-mail the squashed query; or, from three digits on, its phone's
    // digits the query's digits; or one of its plates the squashed query. An empty folded
    // query matches everyone.
    std::vector<char> search(const ClientQuery &query) const;
    // Every entry's index in the order of a sort: "name" by key in code order, "revenue" and
    // "count" largest first, "recent" (and any other key) as given. Ties keep the given order.
    const std::vector<int> &order(const QString &sort) const;

private:
    // One text per entry, run together: entry i's is text[starts[i], starts[i + 1]), ending in
    // a byte no folded query holds, so a match never runs from one entry into the next.
    struct Field {
        std::string text;
        std::vector<qsizetype> starts;
        // Starts the next entry's text.
        void next();
        // The value as is (folded already), squashed, or only its digits.
        void append(const QString &value);
        void appendSquashed(const QString &value);
        void appendDigits(const QString &value);
        void append(std::string_view value);
        // Entry i of another field, as it is there.
        void appendEntry(const Field &from, size_t i);
        // After the last entry.
        void close();
        // Another field's entries after this one's.
        void take(const Field &part);
        void find(const QString &needle, std::vector<char> &hits) const;
    };

    struct Fields {
        Field keys, idNos, licenses, emails, phones, plates;
        std::array<Field *, 6> all() { return {&keys, &idNos, &licenses, &emails, &phones, &plates}; }
        std::array<const Field *, 6> all() const { return {&keys, &idNos, &licenses, &emails, &phones, &plates}; }
    };
    struct Later;
    struct Background;
    static Fields readFields(const QList<ClientEntry> &all, const IdMap<Car> &cars, bool parallel);
    static std::vector<int> sorted(const QList<ClientEntry> &all, int sort);
    const Later &later() const;
    const Fields &fields() const;
    // The fields without waiting, or null while a worker still makes them.
    const Fields *fieldsIfMade() const;

    std::vector<int> m_recent;
    quint64 m_carsVersion = 0;
    // Made at once after a change; else in `Later`.
    std::shared_ptr<const Fields> m_fields;
    int m_sortNow = -1;
    std::vector<int> m_orderNow;
    mutable std::shared_ptr<const Later> m_later;
    mutable std::shared_ptr<Background> m_background;
};

enum class ClientsLayout { stacked, compact, full };
ClientsLayout clientsLayout(int innerWidth);

// Under the name: newest nationality and idNo that are not empty, joined by " · ".
QString clientSubline(const ClientSummary &client);
// The stacked row's third line.
QString clientStackedLine(const ClientSummary &client);
// The newest rental's client name, trimmed.
QString clientName(const ClientSummary &client);

} // namespace kavlo
