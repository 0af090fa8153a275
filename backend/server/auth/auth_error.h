#pragma once
// A refusal of the auth service: HTTP status, error code and message exactly as the hosted
// service sends them. Every auth function throws it; the routes turn it into the reply.
#include "http.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace kb::auth {

class AuthError : public std::runtime_error {
public:
    AuthError(int status, std::string code, const std::string &message,
              nlohmann::json extra = nlohmann::json::object())
        : std::runtime_error(message), status(status), code(std::move(code)), extra(std::move(extra))
    {
    }
    int status;
    std::string code;
    nlohmann::json extra; // further keys of the body, e.g. "weak_password"
};

// Clients sending X-Supabase-Api-Version get {"code","message"} with the header echoed;
// older ones get {"code":<status>,"error_code","msg"}.
Response errorResponse(const Request &req, const AuthError &e);

} // namespace kb::auth
