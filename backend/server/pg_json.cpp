/*
 * Writes a text-format libpq result as JSON straight into one string, with no JSON tree in
 * between. A first pass over the columns maps each type oid to a Kind and prepares its quoted key,
 * or gives up before anything is written. The second pass walks the rows and lets the Kind choose
 * how each value is appended. Details such as the row separator, the escapes and the timestamp
 * form follow json_agg exactly, so changing one breaks the byte equality.
 */
#include "pg_json.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace kb {
namespace {

// PostgreSQL's type oids (pg_type.dat), for the types json_agg writes in a way known here.
enum : Oid {
    kBool = 16,
    kName = 19,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kJson = 114,
    kFloat4 = 700,
    kFloat8 = 701,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTimestamp = 1114,
    kTimestamptz = 1184,
    kNumeric = 1700,
    kUuid = 2950,
    kJsonb = 3802
};

// `raw` is text that is JSON already. `date` is written just like `text`, but is kept apart
// because it depends on the session's date style.
enum class Kind { text, number, boolean, raw, date, timestamp, timestamptz };

std::optional<Kind> kindOf(Oid type)
{
    switch (type) {
    case kName:
    case kText:
    case kBpchar:
    case kVarchar:
    case kUuid:
        return Kind::text;
    case kInt2:
    case kInt4:
    case kInt8:
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return Kind::number;
    case kBool:
        return Kind::boolean;
    case kJson:
    case kJsonb:
        return Kind::raw;
    case kDate:
        return Kind::date;
    case kTimestamp:
        return Kind::timestamp;
    case kTimestamptz:
        return Kind::timestamptz;
    default:
        // There is no fallback to text: json_agg writes an array column as a JSON array, for one,
        // so quoting its text form "{1,2}" would differ.
        return std::nullopt;
    }
}

// What escape_json writes for each byte: 0 the byte itself, else the escape's second char
// ('u' for \u00XX).
constexpr std::array<char, 256> escapes()
{
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[size_t(c)] = 'u';
    // These come after the loop because several lie below 0x20 and must replace its 'u'. Bytes
    // from 0x80 up stay 0, so UTF-8 passes through unchanged.
    t['\b'] = 'b';
    t['\f'] = 'f';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    t['"'] = '"';
    t['\\'] = '\\';
    return t;
}
constexpr auto kEscape = escapes();

// Copies unescaped stretches in one go; `run` is the start of the bytes not yet copied. For a"b
// the quote at i = 1 flushes the a and sets run to 2, and the append after the loop adds the b.
void appendQuoted(std::string &out, std::string_view s)
{
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Plain char may be signed, and a UTF-8 byte would then index before the table.
        const char e = kEscape[static_cast<unsigned char>(s[i])];
        if (!e)
            continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        out += '\\';
        out += e;
        if (e == 'u') {
            static const char hex[] = "0123456789abcdef";
            const auto c = static_cast<unsigned char>(s[i]);
            out += "00";
            // Byte 0x1f gives 1 and 15, hence the digits "1f" after the "00".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// The JSON number grammar, as PostgreSQL checks a number's text before writing it bare
// (NaN and Infinity are written as strings).
bool jsonNumber(std::string_view s)
{
    size_t i = 0;
    const size_t n = s.size();
    if (i < n && s[i] == '-')
        ++i;
    // A leading zero must stand alone: for "007" the scan stops at i = 1, and the final comparison
    // with n rejects it.
    if (i < n && s[i] == '0')
        ++i;
    else if (i < n && s[i] >= '1' && s[i] <= '9')
        while (i < n && digit(s[i]))
            ++i;
    else
        return false;
    if (i < n && s[i] == '.') {
        if (++i >= n || !digit(s[i]))
            return false;
        while (i < n && digit(s[i]))
            ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (i >= n || !digit(s[i]))
            return false;
        while (i < n && digit(s[i]))
            ++i;
    }
    return i == n;
}

// An ISO-style timestamp as json_agg writes it (the XSD style): a 'T' between date and time
// and, with a zone, its minutes always given ("+01" becomes "+01:00").
void appendTimestamp(std::string &out, std::string_view s, bool zoned)
{
    // "2024-05-01 10:00:00+01" splits at 10. In the rest the sign is at 8 and the zone ends at 11,
    // a length of 3, so ":00" is added. A zone such as "+05:30" has length 6 and is copied as it
    // is.
    const size_t blank = s.find(' ');
    if (blank == std::string_view::npos) { // infinity, -infinity
        appendQuoted(out, s);
        return;
    }
    out += '"';
    out.append(s.data(), blank);
    out += 'T';
    const std::string_view rest = s.substr(blank + 1);
    size_t zoneEnd = rest.size();
    if (zoned) {
        // Searched only after the blank, since the date has hyphens of its own.
        const size_t sign = rest.find_first_of("+-");
        if (sign != std::string_view::npos) {
            // A year before our era leaves " BC" after the zone; the added minutes must go before
            // it.
            const size_t end = rest.find(' ', sign);
            zoneEnd = end == std::string_view::npos ? rest.size() : end;
            if (zoneEnd - sign == 3) { // +HH
                out.append(rest.data(), zoneEnd);
                out += ":00";
                out.append(rest.data() + zoneEnd, rest.size() - zoneEnd);
                out += '"';
                return;
            }
        }
    }
    out.append(rest.data(), rest.size());
    out += '"';
}

} // namespace

std::optional<std::string> rowsAsJson(const PGresult *r, const char *dateStyle)
{
    const int nf = PQnfields(r), nt = PQntuples(r);
    // The setting reads like "ISO, MDY", so only its start is compared. A null style counts as not
    // ISO, which matters only if a date or timestamp column is present.
    const bool isoDates = dateStyle && std::strncmp(dateStyle, "ISO", 3) == 0;
    std::vector<Kind> kinds;
    std::vector<std::string> keys; // ,"name": (the first without its comma)
    size_t keyBytes = 0;
    for (int f = 0; f < nf; ++f) {
        if (PQfformat(r, f) != 0)
            return std::nullopt;
        const auto kind = kindOf(PQftype(r, f));
        if (!kind ||
            (!isoDates && (*kind == Kind::date || *kind == Kind::timestamp || *kind == Kind::timestamptz)))
            return std::nullopt;
        kinds.push_back(*kind);
        std::string key = f ? "," : "";
        appendQuoted(key, PQfname(r, f));
        key += ':';
        keyBytes += key.size();
        keys.push_back(std::move(key));
    }
    // json_agg over no rows gives SQL null; here it is an empty array. The column checks come
    // first, so an unsupported type still gives nullopt.
    if (nt == 0)
        return std::string("[]");
    // Room for rows the size of the first: rarely grown, never by much.
    size_t firstRow = keyBytes + 8;
    // The 8 spare bytes cover quotes and separators. With keyBytes 12 and values of 4 and 10
    // bytes, firstRow is 20 + 12 + 18 = 50, and 100 rows reserve 5025.
    for (int f = 0; f < nf; ++f)
        firstRow += size_t(PQgetlength(r, 0, f)) + 8;
    std::string out;
    out.reserve(firstRow * size_t(nt) + firstRow / 2);
    out += '[';
    for (int t = 0; t < nt; ++t) {
        // json_agg's separator between two rows.
        if (t)
            out += ", \n ";
        out += '{';
        for (int f = 0; f < nf; ++f) {
            out += keys[size_t(f)];
            // Must come before the value is read: libpq returns an empty string for null, which
            // would be written as "".
            if (PQgetisnull(r, t, f)) {
                out += "null";
                continue;
            }
            const std::string_view v(PQgetvalue(r, t, f), size_t(PQgetlength(r, t, f)));
            switch (kinds[size_t(f)]) {
            case Kind::text:
            case Kind::date:
                appendQuoted(out, v);
                break;
            case Kind::number:
                if (jsonNumber(v))
                    out += v;
                else
                    appendQuoted(out, v);
                break;
            case Kind::boolean:
                // PostgreSQL's text form of a boolean is "t" or "f".
                out += v == "t" ? "true" : "false";
                break;
            case Kind::raw:
                out += v;
                break;
            case Kind::timestamp:
                appendTimestamp(out, v, false);
                break;
            case Kind::timestamptz:
                appendTimestamp(out, v, true);
                break;
            }
        }
        out += '}';
    }
    out += ']';
    return out;
}

} // namespace kb
