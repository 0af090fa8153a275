#pragma once
// The server's modules meet here. A module is a function `void registerX(App &)` in
// backend/server/<module>/, listed once in modules.cpp; it adds its routes at start:
//
//   void registerHealth(App &app) {
//       app.route("GET", "/health", [](App &, Request req) -> Task<Response> {
//           co_return Response::json(200, "{}");
//       });
//       app.route("*", "/rest/v1/*", restHandler);   // prefix: req.routeRest is the remainder
//       app.webSocket("/realtime/v1/websocket", realtimeHandler);
//   }
//
// Handlers are coroutines on one event loop: they must not block (use app.db(), sleepFor).
// The longest matching pattern wins; an exact pattern beats a prefix of the same length.
// Identity (apikey, bearer token) is each module's call: see identity.h.
#include "db.h"
#include "http.h"
#include "settings.h"
#include "task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kb {

// A WebSocket connection as a module sees it. send() queues and never blocks (any coroutine
// or callback may call it; a client that lets 10000 messages or 16 MB pile up is cut off);
// one text may be shared by many sockets. receive() gives the next message, or nothing once
// the connection is closed (one reader at a time); close() sends the close frame after what
// is queued; abort() drops the connection at once.
class WebSocket {
public:
    virtual ~WebSocket() = default;
    virtual void send(std::string text) = 0;
    virtual void send(std::shared_ptr<const std::string> text) = 0;
    virtual void abort() = 0;
    virtual Task<std::optional<std::string>> receive() = 0;
    virtual void close(int code = 1000, std::string reason = {}) = 0;
    virtual bool isOpen() const = 0;
    // The socket is a signed-in account's (the first account a join names); false when that
    // account holds as many sockets as it may, and the socket is then to be closed.
    virtual bool claimAccount(const std::string &account) = 0;
};

class App;
using HttpHandler = std::function<Task<Response>(App &, Request)>;
// Runs for the life of the socket; the connection closes when it returns.
using WsHandler = std::function<Task<void>(App &, Request, std::shared_ptr<WebSocket>)>;

class App {
public:
    App(Settings settings, std::string conninfo);
    ~App();

    void route(std::string method, std::string pattern, HttpHandler handler);
    void webSocket(std::string path, WsHandler handler);

    const Settings &settings() const { return m_settings; }
    Settings &settings() { return m_settings; }
    DbPool &db() { return m_db; }
    DbListener &listener() { return m_listener; }

    // Runs a coroutine on the event loop without waiting for it; exceptions are logged. Called
    // before the loop runs (from a register function), the task starts with the loop.
    void spawn(Task<void> task);
    // Called once at shutdown, before the event loop stops (close sockets, stop loops).
    void onStop(std::function<void()> cb) { m_stopCallbacks.push_back(std::move(cb)); }

    // Used by the transport.
    struct Match {
        const HttpHandler *http = nullptr;
        const WsHandler *ws = nullptr;
        std::string rest;
    };
    Match match(const std::string &method, const std::string &path, bool upgrade) const;
    Task<Response> handle(Request req);
    // Asked with the headers alone, before a body is read: a refusal to send instead.
    // *anonymous tells whether the caller holds no more than the public key; *account names
    // whom the caller's long connections count against ("user <id>", "key <role>"), empty
    // for the public key alone.
    std::optional<Response> refuseBeforeBody(const Request &head, bool *anonymous = nullptr,
                                             std::string *account = nullptr) const;
    void runStopCallbacks();
    void setExecutorHook(std::function<void(Task<void>)> hook);

private:
    struct Route {
        std::string method, pattern;
        bool prefix = false;
        HttpHandler handler;
    };
    Settings m_settings;
    DbPool m_db;
    DbListener m_listener;
    std::vector<Route> m_routes;
    std::vector<std::pair<std::string, WsHandler>> m_ws;
    std::vector<std::function<void()>> m_stopCallbacks;
    std::function<void(Task<void>)> m_spawnHook;
    std::vector<Task<void>> m_early;
};

// modules.cpp: calls every module's register function.
void registerModules(App &app);

// A JSON error body {"code","message","details","hint"} as the REST service writes it.
std::string errorJson(const std::string &code, const std::string &message, const std::string &details = {},
                      const std::string &hint = {});

} // namespace kb
