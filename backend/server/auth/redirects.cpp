/*
 * Decides whether a requested redirect address may be used, and falls back to the site address if
 * not. The address is first split by a strict parser, then refused if its resolved path leads into
 * one of the backend's own interfaces. Only after that can the site's own scheme, host and port or
 * a pattern of the allow-list permit it. The site check compares parsed, lower-cased parts, while
 * the patterns are matched against the address as it was given.
 */
#include "redirects.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace kb::auth {
namespace {

// scheme and host are lower-cased; port is digits or empty. No default port is filled in, so an
// address with ":443" does not equal the same one without it. rest keeps its leading "/", "?" or
// "#".
struct Url {
    std::string scheme, host, port, rest; // rest: path, query and fragment
};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Strict: anything a browser might read differently than we do (blanks, backslashes,
// user info before the host) is not a URL we redirect to.
std::optional<Url> parse(const std::string &text)
{
    for (const unsigned char c : text)
        if (c <= 0x20 || c == 0x7f || c == '\\')
            return std::nullopt;
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    Url u;
    u.scheme = lower(text.substr(0, colon));
    if (!std::isalpha((unsigned char)u.scheme[0]) ||
        !std::all_of(u.scheme.begin(), u.scheme.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }))
        return std::nullopt;
    // Forms without "//", such as "mailto:x", have no host to compare and are refused.
    if (text.compare(colon + 1, 2, "//") != 0)
        return std::nullopt;
    const auto start = colon + 3;
    const auto end = text.find_first_of("/?#", start);
    std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    u.rest = end == std::string::npos ? std::string() : text.substr(end);
    if (authority.find('@') != std::string::npos || authority.empty())
        return std::nullopt;
    // The colons inside an IPv6 literal are not port separators, so the port is looked for behind
    // the bracket: "[::1]:3000" gives host "[::1]" and port "3000".
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        u.host = lower(authority.substr(0, close + 1));
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            u.port = after.substr(1);
        }
    } else {
        const auto pc = authority.rfind(':');
        u.host = lower(authority.substr(0, pc));
        if (pc != std::string::npos)
            u.port = authority.substr(pc + 1);
    }
    if (!std::all_of(u.port.begin(), u.port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return u;
}

// '*' matches within one path segment, '**' matches anything.
bool globMatch(const char *p, const char *s)
{
    // Pattern and text must both be used up, so a pattern is not a mere prefix test.
    if (!*p)
        return !*s;
    if (p[0] == '*' && p[1] == '*') {
        // Tries each length for "**", from nothing up to the whole remaining text, and backtracks
        // until the rest of the pattern fits.
        for (const char *t = s;; ++t) {
            if (globMatch(p + 2, t))
                return true;
            if (!*t)
                return false;
        }
    }
    if (*p == '*') {
        for (const char *t = s;; ++t) {
            if (globMatch(p + 1, t))
                return true;
            if (!*t || *t == '/')
                return false;
        }
    }
    // *p is not the terminator here, so at the end of s the comparison fails and the recursion
    // does not run past the text.
    return *p == *s && globMatch(p + 1, s + 1);
}

// The path as a browser resolves it: percent escapes decoded, "." and ".." segments applied.
std::string resolvedPath(const std::string &rest)
{
    // Query and fragment are cut off first, so a "/auth/" inside a parameter does not count as the
    // path.
    std::string path = rest.substr(0, rest.find_first_of("?#"));
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i) {
        // Decoding comes before splitting, so an escaped dot or slash acts like a plain one below.
        // An incomplete escape such as "%2" is copied unchanged.
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit((unsigned char)path[i + 1]) &&
            std::isxdigit((unsigned char)path[i + 2])) {
            decoded += char(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    std::vector<std::string> segs;
    size_t start = 0;
    while (start <= decoded.size()) {
        auto end = decoded.find('/', start);
        if (end == std::string::npos)
            end = decoded.size();
        const std::string seg = decoded.substr(start, end - start);
        // A ".." at the root has nothing to remove and is dropped. Empty segments vanish too:
        // "/x/%2e%2E/Storage//a" resolves to "/storage/a/".
        if (seg == "..") {
            if (!segs.empty())
                segs.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segs.push_back(lower(seg));
        }
        start = end + 1;
    }
    std::string out;
    for (const auto &seg : segs)
        out += "/" + seg;
    // The closing slash lets a bare "/storage" match the prefix "/storage/", while "/storagex"
    // becomes "/storagex/" and does not.
    return out + "/";
}

bool servesStoredContent(const Url &u)
{
    // Other schemes, such as an app's own, do not lead to the backend's http interfaces and are
    // left to the later rules.
    if (u.scheme != "http" && u.scheme != "https")
        return false;
    const std::string p = resolvedPath(u.rest);
    for (const char *prefix : {"/storage/", "/rest/", "/auth/", "/functions/", "/realtime/", "/mail/"})
        if (p.rfind(prefix, 0) == 0)
            return true;
    return false;
}

} // namespace

bool redirectAllowed(const Settings &settings, const std::string &url)
{
    const auto u = parse(url);
    if (!u)
        return false;
    // The backend's own interfaces serve what users stored (a signed link to an uploaded page):
    // tokens never go there, on any host.
    if (servesStoredContent(*u))
        return false;
    // Anything on the site's own scheme and host goes back to the site.
    if (const auto site = parse(settings.siteUrl);
        site && site->scheme == u->scheme && site->host == u->host && site->port == u->port)
        return true;
    // Also reached when siteUrl does not parse; the allow-list then decides alone.
    for (const auto &pattern : settings.redirectAllow)
        if (globMatch(pattern.c_str(), url.c_str()))
            return true;
    return false;
}

std::string chooseRedirect(const Settings &settings, const std::string &requested)
{
    return !requested.empty() && redirectAllowed(settings, requested) ? requested : settings.siteUrl;
}

} // namespace kb::auth
