#pragma once
// Clients exist only inside rentals; rentals whose client names fold to one key form
// one client.
#include "models/client.h"
#include "models/rental.h"
#include "models/shared.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kavlo {

// A client's rentals: a stretch of one list that the clients grouped together share, so
// grouping makes one list, not one per client.
class ClientRentals {
public:
    using const_iterator = const Shared<Rental> *;
    ClientRentals() = default;
    ClientRentals(const Shared<Rental> *first, qsizetype size) : m_first(first), m_size(size) {}

    const_iterator begin() const { return m_first; }
    const_iterator end() const { return m_first + m_size; }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const Shared<Rental> &first() const { return *m_first; }
    const Shared<Rental> &operator[](qsizetype i) const { return m_first[i]; }
    const Shared<Rental> &at(qsizetype i) const { return m_first[i]; }

private:
    const Shared<Rental> *m_first = nullptr;
    qsizetype m_size = 0;
};

class ClientSummary {
public:
    // Handles side by side, shared by the summaries grouped together.
    using RentalList = std::shared_ptr<const Shared<Rental>[]>;
    // `rentals` sorted by start, latest first.
    ClientSummary(QString key, QList<Shared<Rental>> rentals);
    // Rentals [from, from + count) of `all`, sorted as above.
    ClientSummary(QString key, RentalList all, qsizetype from, qsizetype count);

    const QString &key() const { return m_key; }
    // Valid while this summary or a copy of it lives.
    ClientRentals rentals() const { return m_all ? ClientRentals(m_all.get() + m_from, m_count) : ClientRentals(); }

    // Rentals that are not cancelled, in the order of rentals().
    QList<Shared<Rental>> billable() const;
    qint64 count() const;
    qint64 days() const;
    double revenue() const;
    std::optional<QDateTime> firstStart() const;
    QDateTime lastStart() const;
    bool isRenting() const;
    bool isLate(const QDateTime &now) const;
    bool isRepeat() const;

    // The latest non-blank value of each field, newest rental first.
    QString idType() const;
    QString idNo() const;
    QString license() const;
    QString licenseExpiry() const;
    QString phone() const;
    QString email() const;
    QString nationality() const;
    QString birth() const;
    QString address() const;
    QList<QJsonObject> idDocs() const;
    Client profile() const;

private:
    QString latest(QString Client::*field) const;

    QString m_key;
    RentalList m_all;
    qsizetype m_from = 0;
    qsizetype m_count = 0;
};

enum class DuplicateReason { idNo, license, phone, name };

struct DuplicateMatch {
    ClientSummary summary;
    DuplicateReason reason;
};

// Summaries by latest start first; rentals without a usable name are in none.
QList<ClientSummary> buildClients(const QList<Shared<Rental>> &rentals);

// buildClients kept between calls on the records of one map (IdMap): after a few records
// were put or removed, only the clients of those records are grouped again.
class ClientGroups {
public:
    ClientGroups();
    ~ClientGroups();
    ClientGroups(ClientGroups &&) noexcept;
    ClientGroups &operator=(ClientGroups &&) noexcept;

    // Equals buildClients(rentals).
    QList<ClientSummary> update(const QList<Shared<Rental>> &rentals);

    struct State;

private:
    std::unique_ptr<State> m_state;
};
// At most six suggestions for a typed name, best first.
QList<ClientSummary> matchClients(const QList<ClientSummary> &clients, const QString &query);
std::optional<ClientSummary> clientNamed(const QList<ClientSummary> &clients, const QString &name);
std::optional<DuplicateMatch> findDuplicate(const QList<ClientSummary> &clients, const Client &candidate);

// The decimal digits of a text.
QString digitsOf(const QString &text);
// The normal form of identity-document and licence numbers: folded, letters and digits only.
QString squashDoc(const QString &text);

} // namespace kavlo
