/*
 * Builds and checks three-part tokens, header.payload.signature, each part in unpadded base64url.
 * Signing and verifying with HS256 share hmac(), while verifyWith() does the checks common to all
 * algorithms and leaves the signature to a callback. Its order matters: shape, header algorithm,
 * signature, and only then the claims, so times and audience are read from signed data alone.
 * Claims reach the result only when every check has passed.
 */
#include "jwt.h"
#include "json_in.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <limits>

namespace kb::jwt {
namespace {
constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Returns the raw digest, 32 bytes for SHA-256, which may contain zero bytes; callers encode it or
// compare it as binary.
std::string hmac(std::string_view key, std::string_view data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char *>(data.data()),
         data.size(), out, &len);
    return std::string(reinterpret_cast<char *>(out), len);
}

// The claims stay null in a failed result, so nothing from a refused token can be used by mistake.
Verified fail(Failure f, std::string message)
{
    Verified v;
    v.failure = f;
    v.message = std::move(message);
    return v;
}

// Tells three cases apart: absent or null gives nullopt, a number its integer value (1.9 becomes
// 1), and anything else the smallest int64 as a marker that the caller must test for.
std::optional<std::int64_t> numericClaim(const nlohmann::json &claims, const char *name)
{
    const auto it = claims.find(name);
    if (it == claims.end() || it->is_null())
        return std::nullopt;
    if (it->is_number())
        return it->get<std::int64_t>();
    return std::numeric_limits<std::int64_t>::min(); // present but not a number
}
} // namespace

std::string base64UrlEncode(std::string_view data)
{
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v =
            (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 | (unsigned char)data[i + 2];
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left over gives two characters and two bytes give three, without padding. For
    // example "M" is 77: the top six bits are 19 (T), the last two bits shifted up are 16 (Q), so
    // the result is "TQ".
    if (i + 1 == data.size()) {
        const unsigned v = (unsigned char)data[i] << 16;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
    } else if (i + 2 == data.size()) {
        const unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
    }
    return out;
}

// Accepts both the URL alphabet and the standard one with + and /, with or without padding; any
// other character gives nullopt.
std::optional<std::string> base64UrlDecode(std::string_view text)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // A single character beyond a group of four holds six bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '-' || c == '+')
            v = 62;
        else if (c == '_' || c == '/')
            v = 63;
        else
            return std::nullopt;
        acc = acc << 6 | unsigned(v);
        bits += 6;
        // Emits a byte as soon as eight bits are waiting. For "TQ", acc is 19 * 64 + 16 = 1232
        // with 12 bits; shifting by the 4 left over gives 77, "M". Bits left at the end are
        // dropped, and older high bits of acc are masked away.
        if (bits >= 8) {
            bits -= 8;
            out += char(acc >> bits & 0xff);
        }
    }
    return out;
}

std::string sign(std::string_view payloadJson, std::string_view secret)
{
    // The signature covers the encoded text of both parts with the dot between, not the JSON
    // itself.
    std::string input = base64UrlEncode(kHeader) + "." + base64UrlEncode(payloadJson);
    const std::string sig = hmac(secret, input);
    return input + "." + base64UrlEncode(sig);
}

std::string sign(const nlohmann::json &payload, std::string_view secret)
{
    const std::string text = payload.dump();
    return sign(std::string_view(text), secret);
}

Verified verify(std::string_view token, std::string_view secret, const VerifyOptions &opts)
{
    return verifyWith(
        token, "HS256",
        [&](std::string_view input, std::string_view sig) {
            const std::string expected = hmac(secret, input);
            // The sizes must match first because CRYPTO_memcmp reads expected.size() bytes from
            // both sides; its running time does not depend on where they differ.
            return sig.size() == expected.size() && CRYPTO_memcmp(sig.data(), expected.data(), expected.size()) == 0;
        },
        opts);
}

Verified verifyWith(std::string_view token, std::string_view alg, const SignatureCheck &signatureOk,
                    const VerifyOptions &opts)
{
    const auto d1 = token.find('.');
    // Without a first dot there is no second search: d1 + 1 would wrap to 0 and start again from
    // the beginning.
    const auto d2 = d1 == std::string_view::npos ? d1 : token.find('.', d1 + 1);
    if (d1 == std::string_view::npos || d2 == std::string_view::npos ||
        token.find('.', d2 + 1) != std::string_view::npos) {
        // The part count is the dots plus one, so "a.b" reports 2 and an empty token 1.
        int parts = 1;
        for (char c : token)
            parts += c == '.';
        return fail(Failure::Malformed, "Expected 3 parts in JWT; got " + std::to_string(parts));
    }
    const auto header = base64UrlDecode(token.substr(0, d1));
    const auto payload = base64UrlDecode(token.substr(d1 + 1, d2 - d1 - 1));
    const auto sig = base64UrlDecode(token.substr(d2 + 1));
    if (!header || !payload || !sig)
        return fail(Failure::Malformed, "JWT cryptographic operation failed");
    // The algorithm is fixed by the caller and compared before the signature is judged, so a token
    // cannot choose how it gets checked.
    const auto h = parseJson(*header);
    if (h.is_discarded() || !h.is_object() || h.value("alg", "") != alg)
        return fail(Failure::Malformed, "JWT cryptographic operation failed");
    if (!signatureOk(token.substr(0, d2), *sig))
        return fail(Failure::BadSignature, "JWT cryptographic operation failed");
    auto claims = parseJson(*payload);
    if (claims.is_discarded() || !claims.is_object())
        return fail(Failure::Malformed, "JWT cryptographic operation failed");

    const std::int64_t now = opts.now ? opts.now
                                      : std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count();
    constexpr auto bad = std::numeric_limits<std::int64_t>::min();
    // A missing exp passes unless requireExp is set. The marker is tested before the time, or a
    // non-number would be reported as expired.
    const auto exp = numericClaim(claims, "exp");
    if ((exp && *exp == bad) || (!exp && opts.requireExp))
        return fail(Failure::Malformed, "The JWT 'exp' claim must be a number");
    // With the default skew of 30 seconds, an exp of 1000 still passes at 1029 and has expired at
    // 1030.
    if (exp && now - opts.skewSeconds >= *exp)
        return fail(Failure::Expired, "JWT expired");
    const auto nbf = numericClaim(claims, "nbf");
    // An nbf of 1000 is accepted from 970 on with the default skew. The marker needs its own test,
    // since the smallest int64 would otherwise count as long past.
    if (nbf && (*nbf == bad || now + opts.skewSeconds < *nbf))
        return fail(Failure::NotYetValid, "JWT not yet valid");
    const auto iat = numericClaim(claims, "iat");
    if (iat && (*iat == bad || now + opts.skewSeconds < *iat))
        return fail(Failure::NotYetValid, "JWT issued at future");
    // A token without aud fails once an audience is asked for; in an array one matching string is
    // enough, and other element types are ignored.
    if (!opts.audience.empty()) {
        bool found = false;
        if (const auto it = claims.find("aud"); it != claims.end()) {
            if (it->is_string())
                found = *it == opts.audience;
            else if (it->is_array())
                for (const auto &a : *it)
                    found = found || (a.is_string() && a == opts.audience);
        }
        if (!found)
            return fail(Failure::WrongAudience, "JWT not in audience");
    }
    Verified v;
    v.claims = std::move(claims);
    return v;
}

} // namespace kb::jwt
