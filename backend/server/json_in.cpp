#include "json_in.h"
#include <stdexcept>

namespace kb {

bool jsonTooDeep(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

nlohmann::json parseJson(std::string_view text, int limit)
{
    if (jsonTooDeep(text, limit))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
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
