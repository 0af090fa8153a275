#pragma once
#include <string>

namespace kb {
// Applies every backend/sql/*.sql not yet recorded in kavlo_migrations, in name order,
// each in its own transaction. Returns an empty string on success, else the error.
std::string applyMigrations(const std::string &conninfo, const std::string &sqlDir);
} // namespace kb
