#pragma once
// What the two server functions share: the caller check of the hosted functions gateway and
// the refusal body {"error": "..."} whose text the application shows as it comes.
#include "app.h"
#include "identity.h"

#include <optional>
#include <string>
#include <string_view>

namespace kb::functions {

inline Response refuse(int status, const std::string &message)
{
    return Response::json(status, nlohmann::json{{"error", message}}.dump());
}

inline Response ok(const nlohmann::json &body)
{
    return Response::json(200, body.dump());
}

// The gateway lets through only a project key with a valid token; the functions then
// want a signed-in user. Returns the user id, or the refusal in `out`.
inline std::optional<std::string> signedInUser(const Request &req, const Settings &settings, Response &out)
{
    const auto id = identify(req, settings);
    if (!id.ok) {
        out = id.keyProblem
                  ? identityErrorResponse(id)
                  : Response::json(401, nlohmann::json{{"code", 401}, {"message", "Invalid JWT"}}.dump());
        return std::nullopt;
    }
    const auto user = id.caller.userId();
    if (id.caller.role != "authenticated" || user.empty()) {
        out = refuse(401, "Duhet të hyni në llogari për këtë veprim.");
        return std::nullopt;
    }
    return user;
}

inline bool isUuid(std::string_view s)
{
    if (s.size() != 36)
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace kb::functions
