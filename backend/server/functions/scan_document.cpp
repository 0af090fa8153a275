// "scan-document": reads a photo of an identity card, passport or driving licence through
// the configured AI service (its Messages interface) and answers the fields it found.
// Neither the photo nor the key is ever logged.
#include "accounts.h"
#include "json_in.h"
#include "function_reply.h"
#include "http_out.h"

#include <cctype>
#include <cstdio>

namespace kb {
namespace {

using functions::ok;
using functions::refuse;
using nlohmann::json;

// The key names and the docType words are shared with fieldsOf, which copies only the names in
// kKeys plus confidence and knows only id, passport and licence as types. A key renamed here alone
// is dropped without an error.
const char *const kInstruction =
    "You read identity documents for a car-rental company in Albania. The image shows an identity card, a "
    "passport or a driving licence (or something else). Answer with one JSON object and nothing else, with "
    "these keys, each a string (empty when not readable):\n"
    "\"docType\": \"id\" (identity card), \"passport\", \"licence\" (driving licence) or \"unknown\" (not "
    "such a "
    "document, or unreadable);\n"
    "\"name\": the holder's full name, given names first;\n"
    "\"docNo\": the document number;\n"
    "\"birth\": date of birth as YYYY-MM-DD;\n"
    "\"nationality\": the nationality;\n"
    "\"license\": the driving licence number (licences only);\n"
    "\"licenseExpiry\": the licence's expiry date as YYYY-MM-DD (licences only);\n"
    "\"docExpiry\": the document's expiry date as YYYY-MM-DD;\n"
    "\"licenseCategories\": the licence categories, e.g. \"B\";\n"
    "\"address\": the holder's address;\n"
    "\"notes\": a short remark in Albanian when something could not be read, else empty;\n"
    "\"confidence\": a number from 0 to 1 for how sure the reading is.";

const char *const kKeys[] = {"docType",       "name",    "docNo", "birth",     "nationality",      "license",
                             "licenseExpiry", "address", "notes", "docExpiry", "licenseCategories"};

// Checks the form and decodes nothing: a length that is a multiple of four, the standard alphabet,
// and = only as padding. Line breaks, the URL-safe - and _, and a leading "data:" prefix all make
// it fail.
bool isBase64(const std::string &s)
{
    // This also keeps s.size() - 2 below from wrapping around, since what passes has at least four
    // characters.
    if (s.empty() || s.size() % 4 != 0)
        return false;
    size_t pad = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '=') {
            ++pad;
            // Padding may stand only in the last two places: the = in "QUI=" is at index 3, past
            // the limit of 2, while the first one in "Q=I=" is at index 1 and is refused.
            if (i < s.size() - 2)
                return false;
            continue;
        }
        if (pad)
            return false;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
              c == '/'))
            return false;
    }
    return pad <= 2;
}

std::string trimmed(std::string s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The first JSON object in the model's text (it may come inside a code fence or prose).
std::optional<json> objectIn(const std::string &text)
{
    // Each { is tried as the start, with the last } first, so the widest span that parses wins and
    // nested objects stay whole. In "{x} {"a":1}" the start at 0 fails with both ends, then the
    // start at 4 parses.
    for (size_t start = text.find('{'); start != std::string::npos; start = text.find('{', start + 1)) {
        for (size_t end = text.rfind('}'); end != std::string::npos && end > start;
             end = text.rfind('}', end - 1)) {
            auto j = parseJson(text.substr(start, end - start + 1));
            if (!j.is_discarded() && j.is_object())
                return j;
            if (end == 0)
                break;
        }
    }
    return std::nullopt;
}

// The fields of the model's reply, or nothing when it holds none.
std::optional<json> fieldsOf(const std::string &replyBody)
{
    const auto reply = parseJson(replyBody);
    // A reply of another shape ends here, before anything is indexed: operator[] on a const json
    // needs the key to exist.
    if (!reply.is_object() || !reply.contains("content") || !reply["content"].is_array())
        return std::nullopt;
    // Text blocks are joined without a separator, so JSON split over two of them is whole again.
    std::string text;
    for (const auto &block : reply["content"])
        if (block.is_object() && block.value("type", "") == "text" && block.contains("text") &&
            block["text"].is_string())
            text += block["text"].get<std::string>();
    const auto found = objectIn(text);
    if (!found)
        return std::nullopt;
    json fields = json::object();
    for (const char *key : kKeys) {
        const auto it = found->find(key);
        if (it == found->end() || it->is_null())
            continue;
        // A number such as 12345 for docNo becomes the string "12345"; booleans, lists and objects
        // are dropped.
        if (it->is_string())
            fields[key] = trimmed(it->get<std::string>());
        else if (it->is_number())
            fields[key] = it->dump();
    }
    // Tested before docType is filled in, which would make the object non-empty every time. A
    // reply with only confidence counts as nothing found.
    if (fields.empty())
        return std::nullopt;
    // fields holds only strings at this point, so value() cannot throw over a type. A missing
    // docType gives an empty string and ends as unknown.
    std::string type = fields.value("docType", std::string());
    for (char &c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (type == "license" || type == "driving_licence" || type == "driving_license")
        type = "licence";
    if (type != "id" && type != "passport" && type != "licence")
        type = "unknown";
    fields["docType"] = type;
    if (const auto c = found->find("confidence"); c != found->end() && c->is_number())
        fields["confidence"] = *c;
    return fields;
}

// Every check comes before the outgoing request, so a refused call sends nothing to the AI
// service. After it, the service's outcome becomes a 422, a 502 or the fields.
Task<Response> handle(App &app, Request req)
{
    Response refusal;
    const auto me = functions::signedInUser(req, app.settings(), refusal);
    if (!me)
        co_return refusal;
    if (!(co_await accounts::facts(app, *me)))
        co_return refuse(401, "Llogaria juaj nuk ekziston më.");
    const auto body = parseJson(req.body);
    // A body that is not JSON, or has no string here, gives an empty image, which isBase64 refuses
    // below.
    const std::string image = body.is_object() && body.contains("image") && body["image"].is_string()
                                  ? body["image"].get<std::string>()
                                  : std::string();
    const std::string mime = body.is_object() && body.contains("mime") && body["mime"].is_string()
                                 ? body["mime"].get<std::string>()
                                 : "";
    if (mime != "image/jpeg" && mime != "image/png" && mime != "image/webp" && mime != "image/gif")
        co_return refuse(400, "Fotoja duhet të jetë JPEG, PNG ose WebP.");
    if (!isBase64(image))
        co_return refuse(400, "Fotoja nuk mund të lexohet. Provoni një foto tjetër.");
    const auto &s = app.settings();
    // Checked after the photo, so a bad photo gets its 400 even where no key is set.
    if (s.aiKey.empty())
        co_return refuse(503, "Leximi automatik i dokumenteve nuk është aktivizuar në server.");

    // In nlohmann's brace syntax a list made up only of pairs that begin with a string becomes an
    // object, so json::array marks the lists outright.
    const json message = {
        {"model", s.aiModel},
        {"max_tokens", 1024},
        {"messages",
         json::array(
             {{{"role", "user"},
               {"content",
                json::array({{{"type", "image"},
                              {"source", {{"type", "base64"}, {"media_type", mime}, {"data", image}}}},
                             {{"type", "text"}, {"text", kInstruction}}})}}})}};
    OutRequest out;
    out.url = s.aiEndpoint;
    out.headers = {
        {"content-type", "application/json"}, {"x-api-key", s.aiKey}, {"anthropic-version", "2023-06-01"}};
    // dump() throws on invalid UTF-8. What comes from the caller is plain ASCII by now: image
    // passed isBase64 and mime is one of four fixed words.
    out.body = message.dump();
    const auto answer = co_await sendRequest(std::move(out));
    if (answer.status == 0) {
        std::fprintf(stderr, "scan-document: no answer from the AI service: %s\n", answer.error.c_str());
        co_return refuse(502, "Shërbimi i leximit nuk u arrit. Provoni përsëri më vonë.");
    }
    // Comes before the general test below, because these two are put down to the photo, and the
    // user can act on that by taking another.
    if (answer.status == 400 || answer.status == 413) {
        co_return refuse(422,
                         "Fotoja nuk mund të lexohet. Provoni një foto më të qartë, me gjithë dokumentin.");
    }
    if (answer.status < 200 || answer.status > 299) {
        std::fprintf(stderr, "scan-document: the AI service answered %d\n", answer.status);
        co_return refuse(502, "Shërbimi i leximit dështoi (gabim " + std::to_string(answer.status) +
                                  "). Provoni përsëri më vonë.");
    }
    // A 2xx answer can still hold no usable JSON, and that is a 502 too.
    const auto fields = fieldsOf(answer.body);
    if (!fields)
        co_return refuse(502, "Shërbimi i leximit ktheu një përgjigje që nuk kuptohet. Provoni përsëri.");
    co_return ok({{"fields", *fields}});
}

} // namespace

void registerScanDocument(App &app)
{
    app.route("POST", "/functions/v1/scan-document", handle);
}

} // namespace kb
