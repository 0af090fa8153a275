/*
 * Turns JSON rows into the Albanian text, search answers, totals and menu entries that the console
 * displays, and keeps no state between calls. Strings are read through text(), so an absent or
 * non-string field arrives as an empty string, and callers test for that instead of null. The
 * current time is passed in and reaches ago() through countsLine() and userSubtitle(). The entry
 * values from userMenu() are keys that the caller matches as strings, while the labels are what
 * the administrator reads.
 */
#include "features/admin/console_rows.h"

#include "core/format.h"

namespace kavlo::console {

namespace {

QString text(const QJsonObject &row, const char *key)
{
    return row.value(QLatin1String(key)).toString();
}

QString folded(const QString &search)
{
    return search.trimmed().toLower();
}

} // namespace

QString ago(const QJsonValue &stored, const QDateTime &now)
{
    const std::optional<QDateTime> at = toDateTime(stored);
    if (!at)
        return QStringLiteral("asnjëherë");
    // Each unit is floored from the one before: 5400 seconds give 90 minutes, 1 hour and 0 days,
    // which reads "para 1 orësh".
    const qint64 minutes = std::max<qint64>(0, at->secsTo(now)) / 60;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    if (minutes < 60)
        return QStringLiteral("para %1 min").arg(minutes);
    if (hours < 24)
        return QStringLiteral("para %1 orësh").arg(hours);
    // Day 29 is still counted in days; from day 30 on the date is shown.
    if (days < 30)
        return QStringLiteral("para %1 ditësh").arg(days);
    return fmtD(*at);
}

bool companyMatches(const QJsonObject &company, const QString &search)
{
    const QString q = folded(search);
    if (q.isEmpty())
        return true;
    // Name and contact are searched as one string, so a search may run across the space between
    // them: "auto ana" finds the name "Beni Auto" with the contact "Ana".
    return (text(company, "name") + QLatin1Char(' ') + text(company, "contact")).toLower().contains(q);
}

bool userMatches(const QJsonObject &user, const QString &search)
{
    const QString q = folded(search);
    if (q.isEmpty())
        return true;
    return (text(user, "email") + QLatin1Char(' ') + text(user, "full_name") + QLatin1Char(' ') +
            text(user, "company_name"))
        .toLower()
        .contains(q);
}

bool isSuspended(const QJsonObject &row)
{
    const QJsonValue v = row.value(QLatin1String("active"));
    // The type is tested first because toBool() also gives false for a missing, null or numeric
    // value, and such a row must count as active.
    return v.isBool() && !v.toBool();
}

QString countText(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("0");
    // JSON numbers arrive as doubles. With 15 significant digits 1234567 prints in full; the
    // default of 6 would give 1.23457e+06.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 15);
    if (value.isString())
        return value.toString();
    return value.toVariant().toString();
}

QString countsLine(const std::optional<QJsonObject> &stats, const QDateTime &now)
{
    const QJsonObject s = stats.value_or(QJsonObject());
    return countText(s.value(QLatin1String("users"))) + QStringLiteral(" llogari · ") +
           countText(s.value(QLatin1String("cars"))) + QStringLiteral(" makina · ") +
           countText(s.value(QLatin1String("rentals"))) + QStringLiteral(" qira · aktiviteti i fundit: ") +
           ago(s.value(QLatin1String("last_activity")), now);
}

QStringList ownerEmails(const QJsonObject &company, const QJsonArray &users)
{
    const QString id = text(company, "id");
    QStringList out;
    for (const QJsonValue &v : users) {
        const QJsonObject u = v.toObject();
        if (text(u, "company_id") == id && text(u, "role") == QLatin1String("owner"))
            out << text(u, "email");
    }
    return out;
}

QString ownersLine(const QJsonObject &company, const QJsonArray &users)
{
    const QString owners = ownerEmails(company, users).join(QStringLiteral(", "));
    const QString contact = text(company, "contact");
    // The parts are collected before joining so that the separator appears only when both exist.
    QStringList parts;
    if (!owners.isEmpty())
        parts << QStringLiteral("Pronari: ") + owners;
    if (!contact.isEmpty())
        parts << contact;
    return parts.join(QStringLiteral(" · "));
}

Sums overviewSums(const QHash<QString, QJsonObject> &stats)
{
    Sums sums;
    for (const QJsonObject &row : stats) {
        sums.cars += toIntOrNull(row.value(QLatin1String("cars"))).value_or(0);
        sums.rentals += toIntOrNull(row.value(QLatin1String("rentals"))).value_or(0);
    }
    return sums;
}

QJsonObject companyRow(const QString &name, bool active, const QString &contact, const QString &notes)
{
    return QJsonObject{{QStringLiteral("name"), name.trimmed()},
                       {QStringLiteral("active"), active},
                       {QStringLiteral("contact"), contact.trimmed()},
                       {QStringLiteral("notes"), notes.trimmed()}};
}

QString userSubtitle(const QJsonObject &user, const QDateTime &now)
{
    const QString company = text(user, "company_name");
    return text(user, "email") + QStringLiteral(" · ") +
           (company.isEmpty() ? QStringLiteral("pa kompani") : company) + QStringLiteral(" · hyrja e fundit: ") +
           ago(user.value(QLatin1String("last_sign_in_at")), now) + QStringLiteral(" · regjistruar ") +
           fmtD(toDateTime(user.value(QLatin1String("created_at"))));
}

QList<MenuItem> userMenu(const QJsonObject &user, const QString &myId)
{
    // No entries on one's own row, so administrators cannot suspend, demote or delete themselves
    // from this menu.
    if (text(user, "id") == myId)
        return {};
    // The menu offers the role the account does not have; a role other than "owner" gets the entry
    // that makes it owner.
    const bool owner = text(user, "role") == QLatin1String("owner");
    return {
        {QStringLiteral("pw"), QStringLiteral("Fjalëkalim i ri")},
        {QStringLiteral("reset"), QStringLiteral("Dërgo email rivendosjeje")},
        {QStringLiteral("active"), isSuspended(user) ? QStringLiteral("Aktivizo") : QStringLiteral("Pezullo")},
        owner ? MenuItem{QStringLiteral("staff"), QStringLiteral("Bëje staf")}
              : MenuItem{QStringLiteral("owner"), QStringLiteral("Bëje pronar")},
        {QStringLiteral("move"), QStringLiteral("Kalo te kompania…")},
        {QString(), QString()},
        {QStringLiteral("delete"), QStringLiteral("Fshi llogarinë")},
    };
}

} // namespace kavlo::console
