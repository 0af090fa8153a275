// /realtime/v1/websocket: Phoenix channels with postgres_changes bindings.
//
// Triggers write every change of the company tables into realtime.changes and NOTIFY its id.
// One loop takes the ids in the order they arrive, removes each change and offers it to every
// joined channel with a matching binding. Each change carries its row as that change left it
// (the old row of a delete): the table may hold newer values by now, or none. Whether a
// subscriber sees it is PostgreSQL's call: inside a savepoint that is rolled back, the recorded
// row takes the place of whatever the table holds under its key, and is selected by its key,
// with the binding's filter, as the subscriber (role and claims of its token). An insert or
// update delivers the recorded row; a delete carries only the key.
#include "app.h"
#include "json_in.h"
#include "jwt.h"
#include "realtime/phoenix.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kb {
namespace {

using nlohmann::json;
using realtime::Message;
using realtime::Vsn;
using Clock = std::chrono::steady_clock;

const char *const kNotifyChannel = "kavlo_realtime";
const std::set<std::string> kFilterOps = {"eq", "neq", "lt", "lte", "gt", "gte"};

std::int64_t unixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string quoteIdent(const std::string &name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

struct Column {
    std::string name, type, sqlType; // type as the clients read it (int4, _text), sqlType for casts
};

struct Binding {
    json params; // the client's own map, echoed in the reply
    std::string event, schema, table;
    bool filtered = false;
    std::string filterColumn, filterOp, filterValue, filterType;
    std::int64_t id = 0;
};

struct Channel {
    std::string topic, name, joinRef;
    std::vector<Binding> bindings;
    std::string token;
    Scope scope;
    std::int64_t exp = 0;
};

struct Session {
    std::shared_ptr<WebSocket> ws;
    Vsn vsn = Vsn::V2;
    std::string apikey;
    std::map<std::string, Channel> channels; // by topic
    Clock::time_point lastSeen = Clock::now();
    bool alive = true;

    void push(const Message &m) { ws->send(realtime::encode(m, vsn)); }
    void reply(const Message &to, const std::string &status, json response)
    {
        push(Message{to.joinRef, to.ref, to.topic, "phx_reply",
                     json{{"status", status}, {"response", response}}});
    }
};

struct Change {
    std::string table, op, keyColumn, keyValue, timestamp;
    std::string oldRecord; // JSON text of a deleted row
    std::string newRecord; // JSON text of an inserted or updated row, as that change left it
    json key;
};

struct TokenCheck {
    bool ok = false;
    std::string code, message; // the hosted service's reason, split as "<code>: <message>"
    json claims;
    std::int64_t exp = 0;
};

// The checks the hosted realtime service makes: a valid signature, "role" and "exp" present,
// not expired. No clock allowance.
TokenCheck checkToken(const std::string &token, const Settings &settings)
{
    TokenCheck c;
    jwt::VerifyOptions opts;
    opts.skewSeconds = std::int64_t(100) * 365 * 24 * 3600; // expiry is judged below, without skew
    const auto v = jwt::verify(token, settings.jwtSecret, opts);
    if (!v.ok()) {
        if (v.failure == jwt::Failure::BadSignature) {
            c.code = "JwtSignatureError";
            c.message = "Failed to validate JWT signature";
        } else {
            c.code = "InvalidJWTToken";
            c.message = "Token claims must be a map";
        }
        return c;
    }
    const auto role = v.claims.find("role"), exp = v.claims.find("exp");
    if (role == v.claims.end() || exp == v.claims.end() || !role->is_string() || !exp->is_number()) {
        c.code = "InvalidJWTToken";
        c.message = "Fields `role` and `exp` are required in JWT";
        return c;
    }
    c.exp = exp->get<std::int64_t>();
    if (c.exp <= 0) {
        c.code = "InvalidJWTExpiration";
        c.message = "Token expiration time is invalid";
        return c;
    }
    const auto now = unixNow();
    if (c.exp <= now) {
        c.code = "InvalidJWTToken";
        c.message = "Token has expired " + std::to_string(now - c.exp) + " seconds ago";
        return c;
    }
    const std::string r = role->get<std::string>();
    // Only the API roles: a token naming another role never becomes a database role here.
    if (r != "anon" && r != "authenticated" && r != "service_role") {
        c.code = "Unauthorized";
        c.message = "permission denied to set role \"" + r + "\"";
        return c;
    }
    c.ok = true;
    c.claims = v.claims;
    return c;
}

// Same map, same id, as the hosted service's hash does it: a positive integer below 2^27.
std::int64_t bindingId(const json &params)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char ch : params.dump())
        h = (h ^ ch) * 16777619u;
    return std::int64_t(h & ((1u << 27) - 1));
}

class Hub {
public:
    explicit Hub(App &app) : m_app(app) {}

    void start()
    {
        m_app.listener().listen(kNotifyChannel, [this](const std::string &, const std::string &payload) {
            try {
                enqueue(std::stoll(payload));
            } catch (const std::exception &) {
            }
        });
        m_app.listener().onReconnect([this] { m_app.spawn(catchUp()); });
        m_app.spawn(startUp());
        m_app.spawn(pruneLoop());
        m_app.onStop([this] { m_stopping = true; });
    }

    Task<void> serve(Request req, std::shared_ptr<WebSocket> ws);

private:
    void enqueue(std::int64_t id)
    {
        m_queue.push_back(id);
        if (!m_running) {
            m_running = true;
            m_app.spawn(processLoop());
        }
    }

    // Changes left from before this start (a seed, a stopped server) belong to nobody.
    Task<void> startUp()
    {
        const std::string sql = "delete from realtime.changes where committed_at < now()";
        co_await m_app.db().exec(sql);
    }

    // Notifications lost while the LISTEN connection was down: the changes are still there.
    Task<void> catchUp()
    {
        const std::string sql = "select id from realtime.changes order by id";
        const auto r = co_await m_app.db().exec(sql);
        for (const auto &row : r.rows)
            if (row.at(0))
                enqueue(std::stoll(*row.at(0)));
    }

    // A change whose notification never came is dropped after a while.
    Task<void> pruneLoop()
    {
        while (!m_stopping) {
            co_await sleepFor(std::chrono::minutes(1));
            if (m_stopping)
                break;
            try {
                const std::string sql =
                    "delete from realtime.changes where committed_at < now() - interval '10 minutes'";
                co_await m_app.db().exec(sql);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "realtime: pruning failed: %s\n", e.what());
            }
        }
    }

    Task<void> processLoop()
    {
        while (!m_queue.empty() && !m_stopping) {
            const auto id = m_queue.front();
            m_queue.pop_front();
            try {
                co_await process(id);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "realtime: change %lld failed: %s\n", static_cast<long long>(id),
                             e.what());
            }
        }
        m_running = false;
    }

    Task<void> process(std::int64_t id);
    Task<void> offer(std::shared_ptr<Session> s, std::string topic, const Change &c);
    Task<std::vector<Column>> columns(const std::string &table, const std::string &role);
    Task<void> handle(std::shared_ptr<Session> s, Message m);
    Task<void> join(std::shared_ptr<Session> s, Message m);
    Task<void> watchdog(std::shared_ptr<Session> s);
    void shutdownChannel(Session &s, const std::string &topic, const std::string &message);

    App &m_app;
    std::vector<std::weak_ptr<Session>> m_sessions;
    std::deque<std::int64_t> m_queue;
    bool m_running = false, m_stopping = false;
    std::map<std::string, std::vector<Column>> m_columns; // by role and table
};

Task<std::vector<Column>> Hub::columns(const std::string &table, const std::string &role)
{
    const std::string cacheKey = role + "/" + table;
    if (const auto it = m_columns.find(cacheKey); it != m_columns.end())
        co_return it->second;
    // Only what the role may read, as the hosted service lists them.
    const std::string sql = "select a.attname, t.typname, format_type(a.atttypid, a.atttypmod), "
                            "       case when $2 = '' then true else has_column_privilege($2, a.attrelid, "
                            "a.attnum, 'SELECT') end "
                            "from pg_attribute a join pg_type t on t.oid = a.atttypid "
                            "where a.attrelid = to_regclass(format('public.%I', $1::text)) and a.attnum > 0 "
                            "and not a.attisdropped "
                            "order by a.attnum";
    const Params p{table, role};
    const auto r = co_await m_app.db().exec(sql, p);
    std::vector<Column> cols;
    for (size_t i = 0; i < r.rows.size(); ++i)
        if (r.text(i, 3) == "t")
            cols.push_back(Column{r.text(i, 0), r.text(i, 1), r.text(i, 2)});
    m_columns[cacheKey] = cols;
    co_return cols;
}

Task<void> Hub::process(std::int64_t id)
{
    const std::string sql =
        "delete from realtime.changes where id = $1 returning table_name, op, row_key::text, "
        "to_char(committed_at at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), old_record::text, "
        "new_record::text";
    const Params p{std::to_string(id)};
    const auto r = co_await m_app.db().exec(sql, p);
    if (r.empty())
        co_return;
    Change c;
    c.table = r.text(0, 0);
    c.op = r.text(0, 1);
    c.key = parseJson(r.text(0, 2), kStoredJsonDepth);
    c.timestamp = r.text(0, 3);
    c.oldRecord = r.text(0, 4);
    c.newRecord = r.text(0, 5);
    if ((c.op == "DELETE" ? c.oldRecord : c.newRecord).empty())
        co_return;
    if (!c.key.is_object() || c.key.size() != 1)
        co_return;
    c.keyColumn = c.key.begin().key();
    const auto &kv = c.key.begin().value();
    c.keyValue = kv.is_string() ? kv.get<std::string>() : kv.dump();

    std::vector<std::shared_ptr<Session>> live;
    std::erase_if(m_sessions, [](const auto &w) { return w.expired(); });
    for (const auto &w : m_sessions)
        if (auto s = w.lock(); s && s->alive)
            live.push_back(s);
    for (const auto &s : live) {
        std::vector<std::string> topics;
        for (const auto &[topic, ch] : s->channels)
            topics.push_back(topic);
        for (const auto &topic : topics)
            co_await offer(s, topic, c);
    }
}

Task<void> Hub::offer(std::shared_ptr<Session> s, std::string topic, const Change &c)
{
    if (!s->alive)
        co_return;
    auto it = s->channels.find(topic);
    if (it == s->channels.end())
        co_return;
    std::vector<const Binding *> candidates;
    for (const auto &b : it->second.bindings) {
        if (b.schema != "public" || (!b.table.empty() && b.table != "*" && b.table != c.table))
            continue;
        if (b.event != "*" && b.event != c.op)
            continue;
        // A delete carries only the key: a filter on another column cannot match it.
        if (c.op == "DELETE" && b.filtered && b.filterColumn != c.keyColumn)
            continue;
        candidates.push_back(&b);
    }
    if (candidates.empty())
        co_return;
    if (it->second.exp <= unixNow()) {
        shutdownChannel(*s, topic,
                        "Token has expired " + std::to_string(unixNow() - it->second.exp) + " seconds ago");
        co_return;
    }
    const std::string joinRef = it->second.joinRef;
    const Scope scope = it->second.scope;
    const bool isDelete = c.op == "DELETE";

    const std::string tableSql = "public." + quoteIdent(c.table);
    std::string sql = "select null";
    Params params{c.keyValue};
    std::vector<std::int64_t> ids;
    for (const auto *b : candidates) {
        ids.push_back(b->id);
        if (!b->filtered) {
            sql += ", true";
            continue;
        }
        static const std::map<std::string, std::string> ops = {{"eq", "="},   {"neq", "<>"}, {"lt", "<"},
                                                               {"lte", "<="}, {"gt", ">"},   {"gte", ">="}};
        params.push_back(b->filterValue);
        sql += ", coalesce(t." + quoteIdent(b->filterColumn) + " " + ops.at(b->filterOp) + " $" +
               std::to_string(params.size()) + "::" + b->filterType + ", false)";
    }
    sql += " from " + tableSql + " t where t." + quoteIdent(c.keyColumn) + " = $1";

    const std::string &recorded = isDelete ? c.oldRecord : c.newRecord;

    DbResult r;
    try {
        Scope sc = scope;
        sc.readOnly = false;
        auto tx = co_await m_app.db().begin(sc);
        const std::string savepoint = "savepoint probe";
        co_await tx.query(savepoint);
        const std::string asServer = "select set_config('role', 'none', true), "
                                     "set_config('session_replication_role', 'replica', true)";
        co_await tx.query(asServer);
        // The row as this change left it, for this question only; no trigger fires in replica mode.
        const std::string drop =
            "delete from " + tableSql + " t where t." + quoteIdent(c.keyColumn) + " = $1";
        const Params dropParams{c.keyValue};
        co_await tx.query(drop, dropParams);
        const std::string put = "insert into " + tableSql +
                                " select (jsonb_populate_record(null::" + tableSql +
                                ", $1::jsonb)).* on conflict do nothing";
        const Params putParams{recorded};
        co_await tx.query(put, putParams);
        const std::string asSubscriber =
            "select set_config('session_replication_role', 'origin', true), set_config('role', $1, true)";
        const Params roleParams{scope.role};
        co_await tx.query(asSubscriber, roleParams);
        r = co_await tx.query(sql, params);
        const std::string undo = "rollback to savepoint probe";
        co_await tx.query(undo);
        co_await tx.commit();
    } catch (const DbException &e) {
        std::fprintf(stderr, "realtime: %s of %s not offered: %s\n", c.op.c_str(), c.table.c_str(), e.what());
        co_return;
    }
    if (r.empty())
        co_return;
    json matched = json::array();
    for (size_t i = 0; i < ids.size(); ++i)
        if (r.text(0, i + 1) == "t")
            matched.push_back(ids[i]);
    if (matched.empty())
        co_return;

    const auto cols = co_await columns(c.table, scope.role);
    // The socket may have gone or the channel been left or joined anew meanwhile.
    it = s->channels.find(topic);
    if (!s->alive || it == s->channels.end() || it->second.joinRef != joinRef)
        co_return;
    json columnsJson = json::array();
    for (const auto &col : cols)
        columnsJson.push_back({{"name", col.name}, {"type", col.type}});
    json data = {{"schema", "public"},     {"table", c.table},
                 {"type", c.op},           {"commit_timestamp", c.timestamp},
                 {"columns", columnsJson}, {"errors", nullptr}};
    if (!isDelete) {
        json record = parseJson(c.newRecord, kStoredJsonDepth);
        json kept = json::object();
        for (const auto &col : cols)
            if (record.contains(col.name))
                kept[col.name] = record[col.name];
        data["record"] = kept;
    }
    if (c.op != "INSERT")
        data["old_record"] = c.key;
    s->push(Message{std::nullopt, std::nullopt, topic, "postgres_changes",
                    json{{"ids", matched}, {"data", data}}});
}

void Hub::shutdownChannel(Session &s, const std::string &topic, const std::string &message)
{
    const auto it = s.channels.find(topic);
    if (it == s.channels.end())
        return;
    const Channel ch = it->second;
    s.channels.erase(it);
    s.push(Message{
        std::nullopt, std::nullopt, topic, "system",
        json{{"extension", "system"}, {"status", "error"}, {"message", message}, {"channel", ch.name}}});
    s.push(Message{ch.joinRef, ch.joinRef, topic, "phx_close", json::object()});
}

Task<void> Hub::join(std::shared_ptr<Session> s, Message m)
{
    auto refuse = [&](const std::string &code, const std::string &message) {
        s->reply(m, "error", json{{"reason", code + ": " + message}});
    };
    if (m.topic == "realtime:") {
        refuse("TopicNameRequired", "You must provide a topic name");
        co_return;
    }
    Channel ch;
    ch.topic = m.topic;
    ch.name = m.topic.substr(9);
    ch.joinRef = m.joinRef.value_or(m.ref.value_or(""));
    const auto tokenIt = m.payload.find("access_token");
    ch.token = tokenIt != m.payload.end() && tokenIt->is_string() ? tokenIt->get<std::string>() : s->apikey;
    const auto check = checkToken(ch.token, m_app.settings());
    if (!check.ok) {
        refuse(check.code, check.message);
        co_return;
    }
    ch.exp = check.exp;
    ch.scope.role = check.claims["role"].get<std::string>();
    ch.scope.claims = check.claims.dump();

    json bindings = json::array();
    if (const auto cfg = m.payload.find("config"); cfg != m.payload.end() && cfg->is_object())
        if (const auto pc = cfg->find("postgres_changes"); pc != cfg->end() && pc->is_array())
            bindings = *pc;
    json echoed = json::array();
    for (const auto &p : bindings) {
        Binding b;
        b.params = p;
        if (!p.is_object() || !p.value("event", json()).is_string() ||
            !p.value("schema", json()).is_string()) {
            refuse("UnableToSubscribeToPostgres",
                   "a postgres_changes binding needs \"event\" and \"schema\"");
            co_return;
        }
        b.event = p["event"].get<std::string>();
        for (auto &ch2 : b.event)
            ch2 = char(std::toupper((unsigned char)ch2));
        b.schema = p["schema"].get<std::string>();
        if (const auto t = p.find("table"); t != p.end() && t->is_string())
            b.table = t->get<std::string>();
        if (b.event != "*" && b.event != "INSERT" && b.event != "UPDATE" && b.event != "DELETE") {
            refuse("UnableToSubscribeToPostgres", "unknown event \"" + b.event + "\"");
            co_return;
        }
        if (const auto f = p.find("filter");
            f != p.end() && f->is_string() && !f->get<std::string>().empty()) {
            const std::string filter = f->get<std::string>();
            const auto eq = filter.find('='), dot = filter.find('.', eq == std::string::npos ? 0 : eq);
            if (eq == std::string::npos || dot == std::string::npos || b.table.empty() || b.table == "*") {
                refuse("UnableToSubscribeToPostgres", "invalid filter \"" + filter + "\"");
                co_return;
            }
            b.filtered = true;
            b.filterColumn = filter.substr(0, eq);
            b.filterOp = filter.substr(eq + 1, dot - eq - 1);
            b.filterValue = filter.substr(dot + 1);
            if (b.filterValue.size() >= 2 && b.filterValue.front() == '"' && b.filterValue.back() == '"')
                b.filterValue = b.filterValue.substr(1, b.filterValue.size() - 2);
            if (!kFilterOps.count(b.filterOp)) {
                refuse("UnableToSubscribeToPostgres",
                       "filter operator \"" + b.filterOp + "\" is not supported");
                co_return;
            }
            const auto cols = co_await columns(b.table, "");
            for (const auto &col : cols)
                if (col.name == b.filterColumn)
                    b.filterType = col.sqlType;
            if (b.filterType.empty()) {
                refuse("UnableToSubscribeToPostgres",
                       "column \"" + b.filterColumn + "\" of table \"" + b.table + "\" does not exist");
                co_return;
            }
            // A value the column cannot hold would fail every later change of the table.
            try {
                const std::string castSql = "select $1::" + b.filterType;
                const Params castParams{b.filterValue};
                co_await m_app.db().exec(castSql, castParams);
            } catch (const DbException &) {
                refuse("UnableToSubscribeToPostgres", "invalid value in filter \"" + filter + "\"");
                co_return;
            }
        }
        b.id = bindingId(p);
        json e = p;
        e["id"] = b.id;
        echoed.push_back(e);
        ch.bindings.push_back(std::move(b));
    }
    if (!s->alive)
        co_return;
    // Joining a topic again replaces the earlier join, as Phoenix does.
    if (const auto old = s->channels.find(ch.topic); old != s->channels.end()) {
        const std::string oldRef = old->second.joinRef;
        s->channels.erase(old);
        s->push(Message{oldRef, oldRef, ch.topic, "phx_close", json::object()});
    }
    const bool any = !ch.bindings.empty();
    const std::string name = ch.name;
    s->channels[ch.topic] = std::move(ch);
    s->reply(m, "ok", json{{"postgres_changes", echoed}});
    if (any)
        s->push(Message{std::nullopt, std::nullopt, m.topic, "system",
                        json{{"extension", "postgres_changes"},
                             {"status", "ok"},
                             {"message", "Subscribed to PostgreSQL"},
                             {"channel", name}}});
}

Task<void> Hub::handle(std::shared_ptr<Session> s, Message m)
{
    if (m.topic == "phoenix" && m.event == "heartbeat") {
        s->reply(m, "ok", json::object());
        co_return;
    }
    if (m.event == "phx_join") {
        if (m.topic.rfind("realtime:", 0) != 0) {
            s->reply(m, "error", json{{"reason", "unmatched topic"}});
            co_return;
        }
        co_await join(s, std::move(m));
        co_return;
    }
    const auto it = s->channels.find(m.topic);
    if (it == s->channels.end()) {
        s->reply(m, "error", json{{"reason", "unmatched topic"}});
        co_return;
    }
    if (m.event == "phx_leave") {
        s->channels.erase(it);
        s->reply(m, "ok", json::object());
    } else if (m.event == "access_token") {
        const auto t = m.payload.find("access_token");
        if (t == m.payload.end() || !t->is_string())
            co_return;
        const std::string token = t->get<std::string>();
        // New-style keys are no tokens; the channel keeps what it has.
        if (token == it->second.token || token.rfind("sb_", 0) == 0)
            co_return;
        const auto check = checkToken(token, m_app.settings());
        if (!check.ok) {
            shutdownChannel(*s, m.topic, check.message);
            co_return;
        }
        it->second.token = token;
        it->second.exp = check.exp;
        it->second.scope.role = check.claims["role"].get<std::string>();
        it->second.scope.claims = check.claims.dump();
    }
    // Broadcast and presence are not offered; their pushes are dropped.
}

Task<void> Hub::watchdog(std::shared_ptr<Session> s)
{
    const auto timeout = std::chrono::seconds(m_app.settings().realtimeTimeout);
    const auto step = std::clamp<std::chrono::milliseconds>(timeout / 4, std::chrono::milliseconds(100),
                                                            std::chrono::milliseconds(1000));
    while (s->alive && !m_stopping) {
        co_await sleepFor(step);
        if (!s->alive)
            break;
        if (Clock::now() - s->lastSeen > timeout) {
            s->ws->close(1000, "heartbeat timeout");
            break;
        }
        // An expired token ends its channels even when no change comes.
        const auto now = unixNow();
        std::vector<std::pair<std::string, std::int64_t>> expired;
        for (const auto &[topic, ch] : s->channels)
            if (ch.exp <= now)
                expired.emplace_back(topic, ch.exp);
        for (const auto &[topic, exp] : expired)
            shutdownChannel(*s, topic, "Token has expired " + std::to_string(now - exp) + " seconds ago");
    }
}

Task<void> Hub::serve(Request req, std::shared_ptr<WebSocket> ws)
{
    auto s = std::make_shared<Session>();
    s->ws = ws;
    const std::string vsn = req.param("vsn").value_or("1.0.0");
    if (vsn != "1.0.0" && vsn != "2.0.0") {
        ws->close(1008, "unsupported serializer version");
        co_return;
    }
    s->vsn = vsn == "2.0.0" ? Vsn::V2 : Vsn::V1;
    auto key = req.param("apikey");
    if (!key || key->empty())
        key = req.headers.get("apikey");
    if (!key || key->empty())
        key = req.headers.get("x-api-key");
    if (!key || key->empty()) {
        ws->close(1008, "API key is missing");
        co_return;
    }
    if (*key != m_app.settings().anonKey && *key != m_app.settings().serviceKey) {
        ws->close(1008, "Invalid API key");
        co_return;
    }
    s->apikey = *key;
    m_sessions.push_back(s);
    m_app.spawn(watchdog(s));
    for (;;) {
        auto text = co_await ws->receive();
        if (!text)
            break;
        s->lastSeen = Clock::now();
        auto m = realtime::decode(*text, s->vsn);
        if (!m)
            continue; // binary broadcasts and anything else unreadable
        co_await handle(s, std::move(*m));
        if (!ws->isOpen())
            break;
    }
    s->alive = false;
    s->channels.clear();
}

} // namespace

void registerRealtime(App &app)
{
    // Lives as long as the process: coroutines on the event loop refer to it until the end.
    static Hub *hub = nullptr;
    if (!hub)
        hub = new Hub(app);
    hub->start();
    app.webSocket("/realtime/v1/websocket",
                  [](App &, Request req, std::shared_ptr<WebSocket> ws) -> Task<void> {
                      co_await hub->serve(std::move(req), std::move(ws));
                  });
}

} // namespace kb
