/*
 * Translates between a CompanySettings and the texts of its form fields, addressed by string keys.
 * settingsText gives the text to show and applySettingsText parses one text back with a fallback
 * for bad input; mergeSettings repeats the latter for each changed key. Plain text keys share one
 * lookup, textOf, while the deposit, the alert days and the defaults are special cases. A new key
 * has to be added to the list and to the branches that handle it.
 */
#include "features/settings/settings_values.h"

#include "core/format.h"

#include <algorithm>

namespace kavlo {

const QStringList &settingsKeys()
{
    static const QStringList keys = {"tradeName", "company", "nipt",     "address",   "city",  "phone",
                                     "email",     "currency", "deposit", "alertDays", "terms", "termsEn"};
    return keys;
}

namespace {

// Points into s, so the result lives only as long as s does. Null for "deposit" and "alertDays",
// which aren't texts, and for an unknown key.
QString *textOf(CompanySettings &s, const QString &key)
{
    if (key == QLatin1String("tradeName"))
        return &s.tradeName;
    if (key == QLatin1String("company"))
        return &s.company;
    if (key == QLatin1String("nipt"))
        return &s.nipt;
    if (key == QLatin1String("address"))
        return &s.address;
    if (key == QLatin1String("city"))
        return &s.city;
    if (key == QLatin1String("phone"))
        return &s.phone;
    if (key == QLatin1String("email"))
        return &s.email;
    if (key == QLatin1String("currency"))
        return &s.currency;
    if (key == QLatin1String("terms"))
        return &s.terms;
    if (key == QLatin1String("termsEn"))
        return &s.termsEn;
    return nullptr;
}

} // namespace

QString settingsText(const CompanySettings &settings, const QString &key)
{
    if (key == QLatin1String("deposit"))
        return groupedAmountText(settings.deposit);
    if (key == QLatin1String("alertDays"))
        return QString::number(settings.alertDays);
    // textOf needs a mutable object, hence the copy; the text is copied out before it goes.
    CompanySettings copy = settings;
    const QString *t = textOf(copy, key);
    return t ? *t : QString();
}

void applySettingsText(CompanySettings &s, const QString &key, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (key == QLatin1String("deposit")) {
        s.deposit = readAmount(trimmed).value_or(0);
    } else if (key == QLatin1String("alertDays")) {
        bool ok = false;
        const qint64 v = trimmed.toLongLong(&ok);
        // "abc" gives 30, "0" gives 1 and "400" gives 365.
        s.alertDays = std::clamp<qint64>(ok ? v : 30, 1, 365);
    } else if (key == QLatin1String("terms")) {
        // Trimming only decides whether the terms are blank; otherwise the text is kept as typed,
        // with its outer spaces and line breaks.
        s.terms = trimmed.isEmpty() ? CompanySettings::defaultTerms() : text;
    } else if (key == QLatin1String("termsEn")) {
        s.termsEn = trimmed.isEmpty() ? CompanySettings::defaultTermsEn() : text;
    } else if (key == QLatin1String("currency")) {
        s.currency = trimmed.isEmpty() ? QStringLiteral("€") : trimmed;
    } else if (QString *t = textOf(s, key)) {
        *t = trimmed;
    }
}

CompanySettings mergeSettings(CompanySettings current, const QHash<QString, QString> &changed)
{
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        applySettingsText(current, it.key(), it.value());
    return current;
}

} // namespace kavlo
