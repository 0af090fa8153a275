#pragma once
// Clients exist only inside rentals; rentals whose client names fold to one key form
// one client.
#include "models/client.h"
#include "models/rental.h"
#include "models/shared.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kavlo {

class ClientSummary {
public:
    // `rentals` sorted by start, latest first.
    ClientSummary(QString key, QList<Shared<Rental>> rentals);

    const QString &key() const { return m_key; }
    const QList<Shared<Rental>> &rentals() const { return m_rentals; }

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
    QList<Shared<Rental>> m_rentals;
};

enum class DuplicateReason { idNo, license, phone, name };

struct DuplicateMatch {
    ClientSummary summary;
    DuplicateReason reason;
};

// Summaries by latest start first; rentals without a usable name are in none.
QList<ClientSummary> buildClients(const QList<Shared<Rental>> &rentals);
// At most six suggestions for a typed name, best first.
QList<ClientSummary> matchClients(const QList<ClientSummary> &clients, const QString &query);
std::optional<ClientSummary> clientNamed(const QList<ClientSummary> &clients, const QString &name);
std::optional<DuplicateMatch> findDuplicate(const QList<ClientSummary> &clients, const Client &candidate);

// The decimal digits of a text.
QString digitsOf(const QString &text);
// The normal form of identity-document and licence numbers: folded, letters and digits only.
QString squashDoc(const QString &text);

} // namespace kavlo
