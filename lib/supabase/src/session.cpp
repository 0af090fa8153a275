/*
 * Reads sessions and users from JSON, writes sessions back, and takes expiry and subject from the
 * access token. Session::fromJson is the entry for incoming data: it refuses incomplete sessions
 * and settles one absolute expiry time.
 */
#include "supa/session.h"

#include <QJsonDocument>

namespace supa {

namespace {
QJsonObject jwtPayload(const QString &token)
{
    const auto parts = token.split(u'.');
    // A token without exactly three parts gives an empty object, so jwtExpiry returns nullopt and
    // jwtSubject an empty string.
    if (parts.size() != 3)
        return {};
    const auto raw = QByteArray::fromBase64(parts[1].toLatin1(),
                                            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const auto doc = QJsonDocument::fromJson(raw);
    return doc.isObject() ? doc.object() : QJsonObject{};
}
} // namespace

std::optional<qint64> jwtExpiry(const QString &token)
{
    const auto exp = jwtPayload(token).value(u"exp");
    if (!exp.isDouble())
        return std::nullopt;
    return qint64(exp.toDouble());
}

QString jwtSubject(const QString &token) { return jwtPayload(token).value(u"sub").toString(); }

User User::fromJson(const QJsonObject &o)
{
    User u;
    u.id = o.value(u"id").toString();
    u.email = o.value(u"email").toString();
    u.userMetadata = o.value(u"user_metadata").toObject();
    u.appMetadata = o.value(u"app_metadata").toObject();
    // The whole object is kept because Session::toJson writes it back, including fields not read
    // here.
    u.raw = o;
    return u;
}

std::optional<Session> Session::fromJson(const QJsonObject &o, qint64 nowSecs)
{
    Session s;
    s.accessToken = o.value(u"access_token").toString();
    s.refreshToken = o.value(u"refresh_token").toString();
    s.tokenType = o.value(u"token_type").toString(QStringLiteral("bearer"));
    s.expiresIn = qint64(o.value(u"expires_in").toDouble());
    s.user = User::fromJson(o.value(u"user").toObject());
    // A positive expires_in is required even when the expiry is then taken from the token.
    if (s.accessToken.isEmpty() || s.refreshToken.isEmpty() || s.expiresIn <= 0 || s.user.isNull())
        return std::nullopt;
    // The token's own exp comes first, then expires_at, then a sum: at nowSecs 1000 with
    // expires_in 3600 the result is 4600.
    if (const auto exp = jwtExpiry(s.accessToken))
        s.expiresAt = *exp;
    else if (o.value(u"expires_at").isDouble())
        s.expiresAt = qint64(o.value(u"expires_at").toDouble());
    else
        s.expiresAt = nowSecs + s.expiresIn;
    return s;
}

QJsonObject Session::toJson() const
{
    // Because expires_at is written, a stored session whose token has no exp keeps its expiry when
    // read again.
    return {{"access_token", accessToken}, {"refresh_token", refreshToken}, {"token_type", tokenType},
            {"expires_in", double(expiresIn)}, {"expires_at", double(expiresAt)}, {"user", user.raw}};
}

} // namespace supa
