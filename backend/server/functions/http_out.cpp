/*
 * Sends one HTTP request and returns the answer, or an error text with the status left unset.
 * sendRequest parses the address and builds the request; plain HTTP may reuse a connection from a
 * shared pool before opening a new one, while HTTPS opens one each time. Writing and reading go
 * through exchange, whose Ending decides whether a connection is kept or the request is tried on
 * another. The pool outlives single requests and is emptied by dropKeptConnections.
 */
#include "http_out.h"

#include <utility>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

namespace kb {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;

// Limits the body of an answer to 8 MiB; a longer one ends as a reading error, not as a shortened
// body.
constexpr std::size_t kMaxReply = 8u * 1024 * 1024;

// After a successful parse the port is filled in, the target starts with "/", and an IPv6 host
// stands without its brackets.
struct Url {
    bool tls = false;
    std::string host, port, target;
};

bool parseUrl(const std::string &url, Url &out)
{
    std::string rest;
    if (url.rfind("https://", 0) == 0) {
        out.tls = true;
        rest = url.substr(8);
    } else if (url.rfind("http://", 0) == 0) {
        rest = url.substr(7);
    } else {
        return false;
    }
    const auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    out.target = slash == std::string::npos ? "/" : rest.substr(slash);
    // Addresses carrying user information are refused, since nothing here would turn it into a
    // header.
    if (authority.empty() || authority.find('@') != std::string::npos)
        return false;
    if (authority.front() == '[') { // [::1]:port
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return false;
        out.host = authority.substr(1, close - 1);
        // In "[::1]:8080" the bracket closes at 4, the colon is at 5 and the port starts at 6.
        out.port =
            close + 1 < authority.size() && authority[close + 1] == ':' ? authority.substr(close + 2) : "";
    } else {
        const auto colon = authority.rfind(':');
        // Without a colon the position is npos, and substr then takes the whole authority as the
        // host.
        out.host = authority.substr(0, colon);
        out.port = colon == std::string::npos ? "" : authority.substr(colon + 1);
    }
    if (out.port.empty())
        out.port = out.tls ? "443" : "80";
    return !out.host.empty();
}

// How an exchange ended besides its answer.
struct Ending {
    bool keepAlive = false; // the peer keeps the connection open
    bool closed = false;    // the peer had closed it before answering anything
};

// These codes mean that the connection is gone. A timeout is not among them, so a slow peer never
// counts as one that closed.
bool closedByPeer(const boost::system::error_code &ec)
{
    return ec == http::error::end_of_stream || ec == asio::error::connection_reset ||
           ec == asio::error::broken_pipe || ec == asio::error::eof;
}

// Works for plain and TLS streams alike. Network errors land in ec instead of being thrown, and
// the status is set only once a whole answer has been read.
template <typename Stream>
Task<OutResponse> exchange(Stream &stream, http::request<http::string_body> &request,
                           std::chrono::seconds timeout, Ending *ending = nullptr)
{
    OutResponse out;
    boost::system::error_code ec;
    // One deadline covers writing and reading together; it is not renewed between them.
    beast::get_lowest_layer(stream).expires_after(timeout);
    co_await http::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        out.error = "sending failed: " + ec.message();
        out.timedOut = ec == beast::error::timeout;
        if (ending)
            ending->closed = closedByPeer(ec);
        co_return out;
    }
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(kMaxReply);
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        out.error = "reading the answer failed: " + ec.message();
        out.timedOut = ec == beast::error::timeout;
        // Closed counts only if no byte of an answer arrived. Once part of one has come, the peer
        // has begun to respond, and repeating the request could carry it out twice.
        if (ending)
            ending->closed = closedByPeer(ec) && buffer.size() == 0 && !parser.got_some();
        co_return out;
    }
    if (ending)
        ending->keepAlive = parser.get().keep_alive();
    out.status = static_cast<int>(parser.get().result_int());
    // Walking the fields keeps repeated names, such as several Set-Cookie headers, as separate
    // entries.
    for (const auto &field : parser.get())
        out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    out.body = std::move(parser.get().body());
    co_return out;
}

// Open connections kept for the next request, by "host:port". One event loop serves every
// request, so no lock is needed.
constexpr std::size_t kKeptPerAddress = 16;
std::map<std::string, std::vector<std::unique_ptr<beast::tcp_stream>>> &keptConnections()
{
    static std::map<std::string, std::vector<std::unique_ptr<beast::tcp_stream>>> kept;
    return kept;
}

// Connects the stream's socket; sets out.error when the name does not resolve. A numeric
// address needs no resolver, whose lookups run on a thread of their own.
Task<boost::system::error_code> connectTo(beast::tcp_stream &stream, const Url &url, OutResponse &out)
{
    boost::system::error_code ec;
    // An error here only means that the host is a name, not a number; the lookup below overwrites
    // it.
    const auto ip = asio::ip::make_address(url.host, ec);
    if (!ec) {
        const asio::ip::tcp::endpoint to(ip, static_cast<unsigned short>(std::stoi(url.port)));
        co_await stream.async_connect(to, asio::redirect_error(asio::use_awaitable, ec));
        co_return ec;
    }
    asio::ip::tcp::resolver resolver(stream.get_executor());
    const auto endpoints =
        co_await resolver.async_resolve(url.host, url.port, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        out.error = "cannot resolve " + url.host + ": " + ec.message();
        co_return ec;
    }
    co_await stream.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
}

} // namespace

void dropKeptConnections(const std::string &host, int port)
{
    keptConnections().erase(host + ":" + std::to_string(port));
}

// The pool is static, so idle connections would otherwise stay in it until the process ends.
void dropKeptConnections()
{
    keptConnections().clear();
}

Task<OutResponse> sendRequest(OutRequest req)
{
    OutResponse out;
    Url url;
    if (!parseUrl(req.url, url)) {
        out.error = "not an http or https address";
        co_return out;
    }
    auto executor = co_await asio::this_coro::executor;
    http::request<http::string_body> request;
    request.method_string(req.method);
    request.target(url.target);
    request.version(11);
    // The Host header names the port only when it is not the scheme's own: 443 is left out for
    // https but written for http.
    const bool defaultPort = url.port == (url.tls ? "443" : "80");
    request.set(http::field::host, defaultPort ? url.host : url.host + ":" + url.port);
    request.set(http::field::user_agent, "kavlo-backend");
    for (size_t i = 0; i < req.headers.size(); ++i) {
        const auto &[k, v] = req.headers[i];
        // The first use of a name replaces a default set above, such as the user agent; later uses
        // are added beside it. Two "accept" headers therefore both go out.
        const bool again = std::any_of(req.headers.begin(), req.headers.begin() + long(i),
                                       [&](const auto &h) { return beast::iequals(h.first, k); });
        if (again)
            request.insert(k, v);
        else
            request.set(k, v);
    }
    request.body() = std::move(req.body);
    // Derives Content-Length from the body, so the body has to be in place first.
    request.prepare_payload();

    boost::system::error_code ec;
    const std::string address = url.host + ":" + url.port;
    if (!url.tls && req.keepAlive) {
        // A kept connection the peer closed meanwhile got nothing of the request: it goes on
        // a fresh one.
        auto &kept = keptConnections()[address];
        // Takes the most recently kept connection, and removes it from the pool before waiting so
        // that no other request can pick it up meanwhile.
        while (!kept.empty()) {
            auto stream = std::move(kept.back());
            kept.pop_back();
            Ending ending;
            out = co_await exchange(*stream, request, req.timeout, &ending);
            // exchange leaves the request whole, so it can be sent again. Closed connections are
            // dropped one by one until one works or none is left, and then a new one is opened
            // below; other failures are returned at once.
            if (out.status == 0 && ending.closed)
                continue;
            if (out.status != 0 && ending.keepAlive && kept.size() < kKeptPerAddress) {
                // Lifts the deadline set for the exchange, which must not run on while the
                // connection lies idle.
                stream->expires_never();
                kept.push_back(std::move(stream));
            } else {
                stream->socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
            }
            co_return out;
        }
    }
    if (!url.tls) {
        auto stream = std::make_unique<beast::tcp_stream>(executor);
        // This deadline is for connecting; exchange starts its own. With a timeout of 10 seconds,
        // each of the two may take up to 10.
        stream->expires_after(req.timeout);
        ec = co_await connectTo(*stream, url, out);
        // A failed lookup has already written its message; testing it first keeps "cannot resolve"
        // from turning into "cannot connect".
        if (!out.error.empty())
            co_return out;
        if (ec) {
            out.error = "cannot connect to " + url.host + ": " + ec.message();
            out.timedOut = ec == beast::error::timeout;
            co_return out;
        }
        Ending ending;
        out = co_await exchange(*stream, request, req.timeout, &ending);
        // Looked up only after the exchange, because dropKeptConnections may erase the entry while
        // the answer is awaited.
        auto &kept = keptConnections()[address];
        if (req.keepAlive && out.status != 0 && ending.keepAlive && kept.size() < kKeptPerAddress) {
            stream->expires_never();
            kept.push_back(std::move(stream));
        } else {
            stream->socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        }
        co_return out;
    }
    ssl::context ctx(ssl::context::tls_client);
    ctx.set_default_verify_paths(ec);
    ctx.set_verify_mode(ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(executor, ctx);
    // A server with several host names chooses its certificate by this name, so it must be set
    // before the handshake.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str())) {
        out.error = "cannot set the TLS server name";
        co_return out;
    }
    // verify_peer checks the certificate's chain; this adds that it was issued for this host.
    // Without it, a valid certificate for another host would pass.
    stream.set_verify_callback(ssl::host_name_verification(url.host));
    // Covers connecting and the TLS handshake together.
    beast::get_lowest_layer(stream).expires_after(req.timeout);
    ec = co_await connectTo(beast::get_lowest_layer(stream), url, out);
    if (!out.error.empty())
        co_return out;
    if (ec) {
        out.error = "cannot connect to " + url.host + ": " + ec.message();
        co_return out;
    }
    co_await stream.async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        out.error = "TLS handshake with " + url.host + " failed: " + ec.message();
        co_return out;
    }
    // No Ending is passed, as TLS connections are neither kept nor retried.
    out = co_await exchange(stream, request, req.timeout);
    // Closing gets five seconds of its own, so a peer that never confirms cannot hold the answer
    // back for long. The result is ignored because the answer is already complete or has its
    // error.
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
    co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    co_return out;
}

} // namespace kb
