#pragma once
// Phoenix channel frames in the two serializers the clients speak: 1.0.0 (a JSON object) and
// 2.0.0 (a JSON array [join_ref, ref, topic, event, payload]).
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kb::realtime {

enum class Vsn { V1, V2 };

struct Message {
    std::optional<std::string> joinRef, ref;
    std::string topic, event;
    nlohmann::json payload = nlohmann::json::object();
};

// Nothing when the text is no frame of that serializer.
std::optional<Message> decode(std::string_view text, Vsn vsn);
// V1 frames from the server carry no join_ref, as Phoenix writes them.
std::string encode(const Message &m, Vsn vsn);
// The same frame around a payload already written as JSON text.
std::string encodeRaw(const std::optional<std::string> &joinRef, const std::optional<std::string> &ref,
                      const std::string &topic, const std::string &event, std::string_view payloadText,
                      Vsn vsn);

} // namespace kb::realtime
