#pragma once
// Accounts in auth.users, for the auth routes and for other modules (the admin-users
// function) to call directly. Every function runs as the server's own database user and
// throws AuthError with the hosted service's status, code and message when it refuses.
//
//   auto user = co_await auth::createUser(app, {.email = "bo@x.example", .password = "…",
//                                               .emailConfirm = true,
//                                               .appMetadata = {{"company_id", id}, {"role", "staff"}}});
//   co_await auth::updateUser(app, userId, {.banDuration = "876000h"});
//   co_await auth::deleteUser(app, userId);
#include "app.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kb::auth {

struct NewUser {
    std::string email;
    std::string password;      // empty: an account without a password
    bool emailConfirm = false; // confirmed at once
    nlohmann::json userMetadata = nlohmann::json::object();
    nlohmann::json appMetadata = nlohmann::json::object(); // merged over the provider keys
    std::optional<std::string> banDuration;                // "24h", "876000h", "none"
};

struct UserChanges {
    std::optional<std::string> email;
    std::optional<std::string> password;
    std::optional<bool> emailConfirm;
    std::optional<nlohmann::json> userMetadata; // merged: a null value removes its key
    std::optional<nlohmann::json> appMetadata;  // merged likewise
    std::optional<std::string> banDuration;
};

// The user object of the API ("id", "email", "user_metadata", "banned_until", …).
Task<nlohmann::json> createUser(App &app, NewUser user);
// A new password ends every pending mail link (confirmation, recovery, e-mail change) and
// every session of the account but keepSession (none when empty), as the hosted service does.
Task<nlohmann::json> updateUser(App &app, std::string userId, UserChanges changes, std::string keepSession = {});
// Hard delete (sessions, profile and all that refers to the account go with it), or soft:
// the account stays with its e-mail and password wiped, signed out and unusable.
Task<void> deleteUser(App &app, std::string userId, bool soft = false);
// The user object, or nothing when the id is unknown (or not a UUID).
Task<std::optional<nlohmann::json>> findUser(App &app, std::string userId);
// Whether the password is the account's own (false for an unknown account).
Task<bool> checkPassword(App &app, std::string userId, std::string password);
// All accounts, oldest first: one page and the total.
struct UserPage {
    nlohmann::json users = nlohmann::json::array();
    long total = 0;
};
Task<UserPage> listUsers(App &app, int page, int perPage);

// Checks shared with the sign-up route.
std::string normalizeEmail(const std::string &email);    // throws AuthError when invalid
void checkPasswordStrength(const std::string &password); // throws weak_password
bool isUuid(const std::string &s);
// A ban duration as seconds; "none" is 0. Throws AuthError for a bad format.
long long parseBanDuration(const std::string &text);

} // namespace kb::auth
