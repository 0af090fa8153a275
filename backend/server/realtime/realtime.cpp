// /realtime/v1/websocket: Phoenix channels with postgres_changes bindings, and Broadcast from
// the database on private or public channels.
//
// realtime.send writes a message into realtime.messages and the server hears of its topic; a
// few workers carry each topic's messages, oldest first, to the channels joined to it. A
// private channel joins only when the row rules on realtime.messages let its user read the
// topic (realtime.authorize asks them as that user, as the hosted service does at a join).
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
const char *const kBroadcastChannel = "kavlo_broadcast";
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
    bool isPrivate = false; // joined with config.private: the row rules let its user read the topic
    bool canSend = false;   // and send on it
    bool selfBroadcast = false, ackBroadcast = false;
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

// A binding's filter as the cap of distinct filters counts it; empty for none and for eq, whose
// values cost nothing more to ask.
std::string filterCapKey(const json &p)
{
    if (!p.is_object())
        return {};
    const auto f = p.find("filter"), t = p.find("table");
    if (f == p.end() || !f->is_string() || t == p.end() || !t->is_string())
        return {};
    const std::string filter = f->get<std::string>();
    const auto eq = filter.find('=');
    if (filter.empty() || eq == std::string::npos || filter.compare(eq + 1, 3, "eq.") == 0)
        return {};
    return t->get<std::string>() + '\n' + filter;
}

// Same map, same id, as the hosted service's hash does it: a positive integer below 2^27.
std::int64_t bindingId(const json &params)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char ch : params.dump())
        h = (h ^ ch) * 16777619u;
    return std::int64_t(h & ((1u << 27) - 1));
}

// Keys (companies, topics) with work waiting, served by turns: a key gets one batch and then
// waits behind every key that was waiting meanwhile, so that one busy key holds up nobody.
class Turns {
public:
    void add(const std::string &key)
    {
        if (m_queued.insert(key).second)
            m_order.push_back(key);
    }
    // The longest-waiting key that no worker holds.
    std::optional<std::string> take()
    {
        for (auto it = m_order.begin(); it != m_order.end(); ++it)
            if (!m_busy.count(*it)) {
                std::string key = *it;
                m_order.erase(it);
                m_queued.erase(key);
                m_busy.insert(key);
                return key;
            }
        return std::nullopt;
    }
    void done(const std::string &key, bool more)
    {
        m_busy.erase(key);
        if (more)
            add(key);
    }
    bool ready() const
    {
        return std::any_of(m_order.begin(), m_order.end(), [this](const auto &k) { return !m_busy.count(k); });
    }

private:
    std::deque<std::string> m_order;
    std::set<std::string> m_queued, m_busy;
};

class Hub {
public:
    explicit Hub(App &app) : m_app(app) {}

    void start()
    {
        // The payload names a company, or a topic; the changes themselves are read in batches.
        m_app.listener().listen(kNotifyChannel, [this](const std::string &, const std::string &company) {
            m_companies.add(company);
            wake();
        });
        m_app.listener().listen(kBroadcastChannel, [this](const std::string &, const std::string &topic) {
            m_topics.add(topic);
            wake();
        });
        // Notifications sent while the connection was down are lost: the tables tell.
        m_app.listener().onReconnect([this] { m_app.spawn(lookForWork()); });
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
    // Distinct filters other than eq of one audience (role and claims), over all its channels:
    // each is a column of every question asked for that audience.
    static constexpr size_t kMaxFiltersPerAudience = 100;
    static constexpr auto kSweep = std::chrono::seconds(2);

    void wake()
    {
        while (!m_stopping && m_workers < m_app.settings().realtimeWorkers &&
               (m_companies.ready() || m_topics.ready())) {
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
        // A notification can be lost (the LISTEN connection was not up yet, or dropped): the
        // tables are looked at now and then as well.
        while (!m_stopping) {
            co_await lookForWork();
            co_await sleepFor(kSweep);
        }
    }

    // What waits in the tables, whoever announced it.
    Task<void> lookForWork()
    {
        try {
            const std::string changes = "select distinct coalesce(company_id::text, '') from realtime.changes";
            const auto r = co_await m_app.db().exec(changes);
            for (size_t i = 0; i < r.rows.size(); ++i)
                m_companies.add(r.text(i, 0));
            const std::string messages =
                "select distinct topic from realtime.messages where extension = 'broadcast' and event is not null";
            const auto m = co_await m_app.db().exec(messages);
            for (size_t i = 0; i < m.rows.size(); ++i)
                m_topics.add(m.text(i, 0));
        } catch (const std::exception &e) {
            if (!m_stopping)
                std::fprintf(stderr, "realtime: looking for changes failed: %s\n", e.what());
        }
        wake();
    }

    Task<void> worker();
    Task<bool> runBatch(std::string company);
    Task<bool> runBroadcast(std::string topic);
    Task<bool> authorize(Channel &ch);
    Task<void> judgeAndSend(std::vector<Change> batch);
    Task<std::vector<Column>> columns(const std::string &table, const std::string &role);
    Task<std::optional<std::string>> readRule(const std::string &table, const std::string &role);
    Task<void> handle(std::shared_ptr<Session> s, Message m);
    Task<void> join(std::shared_ptr<Session> s, Message m);
    Task<void> watchdog(std::shared_ptr<Session> s);
    void shutdownChannel(Session &s, const std::string &topic, const std::string &message);
    void makeRoomForAnonymous();

    App &m_app;
    std::vector<std::weak_ptr<Session>> m_sessions;
    std::map<std::string, int> m_socketsPerPeer;
    Turns m_companies; // with changes waiting ("" for changes without one)
    Turns m_topics;    // with broadcast messages waiting
    int m_workers = 0;
    bool m_stopping = false;
    std::map<std::string, std::vector<Column>> m_columns; // by role and table
    std::map<std::string, std::optional<std::string>> m_rules; // by role and table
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


// What the row rules let the role read of the table, as one condition on its columns: "true"
// where they do not apply (no row security, or a role that bypasses it); nothing when no
// policy lets the role read at all. Permissive policies widen, restrictive ones narrow, as in
// PostgreSQL.
Task<std::optional<std::string>> Hub::readRule(const std::string &table, const std::string &role)
{
    const std::string cacheKey = role + "/" + table;
    if (const auto it = m_rules.find(cacheKey); it != m_rules.end())
        co_return it->second;
    if (table.empty() || table.size() > kMaxNameBytes)
        co_return std::nullopt;
    const std::string sql = "select applies::text, permissive, restrictive from realtime.read_rule($1, $2)";
    const Params p{table, role};
    const auto r = co_await m_app.db().exec(sql, p);
    std::optional<std::string> rule;
    if (!r.empty()) {
        if (r.text(0, 0) != "true")
            rule = "true";
        else if (!r.text(0, 1).empty())
            rule = "(" + r.text(0, 1) + ")" + (r.text(0, 2).empty() ? "" : " and " + r.text(0, 2));
        m_rules[cacheKey] = rule;
    }
    co_return rule;
}

// Takes the longest-waiting company (or topic) that no other worker holds, gives it one batch
// and puts it back behind the others when it has more; the two kinds take turns too.
Task<void> Hub::worker()
{
    bool topicsFirst = false;
    while (!m_stopping) {
        Turns *turns = nullptr;
        std::optional<std::string> key;
        for (Turns *t : topicsFirst ? std::array{&m_topics, &m_companies} : std::array{&m_companies, &m_topics})
            if (!key && (key = t->take()))
                turns = t;
        if (!key)
            break;
        topicsFirst = turns == &m_companies;
        bool more = false, failed = false;
        try {
            const auto pause = std::chrono::milliseconds(m_app.settings().realtimePauseMs);
            if (pause.count() > 0)
                co_await sleepFor(pause);
            more = turns == &m_topics ? co_await runBroadcast(*key) : co_await runBatch(*key);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "realtime: %s not offered: %s\n",
                         turns == &m_topics ? "messages" : "changes", e.what());
            failed = true;
        }
        if (failed && !m_stopping)
            co_await sleepFor(std::chrono::milliseconds(500)); // the database may be back soon
        turns->done(*key, more || failed);
        wake();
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

// One batch of a topic's messages, oldest first, to every channel joined to the topic that is
// private as the message is; false once there are no more.
Task<bool> Hub::runBroadcast(std::string topic)
{
    const std::string sql =
        "delete from realtime.messages m using (select id, inserted_at from realtime.messages "
        "where topic = $1 and extension = 'broadcast' and event is not null order by written limit " +
        std::to_string(m_app.settings().realtimeBatch) +
        ") s where m.id = s.id and m.inserted_at = s.inserted_at "
        "returning m.written, m.id::text, m.event, coalesce(m.payload, 'null'::jsonb)::text, coalesce(m.private, false)";
    const Params p{topic};
    const auto r = co_await m_app.db().exec(sql, p);
    struct Msg {
        std::int64_t written;
        std::string id, event, payload;
        bool isPrivate;
    };
    std::vector<Msg> batch;
    for (size_t i = 0; i < r.rows.size(); ++i)
        batch.push_back(Msg{std::stoll(r.text(i, 0)), r.text(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4) == "t"});
    std::sort(batch.begin(), batch.end(), [](const Msg &a, const Msg &b) { return a.written < b.written; });
    const std::string channelTopic = "realtime:" + topic;
    std::vector<std::shared_ptr<Session>> live;
    std::erase_if(m_sessions, [](const auto &w) { return w.expired(); });
    for (const auto &w : m_sessions)
        if (auto s = w.lock(); s && s->alive && s->channels.count(channelTopic))
            live.push_back(std::move(s));
    const auto now = unixNow();
    for (const auto &s : live)
        if (const auto it = s->channels.find(channelTopic); it != s->channels.end() && it->second.exp <= now)
            shutdownChannel(*s, channelTopic,
                            "Token has expired " + std::to_string(now - it->second.exp) + " seconds ago");
    for (const auto &m : batch) {
        // The payload as the hosted service forwards it: the message's event and payload, and its id.
        const std::string payload = "{\"event\":" + json(m.event).dump() + ",\"meta\":{\"id\":" + json(m.id).dump() +
                                    "},\"payload\":" + m.payload + ",\"type\":\"broadcast\"}";
        std::shared_ptr<const std::string> text[2];
        for (const auto &s : live) {
            const auto it = s->channels.find(channelTopic);
            if (!s->alive || it == s->channels.end() || it->second.isPrivate != m.isPrivate)
                continue;
            auto &t = text[s->vsn == Vsn::V2 ? 1 : 0];
            if (!t)
                t = std::make_shared<const std::string>(
                    realtime::encodeRaw(std::nullopt, std::nullopt, channelTopic, "broadcast", payload, s->vsn));
            s->ws->send(t);
        }
    }
    co_return r.rows.size() >= size_t(m_app.settings().realtimeBatch);
}

// The row rules of realtime.messages, asked as the channel's user with its topic set.
Task<bool> Hub::authorize(Channel &ch)
{
    try {
        const std::string sql = "select realtime.authorize($1, $2, $3)::text";
        const Params p{ch.name, ch.scope.role, ch.scope.claims};
        const auto r = co_await m_app.db().exec(sql, p);
        const json answer = parseJson(r.text(0, 0), kStoredJsonDepth);
        if (const auto e = answer.find("error"); e != answer.end() && e->is_string())
            std::fprintf(stderr, "realtime: the row rules of realtime.messages failed: %s\n",
                         e->get<std::string>().c_str());
        ch.canSend = answer.value("write", false);
        co_return answer.value("read", false);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "realtime: a private join could not be checked: %s\n", e.what());
        co_return false;
    }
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
        // Nor does a role that no policy lets read it.
        std::map<std::string, std::string> ruleOf;
        for (auto &[role, can] : readable) {
            const auto rule = co_await readRule(table, role);
            can = rule && !(co_await columns(table, role)).empty();
            if (rule)
                ruleOf[role] = *rule;
        }
        const std::string alias = quoteIdent(table);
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
                            a.filterSql.push_back("coalesce(" + alias + "." + quoteIdent(b.filterColumn) + " " + ops.at(b.filterOp) +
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
                values += (i ? ", " : "") + alias + "." + quoteIdent(a.eqColumns[i]) + "::text";
            values += "]::text[]";
            // The recorded rows, named as the table so that its policies' expressions read them:
            // the table itself is not touched, so no writer waits for the audiences.
            const std::string sql = "select coalesce(jsonb_agg(jsonb_build_array(" + alias + "." + quoteIdent(keyColumn) +
                                    "::text, to_jsonb(" + flags + "), to_jsonb(" + values + "))), '[]'::jsonb) "
                                    "from jsonb_populate_recordset(null::public." + alias + ", $1) as " + alias +
                                    " where " + ruleOf[a.role];
            audienceJson.push_back({{"role", a.role}, {"claims", a.claims}, {"sql", sql}, {"values", a.values}});
        }
        DbResult r;
        bool judged = false;
        // A busy database delays the changes; they are not dropped for it.
        for (int attempt = 0; attempt < 5 && !judged && !m_stopping; ++attempt) {
            try {
                const std::string sql =
                    "select realtime.judge($1, $2, $3, array(select jsonb_array_elements_text($4::jsonb)), "
                    "$5::jsonb, $6::jsonb)::text";
                const Params p{table, keyColumn, keyType, keys.dump(), recorded, audienceJson.dump()};
                r = co_await m_app.db().exec(sql, p);
                judged = true;
            } catch (const DbException &e) {
                std::fprintf(stderr, "realtime: changes of %s not judged yet: %s\n", table.c_str(), e.what());
            }
            if (!judged)
                co_await sleepFor(std::chrono::milliseconds(200 << attempt));
        }
        if (!judged) {
            std::fprintf(stderr, "realtime: changes of %s not offered: the database did not answer\n", table.c_str());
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
    if (const auto cfg = m.payload.find("config"); cfg != m.payload.end() && cfg->is_object()) {
        if (const auto pc = cfg->find("postgres_changes"); pc != cfg->end() && pc->is_array())
            bindings = *pc;
        if (const auto pv = cfg->find("private"); pv != cfg->end() && pv->is_boolean())
            ch.isPrivate = pv->get<bool>();
        if (const auto bc = cfg->find("broadcast"); bc != cfg->end() && bc->is_object()) {
            ch.selfBroadcast = bc->value("self", json(false)).is_boolean() && bc->value("self", false);
            ch.ackBroadcast = bc->value("ack", json(false)).is_boolean() && bc->value("ack", false);
        }
    }
    if (bindings.size() > kMaxBindings) {
        refuse("UnableToSubscribeToPostgres", "too many postgres_changes bindings");
        co_return;
    }
    // Every distinct filter (other than eq) of one audience is asked of each of its changes:
    // an audience, however many channels and sockets it spreads them over, has only so many.
    // Counted before any work, so that a refused join costs nothing.
    {
        std::set<std::string> distinct;
        for (const auto &p : bindings)
            if (const auto key = filterCapKey(p); !key.empty())
                distinct.insert(key);
        if (!distinct.empty()) {
            std::erase_if(m_sessions, [](const auto &w) { return w.expired(); });
            for (const auto &w : m_sessions)
                if (const auto other = w.lock(); other && other->alive)
                    for (const auto &[topic, c] : other->channels)
                        if ((other != s || topic != ch.topic) && c.scope.role == ch.scope.role &&
                            c.scope.claims == ch.scope.claims)
                            for (const auto &b : c.bindings)
                                if (const auto key = filterCapKey(b.params); !key.empty())
                                    distinct.insert(key);
        }
        if (distinct.size() > kMaxFiltersPerAudience) {
            refuse("UnableToSubscribeToPostgres", "too many distinct filters for one user");
            co_return;
        }
    }
    // The same answer whether the topic names anything or not: the rules alone decide.
    if (ch.isPrivate && !co_await authorize(ch)) {
        refuse("Unauthorized", "You do not have permissions to read from this Channel topic: " + ch.name);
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
    } else if (m.event == "broadcast") {
        // From a client: only on a private channel whose rules let its user send (and then to
        // the others joined to the topic); refused without an answer, as the hosted service does.
        if (!it->second.isPrivate || !it->second.canSend)
            co_return;
        std::erase_if(m_sessions, [](const auto &w) { return w.expired(); });
        for (const auto &w : m_sessions) {
            const auto other = w.lock();
            if (!other || !other->alive || (other == s && !it->second.selfBroadcast))
                continue;
            const auto at = other->channels.find(m.topic);
            if (at == other->channels.end() || !at->second.isPrivate)
                continue;
            other->push(Message{std::nullopt, std::nullopt, m.topic, "broadcast", m.payload});
        }
        if (it->second.ackBroadcast)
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
        Channel renewed = it->second;
        renewed.token = token;
        renewed.exp = check.exp;
        renewed.scope.role = check.claims["role"].get<std::string>();
        renewed.scope.claims = check.claims.dump();
        // A private channel asks its rules again: the new token may no longer be let in.
        if (renewed.isPrivate && !co_await authorize(renewed)) {
            shutdownChannel(*s, m.topic, "You do not have permissions to read from this Channel topic: " + renewed.name);
            co_return;
        }
        const auto now = s->channels.find(m.topic); // left or joined anew meanwhile
        if (now == s->channels.end() || now->second.joinRef != renewed.joinRef)
            co_return;
        now->second = std::move(renewed);
    }
    // Presence, and broadcasts on public channels, are not offered; their pushes are dropped.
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
