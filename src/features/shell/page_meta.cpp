/*
 * Turns store data and a given moment into the shell's Albanian texts: a title and subtitle per
 * view, plus the greeting, initials and role label. `pageMeta` chooses by view number and calls
 * the line helpers, which count afresh on each call. The moment is passed in and the clock is not
 * read here, so the greeting, the date and the late count of one header agree on the same `now`.
 */
#include "features/shell/page_meta.h"

#include "core/format.h"
#include "core/store_views.h"

#include <QRegularExpression>

namespace kavlo {

namespace {
// Monday comes first, matching QDate::dayOfWeek, which runs from 1 for Monday to 7 for Sunday.
const char *const kWeekdays[] = {"e hënë",   "e martë",  "e mërkurë", "e enjte",
                                 "e premte", "e shtunë", "e diel"};

QString latePart(const StoreData &data, const QDateTime &now)
{
    qint64 late = 0;
    // Lateness depends on the moment, so the status is asked for at `now`. One late rental gives
    // "1 makinë në vonesë", two give "2 makina në vonesë".
    for (const Rental &r : data.rentals)
        if (r.effStatus(now) == QLatin1String("vonese"))
            ++late;
    if (late == 0)
        return QStringLiteral("çdo gjë në rregull");
    return QString::number(late) + (late == 1 ? QStringLiteral(" makinë") : QStringLiteral(" makina")) +
           QStringLiteral(" në vonesë");
}

QString fleetLine(const StoreData &data, const QDateTime &now)
{
    qint64 free = 0;
    // A car is free when it is neither in maintenance nor rented at `now`, while the total counts
    // them all: of 10 cars with 2 in maintenance and 3 others rented, 5 are free.
    for (const Car &c : data.cars)
        if (!c.inMaintenance() && !currentRental(data, c.id, now))
            ++free;
    return QString::number(data.cars.size()) + QStringLiteral(" makina · ") + QString::number(free) +
           QStringLiteral(" të lira sot");
}

QString rentalsLine(const StoreData &data)
{
    qint64 active = 0;
    // Reads the status field as it stands, without `now`, unlike latePart.
    for (const Rental &r : data.rentals)
        if (r.status == QLatin1String("aktiv"))
            ++active;
    return QString::number(data.rentals.size()) + QStringLiteral(" kontrata · ") + QString::number(active) +
           QStringLiteral(" me qira");
}

QString clientsLine(const StoreData &data)
{
    // Both numbers come from this one list, so the renting count cannot exceed the total.
    const auto list = clients(data);
    qint64 renting = 0;
    for (const ClientSummary &c : list)
        if (c.isRenting())
            ++renting;
    return QString::number(list.size()) + QStringLiteral(" klientë · ") + QString::number(renting) +
           QStringLiteral(" me qira tani");
}

QString alertsLine(qint64 count)
{
    if (count < 1)
        return QStringLiteral("Çdo gjë është në rregull");
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" gjë kërkon") : QStringLiteral(" gjëra kërkojnë")) +
           QStringLiteral(" vëmendje");
}

// Blank text gives an empty list, so callers must check before taking the first word.
QStringList words(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.trimmed().split(blanks, Qt::SkipEmptyParts);
}
} // namespace

QString greeting(const QTime &time)
{
    // The limits belong to the later greeting: 11:59 is still morning, 12:00 is day and 18:00 is
    // evening. The hours after midnight count as morning.
    if (time.hour() < 12)
        return QStringLiteral("Mirëmëngjes");
    if (time.hour() < 18)
        return QStringLiteral("Mirëdita");
    return QStringLiteral("Mirëmbrëma");
}

QString dayLine(const QDate &date)
{
    // The date must be valid, since dayOfWeek is 0 for an invalid one and the index would fall
    // before the table. The year is padded to four digits, 987 becoming "0987".
    return capFirst(QString::fromUtf8(kWeekdays[date.dayOfWeek() - 1])) + QStringLiteral(", ") +
           QString::number(date.day()) + ' ' + monthName(date.month()) + ' ' +
           QString::number(date.year()).rightJustified(4, '0');
}

QString firstName(const QString &fullName)
{
    // A text with "@" is not used as a name; pageMeta then shows "Kalendari" in place of a
    // greeting.
    if (fullName.contains('@'))
        return QString();
    const auto parts = words(fullName);
    return parts.isEmpty() ? QString() : parts.first();
}

std::pair<QString, QString> pageMeta(int view, const PageMetaInput &in)
{
    switch (view) {
    case 0: {
        const QString first = firstName(in.fullName);
        const QString title = first.isEmpty() ? QStringLiteral("Kalendari")
                                              : greeting(in.now.time()) + QStringLiteral(", ") + first;
        return {title, dayLine(in.now.date()) + QStringLiteral(" · ") + latePart(in.data, in.now)};
    }
    case 1:
        return {QStringLiteral("Kavlo"), fleetLine(in.data, in.now)};
    case 2:
        return {QStringLiteral("Qiratë"), rentalsLine(in.data)};
    case 3:
        return {QStringLiteral("Klientët"), clientsLine(in.data)};
    case 4:
        return {QStringLiteral("Shpenzimet"),
                QStringLiteral("Mirëmbajtja, siguracioni dhe shpenzimet e tjera")};
    case 5:
        return {QStringLiteral("Raportet"),
                QStringLiteral("Të ardhura, shpenzime, shfrytëzimi i kavlës dhe klientët")};
    case 6:
        return {QStringLiteral("Sinjalizimet"), alertsLine(in.alertCount)};
    case 7:
        return {QStringLiteral("Cilësimet"), QStringLiteral("Të dhënat e kompanisë, kushtet dhe llogaria")};
    // Every number outside 0 to 7 ends here, so a new view needs its own case to get its own
    // title.
    default:
        return {QStringLiteral("Administrimi"), QStringLiteral("Qendra e administrimit të sistemit")};
    }
}

QString initials(const QString &brandName)
{
    const auto parts = words(brandName);
    if (parts.isEmpty())
        return QStringLiteral("K");
    // Takes one letter from each of the first two words and ignores the rest: "auto rent plus"
    // gives "AR", a single word gives one letter.
    QString out = parts.first().left(1);
    if (parts.size() > 1)
        out += parts.at(1).left(1);
    return out.toUpper();
}

QString roleText(bool isAdmin, const std::optional<QJsonObject> &profile)
{
    // The admin flag outranks the profile's role; a missing profile, or a role other than "owner",
    // falls through to "Staf".
    if (isAdmin)
        return QStringLiteral("Administrator");
    if (profile && profile->value(QStringLiteral("role")).toString() == QLatin1String("owner"))
        return QStringLiteral("Pronar");
    return QStringLiteral("Staf");
}

} // namespace kavlo
