// The backend alone: one page of 1000 rentals through /rest/v1 against the same query
// over libpq, and requests per second for small reads from 8 concurrent clients.
// Usage: kavlo-bench-backend PORT APIKEY TOKEN CONNINFO COMPANY_ID CAR_ID
// Prints one JSON object.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The fields stand in the order of the command line, since main fills them by position. Clients
// keep a reference, so the object must outlive them.
struct Args {
    std::string port, apikey, token, conninfo, company, car;
};

// One connection carrying one request at a time, so the measured time holds no connection setup.
// It has no lock; each thread makes its own.
class Client {
public:
    explicit Client(const Args &a) : m_args(a), m_stream(m_io)
    {
        tcp::resolver resolver(m_io);
        m_stream.connect(resolver.resolve("127.0.0.1", a.port));
    }

    // GET target on the kept-alive connection; returns the body size.
    size_t get(const std::string &target)
    {
        // 11 means HTTP/1.1, where a connection stays open unless a side asks to close it.
        http::request<http::empty_body> req{http::verb::get, target, 11};
        req.set(http::field::host, "127.0.0.1");
        req.set("apikey", m_args.apikey);
        req.set(http::field::authorization, "Bearer " + m_args.token);
        req.set(http::field::accept, "application/json");
        http::write(m_stream, req);
        http::response<http::string_body> res;
        http::read(m_stream, m_buffer, res);
        // Any other status ends the measurement, as a quick error page would otherwise count as a
        // quick read.
        if (res.result_int() != 200)
            throw std::runtime_error("HTTP " + std::to_string(res.result_int()) + " for " + target);
        return res.body().size();
    }

private:
    const Args &m_args;
    // Must stand before the stream, which is built on it and has to be destroyed first.
    boost::asio::io_context m_io;
    beast::tcp_stream m_stream;
    // Kept between calls because a read may take in bytes beyond the current response.
    beast::flat_buffer m_buffer;
};

// Sorts its own copy. The list must not be empty; of 25 values it returns the thirteenth, and of
// an even number the upper of the middle two.
double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Wall time of each run in milliseconds, in the order they ran, on a clock that never steps back.
template <class F> std::vector<double> timeRuns(int n, F &&f)
{
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        const auto t0 = Clock::now();
        f();
        out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s PORT APIKEY TOKEN CONNINFO COMPANY_ID CAR_ID\n", argv[0]);
        return 2;
    }
    const Args a{argv[1], argv[2], argv[3], argv[4], argv[5], argv[6]};
    try {
        const std::string page = "/rest/v1/rentals?select=*&company_id=eq." + a.company +
                                 "&order=id.asc&offset=0&limit=1000";
        Client client(a);
        PGconn *c = PQconnectdb(a.conninfo.c_str());
        if (PQstatus(c) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(c));
        // The database builds the JSON itself, so both sides deliver a page of JSON text. json_agg
        // over no rows is null, which coalesce turns into "[]".
        const char *sql = "select coalesce(json_agg(t), '[]') from (select * from public.rentals "
                          "where company_id = $1 order by id asc offset 0 limit 1000) t";
        const char *params[] = {a.company.c_str()};
        size_t restBytes = 0, directBytes = 0;
        auto runDirect = [&] {
            PGresult *r = PQexecParams(c, sql, 1, nullptr, params, nullptr, nullptr, 0);
            if (PQresultStatus(r) != PGRES_TUPLES_OK)
                throw std::runtime_error(PQresultErrorMessage(r));
            // The whole page is one value in one row, so its length is the size of the answer.
            directBytes = static_cast<size_t>(PQgetlength(r, 0, 0));
            PQclear(r);
        };
        // Three rounds that are not timed warm the caches and connections, and set the byte counts
        // printed at the end.
        for (int i = 0; i < 3; ++i) {
            restBytes = client.get(page);
            runDirect();
        }
        // Taken in turns: on a shared machine both sides then see the same load.
        std::vector<double> rest, direct;
        for (int i = 0; i < 25; ++i) {
            rest.push_back(timeRuns(1, [&] { client.get(page); }).front());
            direct.push_back(timeRuns(1, runDirect).front());
        }
        PQfinish(c);

        // Small reads: one car by id, 8 clients each on its own connection, for 5 seconds.
        const std::string small = "/rest/v1/cars?select=id,plate,status&id=eq." + a.car;
        std::atomic<long> done{0};
        std::atomic<bool> failed{false};
        std::vector<std::thread> threads;
        // Fixed before the threads start, so their connecting falls within the five seconds.
        const auto until = Clock::now() + std::chrono::seconds(5);
        const auto t0 = Clock::now();
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                // An exception leaving a thread would end the whole program, so it is caught here;
                // the other clients go on and the result is marked as failed.
                try {
                    Client cl(a);
                    while (Clock::now() < until) {
                        cl.get(small);
                        ++done;
                    }
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "small read: %s\n", e.what());
                    failed = true;
                }
            });
        for (auto &t : threads)
            t.join();
        // Measured and not assumed to be 5, since a read begun just before the deadline ends after
        // it: 10000 reads in 5.02 s give 1992.0 per second.
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("{\"rest_page_ms\": %.3f, \"direct_page_ms\": %.3f, \"rest_page_bytes\": %zu, "
                    "\"direct_page_bytes\": %zu, \"small_reads_per_s\": %.1f, \"small_reads_failed\": %s}\n",
                    medianMs(rest), medianMs(direct), restBytes, directBytes, done / secs,
                    failed ? "true" : "false");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kavlo-bench-backend: %s\n", e.what());
        return 1;
    }
    return 0;
}
