// The store end to end: KavloStore loading the large company from the live backend,
// against the same rows read straight from PostgreSQL over libpq as JSON; then realtime:
// from a car changed by another client to the loaded store's notification. Prints one
// JSON object. Arguments: backend url, anon key, email, password, database url, company.
#include "core/app_config.h"
#include "core/session.h"
#include "core/store.h"
#include "support/await.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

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

QCoro::Task<> pause(std::chrono::milliseconds ms)
{
    co_await QCoro::sleepFor(ms);
}

// One change by `writer`, until `store` says it changed.
QCoro::Task<double> oneChange(kavlo::KavloStore *store, supa::Client *writer, QString car, qint64 km)
{
    QElapsedTimer t;
    t.start();
    // Listening before the write: the notice cannot be missed.
    auto heard = qCoro(store, &kavlo::KavloStore::changed, std::chrono::seconds(30));
    const QJsonObject values{{QStringLiteral("km"), km}};
    auto write = writer->from(QStringLiteral("cars")).update(values).eq(QStringLiteral("id"), car).execute();
    co_await std::move(write);
    const auto got = co_await std::move(heard);
    if (!got)
        throw std::runtime_error("the store heard no change within 30 s");
    co_return double(t.nsecsElapsed()) / 1e6;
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
        std::unique_ptr<kavlo::KavloStore> loaded;
        for (int i = 0; i < kRuns; ++i) {
            if (loaded)
                loaded->dispose();
            loaded = std::make_unique<kavlo::KavloStore>(session, client.get(), config);
            QElapsedTimer t;
            t.start();
            kavlo::test::await(loaded->load());
            store.push_back(double(t.nsecsElapsed()) / 1e6);
            if (loaded->error())
                std::rethrow_exception(loaded->error());
            rentals = loaded->rentals().size();
        }

        // Realtime: another client changes a car; the store hears it, waits out its quiet
        // period and reloads the table.
        auto writer = std::make_unique<supa::Client>(QUrl(url), anon);
        kavlo::test::await(writer->auth()->initialize());
        kavlo::test::await(
            writer->auth()->signInWithPassword(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])));
        kavlo::test::await(pause(std::chrono::seconds(3))); // the store's channel joins
        const QString car = loaded->cars().values().first()->id;
        const qint64 km = loaded->cars().values().first()->km;
        std::vector<double> realtime;
        for (int i = 1; i <= 5; ++i) {
            realtime.push_back(kavlo::test::await(oneChange(loaded.get(), writer.get(), car, km + i)) -
                               double(config.reloadDebounce.count()));
            kavlo::test::await(pause(std::chrono::milliseconds(200)));
        }
        loaded->dispose();
        std::vector<double> direct;
        long long bytes = 0;
        for (int i = 0; i < kRuns; ++i)
            direct.push_back(libpqJsonMs(argv[5], argv[6], &bytes));
        std::printf("{\"store_load_ms\": %.3f, \"libpq_json_ms\": %.3f, \"rentals\": %lld, \"json_bytes\": %lld, "
                    "\"realtime_ms\": %.3f}\n",
                    median(store), median(direct), rentals, bytes, median(realtime));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "store benchmark: %s\n", e.what());
        return 1;
    }
    return 0;
}
