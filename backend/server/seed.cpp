/*
 * Loads a seed SQL file into PostgreSQL in one transaction and prints the rows of its last
 * statement as sign-in details. The seed name is parsed first, since a large variant passes its
 * rental count to the script as a session setting. Errors come back as text, and an empty string
 * means success.
 */
#include "seed.h"

#include <libpq-fe.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kb {

std::optional<long> largeSeedRentals(const std::string &name)
{
    if (name == "large")
        return 100000;
    const std::string prefix = "large:";
    // At most seven digits may follow the prefix, so n stays below 10,000,000 and cannot overflow
    // even a 32-bit long. "large:5000" gives 5000; "large:" and "large:5k" give nullopt.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.size() > prefix.size() + 7)
        return std::nullopt;
    long n = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
        n = n * 10 + (name[i] - '0');
    }
    if (n < 1000 || n > 2000000)
        return std::nullopt;
    return n;
}

std::string runSeed(const std::string &conninfo, const std::string &file, const std::string &fullName)
{
    const std::optional<long> rentals = largeSeedRentals(fullName);
    const std::string name = rentals ? "large" : fullName;
    std::ifstream in(file);
    if (!in)
        return "cannot read " + file;
    std::stringstream sql;
    sql << "begin;\n";
    // The final true makes the setting local to the transaction, so it has to come after "begin".
    if (rentals)
        sql << "select set_config('kavlo.large_rentals', '" << *rentals << "', true);\n";
    // The newline keeps a trailing "--" comment in the file from swallowing the semicolon.
    sql << in.rdbuf() << "\n;";
    PGconn *c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::string e = PQerrorMessage(c);
        PQfinish(c);
        return "cannot connect: " + e;
    }
    PGresult *r = PQexec(c, "set client_min_messages = warning");
    PQclear(r);
    // PQexec stops at the first failing statement and returns only the last result.
    r = PQexec(c, sql.str().c_str());
    std::string error;
    if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK) {
        error = file + ": " + PQresultErrorMessage(r);
    } else if (PQresultStatus(r) == PGRES_TUPLES_OK) {
        std::printf("%s data loaded; sign in with:\n", name.c_str());
        std::string head = " ";
        for (int f = 0; f < PQnfields(r); ++f)
            head += std::string(" ") + PQfname(r, f);
        std::printf("%s\n", head.c_str());
        for (int t = 0; t < PQntuples(r); ++t) {
            std::string line = " ";
            for (int f = 0; f < PQnfields(r); ++f)
                line += std::string(" ") + (PQgetisnull(r, t, f) ? "-" : PQgetvalue(r, t, f));
            std::printf("%s\n", line.c_str());
        }
    }
    PQclear(r);
    r = PQexec(c, error.empty() ? "commit" : "rollback");
    // Deferred constraints are checked at commit, so it can fail after every statement succeeded.
    if (error.empty() && PQresultStatus(r) != PGRES_COMMAND_OK)
        error = file + ": " + PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    std::fflush(stdout);
    return error;
}

} // namespace kb
