/*
 * Runs two folders of SQL files over one libpq connection, skipping files whose record is already
 * in a bookkeeping table. Errors travel as strings: empty means success, and the helpers hand the
 * first failure straight up to applyMigrations. That function fixes the order: checks of the
 * database, an advisory lock, the platform's files, a change of session user, the project's files,
 * and the change back. The connection must be the same throughout, because the lock, the session
 * user and the open transaction all belong to the session.
 */
#include "migrations.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace kb {
namespace {
// PQfinish is due even for a connection that failed to open, so the early return after a failed
// connect frees it too.
struct ConnDeleter {
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// PQexec takes several statements in one string, which lets a whole file go through here. It stops
// at the first that fails and returns that error, otherwise the result of the last one.
std::string exec(PGconn *c, const std::string &sql)
{
    Result r(PQexec(c, sql.c_str()));
    const auto st = PQresultStatus(r.get());
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
        return {};
    return PQresultErrorMessage(r.get());
}

// One value, or "" when there is no row; `error` is set when the query fails.
std::string value(PGconn *c, const char *sql, const std::vector<std::string> &params, std::string &error)
{
    // Holds pointers into the strings of `params`, so it is valid only while those are unchanged.
    std::vector<const char *> values;
    for (const auto &p : params)
        values.push_back(p.c_str());
    Result r(PQexecParams(c, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    // A plain insert would end as PGRES_COMMAND_OK and count as a failure here, which is why the
    // record statements end in "returning 1".
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        error = PQresultErrorMessage(r.get());
        return {};
    }
    // A null value reads as "" too, so a caller tells a failed query from an empty answer only by
    // `error`, which success leaves untouched.
    return PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 0) ? PQgetvalue(r.get(), 0, 0) : "";
}

bool sqlFiles(const std::string &dir, std::vector<std::filesystem::path> &files, std::string &error)
{
    // With an error_code, a folder that cannot be opened gives an empty range instead of an
    // exception; the check after the loop reports it.
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().extension() == ".sql")
            files.push_back(entry.path());
    if (ec) {
        error = "cannot read " + dir + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified. Names compare as text, so "10_b.sql" runs before "9_a.sql":
    // numeric prefixes need equal width.
    std::sort(files.begin(), files.end());
    return true;
}

std::string readFile(const std::filesystem::path &file)
{
    std::ifstream in(file);
    std::stringstream body;
    body << in.rdbuf();
    return body.str();
}

// Runs a file and its record in one transaction; on failure nothing of it stays.
std::string applyFile(PGconn *c, const std::filesystem::path &file, const char *record,
                      const std::vector<std::string> &params)
{
    const std::string name = file.filename().string();
    if (auto e = exec(c, "begin"); !e.empty())
        return e;
    // The file runs inside the transaction opened above, so it must not commit by itself or use
    // commands PostgreSQL refuses there, such as "create index concurrently".
    if (auto e = exec(c, readFile(file)); !e.empty()) {
        // After an error the session refuses every further statement until the transaction is
        // rolled back.
        exec(c, "rollback");
        return name + ": " + e;
    }
    std::string e;
    value(c, record, params, e);
    if (!e.empty()) {
        exec(c, "rollback");
        return name + ": " + e;
    }
    if (auto e = exec(c, "commit"); !e.empty())
        return name + ": " + e;
    return {};
}

std::string applyPlatform(PGconn *c, const std::string &dir)
{
    // Each statement can be repeated harmlessly, since this runs at every start.
    if (auto e = exec(c, "create schema if not exists kavlo;"
                         "revoke all on schema kavlo from public;"
                         "create table if not exists kavlo.platform_migrations ("
                         "name text primary key, applied_at timestamptz not null default now())");
        !e.empty())
        return e;
    std::vector<std::filesystem::path> files;
    std::string error;
    if (!sqlFiles(dir, files, error))
        return error;
    for (const auto &file : files) {
        const std::string name = file.filename().string();
        // Only the file name is compared: editing an applied file does not run it again, while
        // renaming it does.
        if (value(c, "select 1 from kavlo.platform_migrations where name = $1", {name}, error) == "1")
            continue;
        if (!error.empty())
            return error;
        if (auto e = applyFile(
                c, file, "insert into kavlo.platform_migrations (name) values ($1) returning 1", {name});
            !e.empty())
            return e;
    }
    return {};
}

std::string applyProject(PGconn *c, const std::string &dir)
{
    // What `supabase db push` makes, so that either of the two may apply the next migration.
    if (auto e =
            exec(c, "create schema if not exists supabase_migrations;"
                    "create table if not exists supabase_migrations.schema_migrations ("
                    "version text not null primary key);"
                    "alter table supabase_migrations.schema_migrations "
                    "add column if not exists statements text[];"
                    "alter table supabase_migrations.schema_migrations add column if not exists name text");
        !e.empty())
        return e;
    std::vector<std::filesystem::path> files;
    std::string error;
    if (!sqlFiles(dir, files, error))
        return error;
    for (const auto &file : files) {
        const std::string stem = file.stem().string();
        const auto cut = stem.find('_');
        // "0001_init.sql" has cut = 4, giving version "0001" and name "init". With no underscore
        // cut is npos, and the whole stem becomes the version with an empty name.
        const std::string version = stem.substr(0, cut);
        if (version.empty() ||
            !std::all_of(version.begin(), version.end(), [](unsigned char ch) { return std::isdigit(ch); }))
            continue; // the CLI skips files not named <version>_<name>.sql too
        const std::string name = cut == std::string::npos ? std::string() : stem.substr(cut + 1);
        // The version alone decides: of two files sharing one, the second is skipped once the
        // first is recorded.
        if (value(c, "select 1 from supabase_migrations.schema_migrations where version = $1", {version},
                  error) == "1")
            continue;
        if (!error.empty())
            return error;
        // array[$3] stores the file's full text as a single element rather than one per statement.
        if (auto e =
                applyFile(c, file,
                          "insert into supabase_migrations.schema_migrations (version, name, statements) "
                          "values ($1, $2, array[$3]) returning 1",
                          {version, name, readFile(file)});
            !e.empty())
            return e;
    }
    return {};
}
} // namespace

std::string applyMigrations(const std::string &conninfo, const std::string &platformDir,
                            const std::string &migrationsDir)
{
    std::unique_ptr<PGconn, ConnDeleter> conn(PQconnectdb(conninfo.c_str()));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        return std::string("cannot connect: ") + PQerrorMessage(conn.get());
    PGconn *c = conn.get();
    // Silences the "already exists, skipping" notices of the repeated statements; a failure here
    // would cost only that noise.
    exec(c, "set client_min_messages = warning");
    std::string error;
    // The cast spells the boolean as "true"; without it the text would be "t".
    const auto super =
        value(c, "select rolsuper::text from pg_roles where rolname = current_user", {}, error);
    if (!error.empty())
        return error;
    if (super != "true")
        return "the database user must be a superuser: the platform's schemas are made with it";
    // to_regclass gives null for a missing table instead of an error, and value() turns that into
    // "".
    if (value(c, "select to_regclass('public.kavlo_migrations')::text", {}, error) != "") {
        // The message must begin with kEarlierSchema: main matches that prefix to choose its exit
        // status.
        return std::string(kEarlierSchema) + " (public.kavlo_migrations); give it a new database (or remove "
                                             "the data folder's private cluster)";
    }
    // One migrator at a time, so that two backends starting on one database agree.
    if (auto e = exec(c, "select pg_advisory_lock(7165032)"); !e.empty())
        return e;
    if (auto e = applyPlatform(c, platformDir); !e.empty())
        return e;
    // The project's migrations get no more rights than a hosted project gives its owner. A
    // database whose only superuser is "postgres" itself runs them as that superuser.
    const auto me = value(c, "select current_user::text", {}, error);
    if (me != "postgres") {
        if (auto e = exec(c, "set session authorization postgres"); !e.empty())
            return e;
    }
    // The error is kept rather than returned at once, so that the session user is restored first
    // and the publication step runs as the connecting superuser.
    auto e = applyProject(c, migrationsDir);
    exec(c, "reset session authorization");
    if (!e.empty())
        return e;
    // Tables published while the event trigger could not see it (restored from a dump).
    if (auto e = exec(c, "select realtime.follow_publication()"); !e.empty())
        return e;
    // The early returns need no unlock: a session's advisory locks end when its connection closes.
    exec(c, "select pg_advisory_unlock(7165032)");
    return {};
}
} // namespace kb
