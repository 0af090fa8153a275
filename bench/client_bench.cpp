// Our client on the replayed pages: KavloStore reading the four tables to records and
// maps from a server that only replays recorded bytes. Prints one JSON object.
// Arguments: replay url, anon key, company id, runs.
#include "core/app_config.h"
#include "core/session.h"
#include "core/store.h"
#include "support/await.h"

#include <supa/client.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s REPLAY_URL ANON_KEY COMPANY RUNS\n", argv[0]);
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[1]);
    const QString anon = QString::fromLocal8Bit(argv[2]);
    const QString company = QString::fromLocal8Bit(argv[3]);
    const int runs = std::max(1, std::atoi(argv[4]));
    try {
        supa::Client client(QUrl(url), anon);
        // The replay answers reads only: the session is made here, not read.
        supa::User user;
        user.id = QStringLiteral("a0000000-0000-4000-8000-0000000000aa");
        const kavlo::AppSession session(user, QJsonObject{{"company_id", company}, {"role", "owner"}},
                                        QJsonObject{{"id", company}, {"active", true}}, false);
        kavlo::AppConfig config;
        config.backendUrl = url;
        config.publishableKey = anon;
        std::vector<double> times;
        long long rentals = 0;
        for (int i = 0; i < runs; ++i) {
            auto store = std::make_unique<kavlo::KavloStore>(session, &client, config);
            QElapsedTimer t;
            t.start();
            kavlo::test::await(store->load());
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            if (store->error())
                std::rethrow_exception(store->error());
            rentals = store->rentals().size();
            store->dispose();
        }
        std::sort(times.begin(), times.end());
        std::printf("{\"ours_ms\": %.3f, \"rentals\": %lld}\n", times[times.size() / 2], rentals);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "client benchmark: %s\n", e.what());
        return 1;
    }
    return 0;
}
