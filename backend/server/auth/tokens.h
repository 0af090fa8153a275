#pragma once
// Sessions: the access token (HS256 JWT), the single-use refresh token and the session row
// that ties them together.
#include "app.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kb::auth {

constexpr int kAccessTokenSeconds = 3600;

// Starts a session for the user and answers the session JSON (access_token, refresh_token,
// expires_in, expires_at, token_type, user). Records last_sign_in_at. method is the "amr"
// method: "password", "otp".
Task<nlohmann::json> startSession(App &app, const std::string &userId, const std::string &method);
// Spends the refresh token and answers a new session; refuses spent, unknown and banned ones.
Task<nlohmann::json> refreshSession(App &app, const std::string &refreshToken);

// Who a user token belongs to, as the auth endpoints check it: signature and expiry, an
// existing user (not banned) and, when the token names one, a live session.
struct TokenUser {
    nlohmann::json claims;
    nlohmann::json user;
    std::string userId, sessionId;
};
Task<TokenUser> requireUser(App &app, const Request &req);
// The bearer must be a service_role token (the service key); else not_admin.
void requireAdmin(const App &app, const Request &req);

std::string randomToken(int length); // [a-z0-9]
std::string sha256Hex(const std::string &text);
// The token of a mail link, derived from what the account row keeps (the link's kind and the
// moment it was sent), so that the same link can be sent again without a new one ending it.
std::string linkToken(const std::string &secret, const std::string &userId, const std::string &kind,
                      const std::string &sentMicros);

} // namespace kb::auth
