/*
 * Holds the data side of HTTP: header lookup that ignores case, the splitting and decoding of a
 * request target, and ready-made responses. parseTarget fills path, query and params from the
 * target, so it has to run before param can find anything. It splits first and decodes after,
 * which keeps an encoded separator from acting as one.
 */
#include "http.h"

#include <cctype>

#include <unistd.h>

namespace kb {

FileBody::~FileBody()
{
    if (fd >= 0)
        ::close(fd);
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: tolower is undefined for a negative char, such as a byte above 127 where
    // char is signed.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
            return false;
    return true;
}

void Headers::set(const std::string &name, std::string value)
{
    // Drops every entry of that name, so one value is left however many there were.
    remove(name);
    add(name, std::move(value));
}

void Headers::remove(std::string_view name)
{
    std::erase_if(m_items, [&](const auto &h) { return equalsNoCase(h.first, name); });
}

std::optional<std::string> Headers::get(std::string_view name) const
{
    for (const auto &h : m_items)
        if (equalsNoCase(h.first, name))
            return h.second;
    return std::nullopt;
}

std::string percentDecode(std::string_view s, bool plusIsSpace)
{
    std::string out;
    out.reserve(s.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        // "%41" passes with 0 + 2 < 3 and gives 4 * 16 + 1 = 65, an A. A broken escape such as
        // "%4" or "%zz" is kept as it stands.
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else if (s[i] == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

std::optional<std::string> Request::param(std::string_view name) const
{
    // Case counts here, and the first of several wins: "a=1&a=2" gives 1.
    for (const auto &p : params)
        if (p.first == name)
            return p.second;
    return std::nullopt;
}

void parseTarget(Request &req)
{
    const auto q = req.target.find('?');
    req.path = percentDecode(std::string_view(req.target).substr(0, q), false);
    req.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    req.params.clear();
    std::string_view rest = req.query;
    // "a=1&&b&c=x%26y" gives a with 1, b with an empty value and c with "x&y"; the empty item is
    // skipped.
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const auto item = rest.substr(0, amp);
        if (!item.empty()) {
            const auto eq = item.find('=');
            req.params.emplace_back(percentDecode(item.substr(0, eq), true),
                                    eq == std::string_view::npos ? std::string()
                                                                 : percentDecode(item.substr(eq + 1), true));
        }
        // npos + 1 is 0, so without this exit the last item would be parsed forever.
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
}

Response Response::json(int status, std::string body)
{
    Response r;
    r.status = status;
    r.headers.set("Content-Type", "application/json; charset=utf-8");
    r.body = std::move(body);
    return r;
}

Response Response::text(int status, std::string body, std::string contentType)
{
    Response r;
    r.status = status;
    r.headers.set("Content-Type", std::move(contentType));
    r.body = std::move(body);
    return r;
}

// Unlike json and text, this sets no Content-Type.
Response Response::empty(int status)
{
    Response r;
    r.status = status;
    return r;
}

} // namespace kb
