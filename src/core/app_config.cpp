/*
 * Fills the configuration from build-time macros and joins page paths to the site address.
 */
#include "core/app_config.h"

#include "build_config.h"

namespace kavlo {

AppConfig AppConfig::fromBuild()
{
    AppConfig c;
    c.backendUrl = QUrl(QStringLiteral(KAVLO_BACKEND_URL));
    c.publishableKey = QStringLiteral(KAVLO_PUBLISHABLE_KEY);
    c.siteUrl = QUrl(QStringLiteral(KAVLO_SITE_URL));
    c.urlScheme = QStringLiteral(KAVLO_URL_SCHEME);
    c.supportPhone = QStringLiteral(KAVLO_SUPPORT_PHONE);
    c.version = QStringLiteral(KAVLO_VERSION);
    return c;
}

QUrl AppConfig::sitePage(const QString &path) const
{
    QUrl url = siteUrl;
    QString base = url.path();
    // As the path brings its own slash, "/app/" and "/x.html" give "/app/x.html", without a double
    // slash.
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

} // namespace kavlo
