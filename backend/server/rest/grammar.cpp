/*
 * Turns the text of REST query parameters into the plain structs of grammar.h by cutting strings
 * at fixed marks. A list is first cut at its outer commas by splitTop, and its parts are then
 * trimmed and read by a narrower parser; nested and/or groups are read by parseLogic calling
 * itself. The parsers return nullopt on success and an error otherwise. They reset their output
 * first and fill it as they go, so after an error it may be half filled and must not be used.
 */
#include "grammar.h"

#include <algorithm>
#include <cctype>

namespace kb::rest {
namespace {

// The full set of operators parseCondition lets through. conditionSql in rest.cpp looks operators
// up with at(), so a name added here needs a SQL form there too, or the lookup throws.
const std::vector<std::string> kOps = {
    "eq", "neq", "gt", "gte", "lt",  "lte", "like", "ilike", "match", "imatch", "is",   "in",        "cs",
    "cd", "ov",  "sl", "sr",  "nxr", "nxl", "adj",  "fts",   "plfts", "phfts",  "wfts", "isdistinct"};

std::string trim(const std::string &s)
{
    // Text of nothing but blanks gives an empty string; without this test find_last_not_of would
    // return npos as well and the length below would be meaningless.
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Splits at top-level commas, keeping parentheses and double-quoted parts together.
std::optional<std::vector<std::string>> splitTop(const std::string &s)
{
    // Quotes and backslashes are copied as written, so that unquote can still read them. For
    // example a,"b,c",d(e,f) gives three parts: a, "b,c" and d(e,f). Empty text gives one empty
    // part, not none.
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            cur += c;
            // The escaped character is taken together with its backslash, so \" does not end the
            // quoted part.
            if (c == '\\' && i + 1 < s.size())
                cur += s[++i];
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // Fails as soon as the depth drops below zero: )( would otherwise end at depth 0 and
            // look balanced.
            if (--depth < 0)
                return std::nullopt;
        } else if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (quoted || depth != 0)
        return std::nullopt;
    // The last part has no comma after it and is added here.
    out.push_back(cur);
    return out;
}

// "a\"b" -> a"b; unquoted text is kept as it is.
std::optional<std::string> unquote(const std::string &s)
{
    // A lone double quote is shorter than two characters and is returned unchanged.
    if (s.size() < 2 || s.front() != '"')
        return s;
    if (s.back() != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        // An escape needs a character between the backslash and the closing quote, hence i + 2. A
        // bare quote inside the text is an error, so "a"b" is refused.
        if (s[i] == '\\' && i + 2 < s.size())
            out += s[++i];
        else if (s[i] == '"')
            return std::nullopt;
        else
            out += s[i];
    }
    return out;
}

// Accepts 1 to 63 bytes, the longest identifier PostgreSQL keeps by default: letters, digits,
// underscores, bytes from 0x80 (UTF-8) and inner spaces. Dots, quotes, parentheses and colons are
// refused, which keeps names apart from the grammar's own marks.
bool isName(const std::string &s)
{
    if (s.empty() || s.size() > 63)
        return false;
    // The lambda takes unsigned char because isalnum is undefined for negative values, which a
    // plain char may have for UTF-8 bytes.
    return std::all_of(
               s.begin(), s.end(),
               [](unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80 || c == ' '; }) &&
           s.front() != ' ' && s.back() != ' ';
}

GrammarError err(const std::string &what, const std::string &text, const std::string &details = {})
{
    return GrammarError{"failed to parse " + what + " (" + text + ")", details};
}

} // namespace

bool isKnownOperator(const std::string &op)
{
    return std::find(kOps.begin(), kOps.end(), op) != kOps.end();
}

std::optional<GrammarError> parseColumnRef(const std::string &textIn, ColumnRef &out)
{
    const std::string text = trim(textIn);
    out = {};
    const auto arrow = text.find("->");
    // Without an arrow, npos as the length takes the whole text as the column and the loop below
    // does not run.
    out.column = text.substr(0, arrow);
    if (!isName(out.column))
        return err("column", text, "expecting a column name");
    size_t pos = arrow;
    // pos stands on an arrow at the start of each round. In data->a->>b the first round starts at
    // 4 and reads the key a; the second starts at 7, finds the extra > at 9, sets asText and reads
    // b. Keys may hold characters isName refuses, since columnSql binds them as values.
    while (pos != std::string::npos) {
        ColumnRef::Step step;
        pos += 2;
        if (pos < text.size() && text[pos] == '>') {
            step.asText = true;
            ++pos;
        }
        const auto next = text.find("->", pos);
        step.key = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        if (step.key.empty())
            return err("column", text, "expecting a JSON key after the arrow");
        out.path.push_back(step);
        pos = next;
    }
    return std::nullopt;
}

std::optional<GrammarError> parseSelect(const std::string &text, std::vector<SelectItem> &out)
{
    out.clear();
    const auto parts = splitTop(text);
    if (!parts)
        return err("select parameter", text, "unbalanced parentheses or quotes");
    for (const auto &raw : *parts) {
        const std::string item = trim(raw);
        SelectItem si;
        // A star is recognised only as the whole item; with an alias in front it fails the name
        // check in parseColumnRef.
        if (item == "*") {
            si.star = true;
            out.push_back(si);
            continue;
        }
        std::string body = item;
        // alias:column, but not the :: of a cast
        if (const auto colon = item.find(':');
            colon != std::string::npos && item.compare(colon, 2, "::") != 0) {
            si.alias = trim(item.substr(0, colon));
            body = trim(item.substr(colon + 1));
            if (!isName(si.alias))
                return err("select parameter", text, "expecting an alias name");
        }
        // Checked after the alias is cut off, so both a::text and x:a::text are refused here.
        if (body.find("::") != std::string::npos)
            return err("select parameter", text, "casts are not supported");
        // name(...) is recorded by its name alone and its contents are dropped; selectSql answers
        // it with an error.
        if (const auto paren = body.find('('); paren != std::string::npos) {
            si.embed = trim(body.substr(0, paren));
            if (!isName(si.embed) || body.back() != ')')
                return err("select parameter", text, "expecting an embedded resource");
            out.push_back(si);
            continue;
        }
        // The inner error names only this item, so its details are kept and the message is built
        // again around the whole parameter.
        if (auto e = parseColumnRef(body, si.ref))
            return err("select parameter", text, e->details);
        if (!si.ref.path.empty())
            return err("select parameter", text, "JSON paths are not supported in select");
        out.push_back(si);
    }
    if (out.empty())
        return err("select parameter", text);
    return std::nullopt;
}

// Reads [not.]op[(modifier)].value. inTree tells whether the value comes from inside a logic tree,
// where it may be quoted to protect commas and parentheses; elsewhere quotes are part of the
// value, except in in.(...) lists.
std::optional<GrammarError> parseCondition(const std::string &text, bool inTree, Condition &out)
{
    out = {};
    std::string rest = text;
    if (rest.rfind("not.", 0) == 0) {
        out.negate = true;
        rest = rest.substr(4);
    }
    // Only the first dot separates, so eq.1.5 gives the operator eq and the value 1.5.
    const auto dot = rest.find('.');
    if (dot == std::string::npos)
        return err("filter", text, "expecting an operator and a value: op.value");
    std::string op = rest.substr(0, dot);
    std::string value = rest.substr(dot + 1);
    if (const auto paren = op.find('('); paren != std::string::npos) {
        if (op.back() != ')')
            return err("filter", text, "unexpected operator modifier");
        // The length leaves out the name and both parentheses: for fts(english), paren is 3 and
        // the size 12, so 7 characters are taken.
        const std::string mod = op.substr(paren + 1, op.size() - paren - 2);
        op = op.substr(0, paren);
        if (op == "fts" || op == "plfts" || op == "phfts" || op == "wfts") {
            if (!isName(mod))
                return err("filter", text, "expecting a text search language");
            out.language = mod;
        } else if (mod == "any" || mod == "all") {
            if (op != "eq" && op != "neq" && op != "gt" && op != "gte" && op != "lt" && op != "lte" &&
                op != "like" && op != "ilike" && op != "match" && op != "imatch")
                return err("filter", text, "this operator takes no quantifier");
            out.quantifier = mod;
        } else {
            return err("filter", text, "unexpected operator modifier");
        }
    }
    if (!isKnownOperator(op))
        return err("filter", text, "unknown operator '" + op + "'");
    out.op = op;
    if (op == "in") {
        if (value.size() < 2 || value.front() != '(' || value.back() != ')')
            return err("filter", text, "expecting a list: in.(a,b)");
        const auto items = splitTop(value.substr(1, value.size() - 2));
        if (!items)
            return err("filter", text, "unbalanced parentheses or quotes in the list");
        for (const auto &raw : *items) {
            const auto item = unquote(trim(raw));
            if (!item)
                return err("filter", text, "bad quoting in the list");
            out.list.push_back(*item);
        }
        // splitTop turns the empty text inside () into one empty item, which is removed to give an
        // empty list. A list written as ("") keeps its one empty string.
        if (out.list.size() == 1 && out.list[0].empty() && value == "()")
            out.list.clear();
    } else if (op == "is") {
        std::string v = value;
        // Lower case is stored because conditionSql looks the word up in a map of lower-case keys.
        std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (v != "null" && v != "not_null" && v != "true" && v != "false" && v != "unknown")
            return err("filter", text, "is takes null, not_null, true, false or unknown");
        value = v;
    } else if (inTree) {
        const auto v = unquote(value);
        if (!v)
            return err("filter", text, "bad quoting");
        value = *v;
    }
    out.value = value;
    return std::nullopt;
}

std::optional<GrammarError> parseLogic(const std::string &key, const std::string &text, LogicNode &out,
                                       int depth)
{
    out = {};
    // Tested before any recursion; the outermost call has depth 1, so 32 levels pass and the 33rd
    // is refused.
    if (depth > kMaxLogicDepth)
        return err("logic tree", key, "nested more than " + std::to_string(kMaxLogicDepth) + " levels deep");
    out.isLeaf = false;
    std::string k = key;
    if (k.rfind("not.", 0) == 0) {
        out.negate = true;
        k = k.substr(4);
    }
    if (k != "or" && k != "and")
        return err("logic tree", key);
    out.isOr = k == "or";
    if (text.size() < 2 || text.front() != '(' || text.back() != ')')
        return err("logic tree", text, "expecting (a.op.v,b.op.v)");
    const auto items = splitTop(text.substr(1, text.size() - 2));
    if (!items)
        return err("logic tree", text, "unbalanced parentheses or quotes");
    for (const auto &raw : *items) {
        const std::string item = trim(raw);
        const auto paren = item.find('(');
        const auto dot = item.find('.');
        // The text before the first parenthesis tells a group from a filter: and(a.eq.1,b.eq.2)
        // has the head and, while a.in.(1,2) has the head a.in. and is read as a filter.
        std::string head = paren == std::string::npos ? std::string() : item.substr(0, paren);
        if (!head.empty() && (head == "and" || head == "or" || head == "not.and" || head == "not.or")) {
            // The child receives its text with the parentheses still on, as the call itself
            // requires.
            LogicNode child;
            if (auto e = parseLogic(head, item.substr(paren), child, depth + 1))
                return e;
            out.children.push_back(std::move(child));
            continue;
        }
        if (dot == std::string::npos)
            return err("logic tree", text, "expecting column.op.value");
        LogicNode leaf;
        leaf.isLeaf = true;
        // The column ends at the first dot; the rest is op.value. A not. in front of the operator
        // is stored in the condition, not in the node.
        if (auto e = parseColumnRef(item.substr(0, dot), leaf.leaf.ref))
            return err("logic tree", text, e->details);
        if (auto e = parseCondition(item.substr(dot + 1), true, leaf.leaf.cond))
            return err("logic tree", text, e->details);
        out.children.push_back(std::move(leaf));
    }
    if (out.children.empty())
        return err("logic tree", text, "empty");
    return std::nullopt;
}

std::optional<GrammarError> parseOrder(const std::string &text, std::vector<OrderTerm> &out)
{
    out.clear();
    const auto parts = splitTop(text);
    if (!parts)
        return err("order", text);
    for (const auto &raw : *parts) {
        const std::string item = trim(raw);
        // The column may hold a JSON path with arrows; modifiers follow the last dot-free part.
        std::vector<std::string> segs;
        size_t start = 0;
        for (;;) {
            const auto dot = item.find('.', start);
            segs.push_back(item.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
        // A column and two modifiers at most, as in a.desc.nullslast.
        if (segs.size() > 3)
            return err("order", text, "too many modifiers");
        OrderTerm term;
        if (auto e = parseColumnRef(segs[0], term.ref))
            return err("order", text, e->details);
        // A direction must come straight after the column. nullsFirst is an optional, so
        // !term.nullsFirst means not set yet, and a second nulls modifier is refused even after
        // nullslast stored false.
        for (size_t i = 1; i < segs.size(); ++i) {
            const auto &m = segs[i];
            if (m == "asc" && i == 1)
                term.desc = false;
            else if (m == "desc" && i == 1)
                term.desc = true;
            else if (m == "nullsfirst" && !term.nullsFirst)
                term.nullsFirst = true;
            else if (m == "nullslast" && !term.nullsFirst)
                term.nullsFirst = false;
            else
                return err("order", text, "expecting asc, desc, nullsfirst or nullslast");
        }
        out.push_back(term);
    }
    return std::nullopt;
}

std::optional<GrammarError> parseColumns(const std::string &text, std::vector<std::string> &out)
{
    out.clear();
    const auto parts = splitTop(text);
    if (!parts)
        return err("columns", text);
    for (const auto &raw : *parts) {
        // A name may be quoted, but what is inside the quotes must still pass isName.
        const auto name = unquote(trim(raw));
        if (!name || !isName(*name))
            return err("columns", text, "expecting column names");
        out.push_back(*name);
    }
    return std::nullopt;
}

} // namespace kb::rest
