#pragma once
// The HTTP/WebSocket transport: one port, one event loop, every connection a coroutine.
#include "app.h"

#include <csignal>
#include <functional>
#include <memory>
#include <string>

namespace kb {

class Server {
public:
    Server();
    ~Server();
    // Binds and listens (not yet accepting). port 0 picks a free port.
    bool listen(const std::string &address, int port, std::string &error);
    int port() const;
    // Serves `app` until SIGINT or SIGTERM (or at once when *stopAlready is set: a signal that
    // came before); onReady runs once connections are accepted.
    void run(App &app, const volatile std::sig_atomic_t *stopAlready, const std::function<void()> &onReady);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kb
