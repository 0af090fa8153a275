/*
 * Derives a rental's default dates, price, warning texts and scan results from the values passed
 * in. No function keeps state between calls, and the current time arrives as an argument. Dates
 * are reduced to local calendar days before most checks, so the time of day rarely matters to a
 * warning. An empty string, an empty list or nullopt means there is nothing to show. Only the scan
 * step writes to its argument, and the count it returns is what the result line takes to choose
 * its wording.
 */
#include "features/rentals/rental_rules.h"

#include "core/format.h"

#include <cmath>
#include <utility>

namespace kavlo::rentalform {

QDateTime defaultPickup(const QDateTime &now, const std::optional<QDateTime> &day)
{
    // An invalid day is treated like a missing one. A valid day gives only its date; its time is
    // dropped.
    if (day && day->isValid())
        return QDateTime(day->date(), QTime(10, 0));
    const QDateTime local = now.toLocalTime();
    const int hour = local.time().hour();
    // QTime(24, 0) would be invalid, so 23:xx rolls over to midnight of the next day. A time
    // exactly on the hour still moves on: 14:00 gives 15:00.
    if (hour == 23)
        return QDateTime(local.date().addDays(1), QTime(0, 0));
    return QDateTime(local.date(), QTime(hour + 1, 0));
}

QDateTime defaultReturn(const QDateTime &pickup)
{
    // Counts elapsed seconds, so across a change of the clocks the return shows a different wall
    // time than the pickup.
    return pickup.addSecs(259200);
}

QDateTime returnAfterNewPickup(const QDateTime &oldStart, const QDateTime &oldEnd, const QDateTime &newStart)
{
    // Also catches a return before the pickup, where the difference is negative.
    if (oldStart.secsTo(oldEnd) < 60)
        return newStart.addDays(1);
    // Whole calendar days and the rest, so that a rental over a change of the clocks keeps
    // its hours on the wall.
    qint64 days = oldStart.daysTo(oldEnd);
    // daysTo counts date changes, not full 24-hour spans, so it can be one too many. From the 1st
    // 18:00 to the 3rd 10:00 it gives 2, but two days on is the 3rd 18:00, past the end; days
    // drops to 1 and the rest is 16 hours. A new pickup on the 10th at 09:00 then returns on the
    // 12th at 01:00.
    while (days > 0 && oldStart.addDays(days) > oldEnd)
        --days;
    const qint64 rest = oldStart.addDays(days).secsTo(oldEnd);
    return newStart.addDays(days).addSecs(rest);
}

double amountOf(const QString &text)
{
    return readAmount(text).value_or(0);
}

double rentalTotal(qint64 days, double rate, double extra)
{
    return double(days) * rate + extra;
}

QString summaryText(qint64 days, double rate, double extra, const QString &currency)
{
    QString text = QString::number(days) + QStringLiteral(" ditë × ") + money(rate, currency);
    // The sign is written as part of the text and the amount goes in as an absolute value, so a
    // discount does not show two minus signs. A zero extra is left out.
    if (extra != 0) {
        text += extra > 0 ? QStringLiteral(" + ") : QStringLiteral(" \u2212 ");
        text += money(std::abs(extra), currency);
    }
    return text;
}

QString carEntryText(const Car &car)
{
    QString text = car.plate + QStringLiteral(" — ") + (car.make + QLatin1Char(' ') + car.model).trimmed();
    if (car.inMaintenance())
        text += QStringLiteral(" (në mirëmbajtje)");
    return text;
}

QString conflictText(const QList<Shared<Rental>> &conflicts)
{
    if (conflicts.isEmpty())
        return {};
    QStringList entries;
    for (const Rental &r : conflicts) {
        const QString name = r.client->name.isEmpty() ? QStringLiteral("klient") : r.client->name;
        entries << name + QLatin1Char(' ') + fmtD(r.start) + QStringLiteral("–") + fmtD(r.end);
    }
    return QStringLiteral("Makina është e zënë: ") + entries.join(QStringLiteral(", ")) + QLatin1Char('.');
}

std::optional<QString> kaskoWarning(bool kasko, const Car *car, const QDateTime &end)
{
    if (!kasko)
        return std::nullopt;
    // An unknown car and a car without a kasko date both end up with an empty string and share the
    // first message.
    const QString date = car ? car->docs.value(QStringLiteral("kasko")) : QString();
    if (date.isEmpty())
        return QStringLiteral("Kjo makinë nuk ka datë kaskoje te dokumentet.");
    // Compares text, not dates, so it relies on the stored date and ymd() sharing a form that
    // sorts in calendar order. Expiry on the return day itself gives no warning.
    if (date < ymd(end))
        return QStringLiteral("Kasko e kësaj makine skadon më ") + fmtD(parseYmd(date)) +
               QStringLiteral(", para përfundimit të qirasë.");
    return std::nullopt;
}

QStringList carDocWarnings(const Car *car, bool kasko, const QDateTime &end, const QDateTime &now)
{
    QStringList out;
    if (!car)
        return out;
    const QDate returnDay = end.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    // The papers the car may not go out without; kasko has its own warning when the rental
    // takes it, and a rental without it does not care.
    Q_UNUSED(kasko);
    const std::pair<const char *, QString> docs[] = {
        {"tpl", QStringLiteral("Siguracioni TPL i kësaj makine")},
        {"kolaudim", QStringLiteral("Kolaudimi i kësaj makine")},
    };
    for (const auto &[key, name] : docs) {
        const std::optional<QDateTime> expiry = parseYmd(car->docs.value(QString::fromLatin1(key)));
        // A missing or unreadable date is skipped silently. This test comes before the one against
        // today, so a paper that ran out after the return day of a past rental is not reported.
        if (!expiry || expiry->date() >= returnDay)
            continue;
        // With a return on the 10th and expiry on the 5th, today the 7th reads as already expired
        // and today the 3rd as expiring before the end. Expiry today still counts as upcoming.
        out << (expiry->date() < today
                    ? name + QStringLiteral(" ka skaduar më ") + fmtD(*expiry) + QLatin1Char('.')
                    : name + QStringLiteral(" skadon më ") + fmtD(*expiry) +
                          QStringLiteral(", para përfundimit të qirasë."));
    }
    return out;
}

QStringList clientWarnings(const QString &licenseExpiry, const QString &birth, const QDateTime &start,
                           const QDateTime &end)
{
    QStringList out;
    if (const std::optional<QDateTime> expiry = parseYmd(licenseExpiry)) {
        if (expiry->date() < end.toLocalTime().date())
            out << QStringLiteral("Patenta e klientit skadon më ") + fmtD(*expiry) +
                       QStringLiteral(", para kthimit të makinës.");
    }
    if (const std::optional<QDateTime> born = parseYmd(birth)) {
        const QDate b = born->date();
        const QDate s = start.toLocalTime().date();
        int age = s.year() - b.year();
        // The year difference is one too high until the birthday is reached. Born 15 June 2004, a
        // pickup on 14 June 2025 gives 21 - 1 = 20 and warns; a day later gives 21 and does not.
        if (s.month() < b.month() || (s.month() == b.month() && s.day() < b.day()))
            --age;
        if (age < 21)
            out << QStringLiteral("Klienti është ") + QString::number(age) +
                       QStringLiteral(" vjeç në datën e marrjes (kushtet e kontratës kërkojnë mbi 21 vjeç).");
    }
    return out;
}

int applyScan(ScanFields &f, const ScannedDocument &doc)
{
    int count = 0;
    // A field takes a value that is there and differs from what it shows.
    const auto write = [&count](QString &field, const QString &value) {
        if (value.isEmpty() || value == field.trimmed())
            return;
        field = value;
        ++count;
    };
    // For values held by the form rather than typed as text, so the comparison is exact, without
    // trimming.
    const auto set = [&count](QString &held, const QString &value) {
        if (value.isEmpty() || value == held)
            return;
        held = value;
        ++count;
    };
    write(f.name, doc.name);
    if (doc.isIdentity()) {
        write(f.idNo, doc.docNo);
        set(f.idType, doc.idTypeLabel());
    } else if (doc.isLicence()) {
        const QString number = doc.license.isEmpty() ? doc.docNo : doc.license;
        write(f.license, number);
        // A licence stands in as the identity document only when no ID number is entered, so it
        // never overwrites one. Number and type change together to keep the pair consistent; with
        // the type at "ID", this adds two to the count.
        if (f.idNo.trimmed().isEmpty() && !number.isEmpty()) {
            write(f.idNo, number);
            set(f.idType, QStringLiteral("Patentë"));
        }
        set(f.licenseExpiry, doc.licenseExpiry);
    }
    set(f.birth, doc.birth);
    write(f.nationality, doc.nationality);
    write(f.address, doc.address);
    return count;
}

QString scanResultLine(const QString &docType, int changed)
{
    QString kind = QStringLiteral("dokument i panjohur");
    if (docType == QLatin1String("id"))
        kind = QStringLiteral("ID");
    else if (docType == QLatin1String("passport"))
        kind = QStringLiteral("pasaportë");
    else if (docType == QLatin1String("licence"))
        kind = QStringLiteral("patentë");
    // Both results must begin with "U lexua", because the scan card recognises a success by that
    // prefix.
    if (changed > 0)
        return QStringLiteral("U lexua një ") + kind + QStringLiteral(" — ") + QString::number(changed) +
               QStringLiteral(" fusha u plotësuan. Kontrolloji para se të ruash.");
    return QStringLiteral("U lexua një ") + kind + QStringLiteral(", por pa të dhëna të reja.");
}

} // namespace kavlo::rentalform
