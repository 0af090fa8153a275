#pragma once
// Account changes behind the "admin-users" function, made as the server itself after the
// caller's rights were checked. Creating, changing and deleting accounts go through the
// auth service's own functions (they throw auth::AuthError); the rest are statements of
// their own, each one transaction.
#include "app.h"

#include <optional>
#include <string>
#include <vector>

namespace kb::accounts {

struct Facts {
    bool isAdmin = false;
    std::string role;      // profile role, empty without a profile
    std::string companyId; // empty without a company
    bool profileActive = false;
    bool companyActive = false;
};

// Nothing when there is no such account.
Task<std::optional<Facts>> facts(App &app, const std::string &userId);
Task<bool> companyExists(App &app, const std::string &companyId);
Task<bool> emailTaken(App &app, const std::string &email);
// A confirmed account whose profile joins the company with the role; returns its id.
Task<std::string> create(App &app, const std::string &email, const std::string &password,
                         const std::string &fullName, const std::string &companyId, const std::string &role);
Task<bool> setPassword(App &app, const std::string &userId, const std::string &password);
// Suspending also ends the account's sessions.
Task<bool> setActive(App &app, const std::string &userId, bool active);
Task<bool> remove(App &app, const std::string &userId);

struct SelfDeletion {
    bool passwordOk = false;
    bool companyDeleted = false;
    std::vector<std::string> files; // versions of the stored objects that went with the company
};
Task<SelfDeletion> removeSelf(App &app, const std::string &userId, const std::string &password);

} // namespace kb::accounts
