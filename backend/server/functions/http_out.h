#pragma once
// Outgoing HTTP(S) requests from a handler, without blocking the event loop. https is
// verified against the system's certificate store and the host name.
#include "task.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace kb {

struct OutRequest {
    std::string method = "POST";
    std::string url;                                          // http://host[:port]/path or https://...
    std::vector<std::pair<std::string, std::string>> headers; // a name given twice is sent twice
    std::string body;
    std::chrono::seconds timeout{60}; // for the whole exchange
    // Plain http only: the connection is kept open for the next request to the same address,
    // and a kept one is taken for this request.
    bool keepAlive = false;
};

struct OutResponse {
    int status = 0;        // 0: no answer (see error)
    std::string error;     // why there was no answer
    bool timedOut = false; // no answer within the request's timeout
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

Task<OutResponse> sendRequest(OutRequest req);
// Closes the connections kept open to http://host:port (a peer that is gone for good).
void dropKeptConnections(const std::string &host, int port);
// Closes them all: at stop, while the event loop they belong to still exists (closed later, at
// exit, they wrote into the freed loop).
void dropKeptConnections();

} // namespace kb
