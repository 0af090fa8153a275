#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace supa {

struct User {
    QString id;
    QString email;
    QJsonObject userMetadata;
    QJsonObject appMetadata;
    QJsonObject raw; // the object as the service sent it

    bool isNull() const { return id.isEmpty(); }
    static User fromJson(const QJsonObject &o);
};

struct Session {
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    qint64 expiresIn = 0;
    qint64 expiresAt = 0; // Unix seconds, from the token's own "exp" when it has one
    User user;

    // A body counts as a session only with both tokens, a positive lifetime and a user.
    static std::optional<Session> fromJson(const QJsonObject &o, qint64 nowSecs);
    QJsonObject toJson() const;
    bool expiresWithin(qint64 nowSecs, qint64 marginSecs) const { return expiresAt - marginSecs <= nowSecs; }
};

// The "exp" claim of a JWT, without checking its signature (the service does that).
std::optional<qint64> jwtExpiry(const QString &token);
// The "sub" claim, likewise.
QString jwtSubject(const QString &token);

} // namespace supa
