#pragma once
// Who is calling, as the hosted gateway and REST service decide it: the `apikey` header (or
// `?apikey=`) must be one of the project's keys; the bearer token (the key itself when there
// is none) is verified and its `role` claim becomes the database role.
#include "http.h"
#include "settings.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kb {

struct Caller {
    std::string role = "anon"; // anon, authenticated or service_role
    nlohmann::json claims;     // verified claims, with "role" set
    std::string token;         // the verified bearer token
    bool isService() const { return role == "service_role"; }
    std::string userId() const; // "sub" or empty
    std::string claimsText() const { return claims.dump(); }
};

struct Identity {
    bool ok = false;
    Caller caller;
    // When not ok: what to answer.
    int status = 401;
    bool keyProblem = false; // missing/unknown apikey (gateway wording) rather than a bad token
    std::string code;        // PGRST301, PGRST303, 42501
    std::string message, hint;
};

Identity identify(const Request &req, const Settings &settings);

// The refusal as the hosted service sends it: gateway body for key problems, PostgREST error
// JSON with WWW-Authenticate for token problems.
Response identityErrorResponse(const Identity &id);

} // namespace kb
