/*
 * Turns a login redirect link into a LoginCallback, or into nothing when its scheme, host or path
 * is not the expected one. Parameters from the fragment and the query are merged, then tried in
 * order: an error, a code, a full set of tokens. An accepted link that holds none of these comes
 * back as an invalid_request error.
 */
#include "supa/login_callback.h"

#include <QHash>

namespace supa {

namespace {

// application/x-www-form-urlencoded: "+" is a space.
QHash<QString, QString> formDecode(const QString &encoded)
{
    QHash<QString, QString> out;
    for (const auto &pair : encoded.split(u'&', Qt::SkipEmptyParts)) {
        // Only the first "=" separates: "a=b=c" gives key "a" and value "b=c".
        const int eq = pair.indexOf(u'=');
        QString k = eq < 0 ? pair : pair.left(eq);
        QString v = eq < 0 ? QString() : pair.mid(eq + 1);
        // Done before percent-decoding, so that an encoded plus, %2B, survives as "+".
        k.replace(u'+', u' ');
        v.replace(u'+', u' ');
        out.insert(QUrl::fromPercentEncoding(k.toUtf8()), QUrl::fromPercentEncoding(v.toUtf8()));
    }
    return out;
}

} // namespace

std::optional<LoginCallback> parseLoginCallback(const QUrl &link, const QString &scheme)
{
    if (!link.isValid() || scheme.isEmpty() || link.scheme().compare(scheme, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (link.host() != QLatin1String("login-callback") || !link.userInfo().isEmpty() || link.port() != -1)
        return std::nullopt;
    if (!link.path().isEmpty() && link.path() != QLatin1String("/"))
        return std::nullopt;

    // Taken still encoded, so that a %26 inside a value is not split as a separator.
    auto params = formDecode(link.fragment(QUrl::FullyEncoded));
    // As the browser client does: the query wins over the fragment.
    const auto query = formDecode(link.query(QUrl::FullyEncoded));
    for (auto it = query.cbegin(); it != query.cend(); ++it)
        params.insert(it.key(), it.value());

    LoginCallback cb;
    cb.error = params.value(QStringLiteral("error"));
    cb.errorCode = params.value(QStringLiteral("error_code"));
    cb.errorDescription = params.value(QStringLiteral("error_description"));
    if (cb.isError())
        return cb;
    cb.code = params.value(QStringLiteral("code"));
    if (!cb.code.isEmpty())
        return cb;
    cb.accessToken = params.value(QStringLiteral("access_token"));
    cb.refreshToken = params.value(QStringLiteral("refresh_token"));
    cb.tokenType = params.value(QStringLiteral("token_type"));
    cb.type = params.value(QStringLiteral("type"));
    // Absent or non-numeric text gives 0, which the expires_in check below rejects.
    cb.expiresIn = params.value(QStringLiteral("expires_in")).toLongLong();
    cb.expiresAt = params.value(QStringLiteral("expires_at")).toLongLong();
    const char *missing = cb.accessToken.isEmpty()    ? "No access_token detected."
                          : cb.refreshToken.isEmpty() ? "No refresh_token detected."
                          : cb.expiresIn <= 0         ? "No expires_in detected."
                          : cb.tokenType.isEmpty()    ? "No token_type detected."
                                                      : nullptr;
    if (missing) {
        // Starting afresh drops any token already read, so this error carries no partial session.
        cb = LoginCallback{};
        cb.error = QStringLiteral("invalid_request");
        cb.errorDescription = QString::fromLatin1(missing);
    }
    return cb;
}

} // namespace supa
