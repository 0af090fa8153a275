/*
 * Checks photo storage and the update check against a running backend. The photo tests use a fake
 * clock, which makes path names predictable and lets cached links age without waiting. They stop
 * the backend to tell a cached answer from a fetched one: only the cache can still give a link
 * then. The update test runs once per data row and compares the version found with the expected
 * one, where an empty string stands for no update.
 */
#include "supa_fixture.h"
#include "support/fake_clock.h"
#include "support/kavlo_test.h"

#include "core/app_config.h"
#include "core/photo_service.h"
#include "core/update_check.h"

#include <supa/errors.h>

#include <QDir>
#include <QFile>

using kavlo::PhotoService;
using kavlo::test::SupaWorld;

// The company's files in the backend's storage, and the process-wide link cache.
class PhotoStorage : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function. The link cache belongs to the process and not to a
    // PhotoService, so links would otherwise carry over from one test to the next.
    void init() { PhotoService::clearLinkCache(); }
    void cleanup() { PhotoService::clearLinkCache(); }

    void upload_names_the_path_and_refuses_a_second_one()
    {
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kOwnerA);
        // A fixed time, because the file name starts with the clock's milliseconds.
        kavlo::test::FakeClock clock(QDateTime::fromMSecsSinceEpoch(1767225600123, Qt::UTC));
        PhotoService photos(client.get(), SupaWorld::id("companyA"), clock);
        const QByteArray bytes(500000, 'x');
        const QString path = kavlo::test::await(photos.upload(bytes, "rentals/r1/checkout"));
        // The number after the dash is the length modulo 9973: 500000 - 50 * 9973 = 1350.
        QCOMPARE(path,
                 "companies/" + SupaWorld::id("companyA") + "/rentals/r1/checkout/1767225600123-1350.jpg");
        QCOMPARE(world.backend.db().scalar(
                     "select metadata->>'mimetype' from storage.objects where name = $1", {path}),
                 QString("image/jpeg"));
        const QUrl link = kavlo::test::await(photos.signedUrl(path));
        QCOMPARE(kavlo::test::await(photos.download(link)), bytes);

        // Same millisecond, same length modulo 9973: the same path, which is not overwritten.
        QVERIFY(kavlo::test::failureOf<supa::StorageError>(
            photos.upload(QByteArray(500000, 'y'), "rentals/r1/checkout")));
        // The link still gives the x bytes, so the refused upload changed nothing.
        QCOMPARE(kavlo::test::await(photos.download(link)), bytes);

        // A PDF keeps its type and extension.
        const QString pdf = kavlo::test::await(
            photos.upload(QByteArray("%PDF-1.4"), "rentals/r1/client/id", "pdf", "application/pdf"));
        // Eight bytes, and 8 modulo 9973 is 8.
        QVERIFY(pdf.endsWith("-8.pdf"));
    }

    // The clock moves to 2999 seconds, where the link still comes from the cache, and then to
    // 3001, where a new one has to be fetched.
    void links_are_cached_for_3000_seconds_across_services()
    {
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kOwnerA);
        kavlo::test::FakeClock clock(QDateTime::currentDateTimeUtc());
        PhotoService photos(client.get(), SupaWorld::id("companyA"), clock);
        const QString path = kavlo::test::await(photos.upload(QByteArray("photo"), "cars/c1/docs/insurance"));
        // Fetches the link and puts it into the cache, so it must come before the backend is
        // stopped.
        const QString first = kavlo::test::await(photos.url(path));

        // With the backend gone only the cache can answer, for every service of the process.
        world.backend.stop();
        // A second service that has fetched nothing itself gets the same link, as the cache is
        // shared.
        PhotoService another(client.get(), SupaWorld::id("companyA"), clock);
        QCOMPARE(kavlo::test::await(another.url(path)), first);
        clock.advanceSecs(2999);
        QCOMPARE(kavlo::test::await(photos.url(path)), first);
        clock.advanceSecs(2);
        // 2999 + 2 is past the limit, so the service asks the backend and fails. An expired link
        // is not handed out as a fallback.
        QVERIFY(kavlo::test::failureOf<supa::NetworkError>(photos.url(path)));
        // A removal of nothing asks nobody.
        kavlo::test::await(photos.remove({}));

        QVERIFY2(world.backend.start(), qPrintable(world.backend.log()));
        // Fetched anew and cached again, which the removal check below relies on.
        const QString second = kavlo::test::await(photos.url(path));
        QVERIFY(!second.isEmpty());
        QCOMPARE(kavlo::test::await(photos.download(QUrl(second))), QByteArray("photo"));

        // A removed path is no longer answered from the cache.
        kavlo::test::await(photos.remove({path}));
        QCOMPARE(world.backend.db().scalar("select count(*) from storage.objects where name = $1", {path}),
                 QString("0"));
        world.backend.stop();
        // The clock has not moved since the last fetch, so the link would still be fresh. The
        // error shows that remove() also took it out of the cache.
        QVERIFY(kavlo::test::failureOf<supa::NetworkError>(photos.url(path)));
    }

    // The client is signed in for company A while the service builds its paths under company B.
    // The refusal comes from the backend as a StorageError.
    void another_companys_folder_is_refused()
    {
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kOwnerA);
        PhotoService foreign(client.get(), SupaWorld::id("companyB"));
        QVERIFY(
            kavlo::test::failureOf<supa::StorageError>(foreign.upload(QByteArray("x"), "cars/c1/docs/vin")));
    }
};
KAVLO_TEST(PhotoStorage)

// The update check against the manifest the backend's site serves.
class UpdateManifest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this first and then runs manifest() once for each row.
    void manifest_data()
    {
        QTest::addColumn<QByteArray>("manifest"); // empty: the one the build ships
        QTest::addColumn<QString>("sitePath");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("found");
        // This row and the next expect the shipped manifest to name 0.1.0, so they have to change
        // together with its version.
        QTest::newRow("shipped, older running") << QByteArray() << ""
                                                << "0.0.9+1"
                                                << "0.1.0";
        QTest::newRow("shipped, same running") << QByteArray() << ""
                                               << "0.1.0"
                                               << "";
        // 2.0.1 counts as newer than 1.9.9 although its last two numbers are lower: the first
        // number decides.
        QTest::newRow("published newer")
            << QByteArray("{\"version\": \"2.0.1\", \"windows\": \"https://x/k.exe\"}") << ""
            << "1.9.9"
            << "2.0.1";
        // Valid JSON of the wrong shape counts as no update, even though the version inside the
        // array is higher.
        QTest::newRow("not an object") << QByteArray("[{\"version\": \"9.0.0\"}]") << ""
                                       << "0.0.1"
                                       << "";
        QTest::newRow("no manifest there (404)") << QByteArray() << "/nowhere"
                                                 << "0.0.1"
                                                 << "";
    }
    void manifest()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(QString, sitePath);
        QFETCH(QString, running);
        QFETCH(QString, found);
        // Each row starts its own backend.
        kavlo::test::TestBackend backend;
        QVERIFY2(backend.ok(), qPrintable(backend.error()));
        if (!manifest.isEmpty()) {
            // mkpath also succeeds when the folder is already there.
            QVERIFY(QDir().mkpath(backend.dataDir() + "/site/kavlo"));
            QFile f(backend.dataDir() + "/site/kavlo/latest.json");
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is closed at the end of this block, which flushes the bytes to disk before
            // the check asks for them.
            f.write(manifest);
        }
        kavlo::AppConfig config;
        QUrl site = backend.url();
        // An empty path leaves the site at the backend's root; "/nowhere" leads the check to a
        // place without a manifest.
        site.setPath(sitePath);
        config.siteUrl = site;
        config.version = running;
        const auto info = kavlo::test::await(kavlo::checkForUpdate(config));
        // Covers both directions: an update where none is expected fails as well as a missing one.
        QCOMPARE(info.has_value(), !found.isEmpty());
        if (info)
            QCOMPARE(info->version, found);
    }
};
KAVLO_TEST(UpdateManifest)

#include "photo_service_test.moc"
