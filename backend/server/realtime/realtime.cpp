// /realtime/v1/websocket: Phoenix channels with postgres_changes bindings.
//
// Triggers write every change of the company tables into realtime.changes and NOTIFY its
// company. A few workers take the changes company by company, oldest first, in batches; each
// change carries its row as that change left it (the old row of a delete): the table may hold
// newer values by now, or none. Whether a subscriber sees it is PostgreSQL's call: for all
// subscribers that share a role and claims at once, realtime.judge puts the recorded rows in
// place of what the table holds, selects them by key with every filter as that audience, and
// undoes it all. An insert or update delivers the recorded row; a delete carries only the key.
#include "app.h"
#include "keys.h"
#include "db.h"
#include "json_in.h"
#include "jwt.h"
#include "realtime/phoenix.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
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
    std::string filterCanon; // the value as PostgreSQL writes it back in the column's type
    std::int64_t id = 0;
};

// The transactions PostgreSQL saw as committed when a channel joined (pg_current_snapshot):
// their changes were made before the join. Change ids do not tell, since a transaction takes its
// id before it commits.
struct Snapshot {
    std::uint64_t xmin = 0, xmax = 0;
    std::set<std::uint64_t> running;

    bool committed(std::uint64_t xid) const { return xid < xmin || (xid < xmax && !running.count(xid)); }
};

// "xmin:xmax:xip,xip,..."
std::shared_ptr<const Snapshot> parseSnapshot(const std::string &text)
{
    auto s = std::make_shared<Snapshot>();
    const auto a = text.find(':'), b = text.find(':', a == std::string::npos ? a : a + 1);
    if (b == std::string::npos)
        return nullptr;
    s->xmin = std::stoull(text.substr(0, a));
    s->xmax = std::stoull(text.substr(a + 1, b - a - 1));
    for (size_t at = b + 1; at < text.size();) {
        const auto comma = std::min(text.find(',', at), text.size());
        s->running.insert(std::stoull(text.substr(at, comma - at)));
        at = comma + 1;
    }
    return s;
}

struct Channel {
    std::string topic, name, joinRef;
    std::shared_ptr<const Snapshot> since; // what had been committed when it joined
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
    Clock::time_point opened = Clock::now();
    bool alive = true;
    bool publicKey = true; // opened with the public key, not the service key

    // Nobody signed in holds it: the public key alone, or only anonymous tokens on its channels.
    bool anonymous() const
    {
        return publicKey && std::all_of(channels.begin(), channels.end(),
                                        [](const auto &c) { return c.second.scope.role == "anon"; });
    }

    void push(const Message &m) { ws->send(realtime::encode(m, vsn)); }
    void reply(const Message &to, const std::string &status, json response)
    {
        push(Message{to.joinRef, to.ref, to.topic, "phx_reply",
                     json{{"status", status}, {"response", response}}});
    }
};

struct Change {
    std::int64_t id = 0;
    std::uint64_t xid = 0; // the transaction that made it
    json parsedRecord; // newRecord read once, for every message that carries it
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
    if (keys::isNew(settings) && keys::isOpaqueKey(token)) {
        // A socket opened with the new system's key joins as that key's role, for as long as it lasts.
        if (const auto role = keys::roleOfKey(settings, token)) {
            c.ok = true;
            c.claims = {{"role", *role}};
            c.exp = std::numeric_limits<std::int32_t>::max();
            return c;
        }
    }
    jwt::VerifyOptions opts;
    opts.skewSeconds = std::int64_t(100) * 365 * 24 * 3600; // expiry is judged below, without skew
    const auto v = keys::verifyToken(settings, token, opts);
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
        // The payload names a company; the changes themselves are read in batches.
        m_app.listener().listen(kNotifyChannel,
                                [this](const std::string &, const std::string &) { notice(); });
        m_app.listener().onReconnect([this] { notice(); });
        m_app.spawn(startUp());
        m_app.onStop([this] { m_stopping = true; });
    }

    Task<void> serve(Request req, std::shared_ptr<WebSocket> ws);

private:
    static constexpr size_t kMaxChannels = 100; // per socket, as the hosted service allows
    static constexpr int kMaxSocketsPerPeer = 100;
    // Sockets nobody signed in holds, from every address together: the oldest makes room.
    static constexpr size_t kMaxAnonymousSockets = 200;
    static constexpr auto kJoinGrace = std::chrono::seconds(5);
    static constexpr size_t kMaxBindings = 100; // per channel
    static constexpr size_t kMaxTopic = 1024;   // bytes of a topic
    static constexpr size_t kMaxNameBytes = 63; // PostgreSQL cuts longer names: no table has one

    // A change committed while every worker is busy, or while the worker holding its company is
    // past its last look, must still be taken: the workers look again when a notice came meanwhile.
    void notice()
    {
        ++m_notices;
        wake();
    }

    void wake()
    {
        if (m_workers < m_app.settings().realtimeWorkers && !m_stopping) {
            ++m_workers;
            m_app.spawn(worker());
        }
    }

    // Changes left from before this start (a seed, a stopped server) belong to nobody: every
    // subscriber of the earlier run reloads when it joins again.
    Task<void> startUp()
    {
        const std::string sql = "delete from realtime.changes where committed_at < now()";
        co_await m_app.db().exec(sql);
        wake();
    }

    Task<void> worker();
    Task<bool> runBatch(std::string company);
    Task<void> judgeAndSend(std::vector<Change> batch);
    Task<std::vector<Column>> columns(const std::string &table, const std::string &role);
    Task<void> handle(std::shared_ptr<Session> s, Message m);
    Task<void> join(std::shared_ptr<Session> s, Message m);
    Task<void> watchdog(std::shared_ptr<Session> s);
    void shutdownChannel(Session &s, const std::string &topic, const std::string &message);
    void makeRoomForAnonymous();

    App &m_app;
    std::vector<std::weak_ptr<Session>> m_sessions;
    std::map<std::string, int> m_socketsPerPeer;
    std::set<std::string> m_busy; // companies a worker holds ("" for changes without one)
    int m_workers = 0;
    std::uint64_t m_notices = 0; // notifications heard so far
    bool m_stopping = false;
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
    if (table.empty() || table.size() > kMaxNameBytes)
        co_return std::vector<Column>{};
    const Params p{table, role};
    const auto r = co_await m_app.db().exec(sql, p);
    std::vector<Column> cols;
    for (size_t i = 0; i < r.rows.size(); ++i)
        if (r.text(i, 3) == "t")
            cols.push_back(Column{r.text(i, 0), r.text(i, 1), r.text(i, 2)});
    // Only tables are kept: names anyone may ask about would fill the cache for good.
    if (!r.empty())
        m_columns[cacheKey] = cols;
    co_return cols;
}

std::string textArray(const std::set<std::string> &items)
{
    std::string out = "{";
    for (const auto &i : items)
        out += (out.size() > 1 ? ",\"" : "\"") + i + "\"";
    return out + "}";
}

// Takes the company whose change waits longest that no other worker holds, and its batches
// until it has none; then the next. Several workers: one company's backlog holds up nobody else.
Task<void> Hub::worker()
{
    while (!m_stopping) {
        std::string company;
        bool found = false;
        const auto notices = m_notices;
        try {
            const std::string sql = "select coalesce(company_id::text, '') from realtime.changes "
                                    "where coalesce(company_id::text, '') <> all($1::text[]) order by id limit 1";
            const Params p{textArray(m_busy)};
            const auto r = co_await m_app.db().exec(sql, p);
            if (!r.empty()) {
                company = r.text(0, 0);
                found = true;
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "realtime: reading changes failed: %s\n", e.what());
        }
        if (m_stopping)
            break;
        if (!found) {
            if (m_notices != notices)
                continue; // the look may have missed what that notice announced
            break;
        }
        if (m_busy.count(company))
            continue; // another worker took it meanwhile
        m_busy.insert(company);
        wake(); // another company may be waiting too
        try {
            const auto pause = std::chrono::milliseconds(m_app.settings().realtimePauseMs);
            for (bool more = true; more && !m_stopping;) {
                if (pause.count() > 0)
                    co_await sleepFor(pause);
                more = co_await runBatch(company);
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "realtime: changes not offered: %s\n", e.what());
        }
        m_busy.erase(company);
    }
    --m_workers;
}

// One batch of the company's changes, oldest first; false once there are no more.
Task<bool> Hub::runBatch(std::string company)
{
    const std::string which = company.empty() ? "company_id is null" : "company_id = $1::uuid";
    const std::string sql =
        "delete from realtime.changes where id in (select id from realtime.changes where " + which +
        " order by id limit " + std::to_string(m_app.settings().realtimeBatch) +
        ") returning id, table_name, op, row_key::text, "
        "to_char(committed_at at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), old_record::text, "
        "new_record::text, xid::text";
    Params p;
    if (!company.empty())
        p.push_back(company);
    const auto r = co_await m_app.db().exec(sql, p);
    std::vector<Change> batch;
    for (size_t i = 0; i < r.rows.size(); ++i) {
        Change c;
        c.id = std::stoll(r.text(i, 0));
        c.table = r.text(i, 1);
        c.op = r.text(i, 2);
        c.key = parseJson(r.text(i, 3), kStoredJsonDepth);
        c.timestamp = r.text(i, 4);
        c.oldRecord = r.text(i, 5);
        c.newRecord = r.text(i, 6);
        c.xid = std::stoull(r.text(i, 7));
        if ((c.op == "DELETE" ? c.oldRecord : c.newRecord).empty() || !c.key.is_object() || c.key.size() != 1)
            continue;
        c.keyColumn = c.key.begin().key();
        const auto &kv = c.key.begin().value();
        c.keyValue = kv.is_string() ? kv.get<std::string>() : kv.dump();
        batch.push_back(std::move(c));
    }
    std::sort(batch.begin(), batch.end(), [](const Change &a, const Change &b) { return a.id < b.id; });
    const bool more = r.rows.size() >= size_t(m_app.settings().realtimeBatch);
    if (!batch.empty())
        co_await judgeAndSend(std::move(batch));
    co_return more;
}

namespace {
// Subscribers who share a role and claims see the same rows: one question for all of them.
struct Audience {
    std::string role, claims;
    std::vector<std::string> filterSql; // one boolean per distinct filter other than eq
    json values = json::array();
    std::map<std::string, int> filterIndex;
    // eq filters, however many, ask only for the column's value (as PostgreSQL writes it)
    std::vector<std::string> eqColumns;
    std::map<std::string, int> eqIndex;
};

struct Listener {
    std::shared_ptr<Session> session;
    std::string topic, joinRef, role, event, filterColumn;
    bool filtered = false;
    std::int64_t bindingId = 0;
    std::shared_ptr<const Snapshot> since;
    int audience = 0, filter = -1, eqColumn = -1;
    std::string eqValue;
};

struct Seen {
    std::vector<bool> flags;
    std::vector<std::optional<std::string>> values;
};
} // namespace

Task<void> Hub::judgeAndSend(std::vector<Change> batch)
{
    static const std::map<std::string, std::string> ops = {{"eq", "="},   {"neq", "<>"}, {"lt", "<"},
                                                           {"lte", "<="}, {"gt", ">"},   {"gte", ">="}};
    std::vector<std::shared_ptr<Session>> live;
    std::erase_if(m_sessions, [](const auto &w) { return w.expired(); });
    for (const auto &w : m_sessions)
        if (auto s = w.lock(); s && s->alive)
            live.push_back(s);
    // An expired token ends its channels before anything reaches them.
    const auto now = unixNow();
    for (const auto &s : live) {
        std::vector<std::pair<std::string, std::int64_t>> expired;
        for (const auto &[topic, ch] : s->channels)
            if (ch.exp <= now)
                expired.emplace_back(topic, ch.exp);
        for (const auto &[topic, exp] : expired)
            shutdownChannel(*s, topic, "Token has expired " + std::to_string(now - exp) + " seconds ago");
    }

    struct Outgoing {
        std::int64_t changeId;
        const Change *change;
        std::shared_ptr<Session> session;
        std::string topic, joinRef, role;
        json ids;
    };
    std::vector<Outgoing> out;

    // Changes of one table, split so that a key appears once per question.
    std::vector<std::vector<const Change *>> groups;
    std::map<std::string, size_t> openGroup; // table -> its last group
    std::map<std::string, std::set<std::string>> keysInOpen;
    for (const auto &c : batch) {
        auto it = openGroup.find(c.table);
        if (it == openGroup.end() || keysInOpen[c.table].count(c.keyValue)) {
            groups.emplace_back();
            openGroup[c.table] = groups.size() - 1;
            keysInOpen[c.table].clear();
            it = openGroup.find(c.table);
        }
        groups[it->second].push_back(&c);
        keysInOpen[c.table].insert(c.keyValue);
    }

    for (const auto &group : groups) {
        const std::string &table = group.front()->table;
        const std::string &keyColumn = group.front()->keyColumn;
        std::vector<Audience> audiences;
        std::map<std::string, int> audienceIndex;
        std::vector<Listener> listeners;
        // A role that may read no column of the table hears nothing of it: no question to ask.
        std::map<std::string, bool> readable;
        for (const auto &s : live)
            for (const auto &[topic, ch] : s->channels)
                if (!readable.count(ch.scope.role))
                    readable[ch.scope.role] = false;
        for (auto &[role, can] : readable)
            can = !(co_await columns(table, role)).empty();
        for (const auto &s : live)
            for (const auto &[topic, ch] : s->channels)
                for (const auto &b : ch.bindings) {
                    if (b.schema != "public" || (!b.table.empty() && b.table != "*" && b.table != table))
                        continue;
                    if (!readable[ch.scope.role])
                        continue;
                    const std::string akey = ch.scope.role + '\n' + ch.scope.claims;
                    auto [ai, added] = audienceIndex.try_emplace(akey, int(audiences.size()));
                    if (added)
                        audiences.push_back(Audience{ch.scope.role, ch.scope.claims, {}, json::array(), {}});
                    Listener l{s, topic, ch.joinRef, ch.scope.role, b.event, b.filterColumn, b.filtered, b.id,
                               ch.since, ai->second, -1, -1, {}};
                    if (b.filtered && b.filterOp == "eq") {
                        auto &a = audiences[size_t(ai->second)];
                        auto [ci, fresh] = a.eqIndex.try_emplace(b.filterColumn, int(a.eqColumns.size()));
                        if (fresh)
                            a.eqColumns.push_back(b.filterColumn);
                        l.eqColumn = ci->second;
                        l.eqValue = b.filterCanon;
                    } else if (b.filtered) {
                        auto &a = audiences[size_t(ai->second)];
                        const std::string fkey = b.filterColumn + '\n' + b.filterOp + '\n' + b.filterType + '\n' +
                                                 b.filterValue;
                        auto [fi, fresh] = a.filterIndex.try_emplace(fkey, int(a.filterSql.size()));
                        if (fresh) {
                            a.values.push_back(b.filterValue);
                            a.filterSql.push_back("coalesce(t." + quoteIdent(b.filterColumn) + " " + ops.at(b.filterOp) +
                                                  " ($2)[" + std::to_string(a.values.size()) + "]::" + b.filterType +
                                                  ", false)");
                        }
                        l.filter = fi->second;
                    }
                    listeners.push_back(std::move(l));
                }
        if (listeners.empty())
            continue;

        const auto keyCols = co_await columns(table, "");
        std::string keyType;
        for (const auto &col : keyCols)
            if (col.name == keyColumn)
                keyType = col.sqlType;
        if (keyType.empty())
            continue;
        json keys = json::array();
        std::string recorded = "[";
        for (const auto *c : group) {
            keys.push_back(c->keyValue);
            recorded += (recorded.size() > 1 ? "," : "") + (c->op == "DELETE" ? c->oldRecord : c->newRecord);
        }
        recorded += "]";
        json audienceJson = json::array();
        for (const auto &a : audiences) {
            std::string flags = "array[";
            for (size_t i = 0; i < a.filterSql.size(); ++i)
                flags += (i ? "," : "") + a.filterSql[i];
            flags += "]::boolean[]";
            std::string values = "array[";
            for (size_t i = 0; i < a.eqColumns.size(); ++i)
                values += (i ? ", t." : "t.") + quoteIdent(a.eqColumns[i]) + "::text";
            values += "]::text[]";
            const std::string sql = "select coalesce(jsonb_agg(jsonb_build_array(t." + quoteIdent(keyColumn) +
                                    "::text, to_jsonb(" + flags + "), to_jsonb(" + values + "))), '[]'::jsonb) from public." +
                                    quoteIdent(table) + " t where t." + quoteIdent(keyColumn) + " = any($1::" + keyType + "[])";
            audienceJson.push_back({{"role", a.role}, {"claims", a.claims}, {"sql", sql}, {"values", a.values}});
        }
        DbResult r;
        try {
            const std::string sql = "select realtime.judge($1, $2, $3, array(select jsonb_array_elements_text($4::jsonb)), "
                                    "$5::jsonb, $6::jsonb)::text";
            const Params p{table, keyColumn, keyType, keys.dump(), recorded, audienceJson.dump()};
            r = co_await m_app.db().exec(sql, p);
        } catch (const DbException &e) {
            std::fprintf(stderr, "realtime: changes of %s not offered: %s\n", table.c_str(), e.what());
            continue;
        }
        const json answer = parseJson(r.text(0, 0), kStoredJsonDepth);
        // audience -> key -> the filters' answers, for the rows it may see
        std::vector<std::map<std::string, Seen>> visible(audiences.size());
        for (size_t a = 0; a < audiences.size() && answer.is_array() && a < answer.size(); ++a)
            for (const auto &row : answer[a])
                if (row.is_array() && row.size() == 3 && row[0].is_string() && row[1].is_array() &&
                    row[2].is_array()) {
                    Seen seen;
                    for (const auto &f : row[1])
                        seen.flags.push_back(f.is_boolean() && f.get<bool>());
                    for (const auto &v : row[2])
                        seen.values.push_back(v.is_string() ? std::optional<std::string>(v.get<std::string>())
                                                            : std::nullopt);
                    visible[a][row[0].get<std::string>()] = std::move(seen);
                }
        for (const auto *c : group) {
            // One message per channel and change, naming every binding of it that matched.
            std::map<std::pair<Session *, std::string>, size_t> byChannel;
            for (const auto &l : listeners) {
                if (!l.since || l.since->committed(c->xid) || (l.event != "*" && l.event != c->op))
                    continue;
                // A delete carries only the key: a filter on another column cannot match it.
                if (c->op == "DELETE" && l.filtered && l.filterColumn != c->keyColumn)
                    continue;
                const auto &seen = visible[size_t(l.audience)];
                const auto v = seen.find(c->keyValue);
                if (v == seen.end())
                    continue;
                const Seen &row = v->second;
                if (l.filter >= 0 && (size_t(l.filter) >= row.flags.size() || !row.flags[size_t(l.filter)]))
                    continue;
                if (l.eqColumn >= 0 && (size_t(l.eqColumn) >= row.values.size() || !row.values[size_t(l.eqColumn)] ||
                                        *row.values[size_t(l.eqColumn)] != l.eqValue))
                    continue;
                const auto at = byChannel.find({l.session.get(), l.topic});
                if (at != byChannel.end()) {
                    out[at->second].ids.push_back(l.bindingId);
                    continue;
                }
                byChannel[{l.session.get(), l.topic}] = out.size();
                out.push_back(Outgoing{c->id, c, l.session, l.topic, l.joinRef, l.role, json::array({l.bindingId})});
            }
        }
    }

    std::stable_sort(out.begin(), out.end(),
                     [](const Outgoing &a, const Outgoing &b) { return a.changeId < b.changeId; });
    std::map<std::string, json> columnsJsonOf; // role and table -> the columns as messages list them
    // A change is written once per role, and each message once for every socket that gets the
    // same text: a large row is not copied per channel.
    std::int64_t changeAtHand = -1;
    std::map<std::string, std::string> dataTextOf; // by role
    std::map<std::string, std::shared_ptr<const std::string>>
        messageTextOf; // by role, serializer, topic, ids
    for (auto &o : out) {
        const auto cols = co_await columns(o.change->table, o.role);
        // The socket may have gone or the channel been left or joined anew meanwhile.
        const auto it = o.session->channels.find(o.topic);
        if (!o.session->alive || it == o.session->channels.end() || it->second.joinRef != o.joinRef)
            continue;
        const Change &c = *o.change;
        if (c.id != changeAtHand) {
            changeAtHand = c.id;
            dataTextOf.clear();
            messageTextOf.clear();
        }
        std::string &dataText = dataTextOf[o.role];
        if (dataText.empty()) {
            json &columnsJson = columnsJsonOf[o.role + '/' + c.table];
            if (columnsJson.is_null()) {
                columnsJson = json::array();
                for (const auto &col : cols)
                    columnsJson.push_back({{"name", col.name}, {"type", col.type}});
            }
            json data = {{"schema", "public"},     {"table", c.table},
                         {"type", c.op},           {"commit_timestamp", c.timestamp},
                         {"columns", columnsJson}, {"errors", nullptr}};
            if (c.op != "DELETE") {
                auto &change = const_cast<Change &>(c);
                if (change.parsedRecord.is_null())
                    change.parsedRecord = parseJson(c.newRecord, kStoredJsonDepth);
                const json &record = change.parsedRecord;
                json kept = json::object();
                for (const auto &col : cols)
                    if (const auto f = record.find(col.name); f != record.end())
                        kept[col.name] = *f;
                data["record"] = std::move(kept);
            }
            if (c.op != "INSERT")
                data["old_record"] = c.key;
            dataText = data.dump(-1, ' ', false, json::error_handler_t::replace);
        }
        const std::string ids = o.ids.dump();
        auto &text = messageTextOf[o.role + '\n' + (o.session->vsn == Vsn::V2 ? '2' : '1') + '\n' + o.topic +
                                   '\n' + ids];
        if (!text) // the payload's keys in the order the JSON writer sorts them
            text = std::make_shared<const std::string>(
                realtime::encodeRaw(std::nullopt, std::nullopt, o.topic, "postgres_changes",
                                    "{\"data\":" + dataText + ",\"ids\":" + ids + "}", o.session->vsn));
        o.session->ws->send(text);
    }
}

void Hub::makeRoomForAnonymous()
{
    std::erase_if(m_sessions, [](const auto &w) { return w.expired(); });
    std::vector<std::shared_ptr<Session>> anonymous;
    for (const auto &w : m_sessions)
        if (auto s = w.lock(); s && s->alive && s->anonymous())
            anonymous.push_back(std::move(s));
    if (anonymous.size() < kMaxAnonymousSockets)
        return;
    // A socket just opened has had no time to join with its user's token yet.
    const auto settled = Clock::now() - kJoinGrace;
    std::erase_if(anonymous, [settled](const auto &s) { return s->opened > settled; });
    if (anonymous.empty())
        return;
    const auto oldest = std::min_element(anonymous.begin(), anonymous.end(),
                                         [](const auto &a, const auto &b) { return a->opened < b->opened; });
    (*oldest)->alive = false;
    (*oldest)->ws->abort();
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
    // The limits come before any work: a refused join costs nothing and leaves nothing behind.
    if (!s->channels.count(m.topic) && s->channels.size() >= kMaxChannels) {
        refuse("ChannelRateLimitReached", "Too many channels");
        co_return;
    }
    if (m.topic.size() > kMaxTopic) {
        refuse("UnableToSubscribeToPostgres", "the topic is too long");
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
    // An account's sockets count from every address: past its share the socket goes.
    if (const auto sub = check.claims.find("sub");
        sub != check.claims.end() && sub->is_string() && !s->ws->claimAccount("user " + sub->get<std::string>())) {
        refuse("ConnectionRateLimitReached", "Too many connections for this account");
        s->ws->close(1008, "Too many connections for this account");
        co_return;
    }
    ch.exp = check.exp;
    ch.scope.role = check.claims["role"].get<std::string>();
    ch.scope.claims = check.claims.dump();

    json bindings = json::array();
    if (const auto cfg = m.payload.find("config"); cfg != m.payload.end() && cfg->is_object())
        if (const auto pc = cfg->find("postgres_changes"); pc != cfg->end() && pc->is_array())
            bindings = *pc;
    if (bindings.size() > kMaxBindings) {
        refuse("UnableToSubscribeToPostgres", "too many postgres_changes bindings");
        co_return;
    }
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
        if (b.table.size() > kMaxNameBytes) {
            refuse("UnableToSubscribeToPostgres", "no table has a name that long");
            co_return;
        }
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
                const std::string castSql = "select ($1::" + b.filterType + ")::text";
                const Params castParams{b.filterValue};
                const auto canon = co_await m_app.db().exec(castSql, castParams);
                b.filterCanon = canon.text(0, 0);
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
    // A channel hears what is committed after its join, however late a change is judged.
    if (!ch.bindings.empty()) {
        const std::string sql = "select pg_current_snapshot()::text";
        const auto r = co_await m_app.db().exec(sql);
        ch.since = r.empty() ? nullptr : parseSnapshot(r.text(0, 0));
    }
    if (!s->alive)
        co_return;
    if (!s->channels.count(ch.topic) && s->channels.size() >= kMaxChannels) {
        refuse("ChannelRateLimitReached", "Too many channels");
        co_return;
    }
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
    s->publicKey = *key != m_app.settings().serviceKey;
    // Sockets per address are capped, as channels per socket are.
    if (m_socketsPerPeer[req.peer] >= kMaxSocketsPerPeer) {
        ws->close(1008, "Too many connections from this address");
        co_return;
    }
    ++m_socketsPerPeer[req.peer];
    makeRoomForAnonymous();
    struct Count {
        std::map<std::string, int> &perPeer;
        std::string peer;
        ~Count()
        {
            if (--perPeer[peer] <= 0)
                perPeer.erase(peer);
        }
    } count{m_socketsPerPeer, req.peer};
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
