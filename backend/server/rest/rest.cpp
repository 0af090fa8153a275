// /rest/v1: tables and procedures of the schema `public`, the way the hosted REST service
// answers them. Every request is one transaction as the caller; names come only from the
// catalogue, the grammar is fixed, and every value is a bound parameter.
#include "app.h"
#include "json_in.h"
#include "catalog.h"
#include "grammar.h"
#include "identity.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <set>

namespace kb {
namespace rest {
namespace {

// An error answer in the making, thrown from any depth below dispatch. registerRest catches it by
// this type and failResponse turns it into JSON. It has no std::exception base, so a handler for
// that type would miss it.
struct RestFail {
    int status;
    std::string code, message, details, hint;
};

// Quotes an identifier for SQL, doubling the quotes inside it: a"b becomes "a""b". It does not
// check that the name exists, which callers do against the catalogue.
std::string qi(const std::string &name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// Collects the values of one statement. bind stores a value and returns its placeholder, so the
// first gives $1 and the second $2. SQL text built with one Sql is valid only with that object's
// params.
struct Sql {
    Params params;
    std::string bind(Param v)
    {
        params.push_back(std::move(v));
        return "$" + std::to_string(params.size());
    }
};

// False for an empty string, so callers may pass the result to stoll or cast it to int once they
// have limited its length.
bool allDigits(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The columns a filter or an order term may name.
struct Relation {
    std::string name;                 // for messages
    std::vector<std::string> columns; // empty with anyColumn false: nothing can be named
    // Must match the alias used for the relation in the statement; returningSql replaces it with
    // the name of its CTE.
    std::string qualifier = "_self";

    bool has(const std::string &c) const
    {
        return std::find(columns.begin(), columns.end(), c) != columns.end();
    }
};

// The only way a filter or order column gets into SQL: the name must be in rel.columns, otherwise
// the request fails with 42703.
std::string columnSql(const ColumnRef &r, const Relation &rel, Sql &sql)
{
    if (!rel.has(r.column))
        throw RestFail{400, "42703", "column " + rel.name + "." + r.column + " does not exist", {}, {}};
    std::string e = rel.qualifier + "." + qi(r.column);
    // Each step wraps the expression so far. The column data with the steps a and ->>0 becomes
    // ((_self."data"->$1::text)->>$2::int). The cast picks the form of the operator: int takes an
    // array element, text an object key.
    for (const auto &step : r.path)
        e = "(" + e + (step.asText ? "->>" : "->") + sql.bind(step.key) +
            (allDigits(step.key) ? "::int" : "::text") + ")";
    return e;
}

// Writes a PostgreSQL array literal to be bound as one parameter. Every item is quoted, so commas,
// braces, empty strings and the word NULL stay plain text: a and b"c give {"a","b\"c"}. No items
// give {}.
std::string arrayLiteral(const std::vector<std::string> &items)
{
    std::string out = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        out += '"';
        for (char c : items[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

// Builds one comparison from a condition that parseCondition has accepted. That check is what
// makes the at() lookups below succeed: the operator is known, and the value of is is one of the
// five lower-case words.
std::string conditionSql(const std::string &lhs, const Condition &c, Sql &sql)
{
    static const std::map<std::string, std::string> binary = {{"eq", "="},
                                                              {"neq", "<>"},
                                                              {"gt", ">"},
                                                              {"gte", ">="},
                                                              {"lt", "<"},
                                                              {"lte", "<="},
                                                              {"like", "like"},
                                                              {"ilike", "ilike"},
                                                              {"match", "~"},
                                                              {"imatch", "~*"},
                                                              {"cs", "@>"},
                                                              {"cd", "<@"},
                                                              {"ov", "&&"},
                                                              {"sl", "<<"},
                                                              {"sr", ">>"},
                                                              {"nxr", "&<"},
                                                              {"nxl", "&>"},
                                                              {"adj", "-|-"},
                                                              {"isdistinct", "is distinct from"}};
    static const std::map<std::string, std::string> fts = {{"fts", "to_tsquery"},
                                                           {"plfts", "plainto_tsquery"},
                                                           {"phfts", "phraseto_tsquery"},
                                                           {"wfts", "websearch_to_tsquery"}};
    std::string s;
    if (c.op == "is") {
        static const std::map<std::string, std::string> is = {{"null", "is null"},
                                                              {"not_null", "is not null"},
                                                              {"true", "is true"},
                                                              {"false", "is false"},
                                                              {"unknown", "is unknown"}};
        s = lhs + " " + is.at(c.value);
    } else if (c.op == "in") {
        // The whole list is one array parameter, so its length does not change the statement text.
        // An empty list matches no row, and its negation, not (false), matches them all.
        s = c.list.empty() ? std::string("false") : lhs + " = any(" + sql.bind(arrayLiteral(c.list)) + ")";
    } else if (const auto f = fts.find(c.op); f != fts.end()) {
        // Each bind returns the number of its own value, so the placeholders are right in
        // whichever order the two operands are evaluated.
        s = lhs + " @@ " + f->second + "(" +
            (c.language.empty() ? "" : sql.bind(c.language) + "::regconfig, ") + sql.bind(c.value) + ")";
    } else {
        std::string value = c.value;
        // The star stands for % so that it needs no escaping in a URL: ab* is bound as ab%.
        if (c.op == "like" || c.op == "ilike")
            std::replace(value.begin(), value.end(), '*', '%');
        const std::string &op = binary.at(c.op);
        // With a quantifier the client's value is itself an array literal: eq(any).{1,2} gives =
        // any($1) with {1,2} bound.
        if (c.quantifier.empty())
            s = lhs + " " + op + " " + sql.bind(value);
        else
            s = lhs + " " + op + " " + c.quantifier + "(" + sql.bind(value) + ")";
    }
    // A comparison with a null column is null, and so is its negation, so not.eq does not return
    // rows where the column is null.
    return c.negate ? "not (" + s + ")" : s;
}

// Writes a tree with each child in parentheses, so that mixed and/or levels keep their grouping:
// (a.eq.1,b.gt.2) under or becomes (_self."a" = $1) or (_self."b" > $2). The recursion is as deep
// as the tree, which parseLogic has limited.
std::string logicSql(const LogicNode &n, const Relation &rel, Sql &sql)
{
    if (n.isLeaf)
        return conditionSql(columnSql(n.leaf.ref, rel, sql), n.leaf.cond, sql);
    std::string s;
    for (const auto &child : n.children) {
        // s is empty only before the first child, which therefore gets no connective.
        if (!s.empty())
            s += n.isOr ? " or " : " and ";
        s += "(" + logicSql(child, rel, sql) + ")";
    }
    return n.negate ? "not (" + s + ")" : s;
}

// The query string in parsed form, with column names not yet checked against a relation. limit and
// offset are optional so that a missing one differs from 0, and hasColumns tells whether a columns
// parameter was given. onConflict stays raw text until a POST reads it.
struct Query {
    std::vector<SelectItem> select;
    std::vector<Filter> filters;
    std::vector<LogicNode> logic;
    std::vector<OrderTerm> order;
    std::optional<long long> limit, offset;
    std::string onConflict;
    bool hasColumns = false;
    std::vector<std::string> columns;
};

RestFail grammarFail(const GrammarError &e)
{
    return RestFail{400, "PGRST100", e.message, e.details, {}};
}

long long parseCount(const std::string &key, const std::string &v)
{
    // At most 15 digits, which stoll can hold (a long long reaches 18 full digits) and which
    // leaves room to add an offset and a row count without overflow.
    if (!allDigits(v) || v.size() > 15)
        throw RestFail{400,
                       "PGRST100",
                       "failed to parse " + key + " parameter (" + v + ")",
                       "expecting a whole number",
                       {}};
    return std::stoll(v);
}

// skip: query keys that are not filters (the arguments of a procedure).
Query parseQuery(const Request &req, const std::set<std::string> &skip = {})
{
    Query q;
    for (const auto &[key, value] : req.params) {
        // The API key would otherwise be read as a filter on a column of that name. Names in skip
        // go first, so a procedure argument called limit is an argument and does not page the
        // result.
        if (skip.count(key) || key == "apikey")
            continue;
        if (key == "select") {
            if (auto e = parseSelect(value, q.select))
                throw grammarFail(*e);
        } else if (key == "order") {
            // parseOrder clears its output, so the terms are read into a local list and appended
            // to those already collected.
            std::vector<OrderTerm> terms;
            if (auto e = parseOrder(value, terms))
                throw grammarFail(*e);
            q.order.insert(q.order.end(), terms.begin(), terms.end());
        } else if (key == "limit") {
            q.limit = parseCount("limit", value);
        } else if (key == "offset") {
            q.offset = parseCount("offset", value);
        } else if (key == "on_conflict") {
            q.onConflict = value;
        } else if (key == "columns") {
            q.hasColumns = true;
            if (auto e = parseColumns(value, q.columns))
                throw grammarFail(*e);
        } else if (key == "or" || key == "and" || key == "not.or" || key == "not.and") {
            LogicNode n;
            if (auto e = parseLogic(key, value, n))
                throw grammarFail(*e);
            q.logic.push_back(std::move(n));
        } else {
            // Any other key is a column filter. Whether the column exists is found out later, in
            // columnSql, when the relation is known.
            Filter f;
            if (auto e = parseColumnRef(key, f.ref))
                throw grammarFail(*e);
            if (auto e = parseCondition(value, false, f.cond))
                throw grammarFail(*e);
            q.filters.push_back(std::move(f));
        }
    }
    // Range: 0-9 (offset 0, ten rows), as the clients send for range(from, to).
    if (const auto range = req.headers.get("range"); range && !q.limit && !q.offset) {
        const auto dash = range->find('-');
        if (dash != std::string::npos) {
            const std::string from = range->substr(0, dash), to = range->substr(dash + 1);
            // Numbers past any row count are ignored, as an unreadable header is.
            if (allDigits(from) && from.size() <= 15) {
                q.offset = std::stoll(from);
                if (allDigits(to) && to.size() <= 15 && std::stoll(to) >= *q.offset)
                    q.limit = std::stoll(to) - *q.offset + 1;
            }
        }
    }
    return q;
}

// Joins all filters and trees with and. It returns an empty string when there are none, in which
// case the statement covers the whole relation. Values are bound in the order they are met, after
// those already in sql.
std::string whereSql(const Query &q, const Relation &rel, Sql &sql)
{
    std::string w;
    for (const auto &f : q.filters) {
        w += w.empty() ? " where " : " and ";
        w += conditionSql(columnSql(f.ref, rel, sql), f.cond, sql);
    }
    for (const auto &n : q.logic) {
        w += w.empty() ? " where " : " and ";
        // The parentheses keep an or inside the tree from binding together with the filters before
        // it.
        w += "(" + logicSql(n, rel, sql) + ")";
    }
    return w;
}

std::string orderSql(const Query &q, const Relation &rel, Sql &sql)
{
    std::string o;
    for (const auto &t : q.order) {
        o += o.empty() ? " order by " : ", ";
        o += columnSql(t.ref, rel, sql) + (t.desc ? " desc" : " asc");
        // Tests whether a null order was given; the value inside decides which. When not given,
        // PostgreSQL's default applies: nulls last for asc, first for desc.
        if (t.nullsFirst)
            o += *t.nullsFirst ? " nulls first" : " nulls last";
    }
    return o;
}

// Binds nothing, so it may be called before or after the other builders without shifting their
// placeholders. An empty select means all columns.
std::string selectSql(const Query &q, const Relation &rel)
{
    if (q.select.empty())
        return rel.qualifier + ".*";
    std::string s;
    for (const auto &item : q.select) {
        if (!s.empty())
            s += ", ";
        if (!item.embed.empty())
            throw RestFail{400,
                           "PGRST200",
                           "Could not find a relationship between '" + rel.name + "' and '" + item.embed +
                               "' in the schema cache",
                           {},
                           {}};
        if (item.star) {
            s += rel.qualifier + ".*";
            continue;
        }
        if (!rel.has(item.ref.column))
            throw RestFail{
                400, "42703", "column " + rel.name + "." + item.ref.column + " does not exist", {}, {}};
        s += rel.qualifier + "." + qi(item.ref.column);
        // The alias goes through qi because it is the client's own word and is not in the
        // catalogue.
        if (!item.alias.empty())
            s += " as " + qi(item.alias);
    }
    return s;
}

// The preferences this server acts on. writeTable tests ret for representation alone, so
// headers-only gives the same empty body as minimal.
struct Prefer {
    std::string ret = "minimal"; // minimal, representation, headers-only
    bool count = false;
    std::string resolution; // merge-duplicates, ignore-duplicates
};

Prefer parsePrefer(const Request &req)
{
    Prefer p;
    // Goes over all headers rather than fetching one, as Prefer may be sent several times. Unknown
    // tokens are passed over, and of two tokens for the same preference the later one wins.
    for (const auto &[name, value] : req.headers.items()) {
        if (!equalsNoCase(name, "prefer"))
            continue;
        for (const auto &token : splitList(value)) {
            if (token == "return=representation" || token == "return=minimal" ||
                token == "return=headers-only")
                p.ret = token.substr(7);
            else if (token == "count=exact" || token == "count=planned" || token == "count=estimated")
                p.count = true;
            else if (token == "resolution=merge-duplicates" || token == "resolution=ignore-duplicates")
                p.resolution = token.substr(11);
        }
    }
    return p;
}

bool wantsObject(const Request &req)
{
    // Looks for the media type anywhere in the header, so it is also found in a list of types or
    // with parameters after it.
    return req.headers.value("accept").find("application/vnd.pgrst.object+json") != std::string::npos;
}

// Maps an SQLSTATE to an HTTP status. Single codes must be tested before their classes: 25006,
// 57P01 and P0001 belong to the classes 25, 57 and P0, which would all give 500. A code in no
// branch, the empty one included, gives 400.
int statusFor(const std::string &code, const std::string &role)
{
    // Missing privilege: anon may succeed after signing in, so it gets 401; a caller with another
    // role gets 403.
    if (code == "42501")
        return role == "anon" ? 401 : 403;
    if (code == "23503" || code == "23505")
        return 409;
    // A write in a read-only transaction, such as a procedure that writes being called with GET.
    if (code == "25006")
        return 405;
    if (code == "42P01" || code == "42883")
        return 404;
    if (code == "P0001")
        return 400;
    const std::string cls = code.substr(0, 2);
    if (cls == "08" || cls == "53" || code == "57P01")
        return 503;
    // Not class 54: more columns or arguments than a statement may hold is what the client
    // asked for, not a fault here.
    static const std::set<std::string> serverClasses = {"25", "2D", "38", "39", "3B", "40", "55",
                                                        "57", "58", "F0", "HV", "P0", "XX"};
    if (serverClasses.count(cls))
        return 500;
    return 400;
}

Response failResponse(const RestFail &f)
{
    auto r = Response::json(f.status, errorJson(f.code, f.message, f.details, f.hint));
    r.headers.set("Proxy-Status", "PostgREST; error=" + f.code);
    return r;
}

Response dbFailResponse(const DbError &e, const std::string &role)
{
    // The status comes from the SQLSTATE as the database gave it, before an empty one is replaced
    // in the answer.
    RestFail f{statusFor(e.sqlstate, role), e.sqlstate.empty() ? "PGRST000" : e.sqlstate, e.message, e.detail,
               e.hint};
    // A lost connection replaces everything set above, whatever SQLSTATE came with it.
    if (e.connectionLost) {
        f.status = 503;
        f.code = "PGRST000";
        f.message = "Database connection error. Retrying the connection.";
        f.details = {};
        f.hint = {};
    }
    auto r = failResponse(f);
    // HTTP wants a 401 to say how to authenticate.
    if (f.status == 401)
        r.headers.set("WWW-Authenticate", "Bearer");
    return r;
}

RestFail notSingle(long long n)
{
    return RestFail{406,
                    "PGRST116",
                    "Cannot coerce the result to a single JSON object",
                    "The result contains " + std::to_string(n) + " rows",
                    {}};
}

std::string contentRange(long long offset, long long n, std::optional<long long> total)
{
    const std::string t = total ? std::to_string(*total) : "*";
    if (n <= 0)
        return "*/" + t;
    return std::to_string(offset) + "-" + std::to_string(offset + n - 1) + "/" + t;
}

Response jsonBody(int status, std::string body, bool object)
{
    // The content type is set after Response::json so that the single-object type is the one that
    // stays.
    auto r = Response::json(status, std::move(body));
    if (object)
        r.headers.set("Content-Type", "application/vnd.pgrst.object+json; charset=utf-8");
    return r;
}

// Holds references, so what they name must outlive the request's coroutines: registerRest keeps
// the request and the caller in its own frame until dispatch is done. It is passed by value so
// that each coroutine frame has its own copy of the references.
struct Context {
    App &app;
    Catalog &catalog;
    const Request &req;
    const Caller &caller;
};

Scope scopeOf(const Caller &c, bool readOnly)
{
    return Scope{c.role, c.claimsText(), readOnly};
}

// ---- tables

Relation relationOf(const Table &t)
{
    Relation rel;
    rel.name = t.name;
    for (const auto &c : t.columns)
        rel.columns.push_back(c.name);
    return rel;
}

// Column types whose JSON the server writes itself (pg_json.h); a table with any other
// type is left to json_agg.
bool jsonWrittenHere(const Table &t)
{
    // These are the spellings format_type gives, since Catalog reads column types with it. Arrays,
    // enums and other types are not in the set, and one such column is enough to send the whole
    // table to json_agg, even if it is not selected.
    static const std::set<std::string> known = {"text", "character varying", "character", "name", "uuid",
                                                "smallint", "integer", "bigint", "real", "double precision",
                                                "numeric", "boolean", "json", "jsonb", "date",
                                                "timestamp without time zone", "timestamp with time zone"};
    return std::all_of(t.columns.begin(), t.columns.end(), [](const Column &c) {
        std::string type; // without a type modifier: numeric(10,2), timestamp(3) with time zone
        for (size_t i = 0; i < c.type.size(); ++i) {
            // Jumps to the closing parenthesis and the loop's ++i steps past it: timestamp(3) with
            // time zone becomes timestamp with time zone.
            if (c.type[i] == '(')
                i = c.type.find(')', i);
            else
                type += c.type[i];
            // Must be tested before ++i, which would wrap npos to 0 and start the scan again.
            if (i == std::string::npos)
                return false;
        }
        return known.count(type) > 0;
    });
}

Task<Response> readTable(Context ctx, std::shared_ptr<const Table> table)
{
    // The whole query is parsed and turned into SQL before a transaction begins, so a bad filter
    // or an unknown column costs no database work.
    const Query q = parseQuery(ctx.req);
    const Relation rel = relationOf(*table);
    const Prefer prefer = parsePrefer(ctx.req);
    const bool object = wantsObject(ctx.req);
    Sql sql;
    const std::string where = whereSql(q, rel, sql);
    // The filters are bound first, so the first whereParams values belong to them. Binding the
    // order terms earlier would break the separate count below, which takes just that prefix.
    const size_t whereParams = sql.params.size();
    const std::string order = orderSql(q, rel, sql);
    const std::string cols = selectSql(q, rel);
    const long long maxRows = ctx.app.settings().maxRows;
    // maxRows is both the default and the ceiling: with maxRows 1000, a limit of 5000 or none at
    // all reads 1000 rows.
    const long long limit = std::min(q.limit.value_or(maxRows), maxRows);
    const long long offset = q.offset.value_or(0);
    const std::string from = " from public." + qi(table->name) + " _self";
    const std::string rows = "select " + cols + from + where + order + " limit " + std::to_string(limit) +
                             " offset " + std::to_string(offset);
    std::optional<std::string> body;
    long long n = 0;
    std::optional<long long> total;
    if (jsonWrittenHere(*table)) {
        // Rows as text, their JSON written here: the total, when asked, by its own statement.
        std::vector<Tx::Step> steps;
        // The count goes in front of the page, so front() is the total and back() the rows. It has
        // no order clause, hence only the parameters of the filters; PostgreSQL refuses a
        // statement given more parameters than it names.
        if (prefer.count)
            steps.push_back({"select count(*)" + from + where,
                             Params(sql.params.begin(), sql.params.begin() + long(whereParams))});
        steps.push_back({rows, sql.params, true});
        auto tx = co_await ctx.app.db().begin(scopeOf(ctx.caller, true));
        auto res = co_await tx.pipelineAndCommit(std::move(steps));
        // Without JSON in the result, body stays empty and the json_agg form below reads the rows
        // in a new transaction.
        if (res.back().json) {
            n = res.back().affected;
            body = std::move(res.back().json);
            if (prefer.count)
                total = std::stoll(res.front().text(0, 0));
            // The array brackets are the first and last character: [{"id":1}] has 10 characters,
            // and the 8 from index 1 are the object. With any other number of rows the body is
            // left alone, as notSingle is thrown below.
            if (object && n == 1)
                *body = body->substr(1, body->size() - 2); // the one object of [...]
        }
    }
    if (!body) {
        // json_agg over no rows is null, so the list form falls back to []. The object form may
        // stay null, because the row count in the second column decides whether there is an
        // answer.
        std::string text = "select " +
                           std::string(object ? "(json_agg(_t) -> 0)::text" : "coalesce(json_agg(_t), '[]')::text") +
                           ", count(*)";
        // A subquery in the same statement can reuse the filter placeholders, so this form needs
        // no parameter list of its own. It counts all matching rows, while count(*) counts the
        // page.
        if (prefer.count)
            text += ", (select count(*)" + from + where + ")";
        text += " from (" + rows + ") _t";
        auto tx = co_await ctx.app.db().begin(scopeOf(ctx.caller, true));
        auto res = co_await tx.queryAndCommit(text, sql.params);
        n = std::stoll(res.text(0, 1));
        if (prefer.count)
            total = std::stoll(res.text(0, 2));
        // A page of rows is large: moved, not copied.
        body = std::move(res.rows.at(0).at(0)).value_or("");
    }
    if (object && n != 1)
        throw notSingle(n);
    // 206 needs a known total: 10 rows from offset 0 give 200 when the total is 10 and 206 when it
    // is 25. Without a count the status stays 200.
    const bool partial = total && (offset > 0 || offset + n < *total);
    // HEAD has run the same query, so status and headers equal those of GET and only the body is
    // left out.
    auto r = jsonBody(partial ? 206 : 200, ctx.req.method == "HEAD" ? std::string() : std::move(*body), object);
    r.headers.set("Content-Range", contentRange(offset, n, total));
    co_return r;
}

Task<nlohmann::json> parseBody(const Request &req)
{
    auto body = co_await parseBodyJson(req.body);
    // No JSON, or nested too deeply or too wide to be a row or a list of rows.
    if (body.is_discarded())
        throw RestFail{400, "PGRST102", "Empty or invalid json", {}, {}};
    co_return body;
}

// The statement's rows as the response wants them: representation or only their number.
std::string returningSql(const std::string &cte, const Query &q, const Relation &rel, bool representation,
                         bool object)
{
    // The rows are read from the CTE _w, so the column list must be qualified with that name and
    // not with the table's alias.
    Relation out = rel;
    out.qualifier = "_w";
    // Both forms return one row with the body text first and the number of written rows second,
    // which is how writeTable reads them. Without a representation the select parameter is not
    // looked at.
    std::string s = cte + " select ";
    if (!representation)
        return s + "null::text, count(*) from _w";
    s += object ? "(json_agg(_t) -> 0)::text" : "coalesce(json_agg(_t), '[]')::text";
    return s + ", count(*) from (select " + selectSql(q, out) + " from _w) _t";
}

Task<Response> writeTable(Context ctx, std::shared_ptr<const Table> table)
{
    // Each method below builds one statement of the form with _w as (... returning _self.*), so
    // all three share the execution, the row count and the answer at the end.
    const Query q = parseQuery(ctx.req);
    const Relation rel = relationOf(*table);
    const Prefer prefer = parsePrefer(ctx.req);
    const bool object = wantsObject(ctx.req);
    const bool representation = prefer.ret == "representation";
    const std::string target = "public." + qi(table->name);
    const std::string &method = ctx.req.method;
    Sql sql;
    std::string text;
    auto unknownColumn = [&](const std::string &c) {
        return RestFail{400,
                        "PGRST204",
                        "Could not find the '" + c + "' column of '" + table->name + "' in the schema cache",
                        {},
                        {}};
    };

    if (method == "POST") {
        const auto body = co_await parseBody(ctx.req);
        if (!body.is_object() && !body.is_array())
            throw RestFail{400, "PGRST102", "Empty or invalid json", {}, {}};
        std::vector<std::string> cols;
        // A columns parameter fixes the list, and body keys outside it are ignored. Otherwise the
        // list is the union of the keys of all rows: [{"a":1},{"b":2}] gives a and b, and each row
        // gets null, not the column default, for the key it lacks.
        if (q.hasColumns) {
            cols = q.columns;
        } else {
            std::set<std::string> seen;
            const auto add = [&](const nlohmann::json &o) {
                if (!o.is_object())
                    throw RestFail{400, "PGRST102", "All object keys must match", {}, {}};
                for (const auto &[k, v] : o.items())
                    if (seen.insert(k).second)
                        cols.push_back(k);
            };
            if (body.is_array())
                for (const auto &o : body)
                    add(o);
            else
                add(body);
        }
        // This check must come before the names are put into the statement; qi quotes them but
        // does not know whether they exist.
        for (const auto &c : cols)
            if (!rel.has(c))
                throw unknownColumn(c);
        // The body is bound as the client sent it rather than written out again from the parsed
        // JSON, so numbers keep all their digits. A single object is wrapped into a list, so that
        // one statement serves both.
        const std::string rows = sql.bind(body.is_array() ? ctx.req.body : "[" + ctx.req.body + "]");
        std::string list;
        for (const auto &c : cols)
            list += (list.empty() ? "" : ", ") + qi(c);
        std::string insert = "insert into " + target + " as _self ";
        // With no column named, as for [{},{}], one row of defaults is inserted for each element;
        // an empty list inserts nothing.
        if (cols.empty())
            insert += "select from json_array_elements(" + rows + "::json)";
        else
            insert += "(" + list + ") select " + list + " from json_populate_recordset(null::" + target +
                      ", " + rows + "::json)";
        // The conflict columns: those of on_conflict, else the primary key. They are used only
        // when a resolution is asked for, though an unreadable on_conflict is refused either way.
        std::vector<std::string> conflict;
        if (!q.onConflict.empty()) {
            if (auto e = parseColumns(q.onConflict, conflict))
                throw grammarFail(*e);
        } else {
            conflict = table->primaryKey;
        }
        if (!prefer.resolution.empty()) {
            if (conflict.empty())
                throw RestFail{
                    400,
                    "42P10",
                    "there is no unique or exclusion constraint matching the ON CONFLICT specification",
                    {},
                    {}};
            std::string target2;
            for (const auto &c : conflict) {
                if (!rel.has(c))
                    throw RestFail{
                        400, "42703", "column " + table->name + "." + c + " does not exist", {}, {}};
                target2 += (target2.empty() ? "" : ", ") + qi(c);
            }
            insert += " on conflict (" + target2 + ")";
            std::string sets;
            // Merging id and name gives do update set "id" = excluded."id", "name" =
            // excluded."name". ignore-duplicates, or a body without columns, leaves sets empty and
            // becomes do nothing; rows skipped that way are not returned and not counted.
            if (prefer.resolution == "merge-duplicates")
                for (const auto &c : cols)
                    sets += (sets.empty() ? "" : ", ") + qi(c) + " = excluded." + qi(c);
            insert += sets.empty() ? " do nothing" : " do update set " + sets;
        }
        text = returningSql("with _w as (" + insert + " returning _self.*)", q, rel, representation, object);
    } else if (method == "PATCH") {
        const auto body = co_await parseBody(ctx.req);
        if (!body.is_object())
            throw RestFail{400, "PGRST102", "Empty or invalid json", {}, {}};
        std::string sets;
        for (const auto &[k, v] : body.items()) {
            if (!rel.has(k))
                throw unknownColumn(k);
            // Only the keys in the body are set. The other columns of _b are null, but nothing
            // refers to them, so they keep their values in the table.
            sets += (sets.empty() ? "" : ", ") + qi(k) + " = _b." + qi(k);
        }
        if (sets.empty()) {
            // Nothing to change: nothing is written.
            auto r = representation ? jsonBody(200, object ? "{}" : "[]", object) : Response::empty(204);
            co_return r;
        }
        // Bound before the filters, so the body is $1 and the filter values follow.
        const std::string b = sql.bind(ctx.req.body);
        const std::string where = whereSql(q, rel, sql);
        // _b has the same column names as the table. The _self qualifier that columnSql puts
        // before the filter columns is what keeps them from being ambiguous.
        text = returningSql("with _w as (update " + target + " _self set " + sets +
                                " from (select * from json_populate_record(null::" + target + ", " + b +
                                "::json)) _b" + where + " returning _self.*)",
                            q, rel, representation, object);
    } else { // DELETE
        const std::string where = whereSql(q, rel, sql);
        text = returningSql("with _w as (delete from " + target + " _self" + where + " returning _self.*)", q,
                            rel, representation, object);
    }

    auto tx = co_await ctx.app.db().begin(scopeOf(ctx.caller, false));
    // Sent without the commit, unlike the reads, because the number of rows must be known before
    // the change is made final.
    const auto res = co_await tx.query(text, sql.params);
    const long long n = std::stoll(res.text(0, 1));
    // Holds without a representation too: a caller asking for a single object gets its change only
    // when exactly one row was written.
    if (object && n != 1)
        throw notSingle(n); // the transaction is rolled back
    co_await tx.commit();
    // A created row is 201 with or without a body. PATCH and DELETE give 200 with the rows and 204
    // without, since 204 may not carry a body.
    const int okStatus = method == "POST" ? 201 : representation ? 200 : 204;
    Response r = representation ? jsonBody(okStatus, res.text(0, 0), object) : Response::empty(okStatus);
    r.headers.set("Content-Range", contentRange(0, n, std::nullopt));
    if (!prefer.resolution.empty())
        r.headers.set("Preference-Applied", "resolution=" + prefer.resolution);
    co_return r;
}

// ---- procedures

Task<Response> callFunction(Context ctx, std::string name)
{
    // GET and HEAD take arguments from the query string and run read-only; POST takes them from
    // the body and may write.
    const bool get = ctx.req.method == "GET" || ctx.req.method == "HEAD";
    if (!get && ctx.req.method != "POST")
        throw RestFail{405, "PGRST101", "Cannot use the " + ctx.req.method + " method on RPC", {}, {}};
    const auto candidates = co_await ctx.catalog.functions(ctx.app.db(), name);
    // The arguments: a JSON object in the body, or the query's non-reserved keys on GET.
    nlohmann::json args = nlohmann::json::object();
    std::set<std::string> argKeys;
    if (!get) {
        // A blank body counts as a call without arguments instead of invalid JSON.
        if (!ctx.req.body.empty() && ctx.req.body.find_first_not_of(" \t\r\n") != std::string::npos) {
            args = co_await parseBody(ctx.req);
            if (!args.is_object())
                throw RestFail{400, "PGRST102", "Empty or invalid json", {}, {}};
        }
    } else {
        // The names of all overloads are gathered, since the overload is not chosen yet. A query
        // key that is an input of none of them stays a filter or a paging key for parseQuery.
        std::set<std::string> inputNames;
        for (const auto &f : candidates)
            for (const auto &a : f->inputs)
                inputNames.insert(a.name);
        for (const auto &[k, v] : ctx.req.params)
            if (inputNames.count(k)) {
                args[k] = v;
                // Handed to parseQuery as skip below. On POST the set stays empty, so there the
                // whole query string is filters and paging.
                argKeys.insert(k);
            }
    }
    // Takes the first overload that knows every given argument and has all its required ones.
    // Types play no part in the choice.
    std::shared_ptr<const Function> fn;
    for (const auto &f : candidates) {
        bool fits = true;
        for (const auto &[k, v] : args.items())
            fits = fits && std::any_of(f->inputs.begin(), f->inputs.end(),
                                       [&](const auto &a) { return a.name == k; });
        // Defaults belong to the last inputs: with three inputs and one default, the first two
        // must be given.
        const size_t required = f->inputs.size() - size_t(std::max(0, f->defaults));
        for (size_t i = 0; i < required && fits; ++i)
            fits = args.contains(f->inputs[i].name);
        if (fits) {
            fn = f;
            break;
        }
    }
    // Also reached when the name is unknown, as the list of candidates is then empty.
    if (!fn) {
        std::string names;
        for (const auto &[k, v] : args.items())
            names += (names.empty() ? "" : ", ") + k;
        throw RestFail{404,
                       "PGRST202",
                       "Could not find the function public." + name + "(" + names + ") in the schema cache",
                       "Searched for the function public." + name +
                           (names.empty() ? " without parameters" : " with parameters " + names) +
                           ", but no matches were found in the schema cache.",
                       {}};
    }
    Sql sql;
    std::string call = "public." + qi(fn->name) + "(";
    bool first = true;
    // Arguments are passed by name, as "a" => $1::integer, so one that was left out simply falls
    // back to its default. The cast uses the type text from the catalogue, which also leads
    // PostgreSQL to the overload chosen above.
    for (const auto &a : fn->inputs) {
        if (!args.contains(a.name))
            continue;
        const auto &v = args[a.name];
        std::string expr;
        if (v.is_null()) {
            // Binds a real SQL null; the text null would reach a text argument as a word.
            expr = sql.bind(std::nullopt) + "::" + a.type;
        } else if (v.is_string()) {
            // The string is bound without its JSON quotes, and the cast reads it as the argument's
            // type. On GET all values take this path, so 5 in the query string becomes an integer
            // where one is expected.
            expr = sql.bind(v.get<std::string>()) + "::" + a.type;
        } else if (v.is_array() && a.type.size() > 2 && a.type.compare(a.type.size() - 2, 2, "[]") == 0) {
            // A JSON array is written [1,2] and a PostgreSQL array {1,2}, so the elements are
            // taken out as text, collected again and cast to the array type. A JSON array for a
            // json argument goes to the last branch instead.
            const std::string text = co_await dumpBodyJson(v, ctx.req.body.size());
            expr = "(select array_agg(_e) from json_array_elements_text(" + sql.bind(text) +
                   "::json) _e)::" + a.type;
        } else {
            // Numbers, booleans and objects are bound as JSON text, which the cast can read: 5 for
            // integer, true for boolean, {"a":1} for jsonb.
            const std::string text = co_await dumpBodyJson(v, ctx.req.body.size());
            expr = sql.bind(text) + "::" + a.type;
        }
        call += (first ? "" : ", ") + qi(a.name) + " => " + expr;
        first = false;
    }
    call += ")";

    const bool object = wantsObject(ctx.req);
    const Prefer prefer = parsePrefer(ctx.req);
    const Query q = parseQuery(ctx.req, argKeys);
    std::string text;
    bool rows = false;
    long long offset = q.offset.value_or(0);
    if (fn->returnsVoid) {
        // All forms of the statement give the body text first and a number second, so the code
        // after them reads the result the same way.
        text = "select null::text, 1 from (select " + call + ") _v";
    } else if (fn->returnsSet || fn->returnsComposite) {
        rows = fn->returnsSet;
        Relation rel;
        rel.name = fn->name;
        // Only declared output columns can be named. A function that returns a row type without
        // them has an empty list, so a filter or order term on it is refused by columnSql.
        rel.columns = fn->outColumns;
        const std::string where = whereSql(q, rel, sql);
        const std::string order = orderSql(q, rel, sql);
        const long long maxRows = ctx.app.settings().maxRows;
        const long long limit = std::min(q.limit.value_or(maxRows), maxRows);
        // A function that is not set-returning gives one row, so its result is an object whatever
        // the Accept header says.
        const bool single = object || !fn->returnsSet;
        const std::string cols =
            fn->outColumns.empty() && q.select.empty() ? std::string("_self") : selectSql(q, rel);
        text = std::string("select ") +
               (single ? "(json_agg(_t) -> 0)::text" : "coalesce(json_agg(_t), '[]')::text") +
               ", count(*) from (select " + cols + " from " + call + " _self" + where + order + " limit " +
               std::to_string(limit) + " offset " + std::to_string(offset) + ") _t";
        // Here the row is selected as one value called _self. Aggregating _t would wrap each row
        // as {"_self": {...}}, so the inner value is aggregated instead.
        if (fn->outColumns.empty() && q.select.empty())
            text = std::string("select ") +
                   (single ? "(json_agg(_t._self) -> 0)::text" : "coalesce(json_agg(_t._self), '[]')::text") +
                   ", count(*) from (select " + cols + " from " + call + " _self" + where + order +
                   " limit " + std::to_string(limit) + " offset " + std::to_string(offset) + ") _t";
    } else {
        // to_json gives a scalar its JSON form, quotes included for text. A null result stays an
        // SQL null and is written as null further down.
        text = "select to_json(" + call + ")::text, 1";
    }
    auto tx = co_await ctx.app.db().begin(scopeOf(ctx.caller, get));
    // One round trip, unless the rows must be counted before the commit: a call that does not
    // give the one row asked for changes nothing.
    const bool countFirst = object && rows;
    DbResult res;
    if (countFirst)
        res = co_await tx.query(text, sql.params);
    else
        res = co_await tx.queryAndCommit(text, sql.params);
    const long long n = std::stoll(res.text(0, 1));
    // Throwing here leaves the transaction uncommitted, which is why the commit comes after this
    // test.
    if (countFirst && n != 1)
        throw notSingle(n);
    if (countFirst)
        co_await tx.commit();
    if (fn->returnsVoid)
        co_return Response::empty(204);
    // A null first column is sent as the JSON word null, so the body is valid JSON in every case
    // but HEAD.
    auto r = jsonBody(200, ctx.req.method == "HEAD" ? std::string() : res.at(0, 0).value_or("null"), object);
    if (rows)
        r.headers.set("Content-Range",
                      contentRange(offset, n, prefer.count ? std::optional<long long>(n) : std::nullopt));
    co_return r;
}

Task<Response> dispatch(Context ctx)
{
    // These headers choose a schema. Naming `public` is accepted and changes nothing; any other
    // name is refused before the path is looked at.
    for (const char *h : {"accept-profile", "content-profile"})
        if (const auto p = ctx.req.headers.get(h); p && *p != "public")
            throw RestFail{406,
                           "PGRST106",
                           "Invalid schema: " + *p,
                           {},
                           "Only the following schemas are exposed: public"};
    std::string path = ctx.req.routeRest;
    // Trailing slashes are dropped first, so items/ and items name the same table.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    // Must precede the test for a slash below, which would refuse rpc/name.
    if (path.rfind("rpc/", 0) == 0)
        co_return co_await callFunction(ctx, path.substr(4));
    if (path.empty() || path.find('/') != std::string::npos)
        throw RestFail{404, "PGRST125", "Invalid path specified in request URL", {}, {}};
    // The pointer keeps its catalogue snapshot alive until the answer is ready, even if another
    // request reads the catalogue again meanwhile.
    const auto table = co_await ctx.catalog.table(ctx.app.db(), path);
    if (!table)
        throw RestFail{
            404, "PGRST205", "Could not find the table 'public." + path + "' in the schema cache", {}, {}};
    const auto &m = ctx.req.method;
    if (m == "GET" || m == "HEAD")
        co_return co_await readTable(ctx, table);
    if (m == "POST" || m == "PATCH" || m == "DELETE")
        co_return co_await writeTable(ctx, table);
    throw RestFail{405, "PGRST117", "Unsupported HTTP method: " + m, {}, {}};
}

} // namespace
} // namespace rest

void registerRest(App &app)
{
    // Registered for all methods, so that dispatch itself can answer an unsupported one with 405.
    // The lambda is a coroutine and captures nothing: captures would live in the lambda object and
    // not in the coroutine's frame.
    app.route("*", "/rest/v1/*", [](App &a, Request req) -> Task<Response> {
        static rest::Catalog catalog; // one event loop, one server: shared by every request
        // The caller is settled before any database work; a request that fails here gets its own
        // answer and does not reach dispatch.
        const auto id = identify(req, a.settings());
        if (!id.ok)
            co_return identityErrorResponse(id);
        Response out;
        // Both kinds of failure become an answer in the REST error format. The role is passed on
        // because statusFor answers a missing privilege differently for anon. Other exceptions
        // pass through to whoever runs the route.
        try {
            out = co_await rest::dispatch(rest::Context{a, catalog, req, id.caller});
        } catch (const rest::RestFail &f) {
            out = rest::failResponse(f);
        } catch (const DbException &e) {
            out = rest::dbFailResponse(e.error, id.caller.role);
        }
        co_return out;
    });
}

} // namespace kb
