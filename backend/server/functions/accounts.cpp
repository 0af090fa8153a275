/*
 * Turns account questions and changes into either one parameterised SQL statement or one call to
 * the auth service, awaited in place. Lookups come down to whether a row came back, or to text
 * columns where "t" means true. Nothing here asks who the caller is, and errors from the awaited
 * calls pass straight through, so callers check rights before and catch afterwards.
 */
#include "accounts.h"
#include "json_in.h"

#include "auth/users.h"

#include <nlohmann/json.hpp>

namespace kb::accounts {

// g++ 12 cannot compare with a string literal inside a coroutine.
const std::string kTrue = "t";

// A null role or company is coalesced to an empty string, so callers test with empty(). Flags
// arrive as text, and anything but "t" reads as false.
Task<std::optional<Facts>> facts(App &app, const std::string &userId)
{
    Params params{userId};
    const auto r =
        co_await app.db().exec(std::string("select is_admin, coalesce(role, ''), coalesce(company_id::text, "
                                           "''), profile_active, company_active "
                                           "from private.account_facts($1::uuid)"),
                               std::move(params));
    std::optional<Facts> out;
    if (!r.empty()) {
        Facts f;
        f.isAdmin = r.text(0, 0) == kTrue;
        f.role = r.text(0, 1);
        f.companyId = r.text(0, 2);
        f.profileActive = r.text(0, 3) == kTrue;
        f.companyActive = r.text(0, 4) == kTrue;
        out = std::move(f);
    }
    co_return out;
}

// The uuid cast makes the statement fail on malformed text instead of finding no row, so the id's
// form has to be checked first.
Task<bool> companyExists(App &app, const std::string &companyId)
{
    Params params{companyId};
    const auto r = co_await app.db().exec(std::string("select 1 from public.companies where id = $1::uuid"),
                                          std::move(params));
    co_return !r.empty();
}

Task<bool> emailTaken(App &app, const std::string &email)
{
    Params params{email};
    const auto r = co_await app.db().exec(
        std::string("select 1 from auth.users where lower(email) = lower($1)"), std::move(params));
    co_return !r.empty();
}

Task<std::string> create(App &app, const std::string &email, const std::string &password,
                         const std::string &fullName, const std::string &companyId, const std::string &role)
{
    auth::NewUser user;
    user.email = email;
    user.password = password;
    user.emailConfirm = true;
    user.userMetadata = {{"full_name", fullName}};
    // The sign-up trigger reads these: the profile joins the company with the role.
    user.appMetadata = {{"company_id", companyId}, {"role", role}};
    auto created = auth::createUser(app, std::move(user));
    const auto json = co_await std::move(created);
    // An answer object without an id gives an empty string, not an error.
    co_return json.value("id", std::string());
}

// The result is never false; a failure leaves as an exception, so callers must catch rather than
// test.
Task<bool> setPassword(App &app, const std::string &userId, const std::string &password)
{
    auth::UserChanges changes;
    changes.password = password;
    auto updated = auth::updateUser(app, userId, std::move(changes));
    co_await std::move(updated);
    co_return true;
}

Task<bool> setActive(App &app, const std::string &userId, bool active)
{
    // The flag travels as text and becomes a boolean through the cast in the statement.
    Params params{userId, std::string(active ? "true" : "false")};
    const auto r = co_await app.db().exec(
        std::string("select private.account_set_active($1::uuid, $2::boolean)"), std::move(params));
    co_return r.text(0, 0) == kTrue;
}

Task<bool> remove(App &app, const std::string &userId)
{
    auto deleted = auth::deleteUser(app, userId);
    co_await std::move(deleted);
    co_return true;
}

Task<SelfDeletion> removeSelf(App &app, const std::string &userId, const std::string &password)
{
    Params params{userId, password};
    const auto r = co_await app.db().exec(
        std::string("select private.account_delete_self($1::uuid, $2)::text"), std::move(params));
    const auto j = parseJson(r.text(0, 0), kStoredJsonDepth);
    SelfDeletion out;
    // A reply that is not an object leaves the defaults, which callers read as a wrong password.
    if (!j.is_object())
        co_return out;
    out.passwordOk = j.value("ok", false);
    out.companyDeleted = j.value("company_deleted", false);
    if (const auto f = j.find("files"); f != j.end() && f->is_array())
        for (const auto &v : *f)
            if (v.is_string())
                out.files.push_back(v.get<std::string>());
    co_return out;
}

} // namespace kb::accounts
