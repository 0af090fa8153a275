#pragma once
// The REST query language (select, filters, logic trees, order) parsed into plain values.
// Nothing here builds SQL: names are checked against the catalogue and values are bound
// later, in sql_builder.
#include <optional>
#include <string>
#include <vector>

namespace kb::rest {

struct GrammarError {
    std::string message, details;
};

// A column, optionally followed by JSON path steps (col->a->>b).
struct ColumnRef {
    std::string column;
    struct Step {
        std::string key;
        bool asText = false; // ->> rather than ->
    };
    std::vector<Step> path;
};

struct SelectItem {
    bool star = false;
    std::string alias;
    ColumnRef ref;
    std::string embed; // name(...) — an embedded relation, which this server does not offer
};

struct Condition {
    bool negate = false;
    std::string op;         // eq, neq, gt, gte, lt, lte, like, ilike, match, imatch, is, in, cs, cd, ov,
                            // sl, sr, nxr, nxl, adj, fts, plfts, phfts, wfts, isdistinct
    std::string quantifier; // "", "any", "all"
    std::string language;   // fts(<language>)
    std::string value;      // as written (quotes removed inside logic trees)
    std::vector<std::string> list; // the elements of in.(...)
};

struct Filter {
    ColumnRef ref;
    Condition cond;
};

// A node of a logic tree: either a filter or and/or over children.
struct LogicNode {
    bool isLeaf = true;
    Filter leaf;
    bool negate = false;
    bool isOr = false;
    std::vector<LogicNode> children;
};

struct OrderTerm {
    ColumnRef ref;
    bool desc = false;
    std::optional<bool> nullsFirst;
};

std::optional<GrammarError> parseSelect(const std::string &text, std::vector<SelectItem> &out);
std::optional<GrammarError> parseColumnRef(const std::string &text, ColumnRef &out);
std::optional<GrammarError> parseCondition(const std::string &text, bool inTree, Condition &out);
// key is "or", "and", "not.or" or "not.and"; text is "(a.eq.1,b.gt.2)".
// Trees nest at most kMaxLogicDepth levels: parsing and building recurse once per level.
constexpr int kMaxLogicDepth = 32;
std::optional<GrammarError> parseLogic(const std::string &key, const std::string &text, LogicNode &out,
                                       int depth = 1);
std::optional<GrammarError> parseOrder(const std::string &text, std::vector<OrderTerm> &out);
std::optional<GrammarError> parseColumns(const std::string &text, std::vector<std::string> &out);

bool isKnownOperator(const std::string &op);

} // namespace kb::rest
