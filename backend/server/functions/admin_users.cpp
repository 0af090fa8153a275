// "admin-users": account actions on behalf of an owner (the staff of their own company)
// or an administrator (everyone), and anybody's deletion of their own account. The rights
// are checked here on the caller's verified token; the changes run as the server.
#include "accounts.h"
#include "json_in.h"

#include <algorithm>
#include <cctype>
#include "auth/auth_error.h"
#include "function_reply.h"
#include "storage/object_store.h"

namespace kb {
namespace {

using functions::isUuid;
using functions::ok;
using functions::refuse;
using nlohmann::json;

const char *const kNotAllowed = "Nuk keni të drejtë për këtë veprim.";
// The number in this text has to agree with the limit of 8 tested in both createUser and handle.
const char *const kShortPassword = "Fjalëkalimi duhet të ketë të paktën 8 shenja.";

// Counts UTF-8 characters by skipping continuation bytes, whose top bits are 10. "ë" is 0xc3 0xab:
// 0xab & 0xc0 is 0x80 and is skipped, so the letter counts once.
size_t characters(const std::string &s)
{
    size_t n = 0;
    for (const char c : s)
        n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return n;
}

std::string trimmed(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    // A character other than white space exists here, so the second search cannot fail. For "  a b
    // " the positions are 2 and 4, and 4 - 2 + 1 keeps the three characters "a b".
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A missing key and a value of another type both read as empty, which the callers' own checks then
// refuse where the field is required.
std::string text(const json &body, const char *key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The company must not be empty because handle compares company ids as text: an owner without one
// would otherwise match every account that has none.
bool isOwnerInCharge(const accounts::Facts &f)
{
    return f.role == "owner" && f.profileActive && f.companyActive && !f.companyId.empty();
}

// handle comes here before its rights check, so the password is what confirms the deletion,
// whatever the caller's role.
Task<Response> deleteSelf(App &app, const std::string &me, const json &body)
{
    const auto result = co_await accounts::removeSelf(app, me, text(body, "password"));
    if (!result.passwordOk)
        co_return refuse(403, "Fjalëkalimi nuk është i saktë.");
    // Stored files go only after the database has accepted the password and named them; the list
    // is empty when it named none.
    storage::ObjectFiles(app.settings().dataDir).remove(result.files);
    co_return ok({{"ok", true}, {"company_deleted", result.companyDeleted}});
}

// Checks run from cheap to costly: the form of the fields, then the caller's rights, then the
// database. A malformed request therefore gets 400 even where 403 would follow.
Task<Response> createUser(App &app, const accounts::Facts &me, const json &body)
{
    const std::string email = trimmed(text(body, "email"));
    const std::string password = text(body, "password");
    const std::string role = text(body, "role");
    const std::string company = text(body, "company_id");
    if (email.find('@') == std::string::npos || email.size() > 255 ||
        email.find_first_of(" \t\r\n") != std::string::npos)
        co_return refuse(400, "Email i pavlefshëm.");
    // The password is taken as sent, with outer spaces kept and counted, unlike the email and the
    // full name.
    if (characters(password) < 8)
        co_return refuse(400, kShortPassword);
    if (role != "owner" && role != "staff")
        co_return refuse(400, "Roli duhet të jetë pronar ose staf.");
    if (!isUuid(company))
        co_return refuse(400, "Zgjidhni kompaninë e llogarisë.");
    // An administrator skips both tests; an owner may add only staff, and only to their own
    // company.
    if (!me.isAdmin) {
        if (company != me.companyId)
            co_return refuse(403, "Mund të krijoni llogari vetëm për kompaninë tuaj.");
        if (role != "staff")
            co_return refuse(403, "Vetëm administratori krijon llogari pronari.");
    }
    // Asked after the rights check, so an owner cannot use the 404 to learn which other company
    // ids exist.
    if (!(co_await accounts::companyExists(app, company)))
        co_return refuse(404, "Kompania nuk u gjet.");
    if (co_await accounts::emailTaken(app, email))
        co_return refuse(409, "Ky email ka tashmë një llogari.");
    std::string id;
    try {
        // The lookup above and this call are separate steps, so the auth service has the last word
        // on duplicates. Codes not named below are answered as an invalid email.
        id = co_await accounts::create(app, email, password, trimmed(text(body, "full_name")), company, role);
    } catch (const auth::AuthError &e) {
        if (e.code == "email_exists") // taken meanwhile
            co_return refuse(409, "Ky email ka tashmë një llogari.");
        if (e.code == "weak_password")
            co_return refuse(400, kShortPassword);
        co_return refuse(400, "Email i pavlefshëm.");
    }
    co_return ok({{"user_id", id}});
}

// Each step relies on the one before: identity, body, the caller's account, the action, rights,
// then the target.
Task<Response> handle(App &app, Request req)
{
    Response refusal;
    const auto me = functions::signedInUser(req, app.settings(), refusal);
    if (!me)
        co_return refusal;
    const auto body = parseJson(req.body);
    // The order matters: body is const, and reading a missing key from a const JSON object with []
    // is undefined, so contains must come first.
    if (!body.is_object() || !body.contains("action") || !body["action"].is_string())
        co_return refuse(400, "Kërkesë e pavlefshme: mungon veprimi.");
    const std::string action = body["action"].get<std::string>();
    // Rights come from the database on each request, so a lost role or a suspension counts even
    // while an older token is still valid.
    const auto myFacts = co_await accounts::facts(app, *me);
    if (!myFacts)
        co_return refuse(401, "Llogaria juaj nuk ekziston më.");

    if (action == "delete_self")
        co_return co_await deleteSelf(app, *me, body);
    // This list lets the end of the function take whatever is left as delete_user. A new action
    // needs an entry here and a branch of its own above that point.
    if (action != "create_user" && action != "set_password" && action != "set_active" &&
        action != "delete_user")
        co_return refuse(400, "Veprim i panjohur: " + action);
    // Everything else is for those in charge of accounts.
    if (!myFacts->isAdmin && !isOwnerInCharge(*myFacts))
        co_return refuse(403, kNotAllowed);
    if (action == "create_user")
        co_return co_await createUser(app, *myFacts, body);

    std::string target = text(body, "user_id");
    if (!isUuid(target))
        co_return refuse(400, "Mungon përdoruesi (user_id).");
    // One spelling for the comparison below: "ABC…" names the same account as "abc…".
    std::transform(target.begin(), target.end(), target.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Holds for administrators too, so nobody can suspend or delete the account they are using
    // through these actions.
    if (target == *me)
        co_return refuse(403, "Llogarinë tuaj nuk mund ta ndryshoni këtu.");
    const auto theirs = co_await accounts::facts(app, target);
    if (!theirs)
        co_return refuse(404, "Përdoruesi nuk u gjet.");
    if (!myFacts->isAdmin) {
        // The caller's company is not empty here, as isOwnerInCharge required it, so a target
        // without a company never matches.
        if (theirs->companyId != myFacts->companyId)
            co_return refuse(403, "Mund të menaxhoni vetëm stafin e kompanisë suaj.");
        if (theirs->role == "owner" || theirs->isAdmin)
            co_return refuse(403, "Vetëm administratori mund të ndryshojë llogarinë e një pronari.");
    }

    if (action == "set_password") {
        const std::string password = text(body, "password");
        if (characters(password) < 8)
            co_return refuse(400, kShortPassword);
        try {
            co_await accounts::setPassword(app, target, password);
        } catch (const auth::AuthError &) {
            co_return refuse(404, "Përdoruesi nuk u gjet.");
        }
        co_return ok({{"ok", true}});
    }
    if (action == "set_active") {
        // Only a real JSON boolean is taken: "false" as a string or 0 is refused rather than
        // interpreted.
        const auto it = body.find("active");
        if (it == body.end() || !it->is_boolean())
            co_return refuse(400, "Mungon vlera \"active\" (true ose false).");
        // Unlike the auth calls, this one reports a missing profile through its result, not an
        // exception.
        if (!(co_await accounts::setActive(app, target, it->get<bool>())))
            co_return refuse(404, "Përdoruesi nuk ka profil.");
        co_return ok({{"ok", true}});
    }
    // delete_user
    try {
        co_await accounts::remove(app, target);
    } catch (const auth::AuthError &) {
        co_return refuse(404, "Përdoruesi nuk u gjet.");
    }
    co_return ok({{"ok", true}});
}

} // namespace

void registerAdminUsers(App &app)
{
    app.route("POST", "/functions/v1/admin-users", handle);
}

} // namespace kb
