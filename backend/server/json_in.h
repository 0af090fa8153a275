#pragma once
// The one way the server reads JSON. Nesting and width are counted before parsing: copying,
// comparing or writing a value recurses once per level, so a deep enough text would exhaust
// the stack; and a million keys cost seconds to parse and to write again.
#include "task.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace kb {

// What clients send (bodies, metadata, frames, tokens): rows and metadata need a handful of levels.
constexpr int kClientJsonDepth = 32;
// What the server itself built in SQL around client values.
constexpr int kStoredJsonDepth = 128;

// Elements of one array or keys of one object a client may send: rows of a bulk write too.
constexpr int kClientJsonWidth = 100000;

bool jsonTooDeep(std::string_view text, int limit);
// Deeper than depthLimit, or a container with more than widthLimit elements.
bool jsonTooLarge(std::string_view text, int depthLimit, int widthLimit);
// A discarded value (is_discarded()) for text that is no JSON or nests past the limit (a
// client's text: wider than kClientJsonWidth too).
nlohmann::json parseJson(std::string_view text, int limit = kClientJsonDepth);
// The same for a request body; a large one is parsed on a worker thread, so that the event
// loop goes on serving everyone else meanwhile. The text must outlive the call.
Task<nlohmann::json> parseBodyJson(std::string_view text);
// A value of such a body written as JSON text again, on a worker thread too when the body
// (bodySize bytes) was large.
Task<std::string> dumpBodyJson(const nlohmann::json &value, std::size_t bodySize);

} // namespace kb

namespace kb {
// JSON the server's own SQL produced: a failure is a bug and throws.
nlohmann::json parseStoredJson(std::string_view text);
} // namespace kb
