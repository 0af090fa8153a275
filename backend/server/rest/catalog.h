#pragma once
// What the exposed schema `public` holds, read from pg_catalog by the server's own
// connection: the only source of table, column and function names in REST SQL.
#include "db.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kb::rest {

struct Column {
    std::string name, type;
};

struct Table {
    std::string name;
    std::vector<Column> columns;
    std::vector<std::string> primaryKey;
    const Column *column(const std::string &n) const;
};

struct FunctionArg {
    std::string name, type;
};

struct Function {
    std::string name;
    std::vector<FunctionArg> inputs;
    int defaults = 0; // the last `defaults` inputs may be left out
    bool returnsSet = false;
    bool returnsVoid = false;
    bool returnsComposite = false;       // a row type or a table
    std::vector<std::string> outColumns; // for RETURNS TABLE / OUT arguments
    std::string identityArgs;            // for error messages
};

class Catalog {
public:
    // Looks a name up, reading the catalogue again once when it is not known yet
    // (a table made after the server started).
    // What is returned stays valid while held, even when the catalogue is read again meanwhile.
    Task<std::shared_ptr<const Table>> table(DbPool &db, const std::string &name);
    Task<std::vector<std::shared_ptr<const Function>>> functions(DbPool &db, const std::string &name);

private:
    struct Snapshot {
        std::map<std::string, Table> tables;
        std::multimap<std::string, Function> functions;
    };
    Task<void> load(DbPool &db, bool onMiss);
    std::shared_ptr<Snapshot> m_snap;
    std::chrono::steady_clock::time_point m_loadedAt;
};

} // namespace kb::rest
