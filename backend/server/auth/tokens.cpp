/*
 * Issues, renews and checks sessions. A session is a row in auth.sessions; the client gets a
 * signed access token and a random refresh token, of which the database keeps only the SHA-256
 * hash. startSession makes the first pair, and refreshSession trades a refresh token for a new
 * pair once. Later requests pass through verifyBearer: requireUser then also asks the database, so
 * a deleted session or user is refused before the token expires, while requireAdmin goes by the
 * role claim alone.
 */
#include "tokens.h"
#include "keys.h"
#include "json_in.h"

#include "auth_error.h"
#include "jwt.h"
#include "users.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

namespace kb::auth {
namespace {

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Builds the reply for both a new and a refreshed session. user must have an "id", as at() throws
// without it; the other fields have defaults. sessionStart goes into "amr", so a refreshed token
// still tells when the user signed in, not when it was renewed.
nlohmann::json sessionJson(const App &app, const nlohmann::json &user, const std::string &sessionId,
                           const std::string &refreshToken, const std::string &method,
                           std::int64_t sessionStart)
{
    const auto iat = nowSeconds();
    const auto exp = iat + kAccessTokenSeconds;
    std::string role = user.value("role", "");
    // A role stored as an empty string counts as none; the default of value() covers only a
    // missing key.
    if (role.empty())
        role = "authenticated";
    nlohmann::json claims = {
        {"iss", app.settings().publicUrl() + "/auth/v1"},
        {"sub", user.at("id")},
        {"aud", user.value("aud", "authenticated")},
        {"exp", exp},
        {"iat", iat},
        {"email", user.value("email", "")},
        {"phone", user.value("phone", "")},
        {"app_metadata", user.value("app_metadata", nlohmann::json::object())},
        {"user_metadata", user.value("user_metadata", nlohmann::json::object())},
        {"role", role},
        {"aal", "aal1"},
        {"amr", nlohmann::json::array({{{"method", method}, {"timestamp", sessionStart}}})},
        {"session_id", sessionId},
        {"is_anonymous", user.value("is_anonymous", false)},
    };
    const std::string payload = claims.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return {
        {"access_token", keys::signToken(app.settings(), payload)},
        {"token_type", "bearer"},
        {"expires_in", kAccessTokenSeconds},
        {"expires_at", exp},
        {"refresh_token", refreshToken},
        {"user", user},
    };
}

std::string bearerOf(const Request &req)
{
    const auto auth = req.headers.get("authorization");
    // "bearer " is 7 characters long, so a header of 7 or fewer holds no token. An empty result
    // stands for a missing header, another scheme or an empty token alike.
    if (!auth || auth->size() <= 7 || !equalsNoCase(std::string_view(*auth).substr(0, 7), "bearer "))
        return {};
    std::string token = auth->substr(7);
    while (!token.empty() && token.front() == ' ')
        token.erase(token.begin());
    return token;
}

jwt::Verified verifyBearer(const App &app, const Request &req)
{
    const std::string token = bearerOf(req);
    // With the new kind of keys a client may send no bearer token, or its API key in that place.
    // The role then comes from the apikey header, and the claims hold nothing else: requireAdmin
    // can accept them, but requireUser refuses them for want of a "sub".
    if (keys::isNew(app.settings()) && (token.empty() || keys::isOpaqueKey(token))) {
        // The gateway stands a token of the key's role in for an API key (it let only the
        // project's keys through).
        const auto role = keys::roleOfKey(app.settings(), req.headers.value("apikey"));
        // Without a role the request goes on to the ordinary checks, where an empty token gives
        // 401.
        if (role) {
            jwt::Verified v;
            v.claims = {{"role", *role}};
            return v;
        }
    }
    if (token.empty())
        throw AuthError(401, "no_authorization", "This endpoint requires a valid Bearer token");
    jwt::VerifyOptions opts;
    // A token must carry an expiry, and zero skew grants no grace period after it.
    opts.requireExp = true;
    opts.skewSeconds = 0;
    auto v = keys::verifyToken(app.settings(), token, opts);
    if (!v.ok()) {
        std::string tail;
        switch (v.failure) {
        case jwt::Failure::Expired:
            tail = "token has invalid claims: token is expired";
            break;
        case jwt::Failure::NotYetValid:
            tail = "token has invalid claims: token used before issued";
            break;
        case jwt::Failure::BadSignature:
            tail = "token signature is invalid: signature is invalid";
            break;
        default:
            tail = "token is malformed: " + v.message;
        }
        throw AuthError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, " + tail);
    }
    return v;
}

} // namespace

std::string randomToken(int length)
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    // Bytes are drawn 64 at a time, and some are thrown away, so one round may not be enough for a
    // long token. If the generator fails it throws, and no predictable token is handed out.
    while (int(out.size()) < length) {
        unsigned char buf[64];
        if (RAND_bytes(buf, sizeof buf) != 1)
            throw std::runtime_error("no random bytes");
        // 256 is 7 * 36 + 4: if all byte values were used, "a" to "d" would each come from 8
        // values and the other characters from 7.
        for (const unsigned char b : buf)
            if (b < 252 && int(out.size()) < length) // 252 = 7 * 36: no bias
                out += alphabet[b % 36];
    }
    return out;
}

// The token is computed, not drawn: the same inputs give the same token, so a link can be checked
// by computing it again. Another kind, user or sending time gives a different one, and a token for
// one purpose does not fit another.
std::string linkToken(const std::string &secret, const std::string &userId, const std::string &kind,
                      const std::string &sentMicros)
{
    // The prefix keeps this key apart from other uses of the same secret, and the bars keep the
    // borders of the fields in the signed text.
    const std::string key = "mail-links:" + secret, text = kind + "|" + userId + "|" + sentMicros;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char *>(text.data()),
         text.size(), md, &len);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // Stops at 40 hex digits, which are the first 20 of the 32 digest bytes, or 160 bits.
    for (unsigned i = 0; i < len && out.size() < 40; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// Unsalted on purpose of lookup: the same token must give the same hash for the queries below to
// find its row. That suits the random 32-character tokens hashed here, which cannot be guessed
// from a word list.
std::string sha256Hex(const std::string &text)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // The high half goes first, so the byte 0xa7 is written "a7".
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

Task<nlohmann::json> startSession(App &app, const std::string &userId, const std::string &method)
{
    // The plain token exists only here and in the reply; the insert below receives its hash.
    const std::string refresh = randomToken(32);
    // One statement writes the session, its refresh token and the sign-in time, so they take
    // effect together or not at all. The user's JSON is taken from the update and so shows the new
    // sign-in time.
    auto q1 = app.db().exec("with s as (insert into auth.sessions (user_id, method) values ($1::uuid, $3) "
                            "returning id, created_at), "
                            "t as (insert into auth.refresh_tokens (token_hash, user_id, session_id) "
                            "      select $2, $1::uuid, s.id from s), "
                            "u as (update auth.users set last_sign_in_at = now() where id = $1::uuid "
                            "      returning auth.user_json(users) as j) "
                            "select s.id, extract(epoch from s.created_at)::bigint, u.j from s, u",
                            {userId, sha256Hex(refresh), method});
    const auto r = co_await std::move(q1);
    // If the update finds no such user, the join with u yields no row.
    if (r.empty())
        throw AuthError(403, "user_not_found", "User not found");
    co_return sessionJson(app, parseStoredJson(r.text(0, 2)), r.text(0, 0), refresh, method,
                          std::stoll(r.text(0, 1)));
}

// Works in two steps: a read that tells the reasons for refusal apart, then a single statement
// that spends the old token and stores the new one.
Task<nlohmann::json> refreshSession(App &app, const std::string &refreshToken)
{
    if (refreshToken.empty())
        throw AuthError(400, "validation_failed", "Refresh token is not valid");
    const std::string hash = sha256Hex(refreshToken);
    auto q2 = app.db().exec(
        "select rt.revoked, rt.session_id, coalesce(u.banned_until > now(), false), u.deleted_at is not null "
        "from auth.refresh_tokens rt join auth.users u on u.id = rt.user_id where rt.token_hash = $1",
        {hash});
    const auto found = co_await std::move(q2);
    if (found.empty())
        throw AuthError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    // A deleted user gets the same answer as an unknown token, so the reply does not reveal the
    // difference.
    if (found.text(0, 3) == "t")
        throw AuthError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    if (found.text(0, 2) == "t")
        throw AuthError(400, "user_banned", "Invalid Refresh Token: User Banned");
    const std::string fresh = randomToken(32);
    DbResult r;
    // The update tests "not revoked" again because another request may have spent the token since
    // the read. In that case "spent" is empty, no new token is stored and r stays empty, so of two
    // simultaneous refreshes only one succeeds.
    if (found.text(0, 0) != "t") {
        auto q3 = app.db().exec(
            "with spent as (update auth.refresh_tokens set revoked = true, updated_at = now() "
            "               where token_hash = $1 and not revoked returning user_id, session_id), "
            "t as (insert into auth.refresh_tokens (token_hash, user_id, session_id) "
            "      select $2, user_id, session_id from spent), "
            "s as (update auth.sessions set refreshed_at = now(), updated_at = now() "
            "      where id in (select session_id from spent) returning id, created_at, method) "
            "select s.id, extract(epoch from s.created_at)::bigint, s.method, auth.user_json(u) "
            "from s join spent on spent.session_id = s.id join auth.users u on u.id = spent.user_id",
            {hash, sha256Hex(fresh)});
        r = co_await std::move(q3);
    }
    // Empty both for a token already revoked at the read and for one that lost the race. Once the
    // session row is gone, access tokens naming that session are refused by requireUser as well.
    if (r.empty()) {
        // A spent token presented again: only a copy is used twice, so the session ends.
        auto q4 = app.db().exec("delete from auth.sessions where id = $1::uuid", {found.text(0, 1)});
        co_await std::move(q4);
        throw AuthError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    }
    // Start and method come from the session row, so they stay the same through each refresh.
    co_return sessionJson(app, parseStoredJson(r.text(0, 3)), r.text(0, 0), fresh, r.text(0, 2),
                          std::stoll(r.text(0, 1)));
}

// Checks from cheap to costly: the token first, then the form of its claims, then one query for
// user, ban and session. The caller gets the claims along with the user as the database has it
// now, which may be newer than what the token says.
Task<TokenUser> requireUser(App &app, const Request &req)
{
    auto v = verifyBearer(app, req);
    TokenUser tu;
    tu.claims = v.claims;
    const auto sub = tu.claims.find("sub");
    if (sub == tu.claims.end() || !sub->is_string() || sub->get<std::string>().empty())
        throw AuthError(403, "bad_jwt", "invalid claim: missing sub claim");
    tu.userId = sub->get<std::string>();
    // Checked before the query, since the cast to uuid there would fail with a database error
    // instead of this reply.
    if (!isUuid(tu.userId))
        throw AuthError(400, "bad_jwt", "invalid claim: sub claim must be a UUID");
    // The session claim is optional: without it sessionId stays empty and the session test further
    // down is skipped.
    if (const auto sid = tu.claims.find("session_id"); sid != tu.claims.end() && sid->is_string())
        tu.sessionId = sid->get<std::string>();
    // The session id is compared as text, so an empty or malformed one simply matches no row where
    // a cast would fail. Requiring s.user_id = u.id keeps a token from naming another user's
    // session.
    auto q5 = app.db().exec(
        "select auth.user_json(u), coalesce(u.banned_until > now(), false), "
        "       exists (select 1 from auth.sessions s where s.id::text = $2 and s.user_id = u.id) "
        "from auth.users u where u.id = $1::uuid and u.deleted_at is null",
        {tu.userId, tu.sessionId});
    const auto r = co_await std::move(q5);
    if (r.empty())
        throw AuthError(403, "user_not_found", "User from sub claim in JWT does not exist");
    if (!tu.sessionId.empty() && r.text(0, 2) != "t")
        throw AuthError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    if (r.text(0, 1) == "t")
        throw AuthError(403, "user_banned", "User is banned");
    tu.user = parseStoredJson(r.text(0, 0));
    co_return tu;
}

// Makes no database query and needs no "sub", so a service key passes without belonging to a user.
// The role may come from a verified token or from the apikey header, as verifyBearer decides.
void requireAdmin(const App &app, const Request &req)
{
    const auto v = verifyBearer(app, req);
    const auto role = v.claims.find("role");
    // A missing role or one that is not a string is refused like a wrong one.
    if (role == v.claims.end() || !role->is_string() ||
        (*role != "service_role" && *role != "supabase_admin"))
        throw AuthError(403, "not_admin", "User not allowed");
}

} // namespace kb::auth
