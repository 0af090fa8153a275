// The store end to end: KavloStore loading the large company from the live backend,
// against the same rows read straight from PostgreSQL over libpq as JSON. Prints one
// JSON object. Arguments: backend url, anon key, email, password, database url.
#include "core/app_config.h"
#include "core/session.h"
#include "core/store.h"
#include "support/await.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One load of the large company takes most of a minute: once each keeps `make bench` short.
constexpr int kRuns = 1;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The four tables as JSON text, one query each, as a client of PostgreSQL would read them.
double libpqJsonMs(const std::string &dbUrl, const std::string &company, long long *bytes)
{
    PGconn *conn = PQconnectdb(dbUrl.c_str());
    if (PQstatus(conn) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(conn));
    QElapsedTimer t;
    t.start();
    *bytes = 0;
    for (const char *table : {"cars", "rentals", "expenses", "company_settings"}) {
        const std::string sql = std::string("select coalesce(json_agg(t), '[]') from public.") + table +
                                " t where company_id = $1";
        const char *params[] = {company.c_str()};
        PGresult *res = PQexecParams(conn, sql.c_str(), 1, nullptr, params, nullptr, nullptr, 0);
        if (PQresultStatus(res) != PGRES_TUPLES_OK) {
            const std::string err = PQresultErrorMessage(res);
            PQclear(res);
            PQfinish(conn);
            throw std::runtime_error(err);
        }
        *bytes += PQgetlength(res, 0, 0);
        PQclear(res);
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    PQfinish(conn);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s URL ANON_KEY EMAIL PASSWORD DB_URL COMPANY\n", argv[0]);
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[1]);
    const QString anon = QString::fromLocal8Bit(argv[2]);
    try {
        auto client = std::make_unique<supa::Client>(QUrl(url), anon);
        kavlo::test::await(client->auth()->initialize());
        kavlo::test::await(
            client->auth()->signInWithPassword(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])));
        const kavlo::AppSession session = kavlo::test::await(kavlo::loadSession(client.get()));
        kavlo::AppConfig config;
        config.backendUrl = url;
        config.publishableKey = anon;

        std::vector<double> store;
        long long rentals = 0;
        for (int i = 0; i < kRuns; ++i) {
            auto s = std::make_unique<kavlo::KavloStore>(session, client.get(), config);
            QElapsedTimer t;
            t.start();
            kavlo::test::await(s->load());
            store.push_back(double(t.nsecsElapsed()) / 1e6);
            if (s->error())
                std::rethrow_exception(s->error());
            rentals = s->rentals().size();
            s->dispose();
        }
        std::vector<double> direct;
        long long bytes = 0;
        for (int i = 0; i < kRuns; ++i)
            direct.push_back(libpqJsonMs(argv[5], argv[6], &bytes));
        std::printf("{\"store_load_ms\": %.3f, \"libpq_json_ms\": %.3f, \"rentals\": %lld, \"json_bytes\": %lld}\n",
                    median(store), median(direct), rentals, bytes);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "store benchmark: %s\n", e.what());
        return 1;
    }
    return 0;
}
