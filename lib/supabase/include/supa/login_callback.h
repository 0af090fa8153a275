#pragma once
#include <QString>
#include <QUrl>

#include <optional>

namespace supa {

// What a sign-in link of the implicit flow carries in its fragment:
// <scheme>://login-callback/#access_token=...&refresh_token=...&type=recovery
// A link of the PKCE flow carries only ?code=<auth code> instead.
struct LoginCallback {
    QString accessToken, refreshToken, tokenType, type;
    QString code; // PKCE: the code to exchange; the tokens are then empty
    qint64 expiresIn = 0;
    qint64 expiresAt = 0;
    // Set when the link reports a failure (or lacks its tokens).
    QString error, errorCode, errorDescription;

    bool isError() const { return !error.isEmpty(); }
    bool isRecovery() const { return type == QLatin1String("recovery"); }
};

// nullopt for any link that is not <scheme>://login-callback/ (it is not ours to take).
std::optional<LoginCallback> parseLoginCallback(const QUrl &link, const QString &scheme);

} // namespace supa
