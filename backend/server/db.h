#pragma once
// Asynchronous PostgreSQL: a pool of libpq connections driven by the event loop, and one
// dedicated LISTEN connection. Nothing here blocks other requests while a query runs.
//
//   Scope s{"authenticated", claimsJson};
//   auto tx = co_await app.db().begin(s);            // a connection; begin and scope go with
//   auto r = co_await tx.query("select ... where id = $1", {id});   // the first statement
//   co_await tx.commit();                            // a Tx dropped without commit rolls back
//   (or: auto r = co_await tx.queryAndCommit(sql, p);  // the whole transaction in one round trip)
//
// Failures throw DbException with PostgreSQL's SQLSTATE, message, detail and hint.
// g++ 12 trap: a braced list inside a co_await expression ("array used as initializer") does
// not compile; build the Params in its own statement first:
//   const Params p{id};  auto r = co_await tx.query(sql, p);
#include "task.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kb {

struct DbError {
    std::string sqlstate; // "08006" and the like when the connection failed
    std::string message, detail, hint;
    bool connectionLost = false;
    bool timedOut = false; // no answer within the pool's time-out
};

class DbException : public std::runtime_error {
public:
    explicit DbException(DbError e) : std::runtime_error(e.message), error(std::move(e)) {}
    DbError error;
};

using Param = std::optional<std::string>; // nullopt = SQL null
using Params = std::vector<Param>;

struct DbResult {
    std::vector<std::string> columns;
    std::vector<std::vector<Param>> rows; // text form
    long affected = 0;                    // rows a command touched
    // For a Step with json: the rows as one JSON array, as json_agg writes it (rows is then
    // empty); nullopt when a column's type has no JSON form written here.
    std::optional<std::string> json;

    const Param &at(size_t row, size_t col) const { return rows.at(row).at(col); }
    std::string text(size_t row, size_t col) const { return at(row, col).value_or(std::string()); }
    bool empty() const { return rows.empty(); }
};

// Who a transaction runs as. role is one of anon, authenticated, service_role.
struct Scope {
    std::string role = "anon";
    std::string claims = "{}"; // JSON text, becomes request.jwt.claims
    bool readOnly = false;
};

struct DbConnection; // one pooled libpq connection
class DbPool;

class Tx {
public:
    Tx(Tx &&) noexcept;
    Tx &operator=(Tx &&) noexcept;
    ~Tx();
    Task<DbResult> query(std::string sql, Params params = {})
    {
        return run(std::move(sql), std::move(params));
    }
    Task<void> commit();
    // The statement and the commit sent together; the Tx is over afterwards.
    Task<DbResult> queryAndCommit(std::string sql, Params params = {})
    {
        return run(std::move(sql), std::move(params), true);
    }

    struct Step {
        std::string sql;
        Params params;
        bool json = false; // the rows come back as DbResult::json
    };
    // The statements and the commit sent together, each statement's result in order; the
    // Tx is over afterwards.
    Task<std::vector<DbResult>> pipelineAndCommit(std::vector<Step> steps);

private:
    Task<DbResult> run(std::string sql, Params params, bool commit = false);
    Task<std::vector<DbResult>> runPipeline(std::vector<Step> steps, bool commit);
    friend class DbPool;
    Tx(DbPool *pool, DbConnection *conn);
    DbPool *m_pool = nullptr;
    DbConnection *m_conn = nullptr;
    std::vector<Step> m_opening; // begin and scope, not sent yet
    bool m_readOnly = false;
    // One time limit for the whole transaction: the wait for a connection and every statement.
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
};

class DbPool {
public:
    DbPool(std::string conninfo, int maxConnections);
    ~DbPool();
    DbPool(const DbPool &) = delete;
    DbPool &operator=(const DbPool &) = delete;

    // A transaction as the scope's role with its claims (SET LOCAL semantics).
    Task<Tx> begin(Scope scope);
    // One statement, unscoped, as the server's own superuser connection, autocommit.
    Task<DbResult> exec(std::string sql, Params params = {})
    {
        return execImpl(std::move(sql), std::move(params));
    }

    const std::string &conninfo() const { return m_conninfo; }
    // At shutdown: connections coming back are closed instead of reused.
    void close() { m_closing = true; }
    // How long a transaction (or an exec) may wait for the database in all, queue included;
    // then it fails as a lost connection.
    void setTimeout(std::chrono::milliseconds t) { m_timeout = t; }

private:
    friend class Tx;
    Task<DbResult> execImpl(std::string sql, Params params);
    Task<DbConnection *> acquire(std::chrono::steady_clock::time_point deadline);
    void wakeOne();
    void release(DbConnection *c);
    std::string m_conninfo;
    int m_max;
    int m_total = 0;
    std::vector<DbConnection *> m_idle;
    struct Waiter;
    std::vector<Waiter *> m_waiters;
    boost::asio::any_io_executor m_executor;
    bool m_closing = false;
    std::chrono::milliseconds m_timeout{30000};
};

// The LISTEN connection: channels are listened to again after a reconnect, and onReconnect
// callbacks run then (notifications sent while the connection was down are lost).
class DbListener {
public:
    using Callback = std::function<void(const std::string &channel, const std::string &payload)>;
    explicit DbListener(std::string conninfo);
    ~DbListener();
    void listen(const std::string &channel, Callback cb);
    void onReconnect(std::function<void()> cb);
    Task<void> run(); // the connection loop; spawn it once on the event loop
    void stop();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kb
