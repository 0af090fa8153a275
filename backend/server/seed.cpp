#include "seed.h"

#include <libpq-fe.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kb {

std::string runSeed(const std::string &conninfo, const std::string &file, const std::string &name)
{
    std::ifstream in(file);
    if (!in)
        return "cannot read " + file;
    std::stringstream sql;
    sql << "begin;\n" << in.rdbuf() << "\n;";
    PGconn *c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::string e = PQerrorMessage(c);
        PQfinish(c);
        return "cannot connect: " + e;
    }
    PGresult *r = PQexec(c, "set client_min_messages = warning");
    PQclear(r);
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
    if (error.empty() && PQresultStatus(r) != PGRES_COMMAND_OK)
        error = file + ": " + PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    std::fflush(stdout);
    return error;
}

} // namespace kb
