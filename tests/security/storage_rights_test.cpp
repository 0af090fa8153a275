/*
 * Starts one test backend for the whole class and calls its storage interface over HTTP as
 * different callers, checking the replies, the rows of storage.objects and the files on the disk.
 * Each data row begins from the same state: init() empties the objects, uploads one known file as
 * ownerA at pathA() and waits until disk and table agree. Helpers turn a caller's name into
 * request headers and a reply into the status that counts. Backend and database live through all
 * the tests, so a change outside storage.objects stays for later rows unless the test undoes it.
 */
#include "support/company_world.h"
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QDir>
#include <QTcpSocket>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

using namespace kavlo::test;

namespace {
// Signs the token with the backend's own JWT secret, so no sign-in call is needed. The claims hold
// for one hour from now, and "sub" is the id that the company world gives this name, so the name
// must be one it knows.
QString userToken(const TestBackend &b, const QString &name)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return signToken({{"sub", CompanyWorld::id(name)},
                      {"role", "authenticated"},
                      {"aud", "authenticated"},
                      {"email", name + "@test.example"},
                      {"iat", now},
                      {"exp", now + 3600}},
                     b.jwtSecret());
}

// Who calls: a person of the company world, "anon" (the project key alone) or "service".
QList<QPair<QByteArray, QByteArray>> as(const TestBackend &b, const QString &who)
{
    // The two key names are taken before any person's name, so nobody in the company world can be
    // called "anon" or "service" here.
    if (who == "anon")
        return authHeaders(b.anonKey());
    if (who == "service")
        return authHeaders(b.serviceKey());
    // A person's call carries the project key as well as the personal token.
    return authHeaders(b.anonKey(), userToken(b, who));
}

QString statusOf(const HttpReply &r)
{
    // Storage refusals come as HTTP 400 with the real status in the body.
    const auto inBody = r.json().object().value("statusCode").toString();
    // The body's code wins: HTTP 400 with {"statusCode":"404"} gives "404". A body without that
    // field, such as a downloaded photo, falls back to the HTTP status. The field is read as a
    // string; a JSON number would count as absent.
    return inBody.isEmpty() ? QString::number(r.status) : inBody;
}

// A request written byte for byte, so that no client library tidies the path first.
HttpReply rawRequest(const TestBackend &b, const QByteArray &method, const QByteArray &target,
                     const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body)
{
    QTcpSocket s;
    s.connectToHost("127.0.0.1", quint16(b.port()));
    // Without a connection in ten seconds the caller gets this reply back unfilled.
    HttpReply out;
    if (!s.waitForConnected(10000))
        return out;
    // "Connection: close" makes the server hang up after its answer, and that ends the read loop
    // below. On a connection kept open the loop would sit out its ten-second wait.
    QByteArray req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto &h : headers)
        req += h.first + ": " + h.second + "\r\n";
    // These two headers are written for every method, so the caller must not pass them as well.
    // The GET with an empty body sends a length of 0.
    req +=
        "Content-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    s.write(req);
    QByteArray all;
    // Reads until the server closes or stays silent for ten seconds. Bytes that arrive together
    // with the close are still in the buffer when the loop ends, hence one more readAll() after
    // it.
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(10000))
        all += s.readAll();
    all += s.readAll();
    const auto head = all.indexOf("\r\n\r\n");
    // "HTTP/1.1 400 Bad Request" splits into parts with "400" at index 1. An empty answer has only
    // one part and gives status 0.
    const auto statusLine = all.left(all.indexOf("\r\n")).split(' ');
    out.status = statusLine.size() > 1 ? statusLine[1].toInt() : 0;
    // The body is whatever follows the blank line, four bytes after its start, with no decoding of
    // chunks. The reply's headers are not filled in, so tests that look at headers go through
    // HttpClient.
    out.body = head < 0 ? QByteArray() : all.mid(head + 4);
    return out;
}
} // namespace

// Who may read, sign, write and remove stored files: the company rule of the row rules,
// decided for each caller on storage.objects; and object names that reach for the disk.
class StorageRights : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> m_b;
    // Declared after the backend, so it is destroyed before it.
    std::unique_ptr<HttpClient> m_http;

    // The object that init() stores for every row. The id behind "companies/" is what ties it to
    // company A.
    QString pathA() const
    {
        return CompanyWorld::expand("companies/{companyA}/cars/{carA1}/docs/reg/1-1.jpg");
    }

    // Sends the type image/jpeg whatever the bytes are, because the bucket takes that type and the
    // refusals under test should come from the caller or the path. Without upsert an existing
    // object is not meant to be replaced. The signed link test expects this same type and
    // cache-control value back on download, so a change here must be made there too.
    HttpReply upload(const QString &who, const QString &path, const QByteArray &bytes, bool upsert = false)
    {
        auto h = as(*m_b, who);
        h << qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg"))
          << qMakePair(QByteArray("x-upsert"), QByteArray(upsert ? "true" : "false"))
          << qMakePair(QByteArray("cache-control"), QByteArray("max-age=3600"));
        return m_http->call("POST", "/storage/v1/object/photos/" + path, h, bytes);
    }

    // Files of removed objects go asynchronously, after the queue is emptied: the disk has
    // settled when the queue is empty and it holds exactly the versions of the live objects.
    bool storageSettled()
    {
        if (m_b->db().scalar("select count(*) from storage.removed_files") != "0")
            return false;
        // Rows put in by hand with a null version have no file, so they are left out. The other
        // rows are matched by version, which is also the file's name on the disk.
        QStringList live = m_b->db().query("select version from storage.objects where version is not null");
        QStringList files = QDir(m_b->dataDir() + "/storage").entryList(QDir::Files);
        // The query and the directory listing come in unrelated orders, so both are sorted before
        // they are compared.
        live.sort();
        files.sort();
        return live == files;
    }

private slots:
    // Each step needs the one before: the company world is built in the running backend's
    // database, and the client needs its address. build() returns an empty string on success and
    // otherwise a text that the failed comparison prints. If this fails, Qt Test runs none of the
    // tests.
    void initTestCase()
    {
        m_b = std::make_unique<TestBackend>();
        QVERIFY2(m_b->ok(), qPrintable(m_b->error()));
        QCOMPARE(CompanyWorld::build(m_b->db()), QString());
        m_http = std::make_unique<HttpClient>(m_b->url());
    }

    // Qt Test calls this before every data row, not just once for each test function. The setting
    // and the delete share one do block because the setting lasts only for its transaction.
    void init()
    {
        // As the storage service clears them: the platform refuses a bare delete.
        m_b->db().query("do $$ begin perform set_config('storage.allow_delete_query', 'true', true); "
                        "delete from storage.objects; end $$");
        // The query's result is not looked at, so the error has to be read here, before another
        // statement runs.
        QCOMPARE(m_b->db().lastError(), QString());
        const auto r = upload("ownerA", pathA(), "company A's registration");
        QVERIFY2(r.status == 200, r.body.constData());
        // Each case counts files on the disk: the removals the delete above set off must be done.
        QTRY_VERIFY_WITH_TIMEOUT(storageSettled(), 30000);
    }

    // Expected values are the statuses that statusOf() gives, except for "remove", which is judged
    // by the outcome. A caller without rights gets 404 on reading and signing, as if the object
    // did not exist, but 403 on writing.
    void foreign_callers_cannot_touch_an_object_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("expected");
        // Company A's own people and the administrator may; others see no such object.
        QTest::newRow("staff reads") << "staffA"
                                     << "read"
                                     << "200";
        QTest::newRow("admin reads") << "admin"
                                     << "read"
                                     << "200";
        QTest::newRow("other owner reads") << "ownerB"
                                           << "read"
                                           << "404";
        QTest::newRow("suspended staff reads") << "blockedA"
                                               << "read"
                                               << "404";
        QTest::newRow("owner of a suspended company reads") << "ownerC"
                                                            << "read"
                                                            << "404";
        QTest::newRow("no company reads") << "loner"
                                          << "read"
                                          << "404";
        QTest::newRow("project key reads") << "anon"
                                           << "read"
                                           << "404";
        QTest::newRow("staff signs") << "staffA"
                                     << "sign"
                                     << "200";
        QTest::newRow("other owner signs") << "ownerB"
                                           << "sign"
                                           << "404";
        QTest::newRow("suspended staff signs") << "blockedA"
                                               << "sign"
                                               << "404";
        QTest::newRow("staff overwrites") << "staffA"
                                          << "overwrite"
                                          << "200";
        QTest::newRow("other owner overwrites") << "ownerB"
                                                << "overwrite"
                                                << "403";
        QTest::newRow("project key overwrites") << "anon"
                                                << "overwrite"
                                                << "403";
        QTest::newRow("other owner uploads beside it") << "ownerB"
                                                       << "upload"
                                                       << "403";
        QTest::newRow("suspended staff uploads beside it") << "blockedA"
                                                           << "upload"
                                                           << "403";
        // The removal request answers 200 whether or not anything was deleted, so these rows name
        // the fate of the object instead of a status.
        QTest::newRow("staff removes") << "staffA"
                                       << "remove"
                                       << "removed";
        QTest::newRow("other owner removes") << "ownerB"
                                             << "remove"
                                             << "kept";
        QTest::newRow("no company removes") << "loner"
                                            << "remove"
                                            << "kept";
    }
    void foreign_callers_cannot_touch_an_object()
    {
        QFETCH(QString, who);
        QFETCH(QString, operation);
        QFETCH(QString, expected);
        // Used by the read, sign and remove branches; upload() builds its own headers from the
        // caller's name.
        const auto h = as(*m_b, who);
        if (operation == "read") {
            const auto r = m_http->call("GET", "/storage/v1/object/authenticated/photos/" + pathA(), h);
            QCOMPARE(statusOf(r), expected);
            if (expected == "200")
                QCOMPARE(r.body, QByteArray("company A's registration"));
        } else if (operation == "sign") {
            auto hj = h;
            hj << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
            const auto r = m_http->call("POST", "/storage/v1/object/sign/photos/" + pathA(), hj,
                                        R"({"expiresIn":3600})");
            QCOMPARE(statusOf(r), expected);
        } else if (operation == "overwrite") {
            // Upsert is on because the object already exists. Without it a refusal could come from
            // the duplicate name rather than from the caller's rights.
            QCOMPARE(statusOf(upload(who, pathA(), "replaced", true)), expected);
            // Read back as ownerA, not as the caller, so that the content can be checked even when
            // the caller may not see it.
            const auto stored =
                m_http->call("GET", "/storage/v1/object/authenticated/photos/" + pathA(), as(*m_b, "ownerA"));
            QCOMPARE(stored.body,
                     expected == "200" ? QByteArray("replaced") : QByteArray("company A's registration"));
        } else if (operation == "upload") {
            // A new name in company A's folder, so this tries the right to create and not the
            // right to replace.
            const auto other =
                CompanyWorld::expand("companies/{companyA}/rentals/{rentalA}/checkout/2-2.jpg");
            QCOMPARE(statusOf(upload(who, other, "planted")), expected);
            // Both "upload" rows expect a refusal, so the count is fixed at 0. A row for a
            // permitted caller would need this check to depend on the expected value.
            QCOMPARE(m_b->db().scalar("select count(*) from storage.objects where name = $1", {other}),
                     QString("0"));
        } else if (operation == "remove") {
            auto hj = h;
            hj << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
            const auto r =
                m_http->call("DELETE", "/storage/v1/object/photos", hj,
                             QJsonDocument(QJsonObject{{"prefixes", QJsonArray{pathA()}}}).toJson());
            QCOMPARE(r.status, 200);
            const auto left =
                m_b->db().scalar("select count(*) from storage.objects where name = $1", {pathA()});
            // The reply lists the objects that were removed: one entry for staffA, an empty list
            // for a caller who may not remove it. The count in the table confirms that the list
            // tells the truth.
            QCOMPARE(r.json().array().size(), expected == "removed" ? 1 : 0);
            QCOMPARE(left, QString(expected == "removed" ? "0" : "1"));
        }
    }

    // All rows are uploaded by ownerA, who may write to company A's folder, so the path alone
    // decides.
    void paths_outside_a_company_folder_are_refused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("no company folder") << "cars/x/1-1.jpg";
        QTest::newRow("not a company id") << "companies/alfa/1-1.jpg";
        // The id is right but no file name follows it.
        QTest::newRow("company folder alone") << CompanyWorld::expand("companies/{companyA}");
        // Well formed in every part; it is refused only because the folder belongs to a company
        // other than the caller's.
        QTest::newRow("another company") << CompanyWorld::expand("companies/{companyB}/x/1-1.jpg");
    }
    void paths_outside_a_company_folder_are_refused()
    {
        QFETCH(QString, path);
        QCOMPARE(statusOf(upload("ownerA", path, "x")), QString("403"));
    }

    // Every target has "escape" in its file name, because the test searches the table for that
    // word afterwards. A new row must keep it.
    void traversal_names_are_refused_before_the_disk_data()
    {
        QTest::addColumn<QByteArray>("target");
        const QByteArray a = CompanyWorld::id("companyA").toLatin1();
        // Counted from companies/<id>, the first step up reaches "companies", the second the top
        // of the bucket and the third leaves the bucket.
        QTest::newRow("dot dot") << "/storage/v1/object/photos/companies/" + a + "/../../../escape.jpg";
        // The same dots percent-encoded, in lower and upper case, so a check made only on the
        // undecoded text would not see them.
        QTest::newRow("encoded dot dot")
            << "/storage/v1/object/photos/companies/" + a + "/%2e%2e/%2E%2E/escape.jpg";
        QTest::newRow("encoded slashes")
            << "/storage/v1/object/photos/companies/" + a + "/..%2F..%2Fescape.jpg";
        // After the bucket name comes a second slash, so the object name itself starts with one.
        QTest::newRow("absolute") << QByteArray("/storage/v1/object/photos//etc/escape.jpg");
        // Each pair in the source is one back slash in the request.
        QTest::newRow("back slashes") << "/storage/v1/object/photos/companies\\" + a + "\\escape.jpg";
        QTest::newRow("encoded back slash")
            << "/storage/v1/object/photos/companies/" + a + "/..%5C..%5Cescape.jpg";
        QTest::newRow("single dot") << "/storage/v1/object/photos/companies/" + a + "/./escape.jpg";
        QTest::newRow("empty part") << "/storage/v1/object/photos/companies/" + a + "//escape.jpg";
        // Code that treats the decoded name as a C string would stop at the zero byte and see
        // "escape.jpg" without the ".png".
        QTest::newRow("nul byte") << "/storage/v1/object/photos/companies/" + a + "/escape.jpg%00.png";
    }
    // The caller is the administrator, so that a refusal comes from the name and not from missing
    // rights.
    void traversal_names_are_refused_before_the_disk()
    {
        QFETCH(QByteArray, target);
        // A stable number to compare with, since init() has waited for earlier removals to finish.
        const auto before = QDir(m_b->dataDir() + "/storage").entryList(QDir::Files).size();
        for (const QByteArray method : {"POST", "PUT"}) {
            const auto r = rawRequest(*m_b, method, target, as(*m_b, "admin"), "escaped bytes");
            // A rights refusal also arrives as HTTP 400, but with 403 in its body. Checking the
            // body's status and the code as well shows that the name was the reason.
            QCOMPARE(r.status, 400);
            QCOMPARE(statusOf(r), QString("400"));
            QCOMPARE(r.json().object().value("code").toString(), QString("InvalidKey"));
        }
        // replace() changes target itself, which is fine only because the loop above is done with
        // it. "/storage/v1/object/photos/..." becomes
        // "/storage/v1/object/authenticated/photos/...", the path for reading.
        const auto r = rawRequest(*m_b, "GET", target.replace("/object/", "/object/authenticated/"),
                                  as(*m_b, "admin"), {});
        QCOMPARE(r.json().object().value("code").toString(), QString("InvalidKey"));
        QCOMPARE(QDir(m_b->dataDir() + "/storage").entryList(QDir::Files).size(), before);
        // The data directory is the parent of the storage directory, so a file that climbed one
        // level would show up here.
        QVERIFY(!QFile::exists(m_b->dataDir() + "/escape.jpg"));
        QCOMPARE(m_b->db().scalar("select count(*) from storage.objects where name like '%escape%'"),
                 QString("0"));
    }

    // An empty code marks the row where the link must work; the others name the error code in the
    // reply.
    void signed_link_is_bound_to_its_path_and_expiry_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("code");
        QTest::newRow("as issued") << "none"
                                   << "";
        QTest::newRow("other path") << "path"
                                    << "InvalidSignature";
        QTest::newRow("forged token") << "forge"
                                      << "InvalidJWT";
        QTest::newRow("user token instead") << "user"
                                            << "InvalidJWT";
        QTest::newRow("expired") << "expired"
                                 << "InvalidJWT";
    }
    void signed_link_is_bound_to_its_path_and_expiry()
    {
        QFETCH(QString, change);
        QFETCH(QString, code);
        const auto other = CompanyWorld::expand("companies/{companyB}/secret/3-3.jpg");
        // The other object really exists, so a refused link to it cannot be mistaken for a missing
        // file.
        QCOMPARE(upload("ownerB", other, "company B's secret").status, 200);
        auto h = as(*m_b, "staffA");
        h << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
        const auto signedReply =
            m_http->call("POST", "/storage/v1/object/sign/photos/" + pathA(), h, R"({"expiresIn":3600})");
        QCOMPARE(signedReply.status, 200);
        QString link = signedReply.json().object().value("signedURL").toString();
        // The returned link starts below "/storage/v1", which is why that prefix is added for the
        // download. The 6 in the next statement is the length of "token=".
        QVERIFY(link.startsWith("/object/sign/photos/" + pathA() + "?token="));
        const auto token = link.mid(link.indexOf("token=") + 6);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Each change breaks one thing. "path" keeps the genuine token but asks for another
        // object, so the token passes and the comparison of paths fails. "forge" names the right
        // object but is signed with a different key. "user" is a valid sign-in token, which is not
        // signed for links. "expired" uses the link signing key and the right path, so only its
        // end time, ten seconds ago, is wrong.
        if (change == "path")
            link = "/object/sign/photos/" + other + "?token=" + token;
        else if (change == "forge")
            link = "/object/sign/photos/" + other +
                   "?token=" + signToken({{"url", "photos/" + other}, {"exp", now + 60}}, "guessed-secret");
        else if (change == "user")
            link = "/object/sign/photos/" + other + "?token=" + userToken(*m_b, "ownerA");
        else if (change == "expired")
            link = "/object/sign/photos/" + pathA() + "?token=" +
                   signToken({{"url", "photos/" + pathA()}, {"iat", now - 100}, {"exp", now - 10}},
                             "storage-url-signing:" + m_b->jwtSecret());
        // Signed links are shared without any key.
        const auto r = m_http->call("GET", "/storage/v1" + link);
        // The bytes, type and cache time must be those that init() stored through upload().
        if (code.isEmpty()) {
            QCOMPARE(r.status, 200);
            QCOMPARE(r.body, QByteArray("company A's registration"));
            QCOMPARE(r.header("Content-Type"), QByteArray("image/jpeg"));
            QCOMPARE(r.header("Cache-Control"), QByteArray("max-age=3600"));
        } else {
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json().object().value("code").toString(), code);
            // The word occurs in the other object's content and in its path, so the error may
            // repeat neither.
            QVERIFY(!r.body.contains("secret"));
        }
    }

    // The second column says whether the download must be marked as an attachment. Photos and PDFs
    // may open in place.
    void stored_files_are_never_served_as_active_content_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("attachment");
        QTest::newRow("a page") << QByteArray("text/html") << true;
        // Mixed case and a parameter, so a plain comparison with "text/html" would miss it.
        QTest::newRow("a page with its charset") << QByteArray("Text/HTML; charset=utf-8") << true;
        QTest::newRow("a picture") << QByteArray("image/svg+xml") << true;
        QTest::newRow("unnamed bytes") << QByteArray("application/octet-stream") << true;
        QTest::newRow("a photo") << QByteArray("image/jpeg") << false;
        QTest::newRow("a PDF") << QByteArray("application/pdf") << false;
    }
    void stored_files_are_never_served_as_active_content()
    {
        QFETCH(QByteArray, type);
        // Read as the array's text form, which the guard can later cast back with ::text[].
        QFETCH(bool, attachment);
        // The platform's own guard, for a bucket that takes any type (the project's does not).
        const QString types = m_b->db().scalar("select allowed_mime_types::text from storage.buckets where id = 'photos'");
        m_b->db().query("update storage.buckets set allowed_mime_types = null where id = 'photos'");
        // A failed QCOMPARE returns from the function at once, so the list is put back by a guard
        // and not by a last statement. Otherwise later rows, and the test of the accepted types,
        // would run with an open bucket.
        const auto restore = qScopeGuard([&] {
            m_b->db().query("update storage.buckets set allowed_mime_types = $1::text[] where id = 'photos'", {types});
        });
        const auto path = CompanyWorld::expand("companies/{companyB}/faqe/1-1.bin");
        auto h = as(*m_b, "ownerB");
        h << qMakePair(QByteArray("Content-Type"), type) << qMakePair(QByteArray("x-upsert"), QByteArray("true"));
        // The content is a script for every row, also those declared as a photo or a PDF: the
        // headers have to follow the declared type, and the nosniff header keeps a browser from
        // judging by the bytes.
        QCOMPARE(m_http->call("POST", "/storage/v1/object/photos/" + path, h,
                              "<html><script>steal(location.hash)</script></html>")
                     .status,
                 200);
        h = as(*m_b, "ownerB");
        h << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
        const auto link = m_http->call("POST", "/storage/v1/object/sign/photos/" + path, h, R"({"expiresIn":60})")
                              .json()
                              .object()
                              .value("signedURL")
                              .toString();
        // A failed signing leaves the link empty, and the download below would then ask for a
        // meaningless address.
        QVERIFY(!link.isEmpty());
        // Both ways to the file are checked, the link without a key and the direct download as its
        // owner. Nosniff and the sandbox are required for every type; only the disposition depends
        // on the row.
        for (const auto &r : {m_http->call("GET", "/storage/v1" + link),
                              m_http->call("GET", "/storage/v1/object/photos/" + path, as(*m_b, "ownerB"))}) {
            QCOMPARE(r.status, 200);
            QCOMPARE(r.header("X-Content-Type-Options"), QByteArray("nosniff"));
            QCOMPARE(r.header("Content-Security-Policy"), QByteArray("sandbox"));
            QCOMPARE(r.header("Content-Disposition").startsWith("attachment"), attachment);
        }
    }

    void the_bucket_takes_only_what_the_application_stores_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a page") << QByteArray("text/html") << false;
        QTest::newRow("a picture with a script") << QByteArray("image/svg+xml") << false;
        QTest::newRow("unnamed bytes") << QByteArray("application/octet-stream") << false;
        QTest::newRow("a GIF") << QByteArray("image/gif") << false;
        QTest::newRow("a photo") << QByteArray("image/jpeg") << true;
        QTest::newRow("a PNG") << QByteArray("image/png") << true;
        QTest::newRow("a WebP") << QByteArray("image/webp") << true;
        QTest::newRow("a PDF") << QByteArray("application/pdf") << true;
    }
    void the_bucket_takes_only_what_the_application_stores()
    {
        QFETCH(QByteArray, type);
        QFETCH(bool, taken);
        // Static, so it keeps counting from row to row and each row gets a new name: 1.bin, 2.bin
        // and so on. The ending stays the same, which leaves the declared type as the only
        // difference.
        static int n = 0;
        const auto path = CompanyWorld::expand("companies/{companyB}/llojet/" + QString::number(++n) + ".bin");
        auto h = as(*m_b, "ownerB");
        h << qMakePair(QByteArray("Content-Type"), type);
        const auto up = m_http->call("POST", "/storage/v1/object/photos/" + path, h, "bytes");
        QCOMPARE(statusOf(up), taken ? QString("200") : QString("415"));
        // A refusal must leave no row behind, and an accepted upload exactly one.
        QCOMPARE(m_b->db().scalar("select count(*) from storage.objects where name = $1", {path}),
                 taken ? QString("1") : QString("0"));
    }

    // A part's type is sent back as a header of the download: a line break in it would end
    // those headers and start the uploader's own, and their page, ahead of the sandbox.
    void content_types_split_no_header_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("stored"); // empty: refused
        // Only line feeds, no carriage returns. The part's own headers end at a CRLF pair, so
        // these line feeds can reach the service as part of the type's value.
        QTest::newRow("bare line feeds") << QByteArray("image/jpeg\nX-Vjedhur: po\n\n<html>") << QByteArray();
        QTest::newRow("a bare carriage return") << QByteArray("image/jpeg\rSet-Cookie: a=b") << QByteArray();
        QTest::newRow("a tab inside the type") << QByteArray("image/\tjpeg") << QByteArray();
        QTest::newRow("no subtype") << QByteArray("image") << QByteArray();
        QTest::newRow("parameters are dropped")
            << QByteArray("Image/JPEG; name=\"a.jpg\"") << QByteArray("image/jpeg");
    }
    void content_types_split_no_header()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, stored);
        static int n = 0;
        const auto path =
            CompanyWorld::expand("companies/{companyA}/ndarje/" + QString::number(++n) + ".jpg");
        // The form is written by hand because the type under test sits in the part's header inside
        // the body, where the HTTP client does not touch it. Boundary lines must match "kufi" in
        // the request header below, and the last one ends with two more dashes.
        const QByteArray body = "--kufi\r\nContent-Disposition: form-data; name=\"\"; filename=\"a.jpg\"\r\n"
                                "Content-Type: " +
                                type + "\r\n\r\nJPEG\r\n--kufi--\r\n";
        auto h = as(*m_b, "ownerA");
        h << qMakePair(QByteArray("Content-Type"), QByteArray("multipart/form-data; boundary=kufi"));
        const auto up = m_http->call("POST", "/storage/v1/object/photos/" + path, h, body);
        // A refused type gets 415, the same status as a type the bucket does not take, and no
        // object may be recorded.
        if (stored.isEmpty()) {
            QVERIFY2(statusOf(up) == "415", up.body.constData());
            QCOMPARE(m_b->db().scalar("select count(*) from storage.objects where name = $1", {path}),
                     QString("0"));
            return;
        }
        QVERIFY2(up.status == 200, up.body.constData());
        const auto down = m_http->call("GET", "/storage/v1/object/photos/" + path, as(*m_b, "ownerA"));
        QCOMPARE(down.status, 200);
        // Compared with the normalised form: 'Image/JPEG; name="a.jpg"' must come back as
        // "image/jpeg", in lower case and without the parameter.
        QCOMPARE(down.header("Content-Type"), stored);
        QCOMPARE(down.header("Content-Security-Policy"), QByteArray("sandbox"));
    }

    // Covers both sides of the rule: a new upload under another spelling is refused, while rows
    // already stored under one still count as the company's files.
    void company_folders_have_one_spelling()
    {
        // The id in upper case names the same company to a uuid comparison, but no folder of it.
        const auto upper = "companies/" + CompanyWorld::id("companyA").toUpper() + "/x/1-1.jpg";
        QCOMPARE(statusOf(upload("ownerA", upper, "x")), QString("403"));
        // Files such spellings let in earlier are the company's: it cannot be deleted while they
        // are stored.
        const QString company = m_b->db().scalar("insert into public.companies (name) values ('Ikën') returning id");
        // The rows go straight into the table, past the upload check that would refuse them. A
        // uuid has 36 characters with hyphens and 32 without, so the files are 36.jpg, 36.jpg and
        // 32.jpg, the first two in folders that differ in case. Their null version tells
        // storageSettled() not to expect files for them.
        for (const QString &spelling : {company.toUpper(), company, QString(company).remove('-')})
            m_b->db().query("insert into storage.objects (bucket_id, name, version) values ('photos', $1, null)",
                            {"companies/" + spelling + "/a/" + QString::number(spelling.size()) + ".jpg"});
        // The first eight characters come before the first hyphen, so they match with and without
        // hyphens, and ilike ignores the case. This confirms that all three inserts worked before
        // the company rule is tried.
        QCOMPARE(m_b->db().scalar("select count(*) from storage.objects where name ilike $1",
                                  {"companies/%" + company.left(8) + "%"}),
                 QString("3"));
        QCOMPARE(m_b->db().scalar("select count(*) from public.company_files($1)", {company}), QString("3"));
        m_b->db().query("delete from public.companies where id = $1", {company});
        // Must follow the delete directly, because the next statement on this connection would
        // replace the error.
        QVERIFY2(m_b->db().lastError().contains("still has stored files"), qPrintable(m_b->db().lastError()));
        QCOMPARE(m_b->db().scalar("select count(*) from public.companies where id = $1", {company}), QString("1"));
    }
};
KAVLO_TEST(StorageRights)

#include "storage_rights_test.moc"
