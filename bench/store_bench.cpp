// The store end to end: KavloStore loading the large company from the live backend,
// against the same rows read straight from PostgreSQL over libpq into the same records,
// on one connection and on four; then realtime: from a rental changed by another client
// to the loaded store's notification, and the process's resident size across those
// changes. Prints one JSON object. Arguments: backend url, anon key, email, password,
// database url, company.
#include "core/app_config.h"
#include "core/session.h"
#include "core/store.h"
#include "models/row_pages.h"
#include "support/await.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The better of two loads, as for the libpq reads below.
constexpr int kRuns = 2;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

PGconn *connect(const std::string &dbUrl)
{
    PGconn *conn = PQconnectdb(dbUrl.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        const std::string err = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error(err);
    }
    return conn;
}

// The records one connection read: its share of every table.
struct Share {
    QList<kavlo::Car> cars;
    QList<kavlo::Rental> rentals;
    QList<kavlo::Expense> expenses;
    long long bytes = 0;
    std::string error;
};

// Rows as JSON text in single-row mode, in creation order, each thousand read by the
// store's own page reader into records. With `of` > 1, the rows whose id ends in
// `part` modulo `of`.
void readShare(const std::string &dbUrl, const std::string &company, int part, int of, Share *out)
{
    try {
        PGconn *conn = connect(dbUrl);
        kavlo::PageReader reader;
        for (const char *table : {"cars", "rentals", "expenses", "company_settings"}) {
            if (std::string(table) == "company_settings" && part != 0)
                continue;
            std::string sql =
                std::string("select row_to_json(t)::text from public.") + table + " t where company_id = $1";
            if (of > 1 && std::string(table) != "company_settings")
                sql +=
                    " and get_byte(uuid_send(id), 15) % " + std::to_string(of) + " = " + std::to_string(part);
            if (std::string(table) != "company_settings")
                sql += " order by created_at, id";
            const char *params[] = {company.c_str()};
            if (!PQsendQueryParams(conn, sql.c_str(), 1, nullptr, params, nullptr, nullptr, 0) ||
                !PQsetSingleRowMode(conn))
                throw std::runtime_error(PQerrorMessage(conn));
            QByteArray page = "[";
            int inPage = 0;
            auto flush = [&] {
                if (inPage == 0)
                    return;
                page += ']';
                if (std::string(table) == "rentals")
                    out->rentals += reader.rentals(page);
                else if (std::string(table) == "expenses")
                    out->expenses += reader.expenses(page);
                else if (std::string(table) == "cars")
                    for (const QJsonValue &row : QJsonDocument::fromJson(page).array())
                        out->cars.append(kavlo::Car::fromRow(row.toObject()));
                page = "[";
                inPage = 0;
            };
            while (PGresult *res = PQgetResult(conn)) {
                const ExecStatusType st = PQresultStatus(res);
                if (st == PGRES_SINGLE_TUPLE) {
                    if (inPage++)
                        page += ',';
                    page.append(PQgetvalue(res, 0, 0), PQgetlength(res, 0, 0));
                    out->bytes += PQgetlength(res, 0, 0);
                    if (inPage == 1000)
                        flush();
                } else if (st != PGRES_TUPLES_OK) {
                    const std::string err = PQresultErrorMessage(res);
                    PQclear(res);
                    throw std::runtime_error(err);
                }
                PQclear(res);
            }
            flush();
        }
        PQfinish(conn);
    } catch (const std::exception &e) {
        out->error = e.what();
    }
}

// The whole company into id maps, on `of` connections at once.
double libpqRecordsMs(const std::string &dbUrl, const std::string &company, int of, long long *bytes)
{
    QElapsedTimer t;
    t.start();
    std::vector<Share> shares(static_cast<size_t>(of));
    std::vector<std::thread> threads;
    for (int i = 0; i < of; ++i)
        threads.emplace_back(readShare, dbUrl, company, i, of, &shares[size_t(i)]);
    for (auto &th : threads)
        th.join();
    kavlo::StoreData data;
    *bytes = 0;
    for (Share &sh : shares) {
        if (!sh.error.empty())
            throw std::runtime_error(sh.error);
        for (kavlo::Car &c : sh.cars)
            data.cars.put(std::move(c));
        for (kavlo::Rental &r : sh.rentals)
            data.rentals.put(std::move(r));
        for (kavlo::Expense &e : sh.expenses)
            data.expenses.put(std::move(e));
        *bytes += sh.bytes;
    }
    return double(t.nsecsElapsed()) / 1e6;
}

qint64 residentKib()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QCoro::Task<> pause(std::chrono::milliseconds ms)
{
    co_await QCoro::sleepFor(ms);
}

// One change of a rental by `writer`, until `store` says it changed.
QCoro::Task<double> oneChange(kavlo::KavloStore *store, supa::Client *writer, QString rental, QString notes)
{
    QElapsedTimer t;
    t.start();
    // Listening before the write: the notice cannot be missed.
    auto heard = qCoro(store, &kavlo::KavloStore::changed, std::chrono::seconds(60));
    const QJsonObject values{{QStringLiteral("notes"), notes}};
    auto write =
        writer->from(QStringLiteral("rentals")).update(values).eq(QStringLiteral("id"), rental).execute();
    co_await std::move(write);
    const auto got = co_await std::move(heard);
    if (!got)
        throw std::runtime_error("the store heard no change within 60 s");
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
        const qint64 rssBefore = residentKib();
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

        const qint64 rssLoaded = residentKib();
        // Realtime: another client changes a rental; the store hears it, waits out its quiet
        // period and reads what changed.
        auto writer = std::make_unique<supa::Client>(QUrl(url), anon);
        kavlo::test::await(writer->auth()->initialize());
        kavlo::test::await(
            writer->auth()->signInWithPassword(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])));
        kavlo::test::await(pause(std::chrono::seconds(3))); // the store's channel joins
        const QString rental = loaded->rentals().values().at(loaded->rentals().size() / 2)->id;
        std::vector<double> realtime;
        for (int i = 1; i <= 10; ++i) {
            realtime.push_back(kavlo::test::await(oneChange(loaded.get(), writer.get(), rental,
                                                            QStringLiteral("Ndryshim %1").arg(i))) -
                               double(config.reloadDebounce.count()));
            kavlo::test::await(pause(std::chrono::milliseconds(200)));
        }
        const qint64 rssChanged = residentKib();
        loaded->dispose();
        loaded.reset();
        long long bytes = 0;
        // Each twice, the better counted: the first may find the rows still on disk.
        double single = 1e18, four = 1e18;
        for (int i = 0; i < 2; ++i) {
            single = std::min(single, libpqRecordsMs(argv[5], argv[6], 1, &bytes));
            four = std::min(four, libpqRecordsMs(argv[5], argv[6], 4, &bytes));
        }
        std::printf(
            "{\"store_load_ms\": %.3f, \"libpq_rows_ms\": %.3f, \"libpq_four_ms\": %.3f, "
            "\"rentals\": %lld, \"json_bytes\": %lld, \"realtime_ms\": %.3f, \"rss_before_kib\": %lld, "
            "\"rss_loaded_kib\": %lld, \"rss_changed_kib\": %lld}\n",
            *std::min_element(store.begin(), store.end()), single, four, rentals, bytes, median(realtime),
            (long long)rssBefore, (long long)rssLoaded, (long long)rssChanged);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "store benchmark: %s\n", e.what());
        return 1;
    }
    return 0;
}
