/*
 * Translates between the text of a socket frame and a Message, for both serializers and without
 * keeping state. decode checks the frame's shape before reading its fields. encode only serializes
 * the payload and leaves the frame to encodeRaw, so both layouts are written in one place.
 */
#include "phoenix.h"
#include "json_in.h"

namespace kb::realtime {
namespace {

// Refs are strings; a client sending a number still gets it back as text.
std::optional<std::string> refOf(const nlohmann::json &j)
{
    // Null, fractions and other types count as no ref; they do not make the frame invalid.
    if (j.is_string())
        return j.get<std::string>();
    if (j.is_number_integer())
        return std::to_string(j.get<long long>());
    return std::nullopt;
}

nlohmann::json refJson(const std::optional<std::string> &r)
{
    return r ? nlohmann::json(*r) : nlohmann::json();
}

} // namespace

std::optional<Message> decode(std::string_view text, Vsn vsn)
{
    const auto j = parseJson(text);
    if (j.is_discarded())
        return std::nullopt;
    Message m;
    if (vsn == Vsn::V2) {
        // The size is checked first because indexing a const array past its end is undefined.
        if (!j.is_array() || j.size() != 5 || !j[2].is_string() || !j[3].is_string())
            return std::nullopt;
        m.joinRef = refOf(j[0]);
        m.ref = refOf(j[1]);
        m.topic = j[2].get<std::string>();
        m.event = j[3].get<std::string>();
        m.payload = j[4];
    } else {
        if (!j.is_object())
            return std::nullopt;
        const auto topic = j.find("topic"), event = j.find("event");
        if (topic == j.end() || event == j.end() || !topic->is_string() || !event->is_string())
            return std::nullopt;
        m.topic = topic->get<std::string>();
        m.event = event->get<std::string>();
        if (const auto it = j.find("ref"); it != j.end())
            m.ref = refOf(*it);
        if (const auto it = j.find("join_ref"); it != j.end())
            m.joinRef = refOf(*it);
        if (const auto it = j.find("payload"); it != j.end())
            m.payload = *it;
    }
    // A missing, null or non-object payload becomes {}, so that handlers can look up keys without
    // checking its type.
    if (!m.payload.is_object())
        m.payload = nlohmann::json::object();
    return m;
}

std::string encode(const Message &m, Vsn vsn)
{
    // With `replace`, invalid UTF-8 becomes the replacement character; the default handler would
    // throw.
    return encodeRaw(m.joinRef, m.ref, m.topic, m.event,
                     m.payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), vsn);
}

std::string encodeRaw(const std::optional<std::string> &joinRef, const std::optional<std::string> &ref,
                      const std::string &topic, const std::string &event, std::string_view payloadText,
                      Vsn vsn)
{
    const auto text = [](const nlohmann::json &j) {
        return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    std::string out;
    out.reserve(payloadText.size() + topic.size() + event.size() + 64);
    if (vsn == Vsn::V2) {
        out += "[" + text(refJson(joinRef)) + "," + text(refJson(ref)) + "," + text(topic) + "," +
               text(event) + ",";
        // Spliced in unchecked: the caller must pass complete, valid JSON.
        out += payloadText;
        out += "]";
    } else { // keys in the order the JSON writer sorts them
        // joinRef is not used in this branch.
        out += "{\"event\":" + text(event) + ",\"payload\":";
        out += payloadText;
        out += ",\"ref\":" + text(refJson(ref)) + ",\"topic\":" + text(topic) + "}";
    }
    return out;
}

} // namespace kb::realtime
