#include "http_out.h"

#include <utility>

#include <algorithm>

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

constexpr std::size_t kMaxReply = 8u * 1024 * 1024;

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
    if (authority.empty() || authority.find('@') != std::string::npos)
        return false;
    if (authority.front() == '[') { // [::1]:port
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return false;
        out.host = authority.substr(1, close - 1);
        out.port =
            close + 1 < authority.size() && authority[close + 1] == ':' ? authority.substr(close + 2) : "";
    } else {
        const auto colon = authority.rfind(':');
        out.host = authority.substr(0, colon);
        out.port = colon == std::string::npos ? "" : authority.substr(colon + 1);
    }
    if (out.port.empty())
        out.port = out.tls ? "443" : "80";
    return !out.host.empty();
}

template <typename Stream>
Task<OutResponse> exchange(Stream &stream, http::request<http::string_body> &request,
                           std::chrono::seconds timeout)
{
    OutResponse out;
    boost::system::error_code ec;
    beast::get_lowest_layer(stream).expires_after(timeout);
    co_await http::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        out.error = "sending failed: " + ec.message();
        out.timedOut = ec == beast::error::timeout;
        co_return out;
    }
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(kMaxReply);
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        out.error = "reading the answer failed: " + ec.message();
        out.timedOut = ec == beast::error::timeout;
        co_return out;
    }
    out.status = static_cast<int>(parser.get().result_int());
    for (const auto &field : parser.get())
        out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    out.body = std::move(parser.get().body());
    co_return out;
}

} // namespace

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
    const bool defaultPort = url.port == (url.tls ? "443" : "80");
    request.set(http::field::host, defaultPort ? url.host : url.host + ":" + url.port);
    request.set(http::field::user_agent, "kavlo-backend");
    for (size_t i = 0; i < req.headers.size(); ++i) {
        const auto &[k, v] = req.headers[i];
        const bool again = std::any_of(req.headers.begin(), req.headers.begin() + long(i),
                                       [&](const auto &h) { return beast::iequals(h.first, k); });
        if (again)
            request.insert(k, v);
        else
            request.set(k, v);
    }
    request.body() = std::move(req.body);
    request.prepare_payload();

    boost::system::error_code ec;
    asio::ip::tcp::resolver resolver(executor);
    const auto endpoints =
        co_await resolver.async_resolve(url.host, url.port, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        out.error = "cannot resolve " + url.host + ": " + ec.message();
        co_return out;
    }
    if (!url.tls) {
        beast::tcp_stream stream(executor);
        stream.expires_after(req.timeout);
        co_await stream.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            out.error = "cannot connect to " + url.host + ": " + ec.message();
            out.timedOut = ec == beast::error::timeout;
            co_return out;
        }
        out = co_await exchange(stream, request, req.timeout);
        stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        co_return out;
    }
    ssl::context ctx(ssl::context::tls_client);
    ctx.set_default_verify_paths(ec);
    ctx.set_verify_mode(ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(executor, ctx);
    if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str())) {
        out.error = "cannot set the TLS server name";
        co_return out;
    }
    stream.set_verify_callback(ssl::host_name_verification(url.host));
    beast::get_lowest_layer(stream).expires_after(req.timeout);
    co_await beast::get_lowest_layer(stream).async_connect(endpoints,
                                                           asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        out.error = "cannot connect to " + url.host + ": " + ec.message();
        co_return out;
    }
    co_await stream.async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        out.error = "TLS handshake with " + url.host + " failed: " + ec.message();
        co_return out;
    }
    out = co_await exchange(stream, request, req.timeout);
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
    co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    co_return out;
}

} // namespace kb
