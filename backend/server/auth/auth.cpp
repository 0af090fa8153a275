// The auth service under /auth/v1, as the official clients speak to it, and the mailbox at
// /mail. Account logic lives in users.cpp, sessions in tokens.cpp.
#include "auth_error.h"
#include "keys.h"
#include "json_in.h"
#include "identity.h"
#include "mailbox.h"
#include "mail_templates.h"
#include "rate_limits.h"
#include "redirects.h"
#include "tokens.h"
#include "users.h"

#include <cstdio>

namespace kb {
namespace auth {
namespace {

using nlohmann::json;
using Handler = Task<Response> (*)(App &, Request &, const json &body);

constexpr int kLinkHours = 24; // how long a mail link works

// Encodes a query or fragment value the form way: letters, digits and -_.~ stay, a space becomes
// '+', every other byte becomes %XX. "a b&c" gives "a+b%26c"; UTF-8 text is encoded byte by byte.
std::string urlEncode(const std::string &s)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Reads a field leniently: missing, null or of another type all give an empty string, so a caller
// checks only for empty. The admin handlers use optionalText() instead, which refuses a wrong
// type.
std::string text(const json &body, const char *key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Response jsonReply(int status, const json &j)
{
    // With replace, bytes that are not valid UTF-8 become the replacement character; the default
    // error handler would throw here, while the answer is being built.
    return Response::json(status, j.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The gateway in front of the hosted service wants one of the project's keys.
std::optional<Response> keyRefusal(const Request &req, const Settings &settings)
{
    // The header comes first and an empty one counts as missing, so the parameter is still tried
    // then. Either project key will do here; handlers that need more check the caller themselves.
    auto key = req.headers.get("apikey");
    if (!key || key->empty())
        key = req.param("apikey");
    json body;
    if (!key || key->empty())
        body = {{"message", "No API key found in request"},
                {"hint", "No `apikey` request header or url param was found."}};
    else if (*key != settings.anonKey && *key != settings.serviceKey)
        body = {{"message", "Invalid API key"},
                {"hint", "Double check your Supabase `anon` or `service_role` API key."}};
    else
        return std::nullopt;
    return jsonReply(401, body);
}

void limitAuthClient(App &app, const Request &req);

// Sign-ins and sign-ups: counted per client before their body is even parsed.
bool countsAsSignIn(const Request &req)
{
    return req.path == "/auth/v1/signup" ||
           (req.path == "/auth/v1/token" && req.param("grant_type") == "password");
}

// Key check, JSON body, and every refusal answered as the auth service words it.
Task<Response> runHandler(Handler h, bool needsKey, App &app, Request req)
{
    // A refused key ends the request before anything is counted or parsed. This can stay outside
    // the try because keyRefusal() returns its finished answer instead of throwing an AuthError.
    if (needsKey)
        if (auto refusal = keyRefusal(req, app.settings()))
            co_return *refusal;
    std::optional<AuthError> failure;
    try {
        if (countsAsSignIn(req))
            limitAuthClient(app, req);
        // An empty body is read as {}, so handlers can look up fields without asking whether a
        // body came. Anything sent must be a JSON object: an array or a bare string is refused
        // like broken JSON.
        json body = json::object();
        if (!req.body.empty()) {
            body = co_await parseBodyJson(req.body);
            if (body.is_discarded() || !body.is_object())
                throw AuthError(400, "bad_json", "Could not parse request body as JSON");
        }
        // Awaited here, not returned as a task: the handler's exceptions have to surface inside
        // this try, and body and req have to outlive the handler, which takes them by reference.
        co_return co_await h(app, req, body);
    } catch (const AuthError &e) {
        failure = e;
    } catch (const DbException &e) {
        // 22021 is PostgreSQL's character_not_in_repertoire, raised for text the database encoding
        // cannot hold. The input is at fault, so the answer is a 400.
        if (e.error.sqlstate == "22021") {
            failure = AuthError(400, "validation_failed", "Text may not contain the NUL character");
        } else if (e.error.connectionLost) {
            failure = AuthError(503, "unexpected_failure", "Database error");
        } else {
            std::fprintf(stderr, "auth: database error: %s\n", e.what());
            failure = AuthError(500, "unexpected_failure", "Database error");
        }
    }
    co_return errorResponse(req, *failure);
}

// Wraps a handler: key check, JSON body, refusals as the auth service words them. The
// lambda is no coroutine itself, so its captures are copied into the handler's frame.
HttpHandler wrap(Handler h, bool needsKey = true)
{
    return [h, needsKey](App &app, Request req) { return runHandler(h, needsKey, app, std::move(req)); };
}

// ---- rate limits ------------------------------------------------------------------------

RateLimits &rateLimits()
{
    // One object for the whole process, made on first use. The limits below share it, so each key
    // starts with its own prefix to keep the counts apart.
    static RateLimits limits;
    return limits;
}

// Sign-ins and sign-ups share one count per client address and one per e-mail address and
// client together: strangers elsewhere trying an address never lock its owner out. The
// client's count comes first, before the body is parsed, as the hosted gateway counts.
void limitAuthClient(App &app, const Request &req)
{
    using namespace std::chrono_literals;
    if (!rateLimits().allowRequest("auth-client|" + req.peer, app.settings().rateLimitAuth, 300s))
        throw AuthError(429, "over_request_rate_limit", "Request rate limit reached");
}

void limitAuthEmail(App &app, const Request &req, const std::string &email)
{
    using namespace std::chrono_literals;
    if (!rateLimits().allowRequest("auth-email|" + email + "|" + req.peer, app.settings().rateLimitAuth,
                                   300s))
        throw AuthError(429, "over_request_rate_limit", "Request rate limit reached");
}

// Counted whether or not the address has an account (and a mail goes), so that the answer
// tells nobody which addresses have one. The interval between two mails is the asking
// client's: a stranger's request does not make the owner of the address wait.
void limitMail(App &app, const Request &req, const std::string &email)
{
    using namespace std::chrono_literals;
    const auto &s = app.settings();
    // The count per client is asked first, and || stops there on a refusal, so allowMail() is then
    // not called for the address.
    if (!rateLimits().allowRequest("mail-client|" + req.peer, s.rateLimitMailClient, 3600s) ||
        !rateLimits().allowMail("mail-email|" + email + "|" + req.peer,
                                std::chrono::seconds(s.rateLimitMailSeconds)))
        throw AuthError(429, "over_email_send_rate_limit", "email rate limit exceeded");
}

// ---- mail links -------------------------------------------------------------------------

void sendLinkMail(App &app, const std::string &to, const std::string &kind, const std::string &token,
                  const std::string &redirect)
{
    // The redirect is encoded because its own & would otherwise end the parameter: one ending in
    // ?a=1&b=2 would lose b. token and kind go in as they are, so callers must pass URL-safe text.
    const std::string link = app.settings().publicUrl() + "/auth/v1/verify?token=" + token + "&type=" + kind +
                             "&redirect_to=" + urlEncode(redirect);
    // The project's own template files, as the hosted auth service sends them.
    const auto rendered = renderMail(app.settings(), kind == "signup" ? "confirmation" : "recovery",
                                     {{"ConfirmationURL", link}, {"Email", to}, {"SiteURL", app.settings().siteUrl}});
    Mail m;
    m.to = to;
    m.kind = kind;
    m.links = {link};
    m.subject = rendered.subject;
    m.html = rendered.html;
    m.text = rendered.text;
    storeMail(app.settings(), m);
}

// Spends a mail link's token; answers the user id. Every failure reads as an expired link.
Task<std::string> consumeLink(App &app, const std::string &type, const std::string &token)
{
    if (type.empty())
        throw AuthError(400, "validation_failed", "Verify requires a verification type");
    // Only these two fixed names reach the SQL text; the token itself is bound as a parameter.
    // signup and invite use confirmation_token, recovery and magiclink use recovery_token, each
    // with its own _sent_at.
    std::string column;
    if (type == "signup" || type == "invite")
        column = "confirmation";
    else if (type == "recovery" || type == "magiclink")
        column = "recovery";
    else
        throw AuthError(400, "validation_failed", "Verify requires a verification type");
    if (token.empty())
        throw AuthError(403, "otp_expired", "Email link is invalid or has expired");
    // Built in its own statement: g++ 12 trips over string temporaries inside a co_await.
    const std::string sql = "update auth.users set " + column +
                            "_token = '', "
                            "  email_confirmed_at = coalesce(email_confirmed_at, now()), updated_at = now() "
                            "where " +
                            column + "_token = $1 and " + column +
                            "_sent_at > now() - $2::int * interval '1 hour' and deleted_at is null "
                            "returning id, coalesce(banned_until > now(), false)";
    // One statement checks and clears the token, so when a link is opened twice only the first
    // request gets the row. The column holds the token's SHA-256, so the hash is what is compared.
    // Each of the four types also confirms the address, and coalesce keeps an earlier confirmation
    // time.
    auto q1 = app.db().exec(sql, {sha256Hex(token), std::to_string(kLinkHours)});
    auto r = co_await std::move(q1);
    if (column == "confirmation" && r.empty()) {
        // A later sign-up's own link opens the account with that sign-up's password and data.
        const std::string later = "select id, coalesce(banned_until > now(), false) from auth.users "
                                  "where id = auth.confirm_signup_link($1, $2::int)";
        auto q2 = app.db().exec(later, {sha256Hex(token), std::to_string(kLinkHours)});
        r = co_await std::move(q2);
    } else if (column == "confirmation") { // whichever link is opened first, the others end with it
        auto q3 = app.db().exec("delete from auth.signup_links where user_id = $1::uuid", {r.text(0, 0)});
        co_await std::move(q3);
    }
    if (r.empty())
        throw AuthError(403, "otp_expired", "Email link is invalid or has expired");
    if (r.text(0, 1) == "t")
        throw AuthError(403, "user_banned", "User is banned");
    co_return r.text(0, 0);
}

void sendSignUpMail(App &app, const std::string &to, const std::string &token, const std::string &redirect)
{
    // Turns any failure of rendering or storing into one AuthError. On a new account signUp()
    // catches it to undo the account; for a repeated sign-up it goes straight to runHandler().
    try {
        sendLinkMail(app, to, "signup", token, redirect);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "auth: %s\n", e.what());
        throw AuthError(500, "unexpected_failure", "Error sending confirmation email");
    }
}

// The account's recovery link: the one sent before while it still works, else a new one.
// Anyone may ask again, and gets the same link sent: nobody ends the link another person is
// about to open. Empty when the account is gone.
Task<std::string> recoveryLink(App &app, const std::string &userId)
{
    // linkToken() works from the secret, the user id and the send time, so the token can be made
    // again from the stored time while the table holds only its hash. Column 0 is that time in
    // whole microseconds, column 1 whether the link still works.
    auto q1 = app.db().exec(
        "select (extract(epoch from recovery_sent_at) * 1000000)::bigint::text, "
        "       recovery_token <> '' and recovery_sent_at > now() - $2::int * interval '1 hour' "
        "from auth.users where id = $1::uuid and deleted_at is null",
        {userId, std::to_string(kLinkHours)});
    const auto live = co_await std::move(q1);
    if (live.empty())
        co_return std::string();
    const std::string &secret = app.settings().jwtSecret;
    // No write here: a repeated request leaves token and time as they were, so the 24 hours still
    // run from the first mail.
    if (live.text(0, 1) == "t")
        co_return linkToken(secret, userId, "recovery", live.text(0, 0));
    // Microseconds are the finest step a PostgreSQL timestamp keeps. The same digits go into the
    // token and into recovery_sent_at: 1700000000123456 is stored as that many microseconds after
    // the epoch and read back above as the same text. A time rounded on the way would give another
    // token.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const std::string sent = std::to_string(micros);
    const std::string tok = linkToken(secret, userId, "recovery", sent);
    auto q2 = app.db().exec(
        "update auth.users set recovery_token = $2, "
        "       recovery_sent_at = 'epoch'::timestamptz + $3::bigint * interval '1 microsecond' "
        "where id = $1::uuid and deleted_at is null returning id",
        {userId, sha256Hex(tok), sent});
    const auto r = co_await std::move(q2);
    co_return r.empty() ? std::string() : tok;
}

// ---- handlers ---------------------------------------------------------------------------

Task<Response> signIn(App &app, const Request &req, const json &body)
{
    const std::string email = text(body, "email"), password = text(body, "password");
    if (email.empty() && text(body, "phone").empty())
        throw AuthError(400, "validation_failed", "missing email or phone");
    if (email.empty())
        throw AuthError(400, "phone_provider_disabled", "Phone logins are disabled");
    std::string normalized;
    try {
        // An address that cannot be normalized gets the answer of a wrong password, in place of
        // whatever error normalizeEmail() throws.
        normalized = normalizeEmail(email);
    } catch (const AuthError &) {
        throw AuthError(400, "invalid_credentials", "Invalid login credentials");
    }
    limitAuthEmail(app, req, normalized);
    // One hash comparison whether or not the address is known (a stand-in hash otherwise), so
    // that the answer's time does not tell which addresses have accounts.
    auto q2 = app.db().exec(
        "select u.id, coalesce(u.encrypted_password = extensions.crypt($2, coalesce(u.encrypted_password, "
        "           '$2a$10$CwTycUXWue0Thq9StjUM0uJ8DPL8sKNzM1fN2wSCQr0u1H0AXrWwW')), false), "
        "       u.email_confirmed_at is not null, coalesce(u.banned_until > now(), false) "
        "from (select 1) one left join auth.users u on lower(u.email) = $1 and u.deleted_at is null",
        {normalized, password});
    // The one-row subquery with a left join yields a row for an unknown address too, with a null
    // id, so crypt runs in that case as well.
    const auto r = co_await std::move(q2);
    // The order matters: unconfirmed and banned are told only to someone who gave the right
    // password. An empty password fails whatever the comparison said.
    if (r.empty() || !r.at(0, 0) || r.text(0, 1) != "t" || password.empty())
        throw AuthError(400, "invalid_credentials", "Invalid login credentials");
    if (r.text(0, 2) != "t")
        throw AuthError(400, "email_not_confirmed", "Email not confirmed");
    if (r.text(0, 3) == "t")
        throw AuthError(400, "user_banned", "User is banned");
    co_return jsonReply(200, co_await startSession(app, r.text(0, 0), "password"));
}

Task<Response> token(App &app, Request &req, const json &body)
{
    const std::string grant = req.param("grant_type").value_or("");
    if (grant == "password")
        co_return co_await signIn(app, req, body);
    if (grant == "refresh_token")
        co_return jsonReply(200, co_await refreshSession(app, text(body, "refresh_token")));
    throw AuthError(400, "unsupported_grant_type", "unsupported_grant_type");
}

// What sign-up answers for an address that has an account already while confirmation is on:
// a new user in every field's shape (a fresh id, the data just sent), so that the answer tells
// nobody which addresses have accounts, or whose.
Task<json> obfuscatedUser(App &app, const std::string &email, const json &data, const std::string &password)
{
    // The hash a new account costs, spent here too: the answer's time tells nothing either.
    auto q3 = app.db().exec(
        "select auth.user_json(jsonb_populate_record(null::auth.users, jsonb_build_object("
        "    'id', gen_random_uuid(), 'aud', 'authenticated', 'role', 'authenticated', 'email', $1::text,"
        "    'raw_app_meta_data', '{\"provider\": \"email\", \"providers\": [\"email\"]}'::jsonb,"
        "    'raw_user_meta_data', $2::jsonb, 'created_at', now(), 'updated_at', now(),"
        "    'confirmation_sent_at', now(), 'is_anonymous', false)))::text "
        "where length(extensions.crypt($3, extensions.gen_salt('bf', 10))) > 0",
        {email, data.dump(-1, ' ', false, json::error_handler_t::replace), password});
    // The length test is true for any hash; it stands in the where clause so that the hash is
    // computed and one row still comes back. gen_salt('bf', 10) means 2^10 = 1024 rounds.
    const auto r = co_await std::move(q3);
    co_return parseStoredJson(r.text(0, 0));
}

// Three cases follow from the lookup. A confirmed address gets the made-up user and no mail; an
// unconfirmed one gets the same kind of answer and a further link; an unknown one becomes an
// account, with a session at once when confirmation is off or a mail when it is on. With
// confirmation off, a known address is refused openly.
Task<Response> signUp(App &app, Request &req, const json &body)
{
    const bool confirm = app.settings().confirmSignup;
    const std::string password = text(body, "password");
    if (text(body, "email").empty())
        throw AuthError(400, "validation_failed", "To signup, please provide your email");
    if (password.empty())
        throw AuthError(400, "validation_failed", "Signup requires a valid password");
    // Checks on the input come before the counts below, so a malformed address or a weak password
    // uses up neither the address's count nor a mail. The client's own count was already taken in
    // runHandler().
    const std::string email = normalizeEmail(text(body, "email"));
    checkPasswordStrength(password);
    limitAuthEmail(app, req, email);
    if (confirm) // every sign-up counts as a mail, known address or not
        limitMail(app, req, email);
    // contains() has to come first: operator[] on a const json must not be given a missing key.
    // Anything but an object is replaced with {}.
    json data = body.contains("data") && body["data"].is_object() ? body["data"] : json::object();
    const std::string redirect = chooseRedirect(app.settings(), req.param("redirect_to").value_or(""));

    auto q4 = app.db().exec(
        "select id, email_confirmed_at is not null from auth.users where lower(email) = $1", {email});
    const auto known = co_await std::move(q4);
    if (!known.empty()) {
        // With confirmation off there is no mail to hide behind: say it as it is.
        if (!confirm)
            throw AuthError(422, "user_already_exists", "User already registered");
        if (known.text(0, 1) == "t")
            co_return jsonReply(200, co_await obfuscatedUser(app, email, data, password));
        // Not yet confirmed: the account stays as the first sign-up made it, and this sign-up
        // gets a link of its own that opens the account with its own password and data. No
        // sign-up, whoever sends it, ends another one's link.
        const std::string tok = randomToken(40);
        auto again =
            app.db().exec("select auth.signup_again($1::uuid, $2, $3::jsonb, $4)",
                          {known.text(0, 0), password,
                           data.dump(-1, ' ', false, json::error_handler_t::replace), sha256Hex(tok)});
        const auto added = co_await std::move(again);
        if (!added.empty() && added.text(0, 0) == "t") // else confirmed a moment ago
            sendSignUpMail(app, email, tok, redirect);
        co_return jsonReply(200, co_await obfuscatedUser(app, email, data, password));
    }
    // Stays empty when createUser() reports email_exists while confirmation is on, which means
    // another request took the address after the lookup above. The test after the try relies on
    // that.
    std::string userId;
    try {
        NewUser nu;
        nu.email = email;
        nu.password = password;
        nu.emailConfirm = !confirm;
        nu.userMetadata = data;
        const auto user = co_await createUser(app, std::move(nu));
        userId = user.at("id").get<std::string>();
    } catch (const AuthError &e) {
        if (e.code != "email_exists")
            throw;
        if (!confirm)
            throw AuthError(422, "user_already_exists", "User already registered");
    }
    if (userId.empty()) // registered a moment ago by another request
        co_return jsonReply(200, co_await obfuscatedUser(app, email, data, password));
    if (!confirm)
        co_return jsonReply(200, co_await startSession(app, userId, "password"));
    const std::string tok = randomToken(40);
    // The hash is stored before the mail goes out, so the link works as soon as it arrives. The
    // returned row, taken after the update, is the answer sent at the end.
    auto q5 = app.db().exec(
        "update auth.users set confirmation_token = $2, confirmation_sent_at = now() where id = $1::uuid "
        "returning auth.user_json(users)",
        {userId, sha256Hex(tok)});
    const auto r = co_await std::move(q5);
    // co_await is not allowed inside a catch block, so the handler only notes the failure and the
    // delete runs after it.
    bool sent = true;
    try {
        sendSignUpMail(app, email, tok, redirect);
    } catch (const AuthError &) {
        sent = false;
    }
    if (!sent) { // a new account whose link went nowhere is no account
        // Without this the address would stay taken by an unconfirmed account, and the next try
        // would go down the repeated sign-up path.
        auto q6 = app.db().exec("delete from auth.users where id = $1::uuid", {userId});
        co_await std::move(q6);
        throw AuthError(500, "unexpected_failure", "Error sending confirmation email");
    }
    co_return jsonReply(200, parseStoredJson(r.text(0, 0)));
}

// Joins the pairs in the order given and encodes values only, so keys must be URL-safe already.
// The pairs error, access_denied and sb, "" give "error=access_denied&sb="; no pairs give an empty
// string.
std::string fragmentOf(const std::vector<std::pair<std::string, std::string>> &sortedPairs)
{
    std::string out;
    for (const auto &[k, v] : sortedPairs)
        out += (out.empty() ? "" : "&") + k + "=" + urlEncode(v);
    return out;
}

Response redirectTo(const std::string &base, const std::string &fragment)
{
    auto r = Response::empty(303);
    // An existing fragment is dropped, as a URL has room for one: "/home#top" becomes
    // "/home#error=...". Without a '#', find gives npos and substr keeps the whole base.
    r.headers.set("Location", base.substr(0, base.find('#')) + "#" + fragment);
    r.headers.set("Cache-Control", "no-store");
    r.headers.set("Referrer-Policy", "no-referrer");
    return r;
}

// Opened from a mail by a browser, so success and refusal both end in a redirect with the result
// in the fragment, which browsers do not send to the server. Database errors are not caught here;
// runHandler() answers those as JSON.
Task<Response> verifyLink(App &app, Request &req, const json &)
{
    const std::string type = req.param("type").value_or("");
    const std::string redirect = chooseRedirect(app.settings(), req.param("redirect_to").value_or(""));
    std::optional<AuthError> failure;
    try {
        const std::string userId = co_await consumeLink(app, type, req.param("token").value_or(""));
        const json s = co_await startSession(app, userId, "otp");
        co_return redirectTo(redirect,
                             fragmentOf({{"access_token", s["access_token"]},
                                         {"expires_at", std::to_string(s["expires_at"].get<long long>())},
                                         {"expires_in", std::to_string(kAccessTokenSeconds)},
                                         {"refresh_token", s["refresh_token"]},
                                         {"sb", ""},
                                         {"token_type", "bearer"},
                                         {"type", type}}));
    } catch (const AuthError &e) {
        failure = e;
    }
    // Maps the status to an OAuth error name: otp_expired (403) becomes access_denied, a missing
    // type (400) invalid_request. The exact code still travels in error_code.
    const std::string error = failure->status == 403   ? "access_denied"
                              : failure->status == 401 ? "unauthorized_client"
                              : failure->status >= 500 ? "server_error"
                                                       : "invalid_request";
    co_return redirectTo(redirect, fragmentOf({{"error", error},
                                               {"error_code", failure->code},
                                               {"error_description", failure->what()},
                                               {"sb", ""}}));
}

Task<Response> verifyPost(App &app, Request &, const json &body)
{
    // Either field is taken as the token from the link and hashed by consumeLink(); token_hash
    // wins when both are sent. Refusals stay JSON here, unlike in verifyLink().
    std::string tok = text(body, "token_hash");
    if (tok.empty())
        tok = text(body, "token");
    const std::string userId = co_await consumeLink(app, text(body, "type"), tok);
    co_return jsonReply(200, co_await startSession(app, userId, "otp"));
}

Task<Response> recover(App &app, Request &req, const json &body)
{
    if (text(body, "email").empty())
        throw AuthError(422, "validation_failed", "Password recovery requires an email");
    const std::string email = normalizeEmail(text(body, "email"));
    limitMail(app, req, email);
    const std::string redirect = chooseRedirect(app.settings(), req.param("redirect_to").value_or(""));
    auto q7 = app.db().exec(
        "select id::text, email from auth.users where lower(email) = $1 and deleted_at is null", {email});
    const auto r = co_await std::move(q7);
    // Stays empty for an unknown address and for an account deleted meanwhile; either way no mail
    // goes and the answer is the same.
    std::string tok;
    if (!r.empty())
        tok = co_await recoveryLink(app, r.text(0, 0));
    if (!tok.empty()) {
        try {
            sendLinkMail(app, r.text(0, 1), "recovery", tok, redirect);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "auth: %s\n", e.what());
            throw AuthError(500, "unexpected_failure", "Error sending recovery email");
        }
    }
    // The same answer for unknown addresses: nobody learns who has an account.
    co_return jsonReply(200, json::object());
}

Task<Response> getUser(App &app, Request &req, const json &)
{
    const auto tu = co_await requireUser(app, req);
    co_return jsonReply(200, tu.user);
}

// Changes the caller's own account. Fields of the wrong type are passed over rather than refused,
// and with nothing left to change the user just loaded is returned without a write.
Task<Response> putUser(App &app, Request &req, const json &body)
{
    const auto tu = co_await requireUser(app, req);
    UserChanges changes;
    // Clients may send the unchanged address along: it is normalized, compared with the account's
    // and let through. Only a different one is refused.
    if (body.contains("email") && body["email"].is_string() &&
        normalizeEmail(body["email"].get<std::string>()) != tu.user.value("email", ""))
        throw AuthError(422, "email_change_not_allowed", "Email change is not available on this server");
    if (body.contains("password") && body["password"].is_string()) {
        const std::string password = body["password"].get<std::string>();
        checkPasswordStrength(password);
        if (co_await checkPassword(app, tu.userId, password))
            throw AuthError(422, "same_password", "New password should be different from the old password.");
        changes.password = password;
    }
    if (body.contains("data") && body["data"].is_object())
        changes.userMetadata = body["data"];
    if (!changes.password && !changes.userMetadata)
        co_return jsonReply(200, tu.user);
    const json user = co_await updateUser(app, tu.userId, changes);
    if (changes.password) { // a new password ends every other session of the account
        // Runs only after updateUser() has succeeded, so a failed change signs nobody out. The ids
        // are compared as text, which spares a cast that would fail on a value that is no UUID.
        auto q8 = app.db().exec("delete from auth.sessions where user_id = $1::uuid and id::text <> $2",
                                {tu.userId, tu.sessionId});
        co_await std::move(q8);
    }
    co_return jsonReply(200, user);
}

Task<Response> logout(App &app, Request &req, const json &)
{
    const std::string scope = req.param("scope").value_or("global");
    // The SQL below depends on this check: there, any word other than global and local would act
    // like others.
    if (scope != "global" && scope != "local" && scope != "others")
        throw AuthError(400, "validation_failed", "Unsupported logout scope");
    const auto tu = co_await requireUser(app, req);
    // global: every session of the user; local: this one; others: all but this one.
    std::string sql = "delete from auth.sessions where user_id = $1::uuid and ($2 = 'global' or "
                      "($2 = 'local') = (id::text = $3))";
    // With sessions A (this one) and B: local deletes rows where true = (id is A), so A; others
    // deletes where false = (id is A), so B; global matches without the comparison and deletes
    // both.
    auto q = app.db().exec(sql, {tu.userId, scope, tu.sessionId});
    co_await std::move(q);
    co_return Response::empty(204);
}

// mailer_autoconfirm is the setting turned round: true means no confirmation mail is needed. The
// other values are fixed, and phone false agrees with signIn(), which turns phone logins away.
Task<Response> settingsInfo(App &app, Request &, const json &)
{
    co_return jsonReply(200, {{"external", {{"email", true}, {"phone", false}, {"anonymous_users", false}}},
                              {"disable_signup", false},
                              {"mailer_autoconfirm", !app.settings().confirmSignup},
                              {"phone_autoconfirm", false},
                              {"sms_provider", ""},
                              {"saml_enabled", false}});
}

// A fixed answer that asks nothing of the database, so it shows only that the server responds.
Task<Response> health(App &, Request &, const json &)
{
    co_return jsonReply(200, {{"version", "kavlo-backend"},
                              {"name", "GoTrue"},
                              {"description", "GoTrue is a user registration and authentication API"}});
}

// The public keys that verify access tokens; none for a project that signs with its secret.
Task<Response> jwks(App &app, Request &, const json &)
{
    auto r = jsonReply(200, keys::jwks(app.settings()));
    r.headers.set("Cache-Control", "public, max-age=600");
    co_return r;
}

// ---- admin ------------------------------------------------------------------------------

std::optional<std::string> optionalText(const json &body, const char *key)
{
    // Keeps "not sent" (missing or null) apart from an empty string, which text() cannot do. A
    // wrong type is an error here, not ignored.
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw AuthError(400, "validation_failed", std::string("Could not read the field ") + key);
    return it->get<std::string>();
}

std::optional<json> optionalObject(const json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_object())
        throw AuthError(400, "validation_failed", std::string("Could not read the field ") + key);
    return *it;
}

Task<Response> adminUsers(App &app, Request &req, const json &body)
{
    requireAdmin(app, req);
    if (req.method == "GET") {
        // std::stoi stops at the first non-digit, so "20x" gives 20; "x", empty text or too large
        // a number throws and gives the fallback. Zero and negative numbers pass through to
        // listUsers().
        auto number = [&](const char *name, int fallback) {
            const auto v = req.param(name);
            try {
                return v ? std::stoi(*v) : fallback;
            } catch (const std::exception &) {
                return fallback;
            }
        };
        const int page = number("page", 1), perPage = number("per_page", 50);
        const auto result = co_await listUsers(app, page, perPage);
        auto r = jsonReply(200, {{"users", result.users}, {"aud", "authenticated"}});
        r.headers.set("x-total-count", std::to_string(result.total));
        co_return r;
    }
    // The route takes every method, so the others have to be turned away here. HEAD is one of
    // them, since only GET is tested above.
    if (req.method != "POST")
        throw AuthError(405, "method_not_allowed", "Method not allowed");
    if (optionalText(body, "email").value_or("").empty() && optionalText(body, "phone"))
        throw AuthError(400, "phone_provider_disabled", "Phone logins are disabled");
    NewUser nu;
    nu.email = optionalText(body, "email").value_or("");
    nu.password = optionalText(body, "password").value_or("");
    nu.emailConfirm = body.value("email_confirm", false);
    nu.userMetadata = optionalObject(body, "user_metadata").value_or(json::object());
    nu.appMetadata = optionalObject(body, "app_metadata").value_or(json::object());
    nu.banDuration = optionalText(body, "ban_duration");
    co_return jsonReply(200, co_await createUser(app, std::move(nu)));
}

Task<Response> adminUser(App &app, Request &req, const json &body)
{
    requireAdmin(app, req);
    // What follows the route's prefix: for /auth/v1/admin/users/ID it is the ID. A further path
    // segment would be part of it and fail the UUID test.
    std::string id = req.routeRest;
    if (!isUuid(id))
        throw AuthError(404, "validation_failed", "user_id must be an UUID");
    if (req.method == "GET") {
        const auto user = co_await findUser(app, id);
        if (!user)
            throw AuthError(404, "user_not_found", "User not found");
        co_return jsonReply(200, *user);
    }
    if (req.method == "PUT") {
        // Text and object fields stay unset unless sent, so an empty string is passed on as a
        // value. email_confirm counts only as a real boolean; other types are passed over.
        UserChanges c;
        c.email = optionalText(body, "email");
        c.password = optionalText(body, "password");
        if (body.contains("email_confirm") && body["email_confirm"].is_boolean())
            c.emailConfirm = body["email_confirm"].get<bool>();
        c.userMetadata = optionalObject(body, "user_metadata");
        c.appMetadata = optionalObject(body, "app_metadata");
        c.banDuration = optionalText(body, "ban_duration");
        co_return jsonReply(200, co_await updateUser(app, id, c));
    }
    if (req.method == "DELETE") {
        co_await deleteUser(app, id, body.value("should_soft_delete", false));
        co_return jsonReply(200, json::object());
    }
    throw AuthError(405, "method_not_allowed", "Method not allowed");
}

// There is no co_ keyword in it, so this is a plain function that throws when called, not when
// awaited. runHandler() makes the call inside its try, which catches it all the same.
Task<Response> notFound(App &, Request &, const json &)
{
    throw AuthError(404, "not_found", "Not Found");
}

// ---- mailbox ----------------------------------------------------------------------------

Task<Response> mailList(App &app, Request req)
{
    // Registered without wrap(), so it checks the caller and words its refusals itself. A key
    // problem gets identityErrorResponse(); any other failed identity, or a caller that is not the
    // service, gets the same 403.
    const auto id = identify(req, app.settings());
    if (!id.ok && id.keyProblem)
        co_return identityErrorResponse(id);
    if (!id.ok || !id.caller.isService())
        co_return jsonReply(403, {{"code", "not_admin"}, {"message", "User not allowed"}});
    co_return jsonReply(200, listMail(app.settings(), req.param("to").value_or("")));
}

} // namespace
} // namespace auth

// Order does not matter here, as match() takes the longest pattern. A known path with the wrong
// method, such as GET /auth/v1/token, skips its own route and falls to the catch-all, which
// answers 404. The catch-all has the key check too, so without a key the answer is 401 first.
void registerAuth(App &app)
{
    using namespace auth;
    app.route("*", "/auth/v1/*", wrap(notFound));
    app.route("POST", "/auth/v1/token", wrap(token));
    app.route("POST", "/auth/v1/signup", wrap(signUp));
    app.route("GET", "/auth/v1/verify", wrap(verifyLink, false)); // mail links carry no key
    app.route("POST", "/auth/v1/verify", wrap(verifyPost));
    app.route("POST", "/auth/v1/recover", wrap(recover));
    app.route("GET", "/auth/v1/user", wrap(getUser));
    app.route("PUT", "/auth/v1/user", wrap(putUser));
    app.route("POST", "/auth/v1/logout", wrap(logout));
    app.route("GET", "/auth/v1/settings", wrap(settingsInfo));
    app.route("GET", "/auth/v1/health", wrap(health));
    app.route("GET", "/auth/v1/.well-known/jwks.json", wrap(jwks, false));
    app.route("*", "/auth/v1/admin/users", wrap(adminUsers));
    app.route("*", "/auth/v1/admin/users/*", wrap(adminUser));
    app.route("GET", "/mail", mailList);
}

} // namespace kb
