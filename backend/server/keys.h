#pragma once
// The project's API keys and token signing, in either of the hosted service's two systems:
//   legacy: "anon" and "service_role" keys that are HS256 tokens, and HS256 access tokens
//           signed with the project's JWT secret;
//   new:    an opaque publishable key (sb_publishable_…) and secret key (sb_secret_…), and
//           access tokens signed ES256 with a key pair, whose public key the auth service
//           publishes at /auth/v1/.well-known/jwks.json.
// The new system's keys and key pair are kept in the data folder, so that they outlive a restart.
#include "jwt.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kb {

struct Settings;

namespace keys {

struct SigningKey; // an ES256 key pair

// Loads the new system's keys from the data folder, making them on first use. Legacy mode
// needs nothing. False with a message in `error` when the folder cannot hold them.
bool load(Settings &settings, std::string &error);

bool isNew(const Settings &settings);

// The database role an API key stands for: "anon", "service_role", or none for a key that is
// not the project's.
std::optional<std::string> roleOfKey(const Settings &settings, std::string_view key);

// An opaque key of the new system (sb_…), which is never a token.
bool isOpaqueKey(std::string_view text);

// An access token of the auth service: HS256 with the secret, or ES256 with the key pair.
std::string signToken(const Settings &settings, std::string_view payloadJson);
jwt::Verified verifyToken(const Settings &settings, std::string_view token, const jwt::VerifyOptions &opts = {});

// The public keys as the auth service publishes them; empty in the legacy system.
nlohmann::json jwks(const Settings &settings);

// For tests and tools: the signing key pair from a private JWK, and its public JWK.
std::shared_ptr<const SigningKey> signingKeyFromJwk(const nlohmann::json &jwk);
std::string signES256(std::string_view payloadJson, const SigningKey &key);
jwt::Verified verifyES256(std::string_view token, const SigningKey &key, const jwt::VerifyOptions &opts = {});

} // namespace keys
} // namespace kb
