/*
 * Turns a request's key and bearer token into a caller with a database role, or into the fields of
 * a refusal. identify() checks the apikey first, then picks the token, then judges it; a refusal
 * returns at once with ok still false, so ok must be tested before the caller is used.
 * identityErrorResponse() is for refused identities and lets keyProblem choose between the two
 * body shapes.
 */
#include "identity.h"

#include "jwt.h"
#include "keys.h"

namespace kb {

std::string Caller::userId() const
{
    // A missing or non-string sub gives an empty string, as does a caller let in by an opaque key,
    // whose claims hold only the role.
    const auto it = claims.find("sub");
    return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Identity identify(const Request &req, const Settings &settings)
{
    Identity id;
    auto apikey = req.headers.get("apikey");
    if (!apikey || apikey->empty())
        apikey = req.param("apikey");
    if (!apikey || apikey->empty()) {
        id.keyProblem = true;
        id.message = "No API key found in request";
        id.hint = "No `apikey` request header or url param was found.";
        return id;
    }
    if (*apikey != settings.anonKey && *apikey != settings.serviceKey) {
        id.keyProblem = true;
        id.message = "Invalid API key";
        id.hint = "Double check your Supabase `anon` or `service_role` API key.";
        return id;
    }
    std::string token = *apikey;
    bool bearer = false;
    // The size test asks for at least one character after the seven of the scheme and its blank.
    // Another scheme leaves the token as the apikey, so the key itself is judged below.
    if (const auto auth = req.headers.get("authorization"); auth && auth->size() > 7) {
        if (equalsNoCase(std::string_view(*auth).substr(0, 7), "bearer ")) {
            token = auth->substr(7);
            bearer = true;
        }
        while (!token.empty() && token.front() == ' ')
            token.erase(token.begin());
    }
    if (keys::isNew(settings) && keys::isOpaqueKey(token)) {
        // The keys are no tokens. The gateway takes one in Authorization only as a copy of the
        // apikey header (the official client sends it so when there is no session); any other,
        // such as a secret key beside the publishable one, is refused.
        const bool secret = *apikey == settings.secretKey;
        if (bearer && token != *apikey) {
            id.keyProblem = true;
            id.message = "Invalid API key";
            id.hint = "An API key in the Authorization header must be the one in the apikey header.";
            return id;
        }
        id.ok = true;
        id.caller.role = secret ? "service_role" : "anon";
        id.caller.claims = {{"role", id.caller.role}};
        return id;
    }
    // The first pass checks signature and times, so the role read next comes from verified claims;
    // only then is it known whether the audience matters.
    auto v = keys::verifyToken(settings, token);
    if (v.ok()) {
        const auto role = v.claims.find("role");
        // User tokens carry the audience Auth issues them for.
        if (role != v.claims.end() && role->is_string() && *role == "authenticated") {
            jwt::VerifyOptions opts;
            opts.audience = "authenticated";
            v = keys::verifyToken(settings, token, opts);
        }
    }
    if (!v.ok()) {
        // Failures of time or audience get PGRST303; the others, such as a bad signature or broken
        // parts, get PGRST301.
        id.code = v.failure == jwt::Failure::Expired || v.failure == jwt::Failure::WrongAudience ||
                          v.failure == jwt::Failure::NotYetValid
                      ? "PGRST303"
                      : "PGRST301";
        id.message = v.message;
        return id;
    }
    // A verified token without a role claim runs as anon.
    std::string role = "anon";
    if (const auto it = v.claims.find("role"); it != v.claims.end()) {
        if (!it->is_string()) {
            id.code = "PGRST301";
            id.message = "The JWT 'role' claim must be a string";
            return id;
        }
        role = it->get<std::string>();
    }
    // Only the three API roles: a token naming another role never becomes a database superuser.
    if (role != "anon" && role != "authenticated" && role != "service_role") {
        id.code = "42501";
        id.message = "permission denied to set role \"" + role + "\"";
        return id;
    }
    id.ok = true;
    id.caller.role = role;
    id.caller.claims = std::move(v.claims);
    // Writes the role back so that claimsText() names it even when it was defaulted to anon above.
    id.caller.claims["role"] = role;
    id.caller.token = std::move(token);
    return id;
}

Response identityErrorResponse(const Identity &id)
{
    nlohmann::json body;
    if (id.keyProblem) {
        body = {{"message", id.message}, {"hint", id.hint}};
    } else {
        body = {{"code", id.code}, {"details", nullptr}, {"hint", nullptr}, {"message", id.message}};
    }
    auto r = Response::json(id.status, body.dump());
    if (!id.keyProblem) {
        r.headers.set("WWW-Authenticate", "Bearer error=\"invalid_token\"");
        r.headers.set("Proxy-Status", "PostgREST; error=" + id.code);
    }
    return r;
}

} // namespace kb
