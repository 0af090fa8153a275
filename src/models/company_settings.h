#pragma once
#include "models/ordered_json.h"

#include <QJsonValue>
#include <QString>

namespace kavlo {

// The company's settings, the JSON object in "data" of its "company_settings" row.
// Made without arguments it holds the defaults.
struct CompanySettings {
    QString tradeName{};
    QString company{};
    QString nipt{};
    QString address{};
    QString city{};
    QString phone{};
    QString email{};
    QString currency = QStringLiteral("€");
    QString terms = defaultTerms();
    QString termsEn = defaultTermsEn();
    qint64 alertDays = 30;
    double deposit = 200;

    // An object or none; none and anything that is not an object give the defaults.
    static CompanySettings fromJson(const QJsonValue &value);
    OrderedJson toJson() const;

    static QString defaultTerms();
    static QString defaultTermsEn();

    bool operator==(const CompanySettings &) const = default;
};

} // namespace kavlo
