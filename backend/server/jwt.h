#pragma once
// HS256 tokens: signing and the checks the hosted service makes when it verifies one.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kb::jwt {

std::string base64UrlEncode(std::string_view data);
std::optional<std::string> base64UrlDecode(std::string_view text);

// header {"alg":"HS256","typ":"JWT"} + the payload exactly as given (its bytes are what is signed).
std::string sign(std::string_view payloadJson, std::string_view secret);
std::string signClaims(const nlohmann::json &payload, std::string_view secret);

enum class Failure {
    None,
    Malformed, // not three parts, bad base64 or JSON, not HS256
    BadSignature,
    Expired,
    NotYetValid,
    WrongAudience,
};

struct Verified {
    Failure failure = Failure::None;
    std::string message; // the hosted service's wording for the failure
    nlohmann::json claims;
    bool ok() const { return failure == Failure::None; }
};

struct VerifyOptions {
    std::int64_t now = 0;          // seconds since the epoch; 0 = the system clock
    std::int64_t skewSeconds = 30; // the hosted REST service's allowance
    std::string audience;          // when set, "aud" must be it (or contain it)
    bool requireExp = false;
};

Verified verify(std::string_view token, std::string_view secret, const VerifyOptions &opts = {});

// The same checks for a token of another algorithm: `alg` must be the header's, and `signatureOk`
// judges the signature of the signing input (header.payload).
using SignatureCheck = std::function<bool(std::string_view input, std::string_view signature)>;
Verified verifyWith(std::string_view token, std::string_view alg, const SignatureCheck &signatureOk,
                    const VerifyOptions &opts = {});

} // namespace kb::jwt
