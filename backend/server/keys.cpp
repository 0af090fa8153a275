/*
 * Makes, stores and loads the ES256 key pair and the API keys, and routes token signing and
 * checking either to that pair or to the shared HS256 secret. load() comes first: it fills
 * Settings, and a signingKey set there is what isNew() reads and what roleOfKey(), signToken(),
 * verifyToken() and jwks() branch on. The pair goes to disk and back as a JSON web key with its
 * numbers as base64url text. OpenSSL handles ECDSA signatures in DER form while tokens carry r and
 * s raw, so signing and verifying each convert.
 */
#include "keys.h"

#include "json_in.h"
#include "settings.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kb::keys {

// Owns pkey and frees it once. A plain copy would free the same pointer twice, so keys are handed
// around by shared_ptr or reference. publicJwk never holds the private number d.
struct SigningKey {
    EVP_PKEY *pkey = nullptr;
    std::string kid;
    nlohmann::json publicJwk;
    ~SigningKey() { EVP_PKEY_free(pkey); }
};

namespace {

using nlohmann::json;

std::string randomBytes(size_t n)
{
    std::string out(n, '\0');
    // RAND_bytes reports failure by its result; throwing keeps a string of zero bytes from being
    // used as a key.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), int(n)) != 1)
        throw std::runtime_error("no random bytes");
    return out;
}

std::string uuid4()
{
    auto b = randomBytes(16);
    // Sets the version and variant bits of a random UUID: the high half of byte 6 becomes 4 (0xff
    // turns into 0x4f), and the top two bits of byte 8 become 10 (0xff turns into 0xbf).
    b[6] = char((b[6] & 0x0f) | 0x40);
    b[8] = char((b[8] & 0x3f) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < 16; ++i) {
        // Dashes before these bytes give the usual groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[(unsigned char)b[i] >> 4];
        out += hex[(unsigned char)b[i] & 15];
    }
    return out;
}

// "<prefix><22 random base64url characters>_<8 check characters>", the shape of the hosted keys.
std::string makeKey(const std::string &prefix)
{
    // Sixteen bytes are five groups of three and one left over, hence 5 * 4 + 2 = 22 characters.
    const std::string body = jwt::base64UrlEncode(randomBytes(16));
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // The check characters cover the prefix as well as the random part.
    const std::string checked = prefix + body;
    SHA256(reinterpret_cast<const unsigned char *>(checked.data()), checked.size(), digest);
    const std::string check =
        jwt::base64UrlEncode(std::string_view(reinterpret_cast<const char *>(digest), sizeof digest)).substr(0, 8);
    return checked + "_" + check;
}

// Pads with zero bytes on the left to a fixed width. A number's natural form drops leading zeros,
// which would shift the fields of a key or signature about one time in 256.
std::string bnBytes(const BIGNUM *bn, int width)
{
    std::string out(size_t(width), '\0');
    BN_bn2binpad(bn, reinterpret_cast<unsigned char *>(out.data()), width);
    return out;
}

// Reads one 32-byte number of a key. A shorter value is padded on the left, so 31 bytes gain one
// zero byte; a missing, non-string, undecodable or longer one gives nullopt.
std::optional<std::string> coordinate(const json &jwk, const char *name)
{
    const auto it = jwk.find(name);
    if (it == jwk.end() || !it->is_string())
        return std::nullopt;
    auto bytes = jwt::base64UrlDecode(it->get<std::string>());
    if (!bytes || bytes->size() > 32)
        return std::nullopt;
    return std::string(32 - bytes->size(), '\0') + *bytes;
}

// Both new and reloaded keys get their public form here, so the coordinates are encoded alike: 32
// bytes each, 43 characters.
json publicOf(EVP_PKEY *pkey, const std::string &kid)
{
    // The getters allocate these numbers when given null pointers, so they are freed below.
    BIGNUM *x = nullptr, *y = nullptr;
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_EC_PUB_X, &x);
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_EC_PUB_Y, &y);
    json out = {{"alg", "ES256"}, {"crv", "P-256"}, {"ext", true}, {"key_ops", json::array({"verify"})},
                {"kid", kid}, {"kty", "EC"}, {"use", "sig"},
                {"x", jwt::base64UrlEncode(bnBytes(x, 32))}, {"y", jwt::base64UrlEncode(bnBytes(y, 32))}};
    BN_free(x);
    BN_free(y);
    return out;
}

json privateJwk(const SigningKey &key)
{
    BIGNUM *d = nullptr;
    EVP_PKEY_get_bn_param(key.pkey, OSSL_PKEY_PARAM_PRIV_KEY, &d);
    // Starts from the public form and adds d; the result belongs only in the private file.
    json out = key.publicJwk;
    out["key_ops"] = json::array({"sign", "verify"});
    out["d"] = jwt::base64UrlEncode(bnBytes(d, 32));
    // Wipes the private number from memory before freeing it.
    BN_clear_free(d);
    return out;
}

std::shared_ptr<const SigningKey> makeSigningKey()
{
    auto key = std::make_shared<SigningKey>();
    key->pkey = EVP_EC_gen("P-256");
    if (!key->pkey)
        return nullptr;
    key->kid = uuid4();
    key->publicJwk = publicOf(key->pkey, key->kid);
    return key;
}

// The 64-byte r||s of a JWS signature from OpenSSL's DER form, and back.
std::string rawSignature(const unsigned char *der, size_t len)
{
    // d2i moves the pointer it is given, which here is only the local copy. Broken or empty input
    // gives an empty string, which signES256() relies on to notice a failure.
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &der, long(len));
    if (!sig)
        return {};
    const std::string out = bnBytes(ECDSA_SIG_get0_r(sig), 32) + bnBytes(ECDSA_SIG_get0_s(sig), 32);
    ECDSA_SIG_free(sig);
    return out;
}

std::string derSignature(std::string_view raw)
{
    // A signature of another length cannot be split into two 32-byte halves; the empty result
    // makes verifyES256() refuse it.
    if (raw.size() != 64)
        return {};
    ECDSA_SIG *sig = ECDSA_SIG_new();
    BIGNUM *r = BN_bin2bn(reinterpret_cast<const unsigned char *>(raw.data()), 32, nullptr);
    BIGNUM *s = BN_bin2bn(reinterpret_cast<const unsigned char *>(raw.data() + 32), 32, nullptr);
    // The signature object takes ownership of r and s here, so they are not freed separately.
    ECDSA_SIG_set0(sig, r, s);
    unsigned char *der = nullptr;
    const int len = i2d_ECDSA_SIG(sig, &der);
    std::string out = len > 0 ? std::string(reinterpret_cast<char *>(der), size_t(len)) : std::string();
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    return out;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    // A file that cannot be opened yields empty text, which parseJson() then discards.
    s << in.rdbuf();
    return s.str();
}

// Written next to the file and renamed over it, readable by the owner only: it holds the secrets.
bool writePrivate(const std::string &path, const std::string &text)
{
    const std::string part = path + ".part";
    // The mask makes a newly created file 0600. It belongs to the whole process, so it is put back
    // on both ways out.
    const mode_t old = ::umask(077);
    {
        std::ofstream out(part, std::ios::trunc);
        out << text;
        // On a failed write the function leaves before the rename, so the file already in place
        // stays as it was. The inner block closes the stream before the rename.
        if (!out.flush()) {
            ::umask(old);
            return false;
        }
    }
    ::umask(old);
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    return !ec;
}

} // namespace

std::shared_ptr<const SigningKey> signingKeyFromJwk(const json &jwk)
{
    if (!jwk.is_object() || jwk.value("kty", "") != "EC" || jwk.value("crv", "") != "P-256")
        return nullptr;
    const auto x = coordinate(jwk, "x"), y = coordinate(jwk, "y"), d = coordinate(jwk, "d");
    if (!x || !y || !d)
        return nullptr;
    // The uncompressed point form: one byte 4, then x and y, 65 bytes in all. This is why
    // coordinate() pads to exactly 32.
    const std::string point = std::string("\x04", 1) + *x + *y;
    BIGNUM *priv = BN_bin2bn(reinterpret_cast<const unsigned char *>(d->data()), 32, nullptr);
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    // The builder keeps only a reference to priv until this call, so priv must not be freed
    // earlier.
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    auto key = std::make_shared<SigningKey>();
    const bool ok = ctx && params && EVP_PKEY_fromdata_init(ctx) == 1 &&
                    EVP_PKEY_fromdata(ctx, &key->pkey, EVP_PKEY_KEYPAIR, params) == 1;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_clear_free(priv);
    if (!ok)
        return nullptr;
    key->kid = jwk.value("kid", "");
    key->publicJwk = publicOf(key->pkey, key->kid);
    // The public half must be the private one's.
    if (key->publicJwk["x"] != jwk.value("x", "") || key->publicJwk["y"] != jwk.value("y", ""))
        return nullptr;
    return key;
}

std::string signES256(std::string_view payloadJson, const SigningKey &key)
{
    const json header = {{"alg", "ES256"}, {"kid", key.kid}, {"typ", "JWT"}};
    const std::string input = jwt::base64UrlEncode(header.dump()) + "." + jwt::base64UrlEncode(payloadJson);
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    size_t len = 0;
    std::string der;
    // The first EVP_DigestSign only asks for the largest possible size. The second writes the
    // signature and sets len to its true length, which can be shorter because DER numbers vary in
    // size.
    if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key.pkey) == 1 &&
        EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char *>(input.data()), input.size()) == 1) {
        der.resize(len);
        if (EVP_DigestSign(md, reinterpret_cast<unsigned char *>(der.data()), &len,
                           reinterpret_cast<const unsigned char *>(input.data()), input.size()) != 1)
            len = 0;
    }
    EVP_MD_CTX_free(md);
    // Uses len and not der.size(). After a failure len is 0, so the conversion returns an empty
    // string and the function throws.
    const std::string raw = rawSignature(reinterpret_cast<const unsigned char *>(der.data()), len);
    if (raw.empty())
        throw std::runtime_error("ES256 signing failed");
    return input + "." + jwt::base64UrlEncode(raw);
}

jwt::Verified verifyES256(std::string_view token, const SigningKey &key, const jwt::VerifyOptions &opts)
{
    return jwt::verifyWith(
        token, "ES256",
        [&](std::string_view input, std::string_view sig) {
            const std::string der = derSignature(sig);
            if (der.empty())
                return false;
            EVP_MD_CTX *md = EVP_MD_CTX_new();
            const bool ok =
                EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key.pkey) == 1 &&
                EVP_DigestVerify(md, reinterpret_cast<const unsigned char *>(der.data()), der.size(),
                                 reinterpret_cast<const unsigned char *>(input.data()), input.size()) == 1;
            EVP_MD_CTX_free(md);
            return ok;
        },
        opts);
}

// Legacy mode succeeds without touching the settings. In new mode the stored keys are read, or
// made on first use, and then fill the settings left empty; on false, error holds the text to
// show.
bool load(Settings &s, std::string &error)
{
    if (s.apiKeys == "legacy")
        return true;
    if (s.apiKeys != "new") {
        error = "--api-keys takes new or legacy, not '" + s.apiKeys + "'";
        return false;
    }
    std::error_code ec;
    // The error code is not looked at: a directory that cannot be made shows up when the file is
    // written.
    std::filesystem::create_directories(s.dataDir, ec);
    const std::string file = s.dataDir + "/api-keys.json";
    json stored = std::filesystem::exists(file) ? parseJson(readFile(file)) : json();
    std::shared_ptr<const SigningKey> key;
    if (stored.is_object() && stored.contains("signing_key"))
        key = signingKeyFromJwk(stored["signing_key"]);
    // The order matters: key is set only when stored is an object, so the lookup of the secret
    // never runs on discarded JSON. If either half is unusable both are made anew, and tokens
    // signed with an earlier pair no longer verify.
    if (!key || !stored["secret"].is_string()) {
        key = makeSigningKey();
        if (!key) {
            error = "cannot make the signing key pair";
            return false;
        }
        // The secret key is made here, never built in; the publishable one is public by design.
        stored = {{"secret", makeKey("sb_secret_")}, {"signing_key", privateJwk(*key)}};
        if (!writePrivate(file, stored.dump(2) + "\n")) {
            error = "cannot write " + file;
            return false;
        }
    }
    // From here on isNew() is true and tokens are signed and checked with ES256.
    s.signingKey = key;
    if (s.publishableKey.empty())
        s.publishableKey = KAVLO_DEV_PUBLISHABLE_KEY;
    // A key given in the settings wins over the stored one.
    if (s.secretKey.empty())
        s.secretKey = stored["secret"].get<std::string>();
    // The prefix is how identify() tells a key from a token. Equal keys would both map to anon, as
    // roleOfKey() tests the publishable one first.
    if (!isOpaqueKey(s.publishableKey) || !isOpaqueKey(s.secretKey) || s.publishableKey == s.secretKey) {
        error = "the publishable and the secret key must be two different sb_… keys";
        return false;
    }
    return true;
}

bool isNew(const Settings &s)
{
    return s.signingKey != nullptr;
}

bool isOpaqueKey(std::string_view text)
{
    // Searching backwards from position 0 can match only at the start. Tokens begin with the
    // encoded "{" of their header, an "e", so they do not collide.
    return text.rfind("sb_", 0) == 0;
}

std::optional<std::string> roleOfKey(const Settings &s, std::string_view key)
{
    // Without this an empty key would match a setting that was left empty and be given its role.
    if (key.empty())
        return std::nullopt;
    if (isNew(s)) {
        if (key == s.publishableKey)
            return "anon";
        if (key == s.secretKey)
            return "service_role";
        return std::nullopt;
    }
    if (key == s.anonKey)
        return "anon";
    if (key == s.serviceKey)
        return "service_role";
    return std::nullopt;
}

std::string signToken(const Settings &s, std::string_view payloadJson)
{
    // verifyToken() makes the same choice. A token signed in one mode is refused in the other
    // because the header's algorithm differs.
    return isNew(s) ? signES256(payloadJson, *s.signingKey) : jwt::sign(payloadJson, s.jwtSecret);
}

jwt::Verified verifyToken(const Settings &s, std::string_view token, const jwt::VerifyOptions &opts)
{
    return isNew(s) ? verifyES256(token, *s.signingKey, opts) : jwt::verify(token, s.jwtSecret, opts);
}

nlohmann::json jwks(const Settings &s)
{
    // The list is empty in legacy mode: the HS256 secret both signs and verifies, so it cannot be
    // published.
    json keys = json::array();
    if (isNew(s))
        keys.push_back(s.signingKey->publicJwk);
    return {{"keys", keys}};
}

} // namespace kb::keys
