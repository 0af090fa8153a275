#pragma once
// Titles and subtitles of the shell's views, and the account card's texts. Pure: the
// store's contents and the moment come in as arguments.
#include "core/store_data.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>

namespace kavlo {

struct PageMetaInput {
    const StoreData &data;
    qint64 alertCount = 0;
    // The signed-in user's display name: the profile's full name, else the e-mail.
    QString fullName;
    // Local time, read once by the caller.
    QDateTime now;
};

// (title, subtitle) of view `view` (0..8; anything else counts as the administration).
std::pair<QString, QString> pageMeta(int view, const PageMetaInput &in);

// "Mirëmëngjes" before 12, "Mirëdita" before 18, else "Mirëmbrëma".
QString greeting(const QTime &time);
// "E hënë, 3 mars 2025".
QString dayLine(const QDate &date);
// The first word of a full name; empty for a name that is an e-mail or blank.
QString firstName(const QString &fullName);

// Avatar letters of a brand name: first letters of its first two words, "K" when blank.
QString initials(const QString &brandName);
// "Administrator", "Pronar" for a profile whose role is "owner", else "Staf".
QString roleText(bool isAdmin, const std::optional<QJsonObject> &profile);

} // namespace kavlo
