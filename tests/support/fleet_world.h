#pragma once
// The company world's owner with a loaded store on a fake clock, fake page seams, and
// what the fleet's tests look at: toasts, the top dialog, stored objects.
#include "support/fake_clock.h"
#include "support/fake_page_services.h"
#include "support/supa_world.h"

#include "widgets/dialog_host.h"
#include "widgets/hosted_dialog.h"
#include "widgets/toast.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace kavlo::test {

class FleetWorld {
public:
    // A long debounce keeps the store from reloading by itself: tests reload when they mean to.
    explicit FleetWorld(std::chrono::milliseconds debounce = std::chrono::milliseconds(50))
    {
        if (!world.ok())
            return;
        signedIn = world.signedInStore(kOwnerA, true, debounce, clock);
        store = signedIn.store.get();
    }
    ~FleetWorld()
    {
        if (store)
            store->dispose();
    }
    bool ok() const { return world.ok() && store && !store->error(); }
    QString error() const { return world.ok() ? QStringLiteral("store did not load") : world.error; }

    // A shown window with a messenger and the store's scope.
    std::unique_ptr<StoreWindow> window(int w = 1280, int h = 900)
    {
        auto win = std::make_unique<StoreWindow>(store, QSize(w, h));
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
        return world.backend.db()
            .scalar(QStringLiteral("select count(*) from storage.objects where name like $1"), {like})
            .toInt();
    }
    bool stored(const QString &path) { return objects(path) == 1; }

    FakeClock clock{QDateTime::currentDateTime()};
    SupaWorld world;
    SignedInStore signedIn;
    KavloStore *store = nullptr;
    ScopedFakePageServices fakes;
    FakeFileDialogs *fileDialogs = fakes.dialogs;
    QTemporaryDir files;

private:
    int m_made = 0;
};

} // namespace kavlo::test
