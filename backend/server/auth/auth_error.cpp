/*
 * Builds the JSON reply for a thrown AuthError in one of two body shapes, chosen by whether the
 * request carries the API version header.
 */
#include "auth_error.h"

namespace kb::auth {

Response errorResponse(const Request &req, const AuthError &e)
{
    // Extra keys go in first, so the code and message set below win over extra keys of the same
    // name.
    nlohmann::json body = e.extra.is_object() ? e.extra : nlohmann::json::object();
    const bool versioned = req.headers.has("x-supabase-api-version");
    if (versioned) {
        body["code"] = e.code;
        body["message"] = e.what();
    } else {
        body["code"] = e.status;
        body["error_code"] = e.code;
        body["msg"] = e.what();
    }
    // The replace handler puts U+FFFD for invalid UTF-8; the default one would throw while the
    // error reply is being built.
    auto r = Response::json(e.status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (versioned)
        r.headers.set("X-Supabase-Api-Version", "2024-01-01");
    r.headers.set("x-sb-error-code", e.code);
    return r;
}

} // namespace kb::auth
