#pragma once
#include <optional>
#include <string>

namespace kb {
// Runs <seedDir>/<name>.sql in one transaction; its last statement selects the accounts,
// which are printed as how to sign in. Returns an empty string on success, else the error.
// "large:<n>" runs large.sql with n rentals.
std::string runSeed(const std::string &conninfo, const std::string &seedDir, const std::string &name);
// The rentals of a large seed's name ("large": 100 000, "large:<n>": n); none for others.
std::optional<long> largeSeedRentals(const std::string &name);
} // namespace kb
