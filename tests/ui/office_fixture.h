#pragma once
// A signed-in company store in a window with messages and dialogs, on a company world
// served by kavlo-backend, for the back-office pages and forms.
#include "support/supa_world.h"
#include "support/fake_clock.h"

#include "core/app_config.h"
#include "core/format.h"
#include "core/kavlo_scope.h"
#include "core/session.h"
#include "core/store.h"
#include "widgets/dialog_host.h"
#include "widgets/hosted_dialog.h"
#include "widgets/messenger.h"
#include "widgets/toast.h"

#include <QWidget>

#include <signal.h>
#include <memory>

namespace kavlo::test {

struct OfficeDesk {
    std::unique_ptr<supa::Client> client;
    FakeClock clock;
    std::unique_ptr<KavloStore> store;
    std::unique_ptr<QWidget> window;

    // `company`: the id of the company an administrator opens.
    OfficeDesk(const SupaWorld &world, const QString &email, QDateTime now, int width = 1000,
               const QString &company = {}, supa::ClientOptions options = {})
        : clock(std::move(now))
    {
        client = world.signedIn(email, std::move(options));
        AppSession session = await(loadSession(client.get()));
        if (!company.isEmpty()) {
            supa::QueryBuilder q = client->from("companies");
            q.select().eq("id", company);
            auto reading = q.rows();
            session = session.withCompany(await(std::move(reading)).first().toObject());
        }
        AppConfig config;
        config.backendUrl = world.backend.url();
        config.publishableKey = world.backend.anonKey();
        config.reloadDebounce = std::chrono::milliseconds(50);
        config.siteUrl = world.backend.url();
        store = std::make_unique<KavloStore>(session, client.get(), config, qtTimers(), clock);
        await(store->load());
        window = std::make_unique<QWidget>();
        window->resize(width, 800);
        Messenger::install(window.get());
        new KavloScope(store.get(), window.get());
        window->show();
        window->activateWindow();
    }
    ~OfficeDesk()
    {
        window.reset();
        store->dispose();
    }

    HostedDialog *topDialog() const { return DialogHost::of(window.get())->topDialog(); }
    // The text of the toast showing, empty when none shows.
    QString toast(bool *error = nullptr) const
    {
        Toast *t = Messenger::of(window.get())->currentToast();
        if (!t || t->isHidden())
            return {};
        if (error)
            *error = t->isError();
        return t->message();
    }
};

// Starts a task that ends when its dialog closes, tied to `owner`.
inline void start(QCoro::Task<> task, QObject *owner)
{
    QCoro::connect(std::move(task), owner, [] {});
}

} // namespace kavlo::test
