#pragma once
// What the administrators' console reads out of its rows: plain functions over the JSON rows
// of "companies", "admin_company_stats" and "admin_users_overview".
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kavlo::console {

// "para 5 min", "para 3 orësh", "para 2 ditësh", else the date; "asnjëherë" without a time.
// A time ahead of `now` (a server clock slightly ahead) reads as 0 minutes ago.
QString ago(const QJsonValue &stored, const QDateTime &now);

// The search as both lists read it: trimmed and lower-cased, not accent-folded.
bool companyMatches(const QJsonObject &company, const QString &search);
bool userMatches(const QJsonObject &user, const QString &search);

// Only an explicit false suspends.
bool isSuspended(const QJsonObject &row);

// A value of the statistics as it came; 0 when missing.
QString countText(const QJsonValue &value);
// "3 llogari · 2 makina · 1 qira · aktiviteti i fundit: …"; no statistics row reads as all missing.
QString countsLine(const std::optional<QJsonObject> &stats, const QDateTime &now);
// The e-mails of the company's owners among the user rows, in their order.
QStringList ownerEmails(const QJsonObject &company, const QJsonArray &users);
// "Pronari: a, b · contact"; empty when there are neither owners nor a contact.
QString ownersLine(const QJsonObject &company, const QJsonArray &users);

struct Sums {
    qint64 cars = 0;
    qint64 rentals = 0;
};
// "cars" and "rentals" summed over the statistics; a missing or unreadable value adds 0.
Sums overviewSums(const QHash<QString, QJsonObject> &stats);

// The row a company dialog writes: exactly these four columns, texts trimmed.
QJsonObject companyRow(const QString &name, bool active, const QString &contact, const QString &notes);

// The users tab's subtitle of one account row.
QString userSubtitle(const QJsonObject &user, const QDateTime &now);

// One entry of an account's menu; an empty value is the divider.
struct MenuItem {
    QString value;
    QString label;
    bool operator==(const MenuItem &) const = default;
};
// The menu of an account row; none on the signed-in administrator's own row.
QList<MenuItem> userMenu(const QJsonObject &user, const QString &myId);

} // namespace kavlo::console
