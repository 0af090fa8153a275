#pragma once
#include <string>

namespace kb {
// Runs the seed file in one transaction; its last statement selects the accounts, which are
// printed as how to sign in (`name` heads the list). Returns an empty string on success, else
// the error.
std::string runSeed(const std::string &conninfo, const std::string &file, const std::string &name);
} // namespace kb
