/*
 * Reads the tables, columns, primary keys and functions of `public` into one in-memory snapshot
 * and answers name lookups from it. A lookup that finds no snapshot, or no such name in it, goes
 * through load(), which runs three queries, fills a new snapshot beside the current one and swaps
 * it in at the end. Lookups then hand out pointers that share ownership of the snapshot they came
 * from, so a later swap does not touch what a caller holds.
 */
#include "catalog.h"

namespace kb::rest {
namespace {
// Splits at the byte \x1f, which the SQL in load() puts between names, and not at commas, which a
// quoted identifier may contain. Empty parts are kept, so an unnamed argument among others still
// holds its index; an empty string gives no parts.
std::vector<std::string> splitComma(const std::string &s)
{
    std::vector<std::string> out;
    if (s.empty())
        return out;
    size_t start = 0;
    for (;;) {
        const auto c = s.find('\x1f', start);
        out.push_back(s.substr(start, c == std::string::npos ? std::string::npos : c - start));
        if (c == std::string::npos)
            break;
        start = c + 1;
    }
    return out;
}
} // namespace

// Compares names exactly, case included. The result points into columns, so it is valid no longer
// than the table is.
const Column *Table::column(const std::string &n) const
{
    for (const auto &c : columns)
        if (c.name == n)
            return &c;
    return nullptr;
}

Task<void> Catalog::load(DbPool &db, bool onMiss)
{
    // An unknown name reads the catalogue again, but not more than once a second.
    const auto now = std::chrono::steady_clock::now();
    if (m_snap && onMiss && now - m_loadedAt < std::chrono::seconds(1))
        co_return;
    // Stamped before the first query is awaited, so further misses within that second return at
    // the check above instead of starting the same read again.
    m_loadedAt = now;
    auto snap = std::make_shared<Snapshot>();
    auto &tables = snap->tables;
    auto &functions = snap->functions;
    const auto cols = co_await db.exec(
        "select c.relname, a.attname, format_type(a.atttypid, a.atttypmod) "
        "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
        "join pg_attribute a on a.attrelid = c.oid "
        "where n.nspname = 'public' and c.relkind in ('r', 'v', 'm', 'p', 'f') and a.attnum > 0 "
        "and not a.attisdropped "
        "order by c.relname, a.attnum");
    for (const auto &row : cols.rows) {
        // The first column of a table creates its entry; order by attnum then keeps the columns in
        // table order.
        auto &t = tables[*row[0]];
        t.name = *row[0];
        t.columns.push_back({*row[1], *row[2]});
    }
    // The ordinality of indkey gives primaryKey the order of the key, which may differ from the
    // order of the columns in the table.
    const auto pks =
        co_await db.exec("select c.relname, a.attname from pg_index i join pg_class c on c.oid = i.indrelid "
                         "join pg_namespace n on n.oid = c.relnamespace "
                         "join lateral unnest(i.indkey) with ordinality k(attnum, ord) on true "
                         "join pg_attribute a on a.attrelid = c.oid and a.attnum = k.attnum "
                         "where i.indisprimary and n.nspname = 'public' order by c.relname, k.ord");
    for (const auto &row : pks.rows)
        if (auto it = tables.find(*row[0]); it != tables.end())
            it->second.primaryKey.push_back(*row[1]);
    // Input arguments in order (modes i, b, v), output columns (o, b, t), names joined by \x1f.
    const auto fns = co_await db.exec(
        "select p.proname, p.pronargdefaults, p.proretset, p.prorettype = 'void'::regtype, "
        "t.typtype = 'c' or p.prorettype = 'record'::regtype, pg_get_function_identity_arguments(p.oid), "
        "(select string_agg(coalesce(x.name, ''), E'\\x1f' order by x.ord) from unnest("
        "  coalesce(p.proargnames, array_fill(''::text, array[coalesce(array_length(p.proallargtypes, 1), "
        "p.pronargs)])),"
        "  coalesce(p.proargmodes, array_fill('i'::\"char\", array[p.pronargs])),"
        "  coalesce(p.proallargtypes, p.proargtypes::oid[])) with ordinality x(name, mode, typ, ord) "
        "  where x.mode in ('i', 'b', 'v')), "
        "(select string_agg(format_type(x.typ, null), E'\\x1f' order by x.ord) from unnest("
        "  coalesce(p.proargmodes, array_fill('i'::\"char\", array[p.pronargs])),"
        "  coalesce(p.proallargtypes, p.proargtypes::oid[])) with ordinality x(mode, typ, ord) "
        "  where x.mode in ('i', 'b', 'v')), "
        "(select string_agg(coalesce(x.name, ''), E'\\x1f' order by x.ord) from unnest("
        "  coalesce(p.proargnames, array_fill(''::text, array[coalesce(array_length(p.proallargtypes, 1), "
        "p.pronargs)])),"
        "  coalesce(p.proargmodes, array_fill('i'::\"char\", array[p.pronargs]))) with ordinality x(name, "
        "mode, ord) "
        "  where x.mode in ('o', 'b', 't')) "
        "from pg_proc p join pg_namespace n on n.oid = p.pronamespace join pg_type t on t.oid = p.prorettype "
        "where n.nspname = 'public' and p.prokind = 'f'");
    for (const auto &row : fns.rows) {
        Function f;
        f.name = *row[0];
        f.defaults = std::stoi(row[1].value_or("0"));
        f.returnsSet = row[2] == "t";
        f.returnsVoid = row[3] == "t";
        f.returnsComposite = row[4] == "t";
        f.identityArgs = row[5].value_or("");
        const auto names = splitComma(row[6].value_or(""));
        const auto types = splitComma(row[7].value_or(""));
        // Names and types come from the same arguments in the same order, so index i pairs them;
        // the loop ends with the shorter list.
        for (size_t i = 0; i < names.size() && i < types.size(); ++i)
            f.inputs.push_back({names[i], types[i]});
        f.outColumns = splitComma(row[8].value_or(""));
        // RETURNS TABLE with a single column has that column's own type as return type, so the
        // typtype test in the query does not show it as a row.
        if (!f.outColumns.empty())
            f.returnsComposite = true;
        // Overloads share a name, hence the multimap. The key is copied before f is moved from,
        // because a pair builds its first member first.
        functions.emplace(f.name, std::move(f));
    }
    // The swap comes last: a query that throws leaves the previous snapshot in use.
    m_snap = std::move(snap);
}

Task<std::shared_ptr<const Table>> Catalog::table(DbPool &db, const std::string &name)
{
    if (!m_snap || !m_snap->tables.count(name))
        co_await load(db, m_snap != nullptr);
    // Taken after the await, so the lookup and the returned pointer use the same snapshot even if
    // another request swaps m_snap later.
    auto snap = m_snap;
    const auto it = snap->tables.find(name);
    if (it == snap->tables.end())
        co_return nullptr;
    // Points at the table but shares ownership of the whole snapshot.
    co_return std::shared_ptr<const Table>(snap, &it->second);
}

Task<std::vector<std::shared_ptr<const Function>>> Catalog::functions(DbPool &db, const std::string &name)
{
    if (!m_snap || !m_snap->functions.count(name))
        co_await load(db, m_snap != nullptr);
    auto snap = m_snap;
    std::vector<std::shared_ptr<const Function>> out;
    // An unknown name gives an empty range and so an empty list, not an error.
    const auto [b, e] = snap->functions.equal_range(name);
    for (auto it = b; it != e; ++it)
        out.push_back(std::shared_ptr<const Function>(snap, &it->second));
    co_return out;
}

} // namespace kb::rest
