#pragma once
// The one way the server reads JSON. Nesting is counted before parsing: copying, comparing or
// writing a value recurses once per level, so a deep enough text would exhaust the stack.
#include <nlohmann/json.hpp>

#include <string_view>

namespace kb {

// What clients send (bodies, metadata, frames, tokens): rows and metadata need a handful of levels.
constexpr int kClientJsonDepth = 32;
// What the server itself built in SQL around client values.
constexpr int kStoredJsonDepth = 128;

bool jsonTooDeep(std::string_view text, int limit);
// A discarded value (is_discarded()) for text that is no JSON or nests past the limit.
nlohmann::json parseJson(std::string_view text, int limit = kClientJsonDepth);

} // namespace kb

namespace kb {
// JSON the server's own SQL produced: a failure is a bug and throws.
nlohmann::json parseStoredJson(std::string_view text);
} // namespace kb
