#pragma once
// Request and response as handlers see them: no transport types.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kb {

// Header names compare without case; order and repeats are kept.
class Headers {
public:
    void add(std::string name, std::string value) { m_items.emplace_back(std::move(name), std::move(value)); }
    void set(const std::string &name, std::string value);
    void remove(std::string_view name);
    std::optional<std::string> get(std::string_view name) const; // first value
    std::string value(std::string_view name) const { return get(name).value_or(std::string()); }
    bool has(std::string_view name) const { return get(name).has_value(); }
    const std::vector<std::pair<std::string, std::string>> &items() const { return m_items; }

private:
    std::vector<std::pair<std::string, std::string>> m_items;
};

bool equalsNoCase(std::string_view a, std::string_view b);
// Percent-decoding; with plusIsSpace a '+' decodes to a blank (query strings).
std::string percentDecode(std::string_view s, bool plusIsSpace);

struct Request {
    std::string method;                                      // upper case: GET, POST, ...
    std::string target;                                      // as sent: path and query
    std::string path;                                        // decoded path without the query
    std::string query;                                       // raw query string, without '?'
    std::vector<std::pair<std::string, std::string>> params; // decoded query, in order
    Headers headers;
    std::string body;
    std::string peer;      // remote address
    std::string routeRest; // for a prefix route: the part of the path after the prefix

    std::optional<std::string> param(std::string_view name) const; // first value
};

// A body sent from an open file a piece at a time, never whole in memory. `hold` is let go
// once the sending ends (the download's slot).
struct FileBody {
    int fd = -1;
    std::uint64_t size = 0;
    std::shared_ptr<void> hold;
    FileBody() = default;
    FileBody(const FileBody &) = delete;
    FileBody &operator=(const FileBody &) = delete;
    ~FileBody();
};

struct Response {
    int status = 200;
    Headers headers;
    std::string body;
    std::shared_ptr<FileBody> file; // when set, the body comes from it and `body` is empty

    static Response json(int status, std::string body);
    static Response text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
    static Response empty(int status);
};

// Splits a target into path and query and decodes both into the request.
void parseTarget(Request &req);

} // namespace kb
