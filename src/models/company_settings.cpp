/*
 * Supplies the company settings' default contract terms and converts the settings from and to
 * JSON. fromJson() starts from an object that already holds the defaults and overwrites it field
 * by field, so a partly filled object still gives complete settings. toJson() writes all the
 * fields in a fixed key order. Empty texts are written as they are, and the defaults come back in
 * when they are next read.
 */
#include "models/company_settings.h"

#include "core/format.h"
#include "models/row_reader.h"

#include <QStringList>

namespace kavlo {

QString CompanySettings::defaultTerms()
{
    // Joined on the first call and kept; later calls hand out a shared copy. Each QStringLiteral
    // is one clause, whose adjacent string pieces the compiler fuses, so ten clauses give ten
    // lines with no line break after the last.
    static const QString terms =
        QStringList{
            QStringLiteral(
                "Qiramarrësi duhet të jetë mbi 21 vjeç dhe të ketë patentë të vlefshme me të paktën 2 "
                "vjet përvojë."),
            QStringLiteral(
                "Automjeti përdoret vetëm brenda territorit të Republikës së Shqipërisë; dalja jashtë "
                "vendit lejohet vetëm me autorizim me shkrim nga qiradhënësi."),
            QStringLiteral(
                "Automjeti kthehet me të njëjtin nivel karburanti si në dorëzim; mungesa faturohet "
                "sipas çmimit të tregut plus shërbimin."),
            QStringLiteral(
                "Qiramarrësi mban përgjegjësi për çdo dëmtim, humbje ose vjedhje të automjetit gjatë "
                "periudhës së qirasë deri në vlerën e depozitës (franshizës), përveç rasteve të "
                "mbuluara nga siguracioni."),
            QStringLiteral("Gjobat, taksat rrugore dhe shkeljet e qarkullimit gjatë periudhës së qirasë janë "
                           "përgjegjësi e qiramarrësit."),
            QStringLiteral("Dëmtimi i pjesës së jashtme të automjetit dhe i gomave gjatë periudhës së qirasë "
                           "paguhet nga qiramarrësi."),
            QStringLiteral(
                "Kthimi i automjetit deri në 3 orë pas orës së caktuar nuk ka kosto shtesë; vonesa "
                "mbi 3 orë faturohet si një ditë e plotë qiraje."),
            QStringLiteral("Ndalohet nënqiradhënia, përdorimi për transport pasagjerësh me pagesë, garash, "
                           "tërheqje apo drejtimi nga persona të paautorizuar."),
            QStringLiteral("Depozita kthehet plotësisht pas kontrollit të automjetit në kthim, nëse nuk ka "
                           "dëmtime, mungesa apo detyrime të tjera."),
            QStringLiteral("Qiradhënësi nuk mban përgjegjësi për sendet personale të harruara në automjet."),
        }
            .join(QLatin1Char('\n'));
    return terms;
}

// The same ten clauses as defaultTerms(), in the same order. The figures in them (21 years, 2
// years, 3 hours) are plain text in both, so a changed rule has to be edited in both languages.
QString CompanySettings::defaultTermsEn()
{
    static const QString terms =
        QStringList{
            QStringLiteral(
                "The lessee must be over 21 years old and hold a valid driving licence with at least 2 "
                "years of driving experience."),
            QStringLiteral(
                "The vehicle may be used only within the territory of the Republic of Albania; leaving "
                "the country is allowed only with the lessor's written authorisation."),
            QStringLiteral(
                "The vehicle must be returned with the same fuel level as at delivery; any shortfall is "
                "charged at the market price plus a service fee."),
            QStringLiteral(
                "The lessee is liable for any damage, loss or theft of the vehicle during the rental "
                "period up to the amount of the deposit (excess), except for cases covered by "
                "insurance."),
            QStringLiteral("Fines, road tolls and traffic violations during the rental period are the "
                           "responsibility of the lessee."),
            QStringLiteral(
                "Damage to the exterior of the vehicle and to the tyres during the rental period is paid "
                "by the lessee."),
            QStringLiteral(
                "Returning the vehicle up to 3 hours after the agreed time incurs no extra charge; a "
                "delay of more than 3 hours is charged as one full rental day."),
            QStringLiteral("Subletting, use for paid passenger transport, racing, towing, or driving by "
                           "unauthorised persons is prohibited."),
            QStringLiteral(
                "The deposit is refunded in full after the vehicle is inspected on return, provided "
                "there is no damage, shortage or other outstanding obligation."),
            QStringLiteral("The lessor is not responsible for personal belongings left in the vehicle."),
        }
            .join(QLatin1Char('\n'));
    return terms;
}

namespace {
// Missing, null or empty in its text form gives the default; otherwise the text form,
// blanks and all.
QString textOrDefault(const QJsonObject &o, const char *key, const QString &def)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (read::absent(v))
        return def;
    const QString t = read::textForm(v);
    // Only a truly empty text falls back to the default: "" gives def, while a single blank is
    // kept as the user's value.
    return t.isEmpty() ? def : t;
}
} // namespace

CompanySettings CompanySettings::fromJson(const QJsonValue &value)
{
    CompanySettings s;
    // A value of the wrong kind is not an error here, unlike in Inspection::fromJson(), which
    // throws for it.
    if (!value.isObject())
        return s;
    const QJsonObject o = value.toObject();
    // Each field passes its own current value as the default. For the fields without an
    // initialiser that is an empty text; for currency, terms and termsEn it is the built-in text.
    // Clearing the terms therefore does not last: an empty "terms" is read back as defaultTerms().
    s.tradeName = textOrDefault(o, "tradeName", s.tradeName);
    s.company = textOrDefault(o, "company", s.company);
    s.nipt = textOrDefault(o, "nipt", s.nipt);
    s.address = textOrDefault(o, "address", s.address);
    s.city = textOrDefault(o, "city", s.city);
    s.phone = textOrDefault(o, "phone", s.phone);
    s.email = textOrDefault(o, "email", s.email);
    s.currency = textOrDefault(o, "currency", s.currency);
    s.terms = textOrDefault(o, "terms", s.terms);
    s.termsEn = textOrDefault(o, "termsEn", s.termsEn);
    // Without a usable number 30 days apply; any other number is forced into 1..365, so 0 becomes
    // 1 and 400 becomes 365. The explicit qint64 makes the value and both bounds one type, as
    // std::clamp requires.
    s.alertDays = std::clamp<qint64>(toIntOrNull(o.value("alertDays")).value_or(30), 1, 365);
    const QJsonValue deposit = o.value("deposit");
    // No range is applied here, unlike for alertDays. The 200, like the 30 above, repeats the
    // member's initialiser in the header; change both together, or settings read from an empty
    // object will differ from default-made ones.
    s.deposit = read::absent(deposit) ? 200 : toNum(deposit);
    return s;
}

OrderedJson CompanySettings::toJson() const
{
    OrderedJson o;
    // The order of these calls is the key order of the written text, and it differs from the order
    // of the members: alertDays and deposit come before the two terms.
    o.add("tradeName", tradeName)
        .add("company", company)
        .add("nipt", nipt)
        .add("address", address)
        .add("city", city)
        .add("phone", phone)
        .add("email", email)
        .add("currency", currency)
        .add("alertDays", alertDays)
        .add("deposit", deposit)
        .add("terms", terms)
        .add("termsEn", termsEn);
    return o;
}

} // namespace kavlo
