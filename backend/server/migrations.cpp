#include "migrations.h"

#include <libpq-fe.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace kb {
namespace {
struct ConnDeleter {
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string exec(PGconn *c, const std::string &sql)
{
    Result r(PQexec(c, sql.c_str()));
    const auto st = PQresultStatus(r.get());
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
        return {};
    return PQresultErrorMessage(r.get());
}
} // namespace

std::string applyMigrations(const std::string &conninfo, const std::string &sqlDir)
{
    std::unique_ptr<PGconn, ConnDeleter> conn(PQconnectdb(conninfo.c_str()));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        return std::string("cannot connect: ") + PQerrorMessage(conn.get());
    PGconn *c = conn.get();
    exec(c, "set client_min_messages = warning");
    if (auto e = exec(c, "create table if not exists public.kavlo_migrations ("
                         "name text primary key, applied_at timestamptz not null default now())");
        !e.empty())
        return e;
    // One migrator at a time, so that two backends starting on one database agree.
    if (auto e = exec(c, "select pg_advisory_lock(7165032)"); !e.empty())
        return e;

    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(sqlDir, ec))
        if (entry.path().extension() == ".sql")
            files.push_back(entry.path());
    if (ec)
        return "cannot read " + sqlDir + ": " + ec.message();
    std::sort(files.begin(), files.end());

    for (const auto &file : files) {
        const std::string name = file.filename().string();
        const char *params[] = {name.c_str()};
        Result done(PQexecParams(c, "select 1 from public.kavlo_migrations where name = $1", 1, nullptr,
                                 params, nullptr, nullptr, 0));
        if (PQresultStatus(done.get()) != PGRES_TUPLES_OK)
            return PQresultErrorMessage(done.get());
        if (PQntuples(done.get()) > 0)
            continue;
        std::ifstream in(file);
        std::stringstream body;
        body << in.rdbuf();
        if (auto e = exec(c, "begin"); !e.empty())
            return e;
        if (auto e = exec(c, body.str()); !e.empty()) {
            exec(c, "rollback");
            return name + ": " + e;
        }
        Result rec(PQexecParams(c, "insert into public.kavlo_migrations(name) values ($1)", 1, nullptr, params,
                                nullptr, nullptr, 0));
        if (PQresultStatus(rec.get()) != PGRES_COMMAND_OK) {
            exec(c, "rollback");
            return PQresultErrorMessage(rec.get());
        }
        if (auto e = exec(c, "commit"); !e.empty())
            return e;
    }
    exec(c, "select pg_advisory_unlock(7165032)");
    return {};
}
} // namespace kb
