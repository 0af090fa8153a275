/*
 * Uploads files, signs links and calls server functions on a running backend as different users,
 * and checks the refusals as closely as the successes. Results are confirmed by a second route
 * where there is one: a signed link is read back by fetchPlain(), outside the client, and a
 * function's effect is looked up in the database. Expected errors are caught with failureOf() and
 * told apart by their status.
 */
#include "support/kavlo_test.h"
#include "supa_fixture.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using kavlo::test::failureOf;
using kavlo::test::SupaWorld;

namespace {
// Fetches a link as a browser would: no key, no token.
QByteArray fetchPlain(const QUrl &url, int *status)
{
    // A manager of its own shares no headers or session with the client under test. The reply is
    // declared after it and therefore deleted first, while its manager still exists.
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(url)));
    // Waits 30 seconds at most. If no response has come by then, the status attribute is missing
    // and *status becomes 0, which fails a comparison with 200.
    kavlo::test::await(qCoro(reply.get()).waitForFinished(std::chrono::seconds(30)));
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->readAll();
}
} // namespace

class SupaStorageFunctions : public QObject {
    Q_OBJECT
private slots:
    void upload_sign_fetch_remove()
    {
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kOwnerA);
        auto bucket = client->storage("photos");
        const QString path = "companies/" + SupaWorld::id("companyA") + "/cars/1767229200000-7.jpg";
        // The pattern i * 7, cut to one byte, runs through all 256 values before it repeats (i =
        // 37 gives 259, stored as 3). Zero bytes and bytes above 127 are thus included, and a
        // transfer that treated the content as text would show.
        QByteArray bytes(70000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7);

        const QString key = kavlo::test::await(bucket.upload(path, bytes, "image/jpeg"));
        QCOMPARE(key, "photos/" + path);

        const QUrl link = kavlo::test::await(bucket.createSignedUrl(path, 3600));
        QVERIFY2(link.toString().startsWith(world.backend.url().toString() + "/storage/v1/"),
                 qPrintable(link.toString()));
        int status = 0;
        QCOMPARE(fetchPlain(link, &status), bytes);
        QCOMPARE(status, 200);

        // No overwriting: the same path again is refused and the first file stays.
        const auto dup = failureOf<supa::StorageError>(bucket.upload(path, "other", "image/jpeg"));
        QVERIFY(dup);
        QCOMPARE(dup->statusCode(), QString("409"));
        QCOMPARE(fetchPlain(link, &status), bytes);

        // One of the two paths does not exist. That is no error: the answer lists just the file
        // that was really removed.
        const QJsonArray removed = kavlo::test::await(bucket.remove({path, path + ".missing"}));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().toObject().value("name").toString(), path);
        // Signing looks for the file, so a removed path is refused here and yields no dead link.
        const auto gone = failureOf<supa::StorageError>(bucket.createSignedUrl(path, 60));
        QVERIFY(gone);
        QCOMPARE(gone->statusCode(), QString("404"));
    }

    // Another company's folder is out of reach.
    void foreign_folder_refused()
    {
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kOwnerA);
        const QString path = "companies/" + SupaWorld::id("companyB") + "/cars/1-1.jpg";
        const auto e = failureOf<supa::StorageError>(client->storage("photos").upload(path, "x", "image/jpeg"));
        QVERIFY(e);
        QCOMPARE(e->statusCode(), QString("403"));
    }

    void function_success_and_refusals()
    {
        SUPA_WORLD(world);
        // Staff may not manage accounts: the function's own words come back in the body.
        auto staff = world.signedIn(kavlo::test::kStaffA);
        const QJsonObject create{{"action", "create_user"}, {"email", "x@y.example"}, {"password", "Sekret-999"},
                                 {"full_name", "X"}, {"company_id", SupaWorld::id("companyA")}, {"role", "staff"}};
        const auto refused = failureOf<supa::FunctionError>(staff->functions().invoke("admin-users", create));
        QVERIFY(refused);
        // The exact status is left open; what counts is that the body carries an "error" text.
        QVERIFY(refused->status() >= 400);
        QVERIFY2(refused->body().toObject().value("error").isString(),
                 qPrintable(QJsonDocument(refused->body().toObject()).toJson()));

        // Signed in after the staff member's refusal, so that call was made while the account was
        // still active.
        auto owner = world.signedIn(kavlo::test::kOwnerA);
        // The owner suspends their staff member: a plain success.
        const QJsonObject body{{"action", "set_active"}, {"user_id", SupaWorld::id("staffA")}, {"active", false}};
        const supa::FunctionResponse ok = kavlo::test::await(owner->functions().invoke("admin-users", body));
        QCOMPARE(ok.status, 200);
        QVERIFY(ok.data.isObject());
        QVERIFY(!ok.data.toObject().contains("error"));
        // Read from the database, so the answer's 200 is not taken on its word. PostgreSQL writes
        // a false boolean as "f".
        QCOMPARE(world.backend.db().scalar("select active from profiles where id = $1", {SupaWorld::id("staffA")}),
                 QString("f"));

        // A function that does not exist: a status and its reason phrase, no "error" of a function.
        const auto missing = failureOf<supa::FunctionError>(owner->functions().invoke("no-such-function", body));
        QVERIFY(missing);
        QCOMPARE(missing->status(), 404);
        QCOMPARE(missing->reasonPhrase(), QString("Not Found"));
        QVERIFY(!missing->body().toObject().contains("error"));
    }
};
KAVLO_TEST(SupaStorageFunctions)

#include "supa_storage_test.moc"
