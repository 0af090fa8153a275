// /storage/v1: uploads, signed links and their downloads, downloads by the caller, removal.
// Every metadata statement runs in the caller's transaction, so the row rules on
// storage.objects decide who may read, write and remove what; the bytes stay on disk
// under the object's version.
#include "app.h"
#include "json_in.h"
#include "identity.h"
#include "jwt.h"
#include "multipart.h"
#include "object_store.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include <chrono>
#include <ctime>

namespace kb {
namespace {

using nlohmann::json;
using storage::ObjectFiles;

// The hosted service answers its errors with HTTP 400 and the real status inside the body.
Response storageError(const std::string &statusCode, const std::string &code, const std::string &error,
                      const std::string &message)
{
    // Some messages quote the caller's own key, which may hold bytes that are not UTF-8. A strict
    // dump would throw on those, so they are replaced instead. Of the codes passed in, only "500"
    // becomes the HTTP status; a "404" or "409" travels in the body of a 400.
    json body = {{"statusCode", statusCode}, {"code", code}, {"error", error}, {"message", message}};
    return Response::json(statusCode == "500" ? 500 : 400,
                          body.dump(-1, ' ', false, json::error_handler_t::replace));
}

Response noSuchKey()
{
    // Also the answer when the database denies a read or a stored file cannot be opened, so a
    // caller cannot tell a forbidden object from an absent one.
    return storageError("404", "NoSuchKey", "not_found", "Object not found");
}
Response noSuchBucket()
{
    return storageError("404", "NoSuchBucket", "Bucket not found", "Bucket not found");
}
Response invalidKey(const std::string &key)
{
    return storageError("400", "InvalidKey", "Invalid Input", "Invalid key: " + key);
}
Response invalidRequest(const std::string &message)
{
    return storageError("400", "InvalidRequest", "Bad Request", message);
}

Response fromDb(const DbException &e)
{
    // SQLSTATE decides first: 42501 is insufficient privilege, which a row rule raises when it
    // rejects a new row, and 23505 is a unique violation, here an upload without upsert onto a
    // name already taken.
    const auto &s = e.error.sqlstate;
    if (s == "42501")
        return storageError("403", "AccessDenied", "Unauthorized",
                            "new row violates row-level security policy");
    if (s == "23505")
        return storageError("409", "KeyAlreadyExists", "Duplicate", "The resource already exists");
    // Built by hand because storageError would turn a 503 into a 400, and this condition is the
    // server's, not the request's.
    if (e.error.connectionLost)
        return Response::json(503, json{{"statusCode", "503"}, {"code", "DatabaseTimeout"},
                                        {"error", "Service Unavailable"}, {"message", "The database is not reachable"}}
                                       .dump());
    if (s == "22021")
        return invalidRequest("Text may not contain the NUL character");
    // The database's own words go to the log only; the caller gets a fixed text that shows nothing
    // of the schema.
    std::fprintf(stderr, "storage: database error %s: %s\n", s.c_str(), e.what());
    return storageError("500", "InternalError", "Internal Server Error", "Internal Server Error");
}

// Who calls: a project key and a verified token, as for every storage route but the signed download.
std::optional<Response> refusal(const Identity &id)
{
    // Nothing means the caller may go on. A bad project key is answered in the form shared with
    // other routes, a bad token in the storage form.
    if (id.ok)
        return std::nullopt;
    if (id.keyProblem)
        return identityErrorResponse(id);
    return storageError("400", "InvalidJWT", "Unauthorized", id.message);
}

// The role and claims a transaction runs under. Passing them to begin is what makes the row rules
// judge the caller and not the server.
Scope scopeOf(const Caller &c)
{
    return Scope{c.role, c.claimsText(), false};
}

// "photos/companies/x/y.jpg" -> bucket and key (the key checked and normalised).
struct Target {
    std::string bucket, key;
};
// Cuts at the first '/': "photos/a/b.jpg" gives bucket "photos" and key "a/b.jpg". Without a
// slash, or with one in front, there is no bucket and the result is nothing. The bucket's text is
// not checked here; it serves as a query parameter and in the replies, never as a path on disk.
std::optional<Target> splitTarget(const std::string &rest)
{
    const auto slash = rest.find('/');
    if (slash == std::string::npos || slash == 0)
        return std::nullopt;
    auto key = storage::normaliseKey(std::string_view(rest).substr(slash + 1));
    if (!key)
        return std::nullopt;
    return Target{rest.substr(0, slash), *key};
}

// Derives the key for links from the JWT secret with a prefix, so a token signed with the plain
// secret does not verify as a link, nor a link under the plain secret. sign and signedDownload
// must both use it, and changing the prefix ends every link already given out.
std::string signingSecret(const Settings &s)
{
    return "storage-url-signing:" + s.jwtSecret;
}

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string isoNow()
{
    // time() counts whole seconds, so the milliseconds are written as a fixed .000. The text is 24
    // characters long and fits the buffer with its end mark.
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
    return buf;
}

// Each byte gives two lower-case digits, high half first: 0xAF becomes "af", and the 16 bytes of
// MD5 become 32 characters. Upload puts quotes around them to form the ETag.
std::string md5Hex(const std::string &data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
    static const char *hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// "3600" -> "max-age=3600"; a full header value stays as it is.
std::string cacheControlOf(std::string v)
{
    if (v.empty())
        return "no-cache";
    if (v.find_first_not_of("0123456789") == std::string::npos)
        return "max-age=" + v;
    return v;
}

struct Bucket {
    std::optional<long long> sizeLimit;
    std::optional<std::string> allowedTypes; // a PostgreSQL array as text
};

// Runs directly on the pool, outside any caller's transaction, so the row rules for the caller
// play no part in finding a bucket. Nothing means there is no such bucket; a null column leaves
// its limit unset, which the checks in upload read as no limit.
Task<std::optional<Bucket>> findBucket(App &app, const std::string &id)
{
    Params params{id};
    const auto r = co_await app.db().exec(
        std::string(
            "select file_size_limit::text, allowed_mime_types::text from storage.buckets where id = $1"),
        std::move(params));
    if (r.empty())
        co_return std::nullopt;
    Bucket b;
    if (r.at(0, 0))
        b.sizeLimit = std::stoll(*r.at(0, 0));
    b.allowedTypes = r.at(0, 1);
    co_return b;
}

// "type/subtype" in lower case, parameters dropped; nothing when it is not one.
std::optional<std::string> plainMediaType(const std::string &contentType)
{
    // Example: " Image/PNG; q=1" is cut at ';', trimmed and lowered to "image/png". With no ';'
    // find gives npos and substr keeps the whole text.
    std::string_view t(contentType);
    t = t.substr(0, t.find(';'));
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    // The characters HTTP allows in a token. strchr also matches the string's closing zero, so a
    // NUL byte passes here and the loop below has to refuse it separately.
    const auto token = [](unsigned char c) {
        return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    };
    const auto slash = t.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == t.size() || t.size() > 255)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        // Only the first slash is exempt, so "a/b/c" is refused at the second. Spaces, CR and LF
        // are no token characters either, which keeps the stored type from breaking a response
        // header later.
        if (i != slash && (!token(c) || c == 0))
            return std::nullopt;
        out += char(std::tolower(c));
    }
    return out;
}

bool typeAllowed(const Bucket &b, const std::string &contentType)
{
    // A null or empty list means the bucket takes every type.
    if (!b.allowedTypes || *b.allowedTypes == "{}")
        return true;
    const std::string media = contentType.substr(0, contentType.find(';'));
    std::string list = b.allowedTypes->substr(1, b.allowedTypes->size() - 2);
    for (const auto &item : splitList(list)) {
        std::string t = item;
        if (t.size() >= 2 && t.front() == '"')
            t = t.substr(1, t.size() - 2);
        if (t == media || (t.size() > 2 && t.back() == '*' && media.rfind(t.substr(0, t.size() - 1), 0) == 0))
            return true;
    }
    return false;
}

// The order matters: all checks come first, then the bytes are written under a fresh version, then
// the row naming that version is committed, and last the replaced file is removed. A stop at any
// point may leave a file without a row, which sweepOrphanFiles clears at the next start, but not a
// committed row whose bytes were never written.
Task<Response> upload(App &app, Request req)
{
    const auto id = identify(req, app.settings());
    if (auto r = refusal(id))
        co_return *r;
    const auto target = splitTarget(req.routeRest);
    // Without a slash find gives npos, and npos + 1 wraps to 0, so the message then quotes the
    // whole text; otherwise it quotes what follows the bucket.
    if (!target)
        co_return invalidKey(req.routeRest.substr(req.routeRest.find('/') + 1));
    const auto bucket = co_await findBucket(app, target->bucket);
    if (!bucket)
        co_return noSuchBucket();

    std::string bytes, contentType, cacheControl;
    json userMeta;
    // Two forms of upload arrive here: a multipart form, and a plain body whose settings come in
    // headers. Both end in the same four variables, so the checks after this block apply to
    // either.
    if (const auto boundary = storage::multipartBoundary(req.headers.value("content-type"))) {
        const auto parts = storage::parseMultipart(req.body, *boundary);
        if (!parts)
            co_return invalidRequest("The multipart body could not be read");
        const storage::FormPart *file = nullptr;
        for (const auto &p : *parts) {
            // The names cacheControl and metadata are tested before the filename, so such a part
            // is never taken for the file. A repeated setting takes the last value, while of
            // several files the first is kept.
            if (p.name == "cacheControl")
                cacheControl = p.body;
            else if (p.name == "metadata")
                userMeta = parseJson(p.body);
            else if (p.filename || p.name.empty())
                file = file ? file : &p;
        }
        if (!file)
            co_return invalidRequest("No file was sent");
        // file points into parts, which ends with this block, so its contents are copied out here.
        bytes = file->body;
        contentType = file->contentType.empty() ? "application/octet-stream" : file->contentType;
    } else {
        // The body is moved to avoid a second copy of a large upload; req.body must not be read
        // after this, while the headers are still intact.
        bytes = std::move(req.body);
        contentType = req.headers.value("content-type");
        if (contentType.empty())
            contentType = "application/octet-stream";
        cacheControl = req.headers.value("cache-control");
        if (auto m = req.headers.get("x-metadata")) {
            // Standard Base64 there; the decoder at hand reads the URL alphabet.
            std::string text;
            // Example: "a+b/c=" becomes "a-b_c", the same bytes in the URL alphabet without
            // padding.
            for (const char c : *m)
                if (c != '=')
                    text += c == '+' ? '-' : c == '/' ? '_' : c;
            if (const auto decoded = jwt::base64UrlDecode(text))
                userMeta = parseJson(*decoded);
        }
    }
    // User metadata is optional and never fails an upload: broken JSON, an array or a bare number
    // is dropped and stored as SQL null, just as when none was sent.
    if (userMeta.is_discarded() || !userMeta.is_object())
        userMeta = nullptr;
    // Stored and sent back as a header: only a plain type/subtype, nothing a header could carry.
    const auto media = plainMediaType(contentType);
    if (!media)
        co_return storageError("415", "InvalidMimeType", "invalid_mime_type", "mime type is not valid");
    contentType = *media;
    // The limit itself is allowed: with 1000, an object of 1000 bytes passes and one of 1001 is
    // refused. The file alone is counted, not the multipart wrapping around it.
    if (bucket->sizeLimit && static_cast<long long>(bytes.size()) > *bucket->sizeLimit)
        co_return storageError("413", "EntityTooLarge", "Payload too large",
                               "The object exceeded the maximum allowed size");
    if (!typeAllowed(*bucket, contentType))
        co_return storageError("415", "InvalidMimeType", "invalid_mime_type",
                               "mime type " + contentType + " is not supported");

    // PUT replaces by its nature, POST only when the header asks for it. Otherwise an existing
    // name ends in a unique violation, which fromDb reports as KeyAlreadyExists.
    const bool upsert = req.method == "PUT" || equalsNoCase(req.headers.value("x-upsert"), "true");
    const json metadata = {{"eTag", "\"" + md5Hex(bytes) + "\""},
                           {"size", bytes.size()},
                           {"mimetype", contentType},
                           {"cacheControl", cacheControlOf(cacheControl)},
                           {"lastModified", isoNow()},
                           {"contentLength", bytes.size()},
                           {"httpStatusCode", 200}};
    const ObjectFiles files(app.settings().dataDir);
    const std::string version = storage::newVersion();
    std::string error;
    // Written before the transaction begins, so no row is locked while the disk works and nobody
    // can see a row whose file is not there yet.
    if (!files.write(version, bytes, error)) {
        std::fprintf(stderr, "storage: %s\n", error.c_str());
        co_return storageError("500", "InternalError", "Internal Server Error", "Internal Server Error");
    }
    const std::string owner = id.caller.userId();
    std::string objectId;
    std::optional<std::string> replaced;
    try {
        auto tx = co_await app.db().begin(scopeOf(id.caller));
        if (upsert) {
            Params params{target->bucket, target->key};
            // "for update" locks the old row until commit, so another writer cannot change it in
            // between and the version read here is the one this upload replaces. The statement
            // below overwrites that version, so it has to be read first.
            const auto old = co_await tx.query(
                std::string(
                    "select version from storage.objects where bucket_id = $1 and name = $2 for update"),
                std::move(params));
            if (!old.empty())
                replaced = old.at(0, 0);
        }
        // nullif turns an empty user id into SQL null; the cast to uuid would fail on an empty
        // string.
        std::string sql =
            "insert into storage.objects (bucket_id, name, owner, owner_id, metadata, user_metadata, "
            "version) values ($1, $2, nullif($3, '')::uuid, nullif($3, ''), $4::jsonb, $5::jsonb, $6)";
        if (upsert)
            sql += " on conflict (bucket_id, name) do update set owner = excluded.owner, owner_id = "
                   "excluded.owner_id, metadata = excluded.metadata, user_metadata = excluded.user_metadata, "
                   "version = excluded.version, last_accessed_at = now()";
        sql += " returning id";
        Params params{target->bucket,
                      target->key,
                      owner,
                      metadata.dump(),
                      userMeta.is_null() ? Param() : Param(userMeta.dump()),
                      version};
        const auto r = co_await tx.query(sql, std::move(params));
        objectId = r.text(0, 0);
        co_await tx.commit();
    } catch (const DbException &e) {
        // The transaction ends without a commit, so no row names the new version and its file has
        // to go. The old object keeps its row and its bytes.
        files.remove(version);
        co_return fromDb(e);
    } catch (...) {
        // Other failures need the same cleanup, for instance the JSON library throwing when a
        // cache value is not valid UTF-8. The exception then goes on to whoever runs the handler.
        files.remove(version);
        throw;
    }
    // Only after the commit: removed any sooner, a rollback would leave the old row pointing at
    // bytes that no longer exist.
    if (replaced && *replaced != version)
        files.remove(*replaced);
    co_return Response::json(200, json{{"Id", objectId}, {"Key", target->bucket + "/" + target->key}}.dump());
}

// Makes a link that later works without any login, so this is the one point where the caller's
// right to read the object is tested. The token carries bucket and key, and signedDownload
// compares them with the address it is asked for.
Task<Response> sign(App &app, Request req)
{
    const auto id = identify(req, app.settings());
    if (auto r = refusal(id))
        co_return *r;
    const auto target = splitTarget(req.routeRest);
    if (!target)
        co_return invalidKey(req.routeRest.substr(req.routeRest.find('/') + 1));
    const auto body = parseJson(req.body);
    const auto expires = body.is_object() ? body.find("expiresIn") : body.end();
    // The type is tested before the value is read, as get<double> throws on text. Anything below 1
    // is refused, since it would be cut to zero or less and give a link that is dead at birth.
    if (!body.is_object() || expires == body.end() || !expires->is_number() || expires->get<double>() < 1)
        co_return invalidRequest("body must have required property 'expiresIn'");
    // Fractions are cut off: 60.9 gives 60 seconds.
    const auto seconds = static_cast<std::int64_t>(expires->get<double>());
    try {
        auto tx = co_await app.db().begin(scopeOf(id.caller));
        Params params{target->bucket, target->key};
        // Runs under the caller's row rules, so an object the caller may not see gives no row and
        // no link.
        const auto r =
            co_await tx.query(std::string("select 1 from storage.objects where bucket_id = $1 and name = $2"),
                              std::move(params));
        co_await tx.commit();
        if (r.empty())
            co_return noSuchKey();
    } catch (const DbException &e) {
        if (e.error.sqlstate == "42501")
            co_return noSuchKey();
        co_return fromDb(e);
    }
    const std::string url = target->bucket + "/" + target->key;
    const auto iat = nowSeconds();
    // With iat 1000 and 60 seconds asked for, exp is 1060. url holds the normalised key, so a link
    // to a differently written but equal name still matches on download.
    const std::string payload =
        json{{"url", url}, {"scope", "download"}, {"iat", iat}, {"exp", iat + seconds}}.dump();
    const std::string token = jwt::sign(std::string_view(payload), signingSecret(app.settings()));
    co_return Response::json(200, json{{"signedURL", "/object/sign/" + url + "?token=" + token}}.dump());
}

// Downloads on the move, by address and by object: a reader that stops reading holds a slot
// and a piece of the file, and only so many of them are let in.
constexpr int kDownloadsPerAddress = 32;
// Counted over all addresses together and by version, so an object replaced by a new upload starts
// again from zero.
constexpr int kDownloadsPerObject = 8;
// No lock guards these maps: slots have to be taken and given back on the event loop's thread, not
// in work handed to offLoop.
struct DownloadSlots {
    std::map<std::string, int> byPeer, byObject;
};
DownloadSlots &downloadSlots()
{
    static DownloadSlots s;
    return s;
}

// A download's place among those on the move, given back when its answer is done with.
struct DownloadSlot {
    // Every instance must stand for one counted download, because the destructor takes one off
    // both counts. A copy would take it off twice, so the slot is passed around by shared_ptr.
    std::string peer, version;
    ~DownloadSlot()
    {
        auto &s = downloadSlots();
        // The entry is erased when its last download ends, so the maps hold only addresses and
        // objects with one still running and do not grow with every visitor.
        if (--s.byPeer[peer] <= 0)
            s.byPeer.erase(peer);
        if (--s.byObject[version] <= 0)
            s.byObject.erase(version);
    }
};

// Null when the address or the object has as many downloads on the move as it may.
std::shared_ptr<DownloadSlot> takeDownloadSlot(const std::string &peer, const std::string &version)
{
    auto &s = downloadSlots();
    // Looked up with find, since operator[] would leave a zero entry behind for a refused request
    // that no slot ever erases.
    const auto peerIt = s.byPeer.find(peer);
    const auto objectIt = s.byObject.find(version);
    if ((peerIt != s.byPeer.end() && peerIt->second >= kDownloadsPerAddress) ||
        (objectIt != s.byObject.end() && objectIt->second >= kDownloadsPerObject))
        return nullptr;
    // Both counts rise together, only after both limits have passed: with 7 downloads of an object
    // running the eighth gets in, and the ninth finds 8 and is refused.
    ++s.byPeer[peer];
    ++s.byObject[version];
    auto slot = std::make_shared<DownloadSlot>();
    slot->peer = peer;
    slot->version = version;
    return slot;
}

// The stored bytes with the headers they were stored with, sent from the file as they go.
Response objectResponse(const DbResult &r, const ObjectFiles &files, const Request &req,
                        const std::string &key)
{
    // The column numbers follow kObjectFields: 0 version, 1 media type, 2 cache control, 3 ETag, 4
    // date. Any change there has to be matched here.
    const std::string version = r.text(0, 0);
    auto file = files.open(version);
    if (!file)
        return noSuchKey();
    // The slot hangs on the file body and so lives as long as the sending does, not just until
    // this function returns. It is taken after the file is opened, so a missing file costs no
    // place.
    file->hold = takeDownloadSlot(req.peer, version);
    if (!file->hold) {
        auto busy = Response::json(503, json{{"statusCode", "503"}, {"code", "SlowDown"},
                                             {"error", "Service Unavailable"},
                                             {"message", "Too many downloads at once, try again"}}
                                            .dump());
        busy.headers.set("Retry-After", "1");
        return busy;
    }
    const std::string type = r.at(0, 1).value_or("application/octet-stream");
    auto resp = Response::text(200, std::string(), type);
    resp.file = std::move(file);
    resp.headers.set("Cache-Control", r.at(0, 2).value_or("no-cache"));
    // A stored file is someone's upload: a browser must never run it as a page of this origin.
    resp.headers.set("X-Content-Type-Options", "nosniff");
    resp.headers.set("Content-Security-Policy", "sandbox");
    // This cleaned copy serves the comparison only; the header keeps the type as stored.
    std::string media = type.substr(0, type.find(';'));
    media.erase(std::remove_if(media.begin(), media.end(), [](unsigned char c) { return std::isspace(c); }),
                media.end());
    std::transform(media.begin(), media.end(), media.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // A list of what may be shown, not of what may not: SVG and HTML can carry script, and they
    // and any unknown type are sent as attachments.
    const bool inlineSafe = media == "image/jpeg" || media == "image/png" || media == "image/webp" ||
                            media == "image/gif" || media == "image/heic" || media == "image/avif" ||
                            media == "application/pdf";
    if (!inlineSafe)
        resp.headers.set("Content-Disposition", "attachment");
    if (r.at(0, 3))
        resp.headers.set("ETag", *r.at(0, 3));
    resp.headers.set("Last-Modified", r.text(0, 4));
    if (const auto d = req.param("download")) {
        // An empty parameter means the object's own name: "a/b/x.pdf" gives "x.pdf", and a key
        // without a slash is used whole.
        std::string name = d->empty() ? key.substr(key.rfind('/') + 1) : *d;
        std::string safe;
        for (const char c : name)
            if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20)
                safe += c;
        resp.headers.set("Content-Disposition", "attachment; filename=\"" + safe + "\"");
    }
    return resp;
}

// Shared by both kinds of download, so they send the same headers. The date is formed in UTC in
// the style HTTP expects for Last-Modified.
constexpr const char *kObjectFields =
    "select version, metadata->>'mimetype', metadata->>'cacheControl', metadata->>'eTag', "
    "to_char(updated_at at time zone 'UTC', 'Dy, DD Mon YYYY HH24:MI:SS \"GMT\"') "
    "from storage.objects where bucket_id = $1 and name = $2";

Task<Response> signedDownload(App &app, Request req)
{
    const auto target = splitTarget(req.routeRest);
    if (!target)
        co_return invalidKey(req.routeRest.substr(req.routeRest.find('/') + 1));
    const auto token = req.param("token");
    if (!token || token->empty())
        co_return invalidRequest("querystring must have required property 'token'");
    jwt::VerifyOptions opts;
    // A link ends at its stated second, with no allowance for clock differences, and a token
    // without an end is refused.
    opts.skewSeconds = 0;
    opts.requireExp = true;
    const auto v = jwt::verify(*token, signingSecret(app.settings()), opts);
    if (v.failure == jwt::Failure::Expired)
        co_return storageError("400", "InvalidJWT", "ExpiredToken", "The provided token has expired.");
    if (!v.ok())
        co_return storageError("400", "InvalidJWT", "Invalid JWT", v.message);
    const std::string url = target->bucket + "/" + target->key;
    // Ties the token to one object: a link for "photos/a.jpg" opens nothing else, though its
    // signature is good. A missing scope counts as "download"; any other value is refused.
    if (v.claims.value("url", std::string()) != url ||
        v.claims.value("scope", std::string("download")) != "download")
        co_return storageError("400", "InvalidSignature", "Invalid signature", "Invalid signature");
    // The token is the permission: the object is read past the row rules.
    Params params{target->bucket, target->key};
    const auto r = co_await app.db().exec(kObjectFields, std::move(params));
    if (r.empty())
        co_return noSuchKey();
    co_return objectResponse(r, ObjectFiles(app.settings().dataDir), req, target->key);
}

// Serves both the authenticated/ address and the plain one, and each needs a known caller. The row
// is read under the caller's rules and the transaction is over before the file is opened, so no
// database connection is held while a slow reader takes the bytes.
Task<Response> download(App &app, Request req)
{
    const auto id = identify(req, app.settings());
    if (auto r = refusal(id))
        co_return *r;
    const auto target = splitTarget(req.routeRest);
    if (!target)
        co_return invalidKey(req.routeRest.substr(req.routeRest.find('/') + 1));
    try {
        auto tx = co_await app.db().begin(scopeOf(id.caller));
        Params params{target->bucket, target->key};
        const auto r = co_await tx.query(kObjectFields, std::move(params));
        co_await tx.commit();
        if (r.empty())
            co_return noSuchKey();
        co_return objectResponse(r, ObjectFiles(app.settings().dataDir), req, target->key);
    } catch (const DbException &e) {
        if (e.error.sqlstate == "42501")
            co_return noSuchKey();
        co_return fromDb(e);
    }
}

Task<Response> removeObjects(App &app, Request req)
{
    const auto id = identify(req, app.settings());
    if (auto r = refusal(id))
        co_return *r;
    // One trailing '/' is allowed, so "photos/" means "photos". More path than that is refused and
    // not taken for an object name: the names to delete come in the body.
    std::string bucket = req.routeRest;
    if (!bucket.empty() && bucket.back() == '/')
        bucket.pop_back();
    if (bucket.empty() || bucket.find('/') != std::string::npos)
        co_return invalidRequest("A bucket name is needed");
    const auto body = parseJson(req.body);
    const auto prefixes = body.is_object() ? body.find("prefixes") : body.end();
    if (!body.is_object() || prefixes == body.end() || !prefixes->is_array())
        co_return invalidRequest("body must have required property 'prefixes'");
    json names = json::array();
    for (const auto &p : *prefixes) {
        if (!p.is_string())
            co_return invalidRequest("body/prefixes must be an array of strings");
        // A name that could never be stored matches nothing.
        if (const auto key = storage::normaliseKey(p.get<std::string>()))
            names.push_back(*key);
    }
    std::string rows = "[";
    std::vector<std::string> gone;
    try {
        // The set_config call and the delete must share this transaction: its last argument makes
        // the setting local, so it is gone at commit and cannot leak to the next user of the
        // connection.
        auto tx = co_await app.db().begin(scopeOf(id.caller));
        // The platform's guard lets only the storage service itself delete objects.
        co_await tx.query(std::string("select set_config('storage.allow_delete_query', 'true', true)"), Params{});
        Params params{bucket, names.dump()};
        // Rows the caller may not delete are passed over without an error, so the reply lists only
        // what really went. A name given twice still deletes and reports one row.
        const auto r = co_await tx.query(
            std::string("with d as (delete from storage.objects where bucket_id = $1 and name in "
                        "(select jsonb_array_elements_text($2::jsonb)) returning *) "
                        "select row_to_json(d)::text, d.version from d"),
            std::move(params));
        co_await tx.commit();
        for (size_t i = 0; i < r.rows.size(); ++i) {
            // Each row is JSON text already, so the array is joined by hand; no rows give "[]".
            rows += (i ? "," : "") + r.text(i, 0);
            if (r.at(i, 1))
                gone.push_back(*r.at(i, 1));
        }
    } catch (const DbException &e) {
        co_return fromDb(e);
    }
    // Files go only after the commit, so a failed delete leaves every object readable.
    ObjectFiles(app.settings().dataDir).remove(gone);
    co_return Response::json(200, rows + "]");
}

// Removes the files whose objects are gone (queued by the database, see storage.removed_files).
Task<void> sweepRemovedFiles(App &app)
{
    Params none;
    // Deleting and returning in one statement hands each queued version to one sweep only, even
    // when two run at once. If the server stops before the files are removed, the sweep at the
    // next start finds them.
    const auto r = co_await app.db().exec(std::string("delete from storage.removed_files returning version"),
                                          std::move(none));
    std::vector<std::string> versions;
    for (size_t i = 0; i < r.rows.size(); ++i)
        versions.push_back(r.text(i, 0));
    ObjectFiles(app.settings().dataDir).remove(versions);
}

// Files of uploads whose row never committed (the server stopped in between) belong to no
// object: at start, every file older than this run that no object names is removed.
Task<void> sweepOrphanFiles(App &app, std::filesystem::file_time_type started)
{
    const std::string dir = app.settings().dataDir + "/storage";
    std::vector<std::string> candidates;
    std::error_code ec;
    // With the error code given, a folder that is missing or unreadable gives an empty walk and
    // not an exception.
    for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
        std::error_code tec;
        // Files from this run are left alone, since their upload may not have committed yet. A
        // file whose time cannot be read is skipped too, not judged by a made-up time.
        if (!e.is_regular_file(tec) || e.last_write_time(tec) >= started || tec)
            continue;
        const std::string name = e.path().filename().string();
        // 36 characters of UUID and 5 of ".part" make 41. A file with any other name is not
        // touched.
        if (name.size() == 41 && name.ends_with(".part") && storage::isVersion(name.substr(0, 36)))
            std::filesystem::remove(e.path(), tec); // never renamed: never stored
        else if (storage::isVersion(name))
            candidates.push_back(name);
    }
    ObjectFiles files(app.settings().dataDir);
    // Asks in groups of 500 to keep each statement small: 1200 candidates go as 500, 500 and 200.
    // The names need no quoting in the array text, as isVersion let only UUIDs through.
    for (size_t at = 0; at < candidates.size(); at += 500) {
        std::string list = "{";
        const size_t end = std::min(candidates.size(), at + 500);
        for (size_t i = at; i < end; ++i)
            list += (i > at ? "," : "") + candidates[i];
        list += "}";
        const Params p{list};
        // Has to see every object, so it does not run in a caller's scope: a row hidden by a row
        // rule would look like an orphan, and its file would be deleted.
        const auto r = co_await app.db().exec(
            "select v from unnest($1::text[]) v where not exists "
            "(select 1 from storage.objects o where o.version = v)",
            p);
        std::vector<std::string> orphans;
        for (size_t i = 0; i < r.rows.size(); ++i)
            orphans.push_back(r.text(i, 0));
        files.remove(orphans);
    }
}

} // namespace

void registerStorage(App &app)
{
    // The time is taken here, at registration, so a file written by a later upload is not older
    // than it.
    app.spawn(sweepOrphanFiles(app, std::filesystem::file_time_type::clock::now()));
    // The notice's text is ignored, because each sweep empties the whole queue; a second notice
    // may simply find nothing left. app is held by reference and must outlive the listener.
    app.listener().listen("kavlo_storage_removed", [&app](const std::string &, const std::string &) {
        app.spawn(sweepRemovedFiles(app));
    });
    // Notices sent while the listening connection was down are lost; the queue is not.
    app.listener().onReconnect([&app] { app.spawn(sweepRemovedFiles(app)); });
    app.route("POST", "/storage/v1/object/sign/*", sign);
    app.route("GET", "/storage/v1/object/sign/*", signedDownload);
    app.route("GET", "/storage/v1/object/authenticated/*", download);
    app.route("GET", "/storage/v1/object/*", download);
    app.route("POST", "/storage/v1/object/*", upload);
    app.route("PUT", "/storage/v1/object/*", upload);
    app.route("DELETE", "/storage/v1/object/*", removeObjects);
}

} // namespace kb
