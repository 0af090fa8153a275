/*
 * Matches each request to a registered handler by method and path, and turns a lost database
 * connection into a 503. Modules fill the HTTP and WebSocket tables at start; match() then hands
 * out pointers into those tables, so registration has to be over before requests come in.
 * refuseBeforeBody() judges a request by its headers alone. Tasks spawned before an executor hook
 * exists wait in a list until setExecutorHook() passes them on. Shutdown runs the stop callbacks
 * first, then closes the listener and the pool.
 */
#include "app.h"

#include "identity.h"

#include <cstdio>

namespace kb {

App::App(Settings settings, std::string conninfo)
    : m_settings(std::move(settings)), m_db(conninfo, 16), m_listener(conninfo)
{
    // Reads m_settings, because the settings parameter has already been moved from.
    m_db.setTimeout(std::chrono::seconds(m_settings.dbTimeout));
}

App::~App() = default;

void App::route(std::string method, std::string pattern, HttpHandler handler)
{
    Route r;
    r.prefix = !pattern.empty() && pattern.back() == '*';
    if (r.prefix)
        pattern.pop_back();
    r.method = std::move(method);
    r.pattern = std::move(pattern);
    r.handler = std::move(handler);
    m_routes.push_back(std::move(r));
}

void App::webSocket(std::string path, WsHandler handler)
{
    m_ws.emplace_back(std::move(path), std::move(handler));
}

App::Match App::match(const std::string &method, const std::string &path, bool upgrade) const
{
    Match m;
    if (upgrade) {
        for (const auto &[p, h] : m_ws)
            if (p == path) {
                m.ws = &h;
                return m;
            }
    }
    const Route *best = nullptr;
    for (const auto &r : m_routes) {
        // A HEAD request may use a GET route; which method matched plays no part in the ranking
        // below.
        if (r.method != "*" && r.method != method && !(method == "HEAD" && r.method == "GET"))
            continue;
        const bool hit = r.prefix ? path.compare(0, r.pattern.size(), r.pattern) == 0 : path == r.pattern;
        if (!hit)
            continue;
        // "/auth/v1/token" (14 characters) beats "/auth/v1/" (9) in either order of registration;
        // on a full tie the first one registered stays.
        if (!best || r.pattern.size() > best->pattern.size() ||
            (r.pattern.size() == best->pattern.size() && best->prefix && !r.prefix))
            best = &r;
    }
    if (best) {
        m.http = &best->handler;
        if (best->prefix)
            m.rest = path.substr(best->pattern.size());
    }
    return m;
}

Task<Response> App::handle(Request req)
{
    if (req.method == "OPTIONS") {
        auto r = Response::empty(200);
        r.headers.set("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
        r.headers.set("Access-Control-Allow-Headers",
                      req.headers.value("access-control-request-headers").empty()
                          ? std::string("authorization, apikey, content-type, prefer, range, x-client-info")
                          : req.headers.value("access-control-request-headers"));
        r.headers.set("Access-Control-Max-Age", "3600");
        co_return r;
    }
    const auto m = match(req.method, req.path, false);
    if (!m.http)
        co_return Response::json(404, R"({"message":"no Route matched with those values"})");
    req.routeRest = m.rest;
    std::optional<Response> unreachable;
    try {
        co_return co_await (*m.http)(*this, std::move(req));
    } catch (const DbException &e) {
        if (!e.error.connectionLost)
            throw;
        unreachable = Response::json(503, R"({"message":"The database is not reachable"})");
    }
    co_return *unreachable;
}

std::optional<Response> App::refuseBeforeBody(const Request &head, bool *anonymous, std::string *account) const
{
    const auto under = [&](std::string_view prefix) { return head.path.rfind(prefix, 0) == 0; };
    // Set first, so that the early returns leave a caller counted as anonymous with no account.
    if (anonymous)
        *anonymous = true;
    if (account)
        account->clear();
    if (!under("/rest/v1/") && !under("/storage/v1/") && !under("/functions/v1/") && !under("/auth/v1/"))
        return std::nullopt;
    const auto id = identify(head, m_settings);
    if (id.ok) {
        if (anonymous)
            *anonymous = id.caller.role == "anon";
        if (account && !id.caller.userId().empty())
            *account = "user " + id.caller.userId();
        else if (account && id.caller.role != "anon")
            *account = "key " + id.caller.role;
        return std::nullopt;
    }
    // A key problem is refused under all four prefixes; other failures only on the paths below,
    // the rest going on to the handler.
    if (id.keyProblem)
        return identityErrorResponse(id);
    // A token that does not verify is refused here where the route needs one.
    if (under("/rest/v1/"))
        return identityErrorResponse(id);
    if (under("/storage/v1/object/") && !under("/storage/v1/object/sign/")) {
        nlohmann::json body = {
            {"statusCode", "400"}, {"code", "InvalidJWT"}, {"error", "Unauthorized"}, {"message", id.message}};
        return Response::json(400, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    return std::nullopt;
}

void App::spawn(Task<void> task)
{
    if (m_spawnHook)
        m_spawnHook(std::move(task));
    else
        m_early.push_back(std::move(task));
}

void App::setExecutorHook(std::function<void(Task<void>)> hook)
{
    // The hook is stored before the waiting tasks are handed over in the order they were spawned,
    // so a spawn() made meanwhile goes straight to it and m_early does not grow during the loop.
    m_spawnHook = std::move(hook);
    for (auto &t : m_early)
        m_spawnHook(std::move(t));
    m_early.clear();
}

void App::runStopCallbacks()
{
    for (const auto &cb : m_stopCallbacks)
        cb();
    // Comes after the callbacks, which may still need the listener or the pool.
    m_listener.stop();
    m_db.close();
}

std::string errorJson(const std::string &code, const std::string &message, const std::string &details,
                      const std::string &hint)
{
    nlohmann::json j;
    j["code"] = code;
    // Empty text becomes JSON null, not "".
    j["details"] = details.empty() ? nlohmann::json() : nlohmann::json(details);
    j["hint"] = hint.empty() ? nlohmann::json() : nlohmann::json(hint);
    j["message"] = message;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace kb
