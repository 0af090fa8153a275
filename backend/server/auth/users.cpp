/*
 * Keeps the accounts in auth.users: creates, changes, deletes, finds and lists them, and checks
 * passwords. Input is normalised and checked in C++ first, so that a refusal comes as an AuthError
 * before anything is written; then a parameterised statement does the work, and createUser and
 * updateUser answer the user JSON that the same statement returns. Duplicate addresses are looked
 * up beforehand, and the write's own unique violation is turned into the same refusal for requests
 * that race. Soft-deleted rows keep their id but are hidden from lookups, listings, updates and
 * password checks by the deleted_at condition. The functions share no state beyond the database.
 */
#include "users.h"
#include "json_in.h"

#include "auth_error.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kb::auth {
namespace {

constexpr int kMinPasswordLength = 6;
// $P stands for the number of the password's parameter, which hashExpr fills in. The password
// itself is sent as a parameter and never becomes part of the SQL text. gen_salt runs on each
// write, so equal passwords get different hashes; 'bf' with 10 is bcrypt at cost 10.
const char *kHashSql = "extensions.crypt($P, extensions.gen_salt('bf', 10))";

// hashExpr(3) gives "extensions.crypt($3, extensions.gen_salt('bf', 10))". The number must match
// the password's place in the caller's parameter list: 2 in createUser, 3 in updateUser.
std::string hashExpr(int param)
{
    std::string s = kHashSql;
    s.replace(s.find("$P"), 2, "$" + std::to_string(param));
    return s;
}

// Merges keys over the old object; a null value removes its key (as the hosted service does).
nlohmann::json mergeMetadata(nlohmann::json base, const nlohmann::json &changes)
{
    // Stored metadata that is not an object is replaced by an empty one, since erase by key and
    // the key lookup below need an object.
    if (!base.is_object())
        base = nlohmann::json::object();
    if (!changes.is_object())
        return base;
    // The merge is one level deep: {"a":1,"b":2} with {"b":null,"c":3} gives {"a":1,"c":3}, while
    // a nested object in changes replaces the old one whole.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it->is_null())
            base.erase(it.key());
        else
            base[it.key()] = *it;
    }
    return base;
}

// Lets an absent field travel as a null parameter, which the SQL of updateUser reads as "leave
// this column alone".
Param optionalText(const std::optional<std::string> &v)
{
    return v ? Param(*v) : Param();
}

// Maps a failed write to the API's error. The text in what completes the sentence, as in "Database
// error saving new user", and the database's own message is not passed on.
AuthError databaseError(const DbException &e, const std::string &what)
{
    // 23505 is PostgreSQL's unique violation. It can arise although the caller has looked for the
    // address, when another request stores it between the lookup and the write.
    if (e.error.sqlstate == "23505")
        return AuthError(422, "email_exists", "A user with this email address has already been registered");
    if (e.error.sqlstate == "22021")
        return AuthError(400, "validation_failed", "Text may not contain the NUL character");
    if (e.error.connectionLost)
        return AuthError(503, "unexpected_failure", "Database error " + what);
    return AuthError(500, "unexpected_failure", "Database error " + what);
}

} // namespace

// Accepts the 8-4-4-4-12 form with hex digits of either case. Callers test ids with it before the
// SQL casts them with ::uuid, because a malformed id would make the statement itself fail.
bool isUuid(const std::string &s)
{
    if (s.size() != 36)
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-')
                return false;
        } else if (!std::isxdigit((unsigned char)s[i])) {
            return false;
        }
    }
    return true;
}

namespace {

// The address as the hosted service checks it, after lower-casing: ASCII letters, digits and
// the few signs RFC 5322 allows before the "@"; labels of letters, digits and inner hyphens after it.
bool validEmailShape(const std::string &s)
{
    // The first "@" splits the address. A second one falls into the domain part, where the label
    // check refuses it.
    const auto at = s.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == s.size())
        return false;
    static constexpr std::string_view localSigns = ".!#$%&'*+/=?^_`{|}~-";
    for (size_t i = 0; i < at; ++i) {
        const unsigned char c = s[i];
        if (!std::isalnum(c) && localSigns.find(char(c)) == std::string_view::npos)
            return false;
    }
    // Walks the domain label by label; end is the next dot or the end of the text. "x..y" fails on
    // its empty middle label, and so does a trailing dot. A domain without any dot passes.
    size_t label = at + 1;
    while (true) {
        const auto dot = s.find('.', label);
        const size_t end = dot == std::string::npos ? s.size() : dot;
        const size_t len = end - label;
        // The length test must come first: with an empty label, s[label] and s[end - 1] would not
        // be characters of that label.
        if (len == 0 || len > 63 || s[label] == '-' || s[end - 1] == '-')
            return false;
        for (size_t i = label; i < end; ++i) {
            const unsigned char c = s[i];
            if (!std::isalnum(c) && c != '-')
                return false;
        }
        if (dot == std::string::npos)
            return true;
        label = dot + 1;
    }
}

} // namespace

std::string normalizeEmail(const std::string &email)
{
    const auto b = email.find_first_not_of(" \t\r\n");
    const auto e = email.find_last_not_of(" \t\r\n");
    const std::string trimmed = b == std::string::npos ? std::string() : email.substr(b, e - b + 1);
    if (trimmed.empty())
        throw AuthError(400, "validation_failed", "An email address is required");
    if (trimmed.size() > 255)
        throw AuthError(400, "validation_failed", "An email address is too long");
    // Lower case as Unicode has it. Only two letters outside ASCII lower to ASCII: the dotted
    // capital I (U+0130) and the Kelvin sign (U+212A); every other one stays outside ASCII and
    // fails the check below, so "gmaİl.com" and "gmail.com" are one address, never two.
    std::string s;
    s.reserve(trimmed.size());
    for (size_t i = 0; i < trimmed.size(); ++i) {
        const unsigned char c = trimmed[i];
        // The two letters are matched as UTF-8 bytes: C4 B0 is the dotted capital I, and E2 84 AA
        // below is the Kelvin sign. The size tests keep a sequence cut off at the end of the text
        // from being read past it.
        if (c == 0xC4 && i + 1 < trimmed.size() && (unsigned char)trimmed[i + 1] == 0xB0) {
            s += 'i';
            ++i;
        } else if (c == 0xE2 && i + 2 < trimmed.size() && (unsigned char)trimmed[i + 1] == 0x84 &&
                   (unsigned char)trimmed[i + 2] == 0xAA) {
            s += 'k';
            i += 2;
        } else {
            s += char(std::tolower(c));
        }
    }
    if (!validEmailShape(s))
        throw AuthError(400, "email_address_invalid", "Unable to validate email address: invalid format");
    return s;
}

void checkPasswordStrength(const std::string &password)
{
    // Length in characters, not bytes: "çelës" is five.
    long chars = 0;
    // UTF-8 continuation bytes look like 10xxxxxx and are not counted, so each character counts
    // once, by its first byte. "çelës" has 7 bytes but counts 5, and is refused.
    for (const unsigned char c : password)
        chars += (c & 0xC0) != 0x80;
    if (chars < kMinPasswordLength)
        throw AuthError(422, "weak_password",
                        "Password should be at least " + std::to_string(kMinPasswordLength) + " characters.",
                        {{"weak_password", {{"reasons", {"length"}}}}});
}

// Reads a duration in Go's notation: an optional sign, then one or more numbers each followed by a
// unit, added up. "1h30m" gives 3600 + 1800 = 5400, and "-2h" gives -7200. Callers treat 0 as "not
// banned".
long long parseBanDuration(const std::string &text)
{
    if (text == "none")
        return 0;
    const AuthError bad(400, "validation_failed",
                        "invalid format for ban duration: time: invalid duration \"" + text + "\"");
    size_t i = 0;
    double sign = 1;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        sign = text[i++] == '-' ? -1 : 1;
    // Zero is the one number taken without a unit; "5" alone ends up with an empty unit and is
    // refused below.
    if (text == "0")
        return 0;
    if (i >= text.size())
        throw bad;
    double total = 0;
    while (i < text.size()) {
        const size_t numStart = i;
        while (i < text.size() && (std::isdigit((unsigned char)text[i]) || text[i] == '.'))
            ++i;
        if (i == numStart)
            throw bad;
        const std::string num = text.substr(numStart, i - numStart);
        if (std::count(num.begin(), num.end(), '.') > 1 || num == ".")
            throw bad;
        // The unit runs to the next digit or dot, so a stray character becomes part of it: in "1h
        // 30m" the first unit is "h " with its space, which matches nothing and is refused.
        const size_t unitStart = i;
        while (i < text.size() && !std::isdigit((unsigned char)text[i]) && text[i] != '.')
            ++i;
        const std::string unit = text.substr(unitStart, i - unitStart);
        double scale;
        if (unit == "h")
            scale = 3600;
        else if (unit == "m")
            scale = 60;
        else if (unit == "s")
            scale = 1;
        else if (unit == "ms")
            scale = 1e-3;
        else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs")
            scale = 1e-6;
        else if (unit == "ns")
            scale = 1e-9;
        else
            throw bad;
        total += std::stod(num) * scale;
    }
    if (total > 9.2e9) // beyond Go's duration range
        throw bad;
    // Rounded up before the sign is applied: "500ms" gives 1 and "-1.5s" gives -2. Rounding down
    // would turn a ban shorter than a second into 0, which means no ban.
    const auto secs = static_cast<long long>(std::ceil(total));
    return static_cast<long long>(sign) * secs;
}

// An empty password is allowed and stored as null, for accounts without one; any other must pass
// the strength check. The user is taken by value, so that it stays alive while the coroutine is
// suspended.
Task<nlohmann::json> createUser(App &app, NewUser user)
{
    const std::string email = normalizeEmail(user.email);
    if (!user.password.empty())
        checkPasswordStrength(user.password);
    const long long ban = user.banDuration ? parseBanDuration(*user.banDuration) : 0;
    // The address is already in lower case, so only the column needs lower(). A soft-deleted
    // account has a null e-mail and therefore does not block its old address.
    auto q1 = app.db().exec("select 1 from auth.users where lower(email) = $1", {email});
    const auto taken = co_await std::move(q1);
    if (!taken.empty())
        throw AuthError(422, "email_exists", "A user with this email address has already been registered");
    // The provider keys come first and the caller's metadata is merged over them, so a caller can
    // replace them, or remove one by giving null.
    nlohmann::json appMeta = {{"provider", "email"}, {"providers", {"email"}}};
    appMeta = mergeMetadata(appMeta, user.appMetadata);
    const auto userMeta = mergeMetadata(nlohmann::json::object(), user.userMetadata);
    DbResult r;
    try {
        // A ban of 0 leaves banned_until null. A case without an else gives null as well, so an
        // account that is not confirmed at once gets no email_confirmed_at.
        const std::string sql =
            "insert into auth.users (email, encrypted_password, email_confirmed_at, raw_app_meta_data, "
            "                        raw_user_meta_data, banned_until) "
            "values ($1, case when $2 = '' then null else " +
            hashExpr(2) +
            " end, "
            "        case when $3::boolean then now() end, $4::jsonb, $5::jsonb, "
            "        case when $6::bigint <> 0 then now() + $6::bigint * interval '1 second' end) "
            "returning auth.user_json(users)";
        auto q2 = app.db().exec(sql, {email, user.password, user.emailConfirm ? "true" : "false",
                                      appMeta.dump(), userMeta.dump(), std::to_string(ban)});
        r = co_await std::move(q2);
    } catch (const DbException &e) {
        throw databaseError(e, "saving new user");
    }
    co_return parseStoredJson(r.text(0, 0));
}

// Applies only the fields that are set. All checks come before the single write, so a refused
// field leaves the account untouched.
Task<nlohmann::json> updateUser(App &app, std::string userId, UserChanges changes, std::string keepSession)
{
    if (!isUuid(userId))
        throw AuthError(404, "validation_failed", "user_id must be an UUID");
    const auto current = co_await findUser(app, userId);
    if (!current)
        throw AuthError(404, "user_not_found", "User not found");
    std::optional<std::string> email;
    if (changes.email) {
        email = normalizeEmail(*changes.email);
        // The account's own row is left out, so that sending the unchanged address again is no
        // conflict.
        auto q3 = app.db().exec("select 1 from auth.users where lower(email) = $1 and id <> $2::uuid",
                                {*email, userId});
        const auto taken = co_await std::move(q3);
        if (!taken.empty())
            throw AuthError(422, "email_exists",
                            "A user with this email address has already been registered");
    }
    if (changes.password)
        checkPasswordStrength(*changes.password);
    std::optional<std::string> ban;
    if (changes.banDuration)
        ban = std::to_string(parseBanDuration(*changes.banDuration));
    std::optional<std::string> userMeta, appMeta;
    // The merge starts from the user object read above, and the merged result is written back as
    // the whole column.
    if (changes.userMetadata)
        userMeta =
            mergeMetadata(current->value("user_metadata", nlohmann::json::object()), *changes.userMetadata)
                .dump();
    if (changes.appMetadata)
        appMeta =
            mergeMetadata(current->value("app_metadata", nlohmann::json::object()), *changes.appMetadata)
                .dump();
    DbResult r;
    try {
        // A null parameter keeps the column's old value. $3, the new password, also decides
        // whether the pending tokens and their times are cleared. In $4, false means "no change":
        // it does not take back an earlier confirmation. For the ban, null keeps it, 0 lifts it,
        // and another number counts in seconds from now.
        const std::string sql =
            "update auth.users set "
            "  email = coalesce($2, email), "
            "  encrypted_password = case when $3::text is null then encrypted_password else " +
            hashExpr(3) +
            " end, "
            "  email_confirmed_at = case when $4::boolean then coalesce(email_confirmed_at, now()) "
            "                            else email_confirmed_at end, "
            "  raw_user_meta_data = coalesce($5::jsonb, raw_user_meta_data), "
            "  raw_app_meta_data = coalesce($6::jsonb, raw_app_meta_data), "
            "  banned_until = case when $7::bigint is null then banned_until when $7::bigint = 0 then null "
            "                      else now() + $7::bigint * interval '1 second' end, "
            "  confirmation_token = case when $3::text is null then confirmation_token else '' end, "
            "  confirmation_sent_at = case when $3::text is null then confirmation_sent_at end, "
            "  recovery_token = case when $3::text is null then recovery_token else '' end, "
            "  recovery_sent_at = case when $3::text is null then recovery_sent_at end, "
            "  email_change_token_current = case when $3::text is null then email_change_token_current else '' end, "
            "  email_change_token_new = case when $3::text is null then email_change_token_new else '' end, "
            "  email_change_sent_at = case when $3::text is null then email_change_sent_at end, "
            "  reauthentication_token = case when $3::text is null then reauthentication_token else '' end, "
            "  reauthentication_sent_at = case when $3::text is null then reauthentication_sent_at end, "
            "  updated_at = now() "
            "where id = $1::uuid and deleted_at is null returning auth.user_json(users)";
        // Whoever held a link or a session from before the new password no longer gets in.
        const std::string withPassword =
            "with u as (" + sql +
            "), s as (delete from auth.sessions where user_id = $1::uuid and $3::text is not null "
            "  and id::text <> $8 and exists (select 1 from u)), "
            "f as (delete from auth.flow_state where user_id = $1::uuid and $3::text is not null "
            "  and exists (select 1 from u)) "
            "select * from u";
        // One statement changes the password and removes the sessions and flow states, so they
        // take effect together or not at all. PostgreSQL runs the deleting parts although the
        // final select reads only u. Their exists test keeps them from acting when the update
        // matched no row. keepSession is compared as text, so a value that is not a UUID matches
        // nothing instead of failing on a cast.
        auto q4 = app.db().exec(withPassword, {userId, optionalText(email), optionalText(changes.password),
                                               changes.emailConfirm && *changes.emailConfirm ? "true" : "false",
                                               optionalText(userMeta), optionalText(appMeta), optionalText(ban),
                                               keepSession});
        r = co_await std::move(q4);
    } catch (const DbException &e) {
        throw databaseError(e, "updating user");
    }
    // The account was there at the lookup, but may have been deleted before the update ran.
    if (r.empty())
        throw AuthError(404, "user_not_found", "User not found");
    co_return parseStoredJson(r.text(0, 0));
}

// Only the soft path asks for deleted_at to be null: soft-deleting an account twice answers
// user_not_found, while a hard delete also removes a row that was soft-deleted before.
Task<void> deleteUser(App &app, std::string userId, bool soft)
{
    if (!isUuid(userId))
        throw AuthError(404, "validation_failed", "user_id must be an UUID");
    DbResult r;
    try {
        if (soft) {
            // The sessions go in the same statement, and only for a row that the update really
            // changed.
            auto q5 = app.db().exec(
                "with u as (update auth.users set email = null, phone = null, encrypted_password = null, "
                "           confirmation_token = '', recovery_token = '', raw_user_meta_data = '{}', "
                "           deleted_at = now(), updated_at = now() "
                "           where id = $1::uuid and deleted_at is null returning id), "
                "s as (delete from auth.sessions where user_id in (select id from u)) "
                "select id from u",
                {userId});
            r = co_await std::move(q5);
        } else {
            auto q6 = app.db().exec("delete from auth.users where id = $1::uuid returning id", {userId});
            r = co_await std::move(q6);
        }
    } catch (const DbException &e) {
        throw databaseError(e, "deleting user");
    }
    if (r.empty())
        throw AuthError(404, "user_not_found", "User not found");
}

// Answers nothing for a malformed id instead of throwing, so updateUser checks the form itself to
// give that case its own message.
Task<std::optional<nlohmann::json>> findUser(App &app, std::string userId)
{
    if (!isUuid(userId))
        co_return std::nullopt;
    auto q7 = app.db().exec(
        "select auth.user_json(u) from auth.users u where id = $1::uuid and deleted_at is null", {userId});
    const auto r = co_await std::move(q7);
    if (r.empty())
        co_return std::nullopt;
    co_return parseStoredJson(r.text(0, 0));
}

Task<bool> checkPassword(App &app, std::string userId, std::string password)
{
    if (!isUuid(userId))
        co_return false;
    // crypt takes the stored hash as its salt argument and reads method, cost and salt from it, so
    // the right password reproduces the hash. An account without a password compares to null,
    // which coalesce turns into false.
    auto q8 =
        app.db().exec("select coalesce(encrypted_password = extensions.crypt($2, encrypted_password), false) "
                      "from auth.users where id = $1::uuid and deleted_at is null",
                      {userId, password});
    const auto r = co_await std::move(q8);
    co_return !r.empty() && r.text(0, 0) == "t";
}

Task<UserPage> listUsers(App &app, int page, int perPage)
{
    // Values out of range are moved to the nearest limit, not refused. Pages count from 1: page 3
    // with 50 per page skips 100 rows.
    page = std::max(page, 1);
    perPage = std::clamp(perPage, 1, 1000);
    // The window count is taken before the limit, so every row carries the full total. Ordering by
    // id after created_at keeps the pages stable when accounts share a creation time.
    auto q9 =
        app.db().exec("select auth.user_json(u), count(*) over () from auth.users u where deleted_at is null "
                      "order by created_at, id limit $1::int offset $2::int",
                      {std::to_string(perPage), std::to_string(long(page - 1) * perPage)});
    const auto r = co_await std::move(q9);
    UserPage out;
    for (size_t i = 0; i < r.rows.size(); ++i) {
        out.users.push_back(parseStoredJson(r.text(i, 0)));
        out.total = std::stol(r.text(i, 1));
    }
    // A page past the end has no row to carry the total, so it is counted separately.
    if (r.empty()) {
        auto q10 = app.db().exec("select count(*) from auth.users where deleted_at is null");
        const auto c = co_await std::move(q10);
        out.total = std::stol(c.text(0, 0));
    }
    co_return out;
}

} // namespace kb::auth
