#pragma once
// The company world's owner signed in with a loaded store, and a window to open the
// fleet's dialogs and pages in, with fake platform seams.
#include "integration/supa_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_seams.h"
#include "support/fake_url_launcher.h"

#include "core/kavlo_scope.h"
#include "core/session.h"
#include "core/store.h"
#include "widgets/dialog_host.h"
#include "widgets/hosted_dialog.h"
#include "widgets/messenger.h"
#include "widgets/page_services.h"
#include "widgets/toast.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace kavlo::test {

class FleetWorld {
public:
    // A long debounce keeps the store from reloading by itself: tests reload when they mean to.
    explicit FleetWorld(std::chrono::milliseconds debounce = std::chrono::milliseconds(50), QStringList backendArgs = {})
        : world(std::move(backendArgs))
    {
        if (!world.ok())
            return;
        client = world.signedIn(kOwnerA);
        const AppSession session = await(loadSession(client.get()));
        AppConfig config;
        config.backendUrl = world.backend.url();
        config.publishableKey = world.backend.anonKey();
        config.reloadDebounce = debounce;
        store = std::make_unique<KavloStore>(session, client.get(), config, qtTimers(), clock);
        await(store->load());

        auto dialogs = std::make_unique<FakeFileDialogs>();
        fileDialogs = dialogs.get();
        services.setFileDialogs(std::move(dialogs));
        auto pictures = std::make_unique<FakePictureSource>();
        pictureSource = pictures.get();
        services.setPictureSource(std::move(pictures));
        auto launcher = std::make_unique<FakeUrlLauncher>();
        urls = launcher.get();
        services.setUrlLauncher(std::move(launcher));
        PageServices::setOverride(&services);
    }
    ~FleetWorld()
    {
        PageServices::setOverride(nullptr);
        if (store)
            store->dispose();
    }
    bool ok() const { return world.ok() && store && !store->error(); }
    QString error() const { return world.ok() ? QStringLiteral("store did not load") : world.error; }

    // A window with a messenger and the store's scope.
    std::unique_ptr<QWidget> window(int w = 1280, int h = 900)
    {
        auto win = std::make_unique<QWidget>();
        win->resize(w, h);
        Messenger::install(win.get());
        new KavloScope(store.get(), win.get());
        win->show();
        return win;
    }

    static HostedDialog *topDialog(QWidget *win) { return DialogHost::of(win)->topDialog(); }
    static QString toast(QWidget *win)
    {
        Toast *t = Messenger::of(win)->currentToast();
        return t ? t->message() : QString();
    }

    // A file of that many bytes that starts like a PDF.
    QString pdf(qint64 size = 2000)
    {
        const QString path = files.filePath(QStringLiteral("doc-%1-%2.pdf").arg(size).arg(++m_made));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("%PDF-1.4\n");
        f.resize(size);
        return path;
    }

    // Stored objects whose name matches an SQL like pattern.
    int objects(const QString &like)
    {
        return world.backend.db().scalar(QStringLiteral("select count(*) from storage.objects where name like $1"),
                                         {like}).toInt();
    }
    bool stored(const QString &path) { return objects(path) == 1; }

    FakeClock clock{QDateTime::currentDateTime()};
    SupaWorld world;
    std::unique_ptr<supa::Client> client;
    std::unique_ptr<KavloStore> store;
    PageServices services;
    FakeFileDialogs *fileDialogs = nullptr;
    FakePictureSource *pictureSource = nullptr;
    FakeUrlLauncher *urls = nullptr;
    QTemporaryDir files;

private:
    int m_made = 0;
};

} // namespace kavlo::test
