#pragma once
#include "core/app_config.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace kavlo {

// A newer published version.
struct UpdateInfo {
    QString version;
    QString windows; // the installer's link, or the download page
    QString notes;
};

// Reads <site>/kavlo/latest.json; none when nothing is newer or anything failed. Never throws.
QCoro::Task<std::optional<UpdateInfo>> checkForUpdate(AppConfig config);

// Compares the first three numbers of each version; the build number after "+" is ignored.
bool isNewerVersion(const QString &published, const QString &running);

} // namespace kavlo
