#pragma once
// A result's rows as one JSON array written here, byte for byte as PostgreSQL's json_agg
// over the same rows would write it. PostgreSQL then only sends rows as text, which costs
// it far less than building the JSON (its json_agg looks each column's type up per value).
#include <libpq-fe.h>

#include <optional>
#include <string>

namespace kb {

// nullopt when a column's type has no JSON form written here, or when dates are not in
// the ISO style (the caller then asks PostgreSQL for the JSON).
std::optional<std::string> rowsAsJson(const PGresult *r, const char *dateStyle);

} // namespace kb
