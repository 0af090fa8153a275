#pragma once
#include <optional>
#include <string>

namespace kb {
// Runs the seed file in one transaction; its last statement selects the accounts, which are
// printed as how to sign in (`name` heads the list). "large:<n>" sets the large seed's rentals
// to n. Returns an empty string on success, else the error.
std::string runSeed(const std::string &conninfo, const std::string &file, const std::string &name);
// The rentals of a large seed's name ("large": 100 000, "large:<n>": n); none for others.
std::optional<long> largeSeedRentals(const std::string &name);
} // namespace kb
