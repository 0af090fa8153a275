#include "server.h"

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <stdexcept>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace kb {
namespace {

constexpr std::size_t kMaxBody = 64u * 1024 * 1024; // storage uploads are the largest bodies
constexpr std::size_t kMaxHeader = 256u * 1024;     // long filter lists live in the target
// Beast keeps a field's length in 16 bits and throws past it, out of the event loop.
constexpr std::size_t kMaxField = 32u * 1024;
constexpr auto kFirstRequestTimeout = std::chrono::seconds(10);
constexpr auto kKeepAliveTimeout = std::chrono::seconds(30);
constexpr auto kTransferTimeout = std::chrono::seconds(120); // a body or an answer on the move
// A caller with only the public key sends small bodies (sign-up, sign-in): anyone can hold
// the key, so its body gets little time.
constexpr auto kAnonBodyTimeout = std::chrono::seconds(10);
// Below this average rate, after the grace, a body is given up: a byte at a time holds a
// descriptor for nothing.
constexpr std::size_t kMinBodyRate = 16u * 1024; // bytes a second
constexpr auto kBodyRateGrace = std::chrono::seconds(5);
constexpr std::size_t kMaxQueued = 10000;                  // WebSocket messages waiting for one slow client
constexpr std::size_t kMaxQueuedBytes = 16u * 1024 * 1024; // and their bytes
constexpr int kMaxPerPeer = 512;                           // connections from one address
// What one account (or one key beyond the public one) may hold of the long share, from any
// number of addresses.
constexpr int kBodiesPerAccount = 8;
constexpr int kSocketsPerAccount = 20;
constexpr int kReservedFds = 128;                          // for the database, the cluster and stored files
// A file is sent by pieces; each piece must be taken within its time, so a reader that keeps
// reading gets a large file at any speed and one that stops is let go.
constexpr std::size_t kFilePiece = 64u * 1024;
constexpr auto kFilePieceTimeout = std::chrono::seconds(20);

// The path part of the target as sent (still encoded), with control characters made harmless.
std::string logPath(std::string_view target)
{
    std::string p(target.substr(0, target.find('?')));
    for (char &c : p)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '?';
    return p;
}

void logLine(std::string_view method, std::string_view target, int status,
             std::chrono::steady_clock::time_point start)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::fprintf(stderr, "%.*s %s %d %lldms\n", int(method.size()), method.data(), logPath(target).c_str(),
                 status, static_cast<long long>(ms.count()));
}

class WsConn : public WebSocket, public std::enable_shared_from_this<WsConn> {
public:
    explicit WsConn(websocket::stream<beast::tcp_stream> ws)
        : m_ws(std::move(ws)), m_signal(m_ws.get_executor(), asio::steady_timer::time_point::max())
    {
    }

    void send(std::string text) override { send(std::make_shared<const std::string>(std::move(text))); }

    void send(std::shared_ptr<const std::string> text) override
    {
        if (!m_open || m_closing)
            return;
        // A client that stops reading must not make the server hold its messages forever: it
        // is cut off, since a close frame would wait behind what it does not read either.
        if (m_out.size() >= kMaxQueued || m_queuedBytes + text->size() > kMaxQueuedBytes) {
            abort();
            return;
        }
        m_queuedBytes += text->size();
        m_out.push_back(std::move(text));
        m_signal.cancel();
    }

    bool claimAccount(const std::string &account) override { return !m_claim || m_claim(account); }
    // How the connection's account is counted; cleared once the socket's session is over.
    std::function<bool(const std::string &)> m_claim;

    void abort() override
    {
        if (!m_open)
            return;
        m_open = false;
        m_out.clear();
        m_queuedBytes = 0;
        beast::error_code ec;
        beast::get_lowest_layer(m_ws).socket().close(ec); // every pending read and write ends
        m_signal.cancel();
    }

    Task<std::optional<std::string>> receive() override
    {
        if (!m_open || m_reading)
            co_return std::nullopt;
        m_reading = true;
        beast::flat_buffer buf;
        boost::system::error_code ec;
        co_await m_ws.async_read(buf, asio::redirect_error(asio::use_awaitable, ec));
        m_reading = false;
        if (ec) {
            m_open = false;
            m_signal.cancel();
            co_return std::nullopt;
        }
        co_return beast::buffers_to_string(buf.data());
    }

    void close(int code, std::string reason) override
    {
        if (m_closing)
            return;
        m_closing = true;
        m_closeCode = code;
        m_closeReason = reason.substr(0, 120); // a close frame holds at most 123 bytes of reason
        m_signal.cancel();
    }

    bool isOpen() const override { return m_open && !m_closing; }

    // Writes the queue in order; the only place that writes, so writes never overlap. The
    // connection comes as a parameter: the coroutine starts later, and a handler that closes at
    // once may have dropped every other owner by then.
    static Task<void> writer(std::shared_ptr<WsConn> self)
    {
        co_await self->writeLoop();
    }

private:
    Task<void> writeLoop()
    {
        boost::system::error_code ec;
        while (m_open) {
            while (!m_out.empty() && m_open) {
                // Counted until written: the message in flight is held as long as the queue.
                const std::shared_ptr<const std::string> msg = m_out.front();
                m_out.pop_front();
                m_ws.text(true);
                co_await m_ws.async_write(asio::buffer(*msg), asio::redirect_error(asio::use_awaitable, ec));
                m_queuedBytes -= std::min(m_queuedBytes, msg->size());
                if (ec)
                    m_open = false;
            }
            if (!m_open)
                break;
            if (m_closing) {
                websocket::close_reason cr(static_cast<websocket::close_code>(m_closeCode));
                cr.reason = m_closeReason;
                co_await m_ws.async_close(cr, asio::redirect_error(asio::use_awaitable, ec));
                m_open = false;
                break;
            }
            m_signal.expires_at(asio::steady_timer::time_point::max());
            co_await m_signal.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
    }

    websocket::stream<beast::tcp_stream> m_ws;
    asio::steady_timer m_signal;
    std::deque<std::shared_ptr<const std::string>> m_out;
    std::size_t m_queuedBytes = 0;
    bool m_open = true, m_closing = false, m_reading = false;
    int m_closeCode = 1000;
    std::string m_closeReason;
};


// Beast's own request parser, but a field too long for Beast is a 431, not an exception.
class RequestParser : public http::basic_parser<true> {
public:
    RequestParser() : m_reader(m_msg.base(), m_msg.body()) {}
    http::request<http::string_body> &get() { return m_msg; }
    http::request<http::string_body> release() { return std::move(m_msg); }

private:
    void on_request_impl(http::verb method, beast::string_view methodStr, beast::string_view target,
                         int version, beast::error_code &) override
    {
        m_msg.target(target);
        if (method != http::verb::unknown)
            m_msg.method(method);
        else
            m_msg.method_string(methodStr);
        m_msg.version(version);
    }
    void on_response_impl(int, beast::string_view, int, beast::error_code &ec) override
    {
        ec = http::error::bad_version;
    }
    void on_field_impl(http::field name, beast::string_view nameStr, beast::string_view value,
                       beast::error_code &ec) override
    {
        if (nameStr.size() > kMaxField || value.size() > kMaxField) {
            ec = http::error::header_limit;
            return;
        }
        m_msg.insert(name, nameStr, value);
    }
    void on_header_impl(beast::error_code &ec) override { ec = {}; }
    void on_body_init_impl(const boost::optional<std::uint64_t> &length, beast::error_code &ec) override
    {
        m_reader.init(length, ec);
    }
    std::size_t on_body_impl(beast::string_view body, beast::error_code &ec) override
    {
        return m_reader.put(asio::buffer(body.data(), body.size()), ec);
    }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code &) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code &ec) override
    {
        return m_reader.put(asio::buffer(body.data(), body.size()), ec);
    }
    void on_finish_impl(beast::error_code &ec) override { m_reader.finish(ec); }

    http::request<http::string_body> m_msg;
    http::string_body::reader m_reader;
};

// Every open connection, so that idle ones can be closed when descriptors or an address's
// share run out, and a new request still gets through. Bodies on the move and WebSockets are
// never idle: together they may hold only part of the capacity, the rest is kept for short
// requests.
class Connections {
public:
    enum class Kind { Idle, Busy, Body, Socket };
    struct Entry {
        std::string peer;
        beast::tcp_stream *stream = nullptr; // null once it is a WebSocket (not ours to close)
        Kind kind = Kind::Idle;
        bool anonymous = false; // a body from a caller with only the public key
        std::string account;    // whose body or socket it is; empty for the public key alone
        std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    };
    using Handle = std::list<Entry>::iterator;

    void setCapacity(int total) { m_capacity = std::max(64, total); }
    int size() const { return int(m_entries.size()); }

    Handle add(const std::string &peer, beast::tcp_stream *stream)
    {
        ++m_perPeer[peer];
        m_entries.push_back(Entry{peer, stream});
        return std::prev(m_entries.end());
    }
    void remove(Handle h)
    {
        if (--m_perPeer[h->peer] <= 0)
            m_perPeer.erase(h->peer);
        setKind(h, Kind::Busy);
        m_entries.erase(h);
    }
    void setIdle(Handle h, bool idle) { setKind(h, idle ? Kind::Idle : Kind::Busy); }
    // A body is to be read: false when the long share is full and no anonymous body that has
    // been dripping a while can make room.
    // An account has a few bodies at once, and the last part of the share is kept for
    // accounts that hold nothing yet: one account cannot take what a clerk's upload needs.
    bool startBody(Handle h, bool anonymous, const std::string &account)
    {
        if (!account.empty() && m_bodies[account] >= kBodiesPerAccount)
            return false;
        const bool seen = account.empty() || m_held[account] > 0;
        if (m_long >= longShare() - (seen ? reserve() : 0) && !closeOldestAnonymousBody())
            return false;
        setKind(h, Kind::Body);
        h->anonymous = anonymous;
        count(h, -1);
        h->account = account;
        count(h, +1);
        return true;
    }
    bool claimAccount(Handle h, const std::string &account)
    {
        if (h->kind != Kind::Socket || !h->account.empty())
            return true; // counted once, for the first account that joined on it
        if (m_sockets[account] >= kSocketsPerAccount)
            return false;
        h->account = account;
        count(h, +1);
        return true;
    }
    bool becameWebSocket(Handle h)
    {
        if (m_long >= longShare() && !closeOldestAnonymousBody())
            return false;
        h->stream = nullptr;
        setKind(h, Kind::Socket);
        return true;
    }
    // Makes room for a new connection from peer; false when none can be made.
    bool admit(const std::string &peer)
    {
        const auto it = m_perPeer.find(peer);
        if (it != m_perPeer.end() && it->second >= kMaxPerPeer && !closeOldestIdle(&peer))
            return false;
        if (size() >= m_capacity && !closeOldestIdle(nullptr))
            return false;
        return true;
    }
    bool closeOldestIdle(const std::string *peer)
    {
        return closeOldest(
            [peer](const Entry &e) { return e.kind == Kind::Idle && (!peer || e.peer == *peer); });
    }

private:
    // What bodies and sockets may hold together; a quarter stays for everything else.
    int longShare() const { return m_capacity - std::max(32, m_capacity / 4); }
    int reserve() const { return std::max(8, longShare() / 8); }
    void setKind(Handle h, Kind k)
    {
        const auto isLong = [](Kind x) { return x == Kind::Body || x == Kind::Socket; };
        m_long += int(isLong(k)) - int(isLong(h->kind));
        if (k != h->kind && !h->account.empty()) {
            count(h, -1);
            h->account.clear();
        }
        h->kind = k;
        h->since = std::chrono::steady_clock::now();
    }
    // What the entry's account holds, as its kind counts.
    void count(Handle h, int by)
    {
        if (h->account.empty() || (h->kind != Kind::Body && h->kind != Kind::Socket))
            return;
        auto &of = h->kind == Kind::Body ? m_bodies : m_sockets;
        for (auto *m : {&of, &m_held})
            if (((*m)[h->account] += by) <= 0)
                m->erase(h->account);
    }
    bool closeOldestAnonymousBody()
    {
        const auto before = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        return closeOldest(
            [before](const Entry &e) { return e.kind == Kind::Body && e.anonymous && e.since < before; });
    }
    template <typename Pred> bool closeOldest(Pred pred)
    {
        Handle best = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->stream && pred(*it) && (best == m_entries.end() || it->since < best->since))
                best = it;
        if (best == m_entries.end())
            return false;
        beast::error_code ec;
        best->stream->socket().close(ec); // its session sees the read fail and ends
        best->stream = nullptr;
        setKind(best, Kind::Busy);
        return true;
    }

    std::list<Entry> m_entries;
    std::map<std::string, int> m_perPeer;
    std::map<std::string, int> m_bodies, m_sockets, m_held; // by account; held: both
    int m_capacity = 1024;
    int m_long = 0; // bodies and sockets
};

// Reads the rest of a request's body by pieces, within the deadline and, after a grace, at a
// minimum average rate: each wait ends when the rate would fall below it.
Task<void> readBody(beast::tcp_stream &stream, beast::flat_buffer &buf, RequestParser &parser,
                    std::chrono::steady_clock::duration limit, boost::system::error_code &ec)
{
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const auto deadline = start + limit;
    std::size_t got = 0;
    while (!parser.is_done()) {
        const auto due = start + std::max<steady_clock::duration>(
                                     kBodyRateGrace, milliseconds(got * 1000 / kMinBodyRate) + seconds(1));
        stream.expires_at(std::min(deadline, due));
        got += co_await http::async_read_some(stream, buf, parser,
                                              asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            co_return;
    }
}

Request toRequest(const http::request<http::string_body> &breq, const std::string &peer)
{
    Request req;
    req.method = std::string(breq.method_string());
    req.target = std::string(breq.target());
    for (const auto &f : breq)
        req.headers.add(std::string(f.name_string()), std::string(f.value()));
    req.body = breq.body();
    req.peer = peer;
    parseTarget(req);
    return req;
}

http::response<http::string_body> toBeast(Response res, unsigned version, bool keepAlive, bool head)
{
    http::response<http::string_body> out{static_cast<http::status>(res.status), version};
    out.set(http::field::server, "kavlo-backend");
    out.set(http::field::access_control_allow_origin, "*");
    for (const auto &[k, v] : res.headers.items()) {
        // A line break in a value would end the headers early and let the rest be read as
        // headers and body of its own: no value with a control character leaves the server.
        const auto bad = [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; };
        if (k.empty() ||
            std::any_of(k.begin(), k.end(),
                        [&](unsigned char c) { return bad(c) || c == ':' || c == ' '; }) ||
            std::any_of(v.begin(), v.end(), bad))
            throw std::invalid_argument("header " + logPath(k) + " holds a control character");
        out.insert(k, v);
    }
    out.keep_alive(keepAlive);
    if (head) {
        out.content_length(res.body.size());
    } else {
        out.body() = std::move(res.body);
        out.prepare_payload();
    }
    return out;
}

// The headers, then the file a piece at a time, each piece read off the event loop.
Task<void> writeFile(beast::tcp_stream &stream, http::response<http::string_body> &head, const FileBody &file,
                     boost::system::error_code &ec)
{
    head.content_length(file.size);
    http::response_serializer<http::string_body> sr(head);
    stream.expires_after(kTransferTimeout);
    co_await http::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    std::vector<char> piece(std::size_t(std::min<std::uint64_t>(kFilePiece, file.size)));
    for (std::uint64_t sent = 0; !ec && sent < file.size;) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(piece.size(), file.size - sent));
        ssize_t got = -1;
        co_await offLoop([fd = file.fd, data = piece.data(), want, at = off_t(sent), &got] {
            got = ::pread(fd, data, want, at);
        });
        if (got <= 0) { // shorter than it was: the reader sees the connection end early
            ec = asio::error::eof;
            co_return;
        }
        stream.expires_after(kFilePieceTimeout);
        co_await asio::async_write(stream, asio::buffer(piece.data(), std::size_t(got)),
                                   asio::redirect_error(asio::use_awaitable, ec));
        sent += std::uint64_t(got);
    }
}

Task<void> serveWebSocket(App &app, beast::tcp_stream stream, http::request<http::string_body> breq,
                          const WsHandler *handler, std::string peer,
                          std::function<bool(const std::string &)> claim)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string target(breq.target());
    websocket::stream<beast::tcp_stream> ws(std::move(stream));
    beast::get_lowest_layer(ws).expires_never();
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.read_message_max(16u * 1024 * 1024);
    boost::system::error_code ec;
    co_await ws.async_accept(breq, asio::redirect_error(asio::use_awaitable, ec));
    logLine("GET", target, ec ? 400 : 101, start);
    if (ec)
        co_return;
    auto conn = std::make_shared<WsConn>(std::move(ws));
    conn->m_claim = std::move(claim);
    asio::co_spawn(co_await asio::this_coro::executor, WsConn::writer(conn), asio::detached);
    try {
        co_await (*handler)(app, toRequest(breq, peer), conn);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "websocket handler failed: %s\n", e.what());
    }
    conn->m_claim = nullptr;
    conn->close(1000, {});
}

Response busyResponse()
{
    auto r = Response::json(503, R"({"message":"The server is busy, try again"})");
    r.headers.set("Retry-After", "1");
    return r;
}

bool isParseError(const boost::system::error_code &ec)
{
    return ec.category() == boost::system::error_code(http::error::bad_method).category();
}

// A request that cannot be read gets a clean 4xx (when the client is still there) and the
// connection ends; false when there is nothing to answer.
Task<void> refuseUnreadable(beast::tcp_stream &stream, boost::system::error_code ec)
{
    const auto start = std::chrono::steady_clock::now();
    int status = 400;
    std::string msg = "Bad request";
    if (ec == http::error::body_limit) {
        status = 413;
        msg = "Request body too large";
    } else if (ec == http::error::header_limit) {
        status = 431;
        msg = "Request header fields too large";
    }
    Response r = Response::json(status, nlohmann::json{{"message", msg}}.dump());
    auto out = toBeast(r, 11, false, false);
    stream.expires_after(std::chrono::seconds(10));
    co_await http::async_write(stream, out, asio::redirect_error(asio::use_awaitable, ec));
    logLine("-", "-", status, start);
}

Task<void> session(App &app, Connections &conns, tcp::socket socket)
{
    boost::system::error_code ec;
    std::string peer;
    if (const auto ep = socket.remote_endpoint(ec); !ec)
        peer = ep.address().to_string();
    beast::tcp_stream stream(std::move(socket));
    const auto handle = conns.add(peer, &stream);
    struct Leave {
        Connections &conns;
        Connections::Handle handle;
        ~Leave() { conns.remove(handle); }
    } leave{conns, handle};
    beast::flat_buffer buf;
    bool first = true;
    for (;;) {
        RequestParser parser;
        parser.body_limit(kMaxBody);
        parser.header_limit(kMaxHeader);
        conns.setIdle(handle, true);
        stream.expires_after(first ? kFirstRequestTimeout : kKeepAliveTimeout);
        co_await http::async_read_header(stream, buf, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (!handle->stream)
            co_return; // closed to make room
        conns.setIdle(handle, false);
        first = false;
        if (!ec && !parser.is_done()) {
            // The key is checked from the headers: a refused caller's body is never read.
            bool anonymous = true;
            std::string account;
            auto refusal = app.refuseBeforeBody(toRequest(parser.get(), peer), &anonymous, &account);
            // A body that came with its headers holds nothing up.
            const auto length = parser.content_length();
            const bool arrived = length && buf.size() >= *length;
            if (!refusal && !arrived && !conns.startBody(handle, anonymous, account))
                refusal = busyResponse();
            if (refusal) {
                logLine(std::string(parser.get().method_string()), std::string(parser.get().target()),
                        refusal->status, std::chrono::steady_clock::now());
                auto out = toBeast(*refusal, parser.get().version(), false, false);
                stream.expires_after(std::chrono::seconds(10));
                co_await http::async_write(stream, out, asio::redirect_error(asio::use_awaitable, ec));
                break;
            }
            co_await readBody(stream, buf, parser, anonymous ? kAnonBodyTimeout : kTransferTimeout, ec);
            if (!handle->stream)
                co_return;
            conns.setIdle(handle, false);
        }
        if (ec) {
            // A client that went away (mid-request too) gets nothing; a bad request gets a clean 4xx.
            if (ec != http::error::end_of_stream && ec != http::error::partial_message && isParseError(ec))
                co_await refuseUnreadable(stream, ec);
            break;
        }
        stream.expires_never();
        auto breq = parser.release();
        const auto start = std::chrono::steady_clock::now();
        if (websocket::is_upgrade(breq)) {
            const std::string target(breq.target());
            const auto m = app.match("GET", percentDecode(target.substr(0, target.find('?')), false), true);
            if (m.ws && conns.becameWebSocket(handle)) {
                co_await serveWebSocket(app, std::move(stream), std::move(breq), m.ws, peer,
                                        [&conns, handle](const std::string &account) {
                                            return conns.claimAccount(handle, account);
                                        });
                co_return;
            }
            if (m.ws) {
                logLine("GET", target, 503, start);
                auto out = toBeast(busyResponse(), breq.version(), false, false);
                stream.expires_after(std::chrono::seconds(10));
                co_await http::async_write(stream, out, asio::redirect_error(asio::use_awaitable, ec));
                break;
            }
        }
        const bool keepAlive = breq.keep_alive();
        const bool head = breq.method() == http::verb::head;
        Response res;
        try {
            res = co_await app.handle(toRequest(breq, peer));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "handler failed: %s %s: %s\n", std::string(breq.method_string()).c_str(),
                         logPath(std::string(breq.target())).c_str(), e.what());
            res = Response::json(500, errorJson("PGRST000", "Internal server error"));
        }
        if (!handle->stream)
            co_return;
        logLine(std::string(breq.method_string()), std::string(breq.target()), res.status, start);
        http::response<http::string_body> out;
        const auto file = std::move(res.file);
        try {
            out = toBeast(std::move(res), breq.version(), keepAlive, head);
            if (file && head)
                out.content_length(file->size);
        } catch (const std::exception &e) { // a header value Beast cannot hold
            std::fprintf(stderr, "answer not sent: %s\n", e.what());
            out = toBeast(Response::json(500, errorJson("PGRST000", "Internal server error")), breq.version(),
                          false, head);
        }
        if (file && !head && out.result() == http::status::ok) {
            co_await writeFile(stream, out, *file, ec);
        } else {
            stream.expires_after(kTransferTimeout);
            co_await http::async_write(stream, out, asio::redirect_error(asio::use_awaitable, ec));
        }
        if (ec || !keepAlive)
            break;
    }
    if (handle->stream)
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

} // namespace

struct Server::Impl {
    // First, so that it outlives the sessions the event loop destroys with itself.
    Connections connections;
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    bool stopping = false;

    Task<void> accept(App &app)
    {
        rlimit lim{};
        if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
            connections.setCapacity(int(lim.rlim_cur) - kReservedFds);
        for (;;) {
            boost::system::error_code ec;
            tcp::socket s = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                if (stopping || !acceptor.is_open())
                    co_return;
                // Out of descriptors: free an idle one, or wait a little, rather than spin.
                if (!connections.closeOldestIdle(nullptr))
                    co_await sleepFor(std::chrono::milliseconds(50));
                continue;
            }
            std::string peer;
            if (const auto ep = s.remote_endpoint(ec); !ec)
                peer = ep.address().to_string();
            if (!connections.admit(peer)) {
                s.close(ec);
                continue;
            }
            asio::co_spawn(ioc, session(app, connections, std::move(s)), asio::detached);
        }
    }
};

Server::Server() : d(std::make_unique<Impl>()) {}
Server::~Server() = default;

bool Server::listen(const std::string &address, int port, std::string &error)
{
    boost::system::error_code ec;
    const auto addr = asio::ip::make_address(address, ec);
    if (ec) {
        error = "bad --bind address '" + address + "'";
        return false;
    }
    tcp::endpoint ep(addr, static_cast<unsigned short>(port));
    d->acceptor.open(ep.protocol(), ec);
    if (!ec)
        d->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        d->acceptor.bind(ep, ec);
    if (!ec)
        d->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    return true;
}

int Server::port() const
{
    return d->acceptor.local_endpoint().port();
}

void Server::run(App &app, const volatile std::sig_atomic_t *stopAlready,
                 const std::function<void()> &onReady)
{
    app.setExecutorHook([this](Task<void> t) {
        asio::co_spawn(d->ioc, std::move(t), [](std::exception_ptr e) {
            if (!e)
                return;
            try {
                std::rethrow_exception(e);
            } catch (const std::exception &ex) {
                std::fprintf(stderr, "background task failed: %s\n", ex.what());
            } catch (...) {
            }
        });
    });
    asio::signal_set signals(d->ioc, SIGINT, SIGTERM);
    const auto stop = [this, &app] {
        if (d->stopping)
            return;
        d->stopping = true;
        boost::system::error_code ec;
        d->acceptor.close(ec);
        app.runStopCallbacks();
        d->ioc.stop();
    };
    signals.async_wait([stop](const boost::system::error_code &ec, int) {
        if (!ec)
            stop();
    });
    if (stopAlready && *stopAlready)
        asio::post(d->ioc, stop);
    asio::co_spawn(d->ioc, d->accept(app), asio::detached);
    app.spawn(app.listener().run());
    asio::post(d->ioc, [&onReady] { onReady(); });
    for (;;) {
        // An exception out of a completion handler must not end every other connection.
        try {
            d->ioc.run();
            break;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "event loop: %s\n", e.what());
        }
    }
    joinOffLoopWork();
    // Removing the signal set restores the default action: a second signal from now on waits,
    // blocked, for the caller's own handler (which still stops the cluster).
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

} // namespace kb
