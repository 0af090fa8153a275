/*
 * Runs the application shell against a real backend seeded with demo data, once through a working
 * session and once with the rentals table made unreadable. Each case starts its own TestBackend,
 * signs a client in, loads the session and passes client, session and config to AppShell::create,
 * then reads the shell's mode, header and data back. Expected header counts come from SQL run on
 * the same database, so they follow the seed instead of fixed numbers. Declaration order matters:
 * the backend comes first, then the owner's client, then whatever holds the shell, so they are
 * destroyed in the opposite order.
 */
#include "support/kavlo_test.h"

#include "theme/kavlo_theme.h"

#include "support/await.h"
#include "support/test_backend.h"

#include "core/app_config.h"
#include "core/session.h"
#include "features/shell/app_shell.h"
#include "features/shell/page_header.h"
#include "features/shell/sidebar.h"
#include "widgets/messenger.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace kavlo;

namespace {
// Upper limit in milliseconds for waits that depend on the backend. The QTRY macros go on as soon
// as their condition holds, so a generous limit costs time only on failure.
const int kWait = 30000;
// Has to be the company the demo seed fills: the count queries filter on it and the inserted car
// belongs to it.
const QString kDemoCompany = QStringLiteral("c0000000-0000-4000-8000-000000000001");

// The caller owns the client and has to keep it alive for as long as a shell built on its raw
// pointer. Initialization is awaited before the password sign-in, so the two steps do not overlap.
std::unique_ptr<supa::Client> signedIn(const test::TestBackend &backend, const QString &email,
                                       const QString &password)
{
    supa::ClientOptions options;
    options.urlScheme = QStringLiteral("kavlo");
    auto client = std::make_unique<supa::Client>(backend.url(), backend.anonKey(), std::move(options));
    test::await(client->auth()->initialize());
    test::await(client->auth()->signInWithPassword(email, password));
    return client;
}

// The operator's manifest as this backend serves it.
bool publish(const test::TestBackend &backend, const QByteArray &manifest)
{
    const QString dir = backend.dataDir() + QStringLiteral("/site/kavlo");
    // mkpath also succeeds when the directory is already there, and WriteOnly truncates, so
    // publishing again replaces the manifest.
    if (!QDir().mkpath(dir))
        return false;
    QFile file(dir + QStringLiteral("/latest.json"));
    // write() returns the number of bytes taken, or -1 on error, so a partial write counts as
    // failure too. The file is closed when it goes out of scope, before the caller continues.
    return file.open(QIODevice::WriteOnly) && file.write(manifest) == manifest.size();
}
} // namespace

// The demo owner signs in against a real backend and works in the shell.
class ShellOnBackend : public QObject {
    Q_OBJECT
private slots:
    // Drawn as the application draws them.
    void initTestCase() { applyKavloTheme(*qApp); }
    void demo_owner_lands_in_shell_and_badge_follows_other_client()
    {
        test::TestBackend backend({QStringLiteral("--seed"), QStringLiteral("demo")});
        QVERIFY2(backend.ok(), qPrintable(backend.error()));
        const QJsonObject manifest{
            {QStringLiteral("version"), QStringLiteral("9.0.0")},
            {QStringLiteral("windows"), QStringLiteral("https://dl.example.al/Kavlo-9.0.0.exe")},
            {QStringLiteral("notes"), QStringLiteral("Raporte më të shpejta.")}};
        // Published before the shell exists, because the test never triggers an update check
        // itself and only waits for the banner.
        QVERIFY(publish(backend, QJsonDocument(manifest).toJson()));

        auto owner = signedIn(backend, QStringLiteral("arben.hoxha@shqiponja-rent.example"),
                              QStringLiteral("Pronari-2026"));
        const AppSession session = test::await(loadSession(owner.get()));
        QCOMPARE(session.status(), QStringLiteral("ok"));

        AppConfig config;
        config.backendUrl = backend.url();
        config.publishableKey = backend.anonKey();
        config.siteUrl = backend.url();
        // Lower than the manifest's 9.0.0, which is what makes the update banner due.
        config.version = QStringLiteral("1.0.0");
        config.reloadDebounce = std::chrono::milliseconds(50);

        QWidget window;
        window.resize(1280, 800);
        // The messenger belongs to the window, and the shell inside it finds it through
        // Messenger::of. It is installed first so that it is there when the shell starts.
        Messenger::install(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        AppShell *shell = AppShell::create(owner.get(), session, config, &window);
        layout->addWidget(shell);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE_WITH_TIMEOUT(shell->mode(), QStringLiteral("wide"), kWait);

        // The header counts what the company holds.
        auto &db = backend.db();
        // Kept as text because the header is compared as text: 12 rentals of which 5 are 'aktiv'
        // must read "12 kontrata · 5 me qira".
        const QString rentals = db.scalar(
            QStringLiteral("select count(*) from public.rentals where company_id = $1"), {kDemoCompany});
        const QString renting = db.scalar(
            QStringLiteral("select count(*) from public.rentals where company_id = $1 and status = 'aktiv'"),
            {kDemoCompany});
        const QString cars = db.scalar(
            QStringLiteral("select count(*) from public.cars where company_id = $1"), {kDemoCompany});
        // toInt() gives 0 for anything that is not a number, so a failed query or a company
        // without data stops here instead of comparing meaningless counts.
        QVERIFY2(rentals.toInt() > 0 && cars.toInt() > 0, qPrintable(db.lastError()));
        shell->goTo(2);
        QCOMPARE(shell->header()->title(), QStringLiteral("Qiratë"));
        QCOMPARE(shell->header()->subtitle(),
                 rentals + QStringLiteral(" kontrata · ") + renting + QStringLiteral(" me qira"));
        shell->goTo(1);
        QVERIFY2(shell->header()->subtitle().startsWith(cars + QStringLiteral(" makina · ")),
                 qPrintable(shell->header()->subtitle()));
        QCOMPARE(shell->narrowTitle(), QStringLiteral("Shqiponja Rent a Car · Kavlo"));

        // The published newer version is offered through the window's messenger.
        QTRY_VERIFY_WITH_TIMEOUT(Messenger::of(shell)->banner(), kWait);
        // The sentence is put together from the manifest's version and notes, so it changes with
        // the values published above.
        QCOMPARE(Messenger::of(shell)->banner()->findChild<QLabel *>(QStringLiteral("updateText"))->text(),
                 QStringLiteral("Doli Kavlo 9.0.0 — Raporte më të shpejta. Shkarkoni instaluesin dhe hapeni; "
                                "të dhënat mbeten."));

        // With KAVLO_SHOTS_DIR set, the demo company's shell is kept as pictures at both sizes.
        const QString shots = qEnvironmentVariable("KAVLO_SHOTS_DIR");
        if (!shots.isEmpty()) {
            shell->goTo(0);
            for (const QSize size : {QSize(1280, 800), QSize(600, 900)}) {
                window.resize(size);
                QTRY_COMPARE_WITH_TIMEOUT(shell->size(), size, 5000);
                // Lets pending layout and paint events run, so the picture shows the new size.
                QCoreApplication::processEvents();
                // The first size gives demo-shell-1280x800.png.
                window.grab().save(
                    shots + QStringLiteral("/demo-shell-%1x%2.png").arg(size.width()).arg(size.height()));
            }
            // Puts back the wide layout and page 1, since the checks below read the cars subtitle.
            window.resize(1280, 800);
            QTRY_COMPARE_WITH_TIMEOUT(shell->mode(), QStringLiteral("wide"), 5000);
            shell->goTo(1);
        }

        // A colleague adds a car whose insurance ran out yesterday: one more alert.
        const qint64 before = shell->header()->bell()->count();
        // A second client with its own session: the shell can learn of this car only through the
        // backend.
        auto staff = signedIn(backend, QStringLiteral("elona.krasniqi@shqiponja-rent.example"),
                              QStringLiteral("Stafi-2026"));
        // Worked out from today's date so that the document is expired whenever the test runs.
        const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
        const QJsonObject car{{QStringLiteral("company_id"), kDemoCompany},
                              {QStringLiteral("plate"), QStringLiteral("AB 123 CD")},
                              {QStringLiteral("make"), QStringLiteral("Fiat")},
                              {QStringLiteral("model"), QStringLiteral("Panda")},
                              {QStringLiteral("docs"), QJsonObject{{QStringLiteral("tpl"), yesterday}}}};
        test::await(staff->from(QStringLiteral("cars")).insert(car).select().single());
        // Nothing here asks the shell to reload; the count has to rise by itself.
        QTRY_COMPARE_WITH_TIMEOUT(shell->header()->bell()->count(), before + 1, kWait);
        const auto tiles = shell->sidebar()->tiles();
        // Read without a further wait, so the tile must already agree with the bell.
        QCOMPARE(tiles[6]->item().count, before + 1);
        QVERIFY(shell->header()->subtitle().startsWith(QString::number(cars.toInt() + 1) +
                                                       QStringLiteral(" makina · ")));
    }

    // Cars arrive but the rentals cannot be read: the shell shows the failure page rather
    // than a company without rentals, and the retry brings the layout once all is read.
    void partly_failed_first_load_shows_failure_until_retry()
    {
        test::TestBackend backend({QStringLiteral("--seed"), QStringLiteral("demo")});
        QVERIFY2(backend.ok(), qPrintable(backend.error()));
        auto owner = signedIn(backend, QStringLiteral("arben.hoxha@shqiponja-rent.example"),
                              QStringLiteral("Pronari-2026"));
        const AppSession session = test::await(loadSession(owner.get()));
        auto &db = backend.db();
        // Revoked after the session is loaded and before the shell is created, so the shell's own
        // first load is what meets the refusal. Cars stay readable.
        db.query(QStringLiteral("revoke select on public.rentals from authenticated"));
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));

        AppConfig config;
        config.backendUrl = backend.url();
        config.publishableKey = backend.anonKey();
        config.siteUrl = backend.url();
        config.version = QStringLiteral("999.0.0");
        // Created without a parent, so the unique_ptr is its sole owner.
        std::unique_ptr<AppShell> shell(AppShell::create(owner.get(), session, config));
        shell->resize(1280, 800);
        shell->show();
        QTRY_COMPARE_WITH_TIMEOUT(shell->mode(), QStringLiteral("failure"), kWait);
        // Cars are present although the page shows failure, which proves that the load failed only
        // in part.
        QVERIFY(!shell->store()->data().cars.isEmpty());
        QVERIFY(!shell->store()->errorText().isEmpty());

        // Access has to be back before the click, or the retry would meet the same refusal.
        db.query(QStringLiteral("grant select on public.rentals to authenticated"));
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
        QPushButton *retry = nullptr;
        for (auto *b : shell->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Provo përsëri"))
                retry = b;
        QVERIFY(retry);
        retry->click();
        QTRY_COMPARE_WITH_TIMEOUT(shell->mode(), QStringLiteral("wide"), kWait);
        QVERIFY(!shell->store()->data().rentals.isEmpty());
    }
};

// Q_OBJECT is used in a .cpp file, so the generated .moc has to be included after the class; Qt
// Test finds the private slots through it.
KAVLO_TEST(ShellOnBackend)
#include "shell_backend_test.moc"
