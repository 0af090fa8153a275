/*
 * Runs PostgreSQL statements over libpq without blocking the event loop: each wait for a socket or
 * a free connection suspends a coroutine. DbPool::begin borrows a connection and gives back a Tx
 * that holds its opening statements unsent; the first query carries them along through runSteps,
 * later ones go through runOn. A connection returns by DbPool::release, which closes it, rolls it
 * back or puts it among the idle ones, then wakes a waiting caller. DbListener::run keeps a
 * connection of its own, outside the pool, for notifications. Pool and listener state has no lock,
 * so both must be used from a single event-loop thread.
 */
#include "db.h"
#include "pg_json.h"

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <libpq-fe.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace asio = boost::asio;

namespace kb {

// Owns its PGconn: deleting one closes the session. Whoever deletes a lent or idle one must also
// lower DbPool::m_total, or the pool loses that slot for good.
struct DbConnection {
    PGconn *pg = nullptr;
    ~DbConnection() { PQfinish(pg); }
};

// Lives in the frame of DbPool::acquire while the pool keeps a bare pointer to it, so it has to
// leave m_waiters before that frame goes on.
struct DbPool::Waiter {
    Waiter(const asio::any_io_executor &ex, std::chrono::steady_clock::time_point deadline)
        : timer(ex, deadline)
    {
    }
    asio::steady_timer timer;
    bool woken = false; // a connection came back for it (its deadline may have passed meanwhile)
};

namespace {

// Replaces libpq's default processor, which prints notices to stderr.
void quietNotices(void *, const char *) {}

// Accepts a null pg, which PQconnectStart returns when it cannot allocate; the fallback text is
// used then. libpq ends its messages with a newline, hence the trimming.
DbError connectionError(PGconn *pg, const char *fallback = "connection to the database failed")
{
    DbError e;
    e.sqlstate = "08006";
    e.message = pg && *PQerrorMessage(pg) ? PQerrorMessage(pg) : fallback;
    while (!e.message.empty() && (e.message.back() == '\n' || e.message.back() == ' '))
        e.message.pop_back();
    e.connectionLost = true;
    return e;
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Thrown by waitFd only when a deadline was given; the callers that give one turn it into
// timeoutError().
struct TimedOut {};

// Waits until the socket is readable (or writable) without owning it. `handle` lets another
// coroutine cancel the wait; past the deadline it throws TimedOut.
Task<bool> waitFd(int fd, bool write, asio::posix::stream_descriptor **handle = nullptr, Deadline deadline = {})
{
    auto ex = co_await asio::this_coro::executor;
    // The descriptor adopts the fd and would close it in its destructor; Release below prevents
    // that.
    asio::posix::stream_descriptor sd(ex, fd);
    // The timer's handler may run after this frame is gone: it reaches the wait only through here.
    struct Watch {
        asio::posix::stream_descriptor *sd = nullptr;
        // Tells a wait ended by the deadline from one cancelled through `handle`; both end with
        // the same error code.
        bool fired = false;
    };
    auto watch = std::make_shared<Watch>();
    watch->sd = &sd;
    asio::steady_timer timer(ex);
    // Declared after sd and timer, so it is destroyed before them, on an exception too: the late
    // handler and the outside canceller lose their pointers while the descriptor still exists.
    struct Release {
        asio::posix::stream_descriptor &sd;
        asio::posix::stream_descriptor **handle;
        std::shared_ptr<Watch> watch;
        ~Release()
        {
            watch->sd = nullptr;
            if (handle)
                *handle = nullptr;
            sd.release(); // libpq owns the socket
        }
    } release{sd, handle, watch};
    if (handle)
        *handle = &sd;
    // Without a deadline the timer is never armed and the wait can last as long as the connection
    // stays silent.
    if (deadline) {
        timer.expires_at(*deadline);
        // Cancelling a timer does not recall a handler already queued: it then runs with no error,
        // and the null sd is what stops it from touching a dead descriptor.
        timer.async_wait([watch](const boost::system::error_code &ec) {
            if (!ec && watch->sd) {
                watch->fired = true;
                watch->sd->cancel();
            }
        });
    }
    boost::system::error_code ec;
    co_await sd.async_wait(write ? asio::posix::descriptor_base::wait_write
                                 : asio::posix::descriptor_base::wait_read,
                           asio::redirect_error(asio::use_awaitable, ec));
    timer.cancel();
    if (watch->fired)
        throw TimedOut{};
    // False means the wait failed or was cancelled through `handle`, not that time ran out.
    co_return !ec;
}

DbError timeoutError()
{
    DbError e;
    e.sqlstate = "08006";
    e.message = "the database did not answer in time";
    e.connectionLost = true;
    e.timedOut = true;
    return e;
}

// Returns the optional that waitFd takes; begin and execImpl unwrap it with value() because
// acquire wants a plain time point.
Deadline after(std::chrono::milliseconds timeout)
{
    return std::chrono::steady_clock::now() + timeout;
}

// Drives PQconnectPoll by hand, one socket wait per step. On each failing path the error is built
// before PQfinish, since the message text belongs to the connection.
Task<PGconn *> connectAsync(const std::string &conninfo, std::chrono::steady_clock::time_point deadline)
{
    PGconn *pg = PQconnectStart(conninfo.c_str());
    if (!pg || PQstatus(pg) == CONNECTION_BAD) {
        const auto e = connectionError(pg);
        PQfinish(pg);
        throw DbException(e);
    }
    // libpq asks that the first wait be for writing, as if PQconnectPoll had just said so.
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (st != PGRES_POLLING_OK) {
        if (st == PGRES_POLLING_FAILED) {
            const auto e = connectionError(pg);
            PQfinish(pg);
            throw DbException(e);
        }
        bool late = false;
        try {
            // The socket is asked for anew on each round because libpq may change it while
            // connecting. The result is ignored: PQconnectPoll finds a broken socket itself.
            co_await waitFd(PQsocket(pg), st == PGRES_POLLING_WRITING, nullptr, deadline);
        } catch (const TimedOut &) {
            late = true;
        }
        if (late) {
            PQfinish(pg);
            throw DbException(timeoutError());
        }
        st = PQconnectPoll(pg);
    }
    // Lets a send return with data still buffered instead of blocking; flushAll then pushes out
    // the rest.
    PQsetnonblocking(pg, 1);
    PQsetNoticeProcessor(pg, quietNotices, nullptr);
    co_return pg;
}

// An idle pooled connection has nothing to say: anything readable is the server's farewell
// (a restart, a terminated backend) or its closed socket.
bool idleConnectionGone(PGconn *pg)
{
    // A zero time-out makes poll return at once. Any non-zero answer counts as gone, including -1
    // for a failed poll.
    pollfd p{PQsocket(pg), POLLIN, 0};
    return PQstatus(pg) != CONNECTION_OK || ::poll(&p, 1, 0) != 0;
}

// Fields the server did not send come back as null and become empty strings. connectionLost stays
// false here; runOn and runSteps set it when they see the connection is bad.
DbError resultError(const PGresult *r)
{
    auto field = [r](int code) {
        const char *v = PQresultErrorField(r, code);
        return v ? std::string(v) : std::string();
    };
    DbError e;
    e.sqlstate = field(PG_DIAG_SQLSTATE);
    e.message = field(PG_DIAG_MESSAGE_PRIMARY);
    e.detail = field(PG_DIAG_MESSAGE_DETAIL);
    e.hint = field(PG_DIAG_MESSAGE_HINT);
    if (e.message.empty())
        e.message = PQresultErrorMessage(r);
    return e;
}

// One statement's rows into out, as text values or (json) as one JSON array.
void readRows(PGconn *pg, const PGresult *r, bool json, DbResult &out)
{
    const int nf = PQnfields(r), nt = PQntuples(r);
    out.columns.clear();
    for (int f = 0; f < nf; ++f)
        out.columns.emplace_back(PQfname(r, f));
    out.affected = nt;
    // Returns before rows is filled, so empty() is true for a json result even when rows came
    // back; affected holds their number.
    if (json) {
        out.json = rowsAsJson(r, PQparameterStatus(pg, "DateStyle"));
        return;
    }
    out.rows.assign(size_t(nt), {});
    for (int t = 0; t < nt; ++t) {
        auto &row = out.rows[size_t(t)];
        row.reserve(size_t(nf));
        for (int f = 0; f < nf; ++f)
            row.push_back(PQgetisnull(r, t, f)
                              ? Param()
                              : Param(std::string(PQgetvalue(r, t, f), size_t(PQgetlength(r, t, f)))));
    }
}

// One statement with bound parameters on one connection.
// Values go as C strings: a NUL would silently cut the rest off. PostgreSQL's own refusal.
void refuseNul(const Params &params)
{
    // Runs before anything is sent, so a refusal leaves the connection as it was. SQL nulls are
    // skipped.
    for (const auto &p : params)
        if (p && p->find('\0') != std::string::npos)
            throw DbException(DbError{"22021", "invalid byte sequence for encoding \"UTF8\": 0x00", {}, {}, false});
}

// Sends all that libpq holds for the server; a time-out leaves the connection busy, so it gets closed.
Task<void> flushAll(PGconn *pg, Deadline deadline)
{
    bool late = false;
    try {
        for (;;) {
            // PQflush gives 0 when all is sent, 1 when data remains and -1 on failure; only 1
            // leads to a wait for the socket to accept more.
            const int f = PQflush(pg);
            if (f == 0)
                break;
            if (f < 0 || !co_await waitFd(PQsocket(pg), true, nullptr, deadline))
                throw DbException(connectionError(pg));
        }
    } catch (const TimedOut &) {
        late = true;
    }
    if (late)
        throw DbException(timeoutError());
}

// sql and params are references, so the caller must keep both alive until the task is done.
// Results are read until PQgetResult returns null, even after an error, because libpq takes no new
// command on the connection before that.
Task<DbResult> runOn(PGconn *pg, const std::string &sql, const Params &params, Deadline deadline = {})
{
    refuseNul(params);
    std::vector<const char *> values;
    values.reserve(params.size());
    for (const auto &p : params)
        values.push_back(p ? p->c_str() : nullptr);
    // No types are given, so the server infers them; values and results both travel as text, and a
    // null pointer is an SQL null.
    if (!PQsendQueryParams(pg, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
        throw DbException(connectionError(pg));
    auto flushing = flushAll(pg, deadline);
    co_await std::move(flushing);
    bool late = false;
    DbResult out;
    std::optional<DbError> error;
    for (;;) {
        try {
            // PQgetResult would block while libpq is busy, so input is gathered here first,
            // suspending between reads.
            while (PQisBusy(pg)) {
                if (!co_await waitFd(PQsocket(pg), false, nullptr, deadline) || !PQconsumeInput(pg))
                    throw DbException(connectionError(pg));
            }
        } catch (const TimedOut &) {
            late = true;
        }
        // The answer is still outstanding, so the connection counts as active and DbPool::release
        // closes it rather than reusing it.
        if (late)
            throw DbException(timeoutError());
        PGresult *r = PQgetResult(pg);
        if (!r)
            break;
        switch (PQresultStatus(r)) {
        case PGRES_TUPLES_OK:
            readRows(pg, r, false, out);
            break;
        case PGRES_COMMAND_OK:
            // PQcmdTuples returns a string, empty for commands without a row count such as
            // "begin"; atol makes that 0.
            out.affected = std::atol(PQcmdTuples(r));
            break;
        default:
            if (!error)
                error = resultError(r);
        }
        PQclear(r);
    }
    // Comes before the plain error check so that a server's parting error keeps its own SQLSTATE
    // and is still marked as a lost connection. "08006" fills in only when the result carried no
    // code.
    if (PQstatus(pg) == CONNECTION_BAD) {
        auto e = error ? *error : connectionError(pg);
        e.connectionLost = true;
        if (e.sqlstate.empty())
            e.sqlstate = "08006";
        throw DbException(e);
    }
    if (error)
        throw DbException(*error);
    co_return out;
}

// Statements sent at once in libpq's pipeline mode, answered in one round trip; the results
// are those of the statements from `wanted` on. After a failed statement the rest are
// skipped and its error is thrown.
Task<std::vector<DbResult>> runSteps(PGconn *pg, const std::vector<Tx::Step> &steps, size_t wanted,
                                     Deadline deadline)
{
    // All steps are checked before pipeline mode is entered, so a refused value leaves nothing
    // half sent.
    for (const auto &step : steps)
        refuseNul(step.params);
    if (!PQenterPipelineMode(pg))
        throw DbException(connectionError(pg));
    for (const auto &step : steps) {
        std::vector<const char *> values;
        values.reserve(step.params.size());
        for (const auto &p : step.params)
            values.push_back(p ? p->c_str() : nullptr);
        if (!PQsendQueryParams(pg, step.sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr,
                               0))
            throw DbException(connectionError(pg));
    }
    // Marks the end of the batch: it makes the server answer and is where it resumes after a
    // failed step.
    if (!PQpipelineSync(pg))
        throw DbException(connectionError(pg));
    auto flushing = flushAll(pg, deadline);
    co_await std::move(flushing);
    bool late = false;
    // With begin, set_config, a select and commit, steps.size() is 4 and wanted is 2, so there are
    // two slots: the select's and the commit's.
    std::vector<DbResult> out(steps.size() > wanted ? steps.size() - wanted : 0);
    std::optional<DbError> error;
    size_t step = 0;
    for (;;) {
        try {
            while (PQisBusy(pg)) {
                if (!co_await waitFd(PQsocket(pg), false, nullptr, deadline) || !PQconsumeInput(pg))
                    throw DbException(connectionError(pg));
            }
        } catch (const TimedOut &) {
            late = true;
        }
        if (late)
            throw DbException(timeoutError());
        PGresult *r = PQgetResult(pg);
        // In pipeline mode a null ends one statement, not the whole batch, so step moves on. With
        // 4 steps the fourth null makes step 4 and reading continues to the sync; a fifth would
        // end the loop.
        if (!r) {
            // One statement's results are over; past the last one only the sync may follow.
            if (PQstatus(pg) == CONNECTION_BAD || ++step > steps.size())
                break;
            continue;
        }
        const auto status = PQresultStatus(r);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            break;
        }
        // Results of the opening statements are read but not stored; their errors still count.
        const bool kept = step >= wanted && step < steps.size();
        switch (status) {
        case PGRES_TUPLES_OK:
            if (kept)
                readRows(pg, r, steps[step].json, out[step - wanted]);
            break;
        case PGRES_COMMAND_OK:
            if (kept)
                out[step - wanted].affected = std::atol(PQcmdTuples(r));
            break;
        case PGRES_PIPELINE_ABORTED:
            break; // skipped after an earlier failure
        default:
            if (!error)
                error = resultError(r);
        }
        PQclear(r);
    }
    // Pipeline mode can be left only once every result has been read. A failure to leave it is
    // handled like a lost connection, since the next user could not run a plain statement.
    if (PQstatus(pg) == CONNECTION_BAD || !PQexitPipelineMode(pg)) {
        auto e = error ? *error : connectionError(pg);
        e.connectionLost = true;
        if (e.sqlstate.empty())
            e.sqlstate = "08006";
        throw DbException(e);
    }
    if (error)
        throw DbException(*error);
    co_return out;
}

// Checked by name because set_config would accept whatever role the connecting user may take.
bool allowedRole(const std::string &role)
{
    return role == "anon" || role == "authenticated" || role == "service_role";
}

} // namespace

namespace {
// The pointer leads into the frame of offLoop, which stays suspended until the work has returned.
// An exception from the work is rethrown to whoever awaits offLoop.
Task<void> runWork(std::function<void()> *work)
{
    (*work)();
    co_return;
}
} // namespace

namespace {
asio::thread_pool &offLoopWorkers()
{
    // Created on first use. Two jobs run at a time and a third waits in the queue, so long jobs
    // delay the others.
    static asio::thread_pool workers(2);
    return workers;
}
} // namespace

Task<void> offLoop(std::function<void()> work)
{
    co_await asio::co_spawn(offLoopWorkers().get_executor(), runWork(&work), asio::use_awaitable);
}

// Blocks until queued work is finished and the threads have ended. Call it after the last offLoop:
// work handed in later would find no thread to run it.
void joinOffLoopWork()
{
    offLoopWorkers().join();
}

// The error code is swallowed, so a cancelled sleep ends early instead of throwing.
Task<void> sleepFor(std::chrono::milliseconds delay)
{
    asio::steady_timer t(co_await asio::this_coro::executor, delay);
    boost::system::error_code ec;
    co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// ---- Tx

Tx::Tx(DbPool *pool, DbConnection *conn) : m_pool(pool), m_conn(conn) {}
// The source is left without a connection, so its destructor releases nothing and its methods
// report the transaction as over.
Tx::Tx(Tx &&o) noexcept
    : m_pool(std::exchange(o.m_pool, nullptr)), m_conn(std::exchange(o.m_conn, nullptr)),
      m_opening(std::move(o.m_opening)), m_readOnly(o.m_readOnly), m_deadline(o.m_deadline)
{
}
Tx &Tx::operator=(Tx &&o) noexcept
{
    // The connection held so far goes back first; overwriting the pointer would lose it and its
    // slot in the pool.
    if (this != &o) {
        if (m_conn)
            m_pool->release(m_conn);
        m_pool = std::exchange(o.m_pool, nullptr);
        m_conn = std::exchange(o.m_conn, nullptr);
        m_opening = std::move(o.m_opening);
        m_readOnly = o.m_readOnly;
        m_deadline = o.m_deadline;
    }
    return *this;
}
Tx::~Tx()
{
    if (m_conn)
        m_pool->release(m_conn); // still in a transaction: rolled back before its next use
}

// The first statement, or one with a commit, goes through runPipeline; the others go alone through
// runOn. runPipeline trims its results to the statements given, here exactly one, so front() is
// valid.
Task<DbResult> Tx::run(std::string sql, Params params, bool commit)
{
    if (!m_conn)
        throw DbException(DbError{"25000", "the transaction is over", {}, {}, false});
    if (m_opening.empty() && !commit)
        co_return co_await runOn(m_conn->pg, sql, params, m_deadline);
    std::vector<Step> steps;
    steps.push_back({std::move(sql), std::move(params)});
    auto results = co_await runPipeline(std::move(steps), commit);
    co_return std::move(results.front());
}

// Not a coroutine itself: a finished Tx throws at the call, before anything is awaited.
Task<std::vector<DbResult>> Tx::pipelineAndCommit(std::vector<Step> steps)
{
    if (!m_conn)
        throw DbException(DbError{"25000", "the transaction is over", {}, {}, false});
    return runPipeline(std::move(steps), true);
}

Task<std::vector<DbResult>> Tx::runPipeline(std::vector<Step> statements, bool commit)
{
    // Taken out at once, so the opening goes with one batch only and later statements are sent
    // without it.
    std::vector<Step> steps = std::exchange(m_opening, {});
    const bool opening = !steps.empty();
    const size_t wanted = steps.size(), count = statements.size();
    for (auto &st : statements)
        steps.push_back(std::move(st));
    if (commit)
        steps.push_back({"commit", {}});
    // Nothing of a transaction is kept when its connection dies before the commit (or when it
    // only read): a connection found dead then is replaced and the statements sent again.
    const bool retry = opening && (!commit || m_readOnly);
    for (int attempt = 0;; ++attempt) {
        // Stays empty after a failure worth retrying. The replacement has to happen after the
        // handler, as co_await is not allowed inside a catch block.
        std::optional<std::vector<DbResult>> res;
        try {
            res = co_await runSteps(m_conn->pg, steps, wanted, m_deadline);
        } catch (const DbException &e) {
            // A time-out is not retried because the deadline covers the whole transaction. The
            // bound leaves room for a pool full of dead connections: with m_max 10, attempts 0 to
            // 10 may be retried and attempt 11 throws.
            if (!retry || !e.error.connectionLost || e.error.timedOut || attempt > m_pool->m_max)
                throw;
        }
        if (res) {
            // After a commit the connection goes back right away instead of waiting for the
            // destructor. On an error it stays in m_conn and the destructor releases it.
            if (commit)
                m_pool->release(std::exchange(m_conn, nullptr));
            // Drops the commit's own result: one statement with commit gives two results and count
            // is 1.
            res->resize(count);
            co_return std::move(*res);
        }
        // release deletes the dead connection and frees its slot, which lets acquire open a new
        // one. m_conn is null meanwhile, so if acquire throws the Tx is simply over.
        m_pool->release(std::exchange(m_conn, nullptr));
        m_conn = co_await m_pool->acquire(m_deadline);
    }
}

Task<void> Tx::commit()
{
    if (!m_conn)
        throw DbException(DbError{"25000", "the transaction is over", {}, {}, false});
    // A non-empty m_opening means that not even "begin" has reached the server.
    if (m_opening.empty()) {
        const std::string sql = "commit";
        co_await runOn(m_conn->pg, sql, {}, m_deadline);
    }
    m_opening.clear(); // nothing was sent: nothing to end
    auto *c = std::exchange(m_conn, nullptr);
    m_pool->release(c);
}

// ---- DbPool

DbPool::DbPool(std::string conninfo, int maxConnections)
    : m_conninfo(std::move(conninfo)), m_max(maxConnections)
{
}

// Closes idle connections only. A Tx keeps a bare pointer to the pool, so each must be gone before
// the pool is.
DbPool::~DbPool()
{
    for (auto *c : m_idle)
        delete c;
}

// Tries an idle connection, then a new one, then a place in the queue, and starts over after being
// woken.
Task<DbConnection *> DbPool::acquire(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        while (!m_idle.empty()) {
            DbConnection *c = m_idle.back();
            m_idle.pop_back();
            // A server restart leaves idle connections dead: none is handed out to fail once.
            if (idleConnectionGone(c->pg)) {
                delete c;
                --m_total;
                continue;
            }
            co_return c;
        }
        if (m_total < m_max) {
            // m_total counts idle, lent and still-connecting connections. It is raised before the
            // co_await so that others see the slot as taken: with m_max 10 and m_total 9, a second
            // caller arriving during the connect waits.
            ++m_total;
            PGconn *pg = nullptr;
            try {
                pg = co_await connectAsync(m_conninfo, deadline);
            } catch (...) {
                // The slot is free again, so a waiter gets its chance to connect.
                --m_total;
                wakeOne();
                throw;
            }
            auto *c = new DbConnection;
            c->pg = pg;
            co_return c;
        }
        // The wait for a connection is part of the caller's time, as its statements are.
        Waiter w(co_await asio::this_coro::executor, deadline);
        m_waiters.push_back(&w);
        boost::system::error_code ec;
        co_await w.timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        // Needed after a time-out, when w is still listed and about to be destroyed; wakeOne has
        // already removed a woken one.
        std::erase(m_waiters, &w);
        if (!w.woken)
            throw DbException(timeoutError());
    }
}

// Wakes the longest waiting caller but hands it nothing: acquire looks again, and another caller
// may have taken the connection first. woken is set before the cancel so that the waiter does not
// take it for a time-out.
void DbPool::wakeOne()
{
    if (m_waiters.empty())
        return;
    m_waiters.front()->woken = true;
    m_waiters.front()->timer.cancel();
    m_waiters.erase(m_waiters.begin());
}

// Decides by the state libpq reports, not by what the caller says, so it can be called at any
// point of a transaction.
void DbPool::release(DbConnection *c)
{
    const auto ts = PQtransactionStatus(c->pg);
    if (m_closing || PQstatus(c->pg) != CONNECTION_OK || ts == PQTRANS_ACTIVE || ts == PQTRANS_UNKNOWN ||
        PQpipelineStatus(c->pg) != PQ_PIPELINE_OFF) {
        delete c; // a query was abandoned half-way or the server went away
        --m_total;
    } else if (ts != PQTRANS_IDLE) {
        // Left inside a transaction (an error or an early return): roll it back first.
        auto run = [](DbPool *pool, DbConnection *conn) -> Task<void> {
            try {
                const std::string sql = "rollback";
                // Gets a fresh time limit, as the transaction's own may have run out already.
                co_await runOn(conn->pg, sql, {}, after(pool->m_timeout));
            } catch (...) {
            }
            // Second pass: after a good rollback the connection is idle and is pooled; one whose
            // rollback timed out is still active and is closed.
            pool->release(conn);
        };
        // Runs detached because release is also called from destructors, which cannot await. begin
        // and execImpl set m_executor before they acquire, so it is there by now. Nobody is woken
        // yet: the connection still counts as lent.
        asio::co_spawn(m_executor, run(this, c), asio::detached);
        return;
    } else {
        m_idle.push_back(c);
    }
    // Reached both when a connection was closed and when one became idle: either way a waiter can
    // proceed.
    wakeOne();
}

Task<Tx> DbPool::begin(Scope scope)
{
    // Comes before acquire, so a refused role takes no connection.
    if (!allowedRole(scope.role))
        throw DbException(
            DbError{"42501", "permission denied to set role \"" + scope.role + "\"", {}, {}, false});
    if (!m_executor)
        m_executor = co_await asio::this_coro::executor;
    // Taken before the wait in the queue: with 30 s allowed and 10 s spent waiting, the statements
    // have 20 s left.
    const auto deadline = after(m_timeout).value();
    Tx tx(this, co_await acquire(deadline));
    tx.m_deadline = deadline;
    // Sent with the first statement: a transaction costs one round trip less per step.
    // A read sees one snapshot in all its statements (a page and its total agree).
    tx.m_opening.push_back({scope.readOnly ? "begin isolation level repeatable read read only" : "begin", {}});
    // The last argument, true, limits both settings to this transaction, so the connection goes
    // back to the pool without the role or the claims.
    tx.m_opening.push_back({"select set_config('role', $1, true), set_config('request.jwt.claims', $2, true)",
                            Params{scope.role, scope.claims}});
    tx.m_readOnly = scope.readOnly;
    co_return tx;
}

Task<DbResult> DbPool::execImpl(std::string sql, Params params)
{
    if (!m_executor)
        m_executor = co_await asio::this_coro::executor;
    const auto deadline = after(m_timeout).value();
    // Used only so that its destructor gives the connection back, also on a throw. Its m_opening
    // is empty and no "begin" is sent, so the statement commits by itself.
    Tx holder(this, co_await acquire(deadline));
    co_return co_await runOn(holder.m_conn->pg, sql, params, deadline);
}

// ---- DbListener

struct DbListener::State {
    std::string conninfo;
    // All callbacks of a channel share one LISTEN; the map is also the list to listen to again
    // after a reconnect.
    std::map<std::string, std::vector<Callback>> channels;
    std::vector<std::string> pending; // channels to LISTEN on the live connection
    std::vector<std::function<void()>> reconnectCbs;
    // Null while disconnected, which is what makes run() connect.
    PGconn *pg = nullptr;
    bool stopping = false;
    // Set by waitFd for the length of a wait and null otherwise; cancelling it wakes run().
    asio::posix::stream_descriptor *waiting = nullptr;

    void drop()
    {
        PQfinish(pg);
        pg = nullptr;
    }
    void dispatch()
    {
        while (PGnotify *n = PQnotifies(pg)) {
            // Both strings are copied out because the notification is freed before the callbacks
            // run.
            const std::string channel = n->relname, payload = n->extra ? n->extra : "";
            PQfreemem(n);
            const auto it = channels.find(channel);
            if (it == channels.end())
                continue;
            const auto cbs = it->second; // a callback may listen to more
            for (const auto &cb : cbs)
                cb(channel, payload);
            if (!pg)
                return;
        }
    }
};

DbListener::DbListener(std::string conninfo) : m_state(std::make_shared<State>())
{
    m_state->conninfo = std::move(conninfo);
}

DbListener::~DbListener()
{
    stop();
}

void DbListener::listen(const std::string &channel, Callback cb)
{
    auto &list = m_state->channels[channel];
    // Only a channel's first callback needs a LISTEN; a second one for the same channel is just
    // added to the list.
    if (list.empty())
        m_state->pending.push_back(channel);
    list.push_back(std::move(cb));
    // Wakes the loop so that the LISTEN goes out now rather than after the next notification. If
    // the loop is not waiting, it looks at pending before it next does.
    if (m_state->waiting)
        m_state->waiting->cancel();
}

void DbListener::onReconnect(std::function<void()> cb)
{
    m_state->reconnectCbs.push_back(std::move(cb));
}

// Only asks: run() closes the connection when it gets to see the flag. The flag is set before the
// cancel so that the woken loop finds it.
void DbListener::stop()
{
    m_state->stopping = true;
    if (m_state->waiting)
        m_state->waiting->cancel();
}

Task<void> DbListener::run()
{
    auto st = m_state; // the loop outlives nothing it needs
    bool first = true;
    while (!st->stopping) {
        if (!st->pg) {
            bool failed = false;
            try {
                st->pg = co_await connectAsync(st->conninfo, std::chrono::steady_clock::now() + std::chrono::seconds(10));
            } catch (const DbException &) {
                failed = true;
            }
            if (failed) {
                // A short pause keeps an unreachable server from being asked in a tight loop.
                co_await sleepFor(std::chrono::milliseconds(300));
                continue;
            }
            // A new session listens to nothing, so the list is rebuilt from every known channel,
            // whatever was left in it.
            st->pending.clear();
            for (const auto &[channel, cbs] : st->channels)
                st->pending.push_back(channel);
            // Skipped for the first connection, when nothing can have been missed. The copy lets a
            // callback register another one without upsetting the loop.
            if (!first)
                for (const auto &cb : std::vector(st->reconnectCbs))
                    cb();
            first = false;
        }
        try {
            while (!st->pending.empty() && st->pg) {
                const std::string channel = st->pending.back();
                // LISTEN takes no bound parameters, so the name goes in as a quoted identifier,
                // which also keeps its upper and lower case.
                char *quoted = PQescapeIdentifier(st->pg, channel.c_str(), channel.size());
                const std::string sql = std::string("listen ") + (quoted ? quoted : "\"\"");
                PQfreemem(quoted);
                co_await runOn(st->pg, sql, {});
                st->pending.pop_back();
                // Notifications can arrive together with the answer to LISTEN and are then already
                // inside libpq; the socket would not turn readable for them again.
                st->dispatch();
            }
        } catch (const DbException &) {
            // pending needs no repair here, as the next connection rebuilds it.
            st->drop();
            continue;
        }
        if (!st->pg || st->stopping)
            continue;
        if (!st->pending.empty())
            continue;
        // No deadline: silence is normal here. The result is ignored because PQconsumeInput and
        // the status check below notice a broken connection, and a wait cancelled by listen() just
        // finds nothing to read.
        co_await waitFd(PQsocket(st->pg), false, &st->waiting);
        if (st->stopping)
            break;
        if (!PQconsumeInput(st->pg) || PQstatus(st->pg) != CONNECTION_OK) {
            st->drop();
            continue;
        }
        st->dispatch();
    }
    if (st->pg)
        st->drop();
}

} // namespace kb
