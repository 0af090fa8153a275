/*
 * Guards JSON parsing with one linear scan of the raw text and moves the work for large bodies off
 * the event loop. Parsing goes through parseJson(), which runs jsonTooLarge() before the library
 * builds a value. Refused or broken text comes back discarded, and only parseStoredJson() turns
 * that into an exception.
 */
#include "json_in.h"
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

namespace kb {

bool jsonTooLarge(std::string_view text, int depthLimit, int widthLimit)
{
    // Commas per open container: its elements less one.
    std::vector<int> commas;
    commas.reserve(std::size_t(std::min(depthLimit, 256)) + 1);
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Steps over the escaped character, so an escaped quote does not end the string;
            // brackets and commas inside strings are not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (int(commas.size()) >= depthLimit)
                return true;
            commas.push_back(0);
        } else if (c == ']' || c == '}') {
            // A stray closer is passed over here and left for the parser to refuse.
            if (!commas.empty())
                commas.pop_back();
        } else if (c == ',' && !commas.empty()) {
            // With a limit of 3, the third comma announces a fourth element and ends the scan.
            if (++commas.back() >= widthLimit)
                return true;
        }
    }
    return false;
}

bool jsonTooDeep(std::string_view text, int limit)
{
    return jsonTooLarge(text, limit, std::numeric_limits<int>::max());
}

nlohmann::json parseJson(std::string_view text, int limit)
{
    // A depth limit up to 32 marks client text and brings the width cap; the stored limit of 128
    // has none.
    const int width = limit <= kClientJsonDepth ? kClientJsonWidth : std::numeric_limits<int>::max();
    if (jsonTooLarge(text, limit, width))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

namespace {
// Below this a parse or a dump takes well under a millisecond: not worth a thread's hop.
constexpr std::size_t kInline = 64 * 1024;
} // namespace

Task<nlohmann::json> parseBodyJson(std::string_view text)
{
    if (text.size() < kInline)
        co_return parseJson(text);
    nlohmann::json out;
    co_await offLoop([&out, text] { out = parseJson(text); });
    co_return out;
}

Task<std::string> dumpBodyJson(const nlohmann::json &value, std::size_t bodySize)
{
    const auto dump = [&value] {
        // Invalid UTF-8 is written as the replacement character; the default handler would throw.
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    if (bodySize < kInline)
        co_return dump();
    std::string out;
    co_await offLoop([&out, &dump] { out = dump(); });
    co_return out;
}

} // namespace kb

namespace kb {

nlohmann::json parseStoredJson(std::string_view text)
{
    auto j = parseJson(text, kStoredJsonDepth);
    if (j.is_discarded())
        throw std::runtime_error("unreadable JSON from the database");
    return j;
}

} // namespace kb
