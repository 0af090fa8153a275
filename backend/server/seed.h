#pragma once
#include <string>

namespace kb {
// Runs <seedDir>/<name>.sql in one transaction; its last statement selects the accounts,
// which are printed as how to sign in. Returns an empty string on success, else the error.
std::string runSeed(const std::string &conninfo, const std::string &seedDir, const std::string &name);
} // namespace kb
