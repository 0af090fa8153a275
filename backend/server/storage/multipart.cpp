/*
 * Splits a multipart/form-data body into its parts. The caller first gets the boundary from the
 * Content-Type header with multipartBoundary() and then passes it to parseMultipart(), which walks
 * the body from one delimiter to the next and copies out each part. Malformed input gives no
 * result at all, never the parts read so far.
 */
#include "multipart.h"

#include <cctype>

namespace kb::storage {
namespace {

// Goes through unsigned char because std::tolower is undefined for negative values, which bytes
// above 0x7f can be in a plain char.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The value of `key=` in a header such as `form-data; name="x"; filename="y"`.
std::optional<std::string> headerParam(std::string_view header, std::string_view key)
{
    // The search starts at the first ';', so the leading value, such as "form-data", is never
    // taken for a parameter. `key` must be lower-case, as only the header's side is lowered.
    size_t pos = 0;
    while ((pos = header.find(';', pos)) != std::string_view::npos) {
        ++pos;
        // For the last parameter find returns npos; the subtraction still gives a huge count,
        // which substr cuts to the end of the header.
        auto item = trim(header.substr(pos, header.find(';', pos) - pos));
        const auto eq = item.find('=');
        if (eq == std::string_view::npos)
            continue;
        if (lower(trim(item.substr(0, eq))) != key)
            continue;
        auto v = trim(item.substr(eq + 1));
        // The size test keeps a single '"' from counting as both the opening and the closing
        // quote.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        return std::string(v);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType)
{
    if (lower(trim(contentType.substr(0, contentType.find(';')))) != "multipart/form-data")
        return std::nullopt;
    auto b = headerParam(contentType, "boundary");
    if (!b || b->empty() || b->size() > 200)
        return std::nullopt;
    return b;
}

std::optional<std::vector<FormPart>> parseMultipart(std::string_view body, std::string_view boundary)
{
    const std::string delim = "--" + std::string(boundary);
    std::vector<FormPart> parts;
    // Anything before the first delimiter is skipped.
    size_t pos = body.find(delim);
    if (pos == std::string_view::npos)
        return std::nullopt;
    pos += delim.size();
    while (true) {
        if (body.substr(pos, 2) == "--")
            return parts; // closing delimiter
        if (body.substr(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        const auto headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string_view::npos)
            return std::nullopt;
        FormPart part;
        bool disposition = false;
        auto head = body.substr(pos, headEnd - pos);
        // `head` ends before the blank line, so its last header has no line end and find returns
        // npos; the loop then empties `head` and stops.
        while (!head.empty()) {
            const auto eol = head.find("\r\n");
            const auto line = head.substr(0, eol);
            head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
            const auto colon = line.find(':');
            if (colon == std::string_view::npos)
                continue;
            const auto name = lower(trim(line.substr(0, colon)));
            const auto value = trim(line.substr(colon + 1));
            if (name == "content-disposition") {
                disposition = true;
                part.name = headerParam(value, "name").value_or(std::string());
                part.filename = headerParam(value, "filename");
            } else if (name == "content-type") {
                part.contentType = std::string(value);
            }
        }
        if (!disposition)
            return std::nullopt;
        const auto bodyStart = headEnd + 4;
        // The line break before a delimiter belongs to the delimiter, so it is searched for along
        // with it and kept out of the part's body. Line breaks inside a file stay.
        const auto next = body.find("\r\n" + delim, bodyStart);
        if (next == std::string_view::npos)
            return std::nullopt;
        part.body = std::string(body.substr(bodyStart, next - bodyStart));
        parts.push_back(std::move(part));
        // Lands just behind the delimiter. With bodyStart 54, the body "hi" and a delimiter of 3
        // bytes, next is 56 and pos becomes 61, where either "--" or a line break must follow.
        pos = next + 2 + delim.size();
    }
}

} // namespace kb::storage
