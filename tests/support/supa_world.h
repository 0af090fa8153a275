#pragma once
// A private backend with two companies (support/company_world.h), clients of the library
// pointed at it, and the loaded store of a signed-in user in a window its pages can use.
#include "support/await.h"
#include "support/company_world.h"
#include "support/test_backend.h"

#include "core/app_config.h"
#include "core/kavlo_scope.h"
#include "core/session.h"
#include "core/store.h"
#include "widgets/messenger.h"

#include <supa/auth.h>
#include <supa/client.h>
#include <supa/realtime.h>

#include <QCoro/QCoroTask>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>

namespace kavlo::test {

inline const QString kPassword = QStringLiteral("Sekret-123");
inline const QString kOwnerA = QStringLiteral("owner.a@alfa.example");
inline const QString kStaffA = QStringLiteral("staff.a@alfa.example");

// Whether the store of `client` hears other users' changes yet: its channel has joined. A change
// made before the join never reaches it.
inline bool storeListening(supa::Client *client)
{
    const auto channels = client->realtime()->channels();
    return !channels.isEmpty() && channels.first()->state() == supa::ChannelState::Joined;
}

// The failure a task ends with, when it is of type E; any other exception goes on.
template<class E, class T>
std::optional<E> failureOf(QCoro::Task<T> task)
{
    try {
        kavlo::test::await(std::move(task));
    } catch (const E &e) {
        return e;
    }
    return std::nullopt;
}

// A signed-in client and its company's store. Declared in this order so the store goes
// before the client it uses.
struct SignedInStore {
    std::unique_ptr<supa::Client> client;
    std::unique_ptr<kavlo::KavloStore> store;
};

// A top-level window with a messenger, whose children find `store` through their scope.
// Put the page under test into it: `window.add(new FleetPage(&window))`.
// Holds the backend's process still, as a server that stops answering, until it goes.
struct FrozenBackend {
    qint64 pid;
    explicit FrozenBackend(qint64 p) : pid(p) { ::kill(pid_t(pid), SIGSTOP); }
    ~FrozenBackend() { thaw(); }
    void thaw()
    {
        if (pid)
            ::kill(pid_t(pid), SIGCONT);
        pid = 0;
    }
};

class StoreWindow : public QWidget {
public:
    explicit StoreWindow(kavlo::KavloStore *store, QSize size = QSize(1280, 800))
    {
        resize(size);
        kavlo::Messenger::install(this);
        new kavlo::KavloScope(store, this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    template<class W> W *add(W *widget)
    {
        layout()->addWidget(widget);
        return widget;
    }
};

class SupaWorld {
public:
    explicit SupaWorld(QStringList backendArgs = {}) : backend(std::move(backendArgs))
    {
        if (!backend.ok())
            error = backend.error();
        else
            error = CompanyWorld::build(backend.db());
    }
    bool ok() const { return error.isEmpty(); }

    std::unique_ptr<supa::Client> client(supa::ClientOptions options = {}) const
    {
        if (options.urlScheme.isEmpty())
            options.urlScheme = QStringLiteral("kavlo");
        return std::make_unique<supa::Client>(backend.url(), backend.anonKey(), std::move(options));
    }
    // A client signed in with the company world's password.
    std::unique_ptr<supa::Client> signedIn(const QString &email, supa::ClientOptions options = {}) const
    {
        auto c = client(std::move(options));
        kavlo::test::await(c->auth()->initialize());
        kavlo::test::await(c->auth()->signInWithPassword(email, kPassword));
        return c;
    }
    // This backend's address and keys, with a short realtime reload delay.
    kavlo::AppConfig config(std::chrono::milliseconds debounce = std::chrono::milliseconds(50)) const
    {
        kavlo::AppConfig c;
        c.backendUrl = backend.url();
        c.publishableKey = backend.anonKey();
        c.siteUrl = backend.url();
        c.reloadDebounce = debounce;
        return c;
    }
    // The store of `email`'s company, loaded unless told otherwise.
    SignedInStore signedInStore(const QString &email = kOwnerA, bool load = true,
                                std::chrono::milliseconds debounce = std::chrono::milliseconds(50),
                                const kavlo::Clock &clock = kavlo::systemClock(),
                                supa::ClientOptions options = {}) const
    {
        SignedInStore s;
        s.client = signedIn(email, std::move(options));
        const kavlo::AppSession session = kavlo::test::await(kavlo::loadSession(s.client.get()));
        s.store = std::make_unique<kavlo::KavloStore>(session, s.client.get(), config(debounce),
                                                      kavlo::qtTimers(), clock);
        if (load)
            kavlo::test::await(s.store->load());
        return s;
    }
    static QString id(const QString &name) { return CompanyWorld::id(name); }
    // A client that gives up on a table write after a second and on a read after readLimit,
    // for saves whose answer never comes.
    static supa::ClientOptions impatient(std::chrono::milliseconds readLimit = std::chrono::seconds(3))
    {
        supa::ClientOptions o;
        o.writeTimeout = std::chrono::seconds(1);
        o.requestTimeout = readLimit;
        return o;
    }

    TestBackend backend;
    QString error;
};

} // namespace kavlo::test

#define SUPA_WORLD(name, ...)                                                                             \
    kavlo::test::SupaWorld name{__VA_ARGS__};                                                             \
    QVERIFY2(name.ok(), qPrintable(name.error))
