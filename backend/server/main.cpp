// kavlo-backend: a local stand-in for the hosted backend.
#include "migrations.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
void usage()
{
    std::puts("usage: kavlo-backend [options]\n"
              "  --db URL          PostgreSQL database address (env KAVLO_DB_URL)\n"
              "  --sql-dir DIR     migrations folder (default: the source tree's backend/sql)\n"
              "  --migrate-only    apply the migrations and exit\n"
              "  --help            this text");
}
} // namespace

int main(int argc, char **argv)
{
    std::string db = std::getenv("KAVLO_DB_URL") ? std::getenv("KAVLO_DB_URL") : "";
    std::string sqlDir = KAVLO_BACKEND_SQL_DIR;
    bool migrateOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help") {
            usage();
            return 0;
        } else if (a == "--db") {
            db = value();
        } else if (a == "--sql-dir") {
            sqlDir = value();
        } else if (a == "--migrate-only") {
            migrateOnly = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (db.empty()) {
        std::fprintf(stderr, "--db is required\n");
        return 2;
    }
    if (const auto err = kb::applyMigrations(db, sqlDir); !err.empty()) {
        std::fprintf(stderr, "migrations failed: %s\n", err.c_str());
        return 1;
    }
    if (migrateOnly)
        return 0;
    std::fprintf(stderr, "the server is not built yet\n");
    return 1;
}
