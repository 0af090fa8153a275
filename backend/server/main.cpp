// kavlo-backend: a local stand-in for the hosted backend.
#include "app.h"
#include "cluster.h"
#include "migrations.h"
#include "seed.h"
#include "server.h"
#include "keys.h"
#include "settings.h"

#include <csignal>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <pthread.h>
#include <signal.h>
#include <string>

namespace {
// Until the event loop takes the signals over: remember them, so that a stop asked for while
// the cluster starts or the migrations run still stops the cluster.
volatile std::sig_atomic_t g_stop = 0;
void onEarlySignal(int)
{
    g_stop = 1;
}
// The exit status when the data folder's database was made by an earlier kavlo-backend:
// scripts can then move it aside rather than report a failure.
constexpr int kEarlierData = 3;
} // namespace

int main(int argc, char **argv)
{
    // Pages of rows are megabytes each: with glibc's defaults every one is a fresh mapping
    // that the kernel zeroes and faults in again. Kept in the heap, they reuse its pages.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, onEarlySignal);
    std::signal(SIGTERM, onEarlySignal);
    kb::Settings settings;
    std::string error;
    bool help = false;
    if (!settings.parse(argc, argv, error, help)) {
        std::fprintf(stderr, "kavlo-backend: %s\n", error.c_str());
        return 2;
    }
    if (help)
        return 0;
    settings.finish();
    if (!kb::keys::load(settings, error)) {
        std::fprintf(stderr, "kavlo-backend: %s\n", error.c_str());
        return 2;
    }
    if (kb::keys::isNew(settings)) {
        settings.anonKey = settings.publishableKey;
        settings.serviceKey = settings.secretKey;
    }

    std::unique_ptr<kb::PrivateCluster> cluster;
    std::string conninfo = settings.dbUrl;
    if (conninfo.empty()) {
        cluster = std::make_unique<kb::PrivateCluster>();
        if (!cluster->start(settings.dataDir, error)) {
            std::fprintf(stderr, "kavlo-backend: %s\n", error.c_str());
            return cluster->earlierLayout() ? kEarlierData : 1;
        }
        conninfo = cluster->conninfo();
        cluster->keepRunning();
    }
    if (g_stop)
        return 0;
    if (const auto err =
            kb::applyMigrations(conninfo, settings.platformDir, settings.projectDir + "/migrations");
        !err.empty()) {
        std::fprintf(stderr, "kavlo-backend: migrations failed: %s\n", err.c_str());
        if (cluster && err.rfind(kb::kEarlierSchema, 0) == 0) {
            std::fprintf(stderr,
                         "kavlo-backend: the cluster in %s was made by an earlier kavlo-backend; remove %s "
                         "to start afresh\n",
                         (cluster->folder() + "/data").c_str(), cluster->folder().c_str());
            return kEarlierData;
        }
        return 1;
    }
    if (settings.migrateOnly || g_stop)
        return 0;
    if (!settings.seed.empty()) {
        if (const auto err =
                kb::runSeed(conninfo,
                            settings.seedDir + (kb::largeSeedRentals(settings.seed) ? "/large.sql"
                                                                                     : "/" + settings.seed + ".sql"),
                            settings.seed);
            !err.empty()) {
            std::fprintf(stderr, "kavlo-backend: seed failed: %s\n", err.c_str());
            return 1;
        }
    }

    // The app outlives the server: coroutines the event loop still holds refer to it.
    kb::App app(settings, conninfo);
    kb::Server server;
    if (!server.listen(settings.bind, settings.port, error)) {
        std::fprintf(stderr, "kavlo-backend: %s\n", error.c_str());
        return 1;
    }
    app.settings().port = server.port();
    if (!settings.redirectAllowGiven && settings.port == 0) { // the default names the real port
        app.settings().redirectAllow.clear();
        app.settings().finish();
    }
    kb::registerModules(app);
    server.run(app, &g_stop, [&] {
        std::printf("listening on %s\n", app.settings().publicUrl().c_str());
        const bool fresh = kb::keys::isNew(app.settings());
        std::printf("%s: %s\n", fresh ? "publishable key" : "anon key", app.settings().anonKey.c_str());
        std::printf("%s: %s\n", fresh ? "secret key" : "service_role key", app.settings().serviceKey.c_str());
        std::fflush(stdout);
    });
    // A second signal while the cluster stops must not leave it running (run() left them blocked).
    std::signal(SIGINT, onEarlySignal);
    std::signal(SIGTERM, onEarlySignal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    if (cluster)
        cluster->stop();
    std::fprintf(stderr, "kavlo-backend: stopped\n");
    return 0;
}
