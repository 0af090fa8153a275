#pragma once
#include <string>

namespace kb {
// Brings a database to what the backend serves: first the platform's own schemas
// (`platformDir`, as the connecting superuser, recorded in kavlo.platform_migrations), then the
// project's migrations (`migrationsDir`, files named <version>_<name>.sql) as the project
// owner's role "postgres", recorded in supabase_migrations.schema_migrations as the Supabase
// CLI records them. Each file runs once, in name order, in its own transaction. Returns an
// empty string on success, else the error naming the file.
// How the error of a database holding an earlier kavlo-backend's schema begins.
inline constexpr const char *kEarlierSchema = "this database holds the schema of an earlier kavlo-backend";
std::string applyMigrations(const std::string &conninfo, const std::string &platformDir,
                            const std::string &migrationsDir);
} // namespace kb
