#pragma once
#include <QString>
#include <QUrl>

#include <chrono>

namespace kavlo {

// Everything fixed at build time, plus the time-outs and intervals the system uses,
// in one value so that a test can point the core at its own backend and shorten them.
struct AppConfig {
    QUrl backendUrl;
    QString publishableKey;
    QUrl siteUrl;      // the operator's pages, with scheme
    QString urlScheme; // deep links: <scheme>://login-callback/
    QString supportPhone;
    QString version;

    std::chrono::milliseconds updateCheckTimeout{8000};
    std::chrono::milliseconds realtimeJoinTimeout{10000};
    std::chrono::milliseconds realtimeHeartbeat{25000};
    std::chrono::milliseconds reloadDebounce{400};

    // The values this build was configured with.
    static AppConfig fromBuild();
    QString loginCallback() const { return urlScheme + "://login-callback/"; }
    // A page of the operator's site: `path` (from "/") under the site address, whose own path may end in "/".
    QUrl sitePage(const QString &path) const;
    // The operator's privacy page.
    QUrl privacyPolicyUrl() const { return sitePage(QStringLiteral("/kavlo/privatesia.html")); }
};

} // namespace kavlo
