/*
 * Sends uploads, reads and deletions over HTTP and then looks at two counts: the files in the
 * backend's storage folder and the rows in storage.objects. The two have to agree after accepted
 * and refused requests alike. init builds a new backend with the companies of CompanyWorld for
 * each test, so the counts start from zero. Requests are made in the name of one of its people,
 * through the headers from as().
 */
#include "support/company_world.h"
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace kavlo::test;

// The files on disk follow the object rows: a replaced, removed or company-deleted object
// leaves no file behind, and a refused upload leaves none either.
class StorageFiles : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> m_b;
    std::unique_ptr<HttpClient> m_http;

    // Builds the headers for acting as one of the named people. The token is signed here with the
    // backend's own secret, so no sign-in or password is needed; it names the person in sub and
    // runs out an hour (3600 seconds) after the call.
    QList<QPair<QByteArray, QByteArray>> as(const QString &who, const QByteArray &contentType)
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        auto h = authHeaders(m_b->anonKey(), signToken({{"sub", CompanyWorld::id(who)},
                                                        {"role", "authenticated"},
                                                        {"aud", "authenticated"},
                                                        {"exp", now + 3600}},
                                                       m_b->jwtSecret()));
        h << qMakePair(QByteArray("Content-Type"), contentType);
        return h;
    }
    // x-upsert decides what a second upload to the same path does: with true it replaces the
    // object, with false it is refused with 400. The path may hold names in braces such as
    // {companyA}, which expand turns into ids.
    HttpReply store(const QString &who, const QString &path, const QByteArray &bytes, bool upsert = false)
    {
        auto h = as(who, "image/jpeg");
        h << qMakePair(QByteArray("x-upsert"), QByteArray(upsert ? "true" : "false"));
        return m_http->call("POST", "/storage/v1/object/photos/" + CompanyWorld::expand(path), h, bytes);
    }
    // Counts files directly in the folder, not in subfolders, so it relies on the backend storing
    // objects flat, whatever slashes their paths have. A missing folder counts as 0.
    int files() { return int(QDir(m_b->dataDir() + "/storage").entryList(QDir::Files).size()); }
    QString objects() { return m_b->db().scalar("select count(*) from storage.objects"); }

private slots:
    void init()
    {
        m_b = std::make_unique<TestBackend>();
        QVERIFY2(m_b->ok(), qPrintable(m_b->error()));
        QCOMPARE(CompanyWorld::build(m_b->db()), QString());
        m_http = std::make_unique<HttpClient>(m_b->url());
    }
    // The client goes before the backend it talks to.
    void cleanup()
    {
        m_http.reset();
        m_b.reset();
    }

    void replacing_keeps_one_file_with_the_new_bytes()
    {
        QCOMPARE(store("ownerA", "companies/{companyA}/x/1-1.jpg", "first").status, 200);
        QCOMPARE(store("ownerA", "companies/{companyA}/x/1-1.jpg", "second", true).status, 200);
        QCOMPARE(files(), 1);
        const auto r = m_http->call("GET",
                                    CompanyWorld::expand("/storage/v1/object/authenticated/photos/companies/"
                                                         "{companyA}/x/1-1.jpg"),
                                    as("staffA", "application/json"));
        QCOMPARE(r.body, QByteArray("second"));
        // Refused writes leave nothing on disk.
        QCOMPARE(store("ownerA", "companies/{companyA}/x/1-1.jpg", "duplicate").status, 400);
        // An owner of another company may not write under companyA's path, even to a name that is
        // still free.
        QCOMPARE(store("ownerB", "companies/{companyA}/x/2-2.jpg", "foreign").status, 400);
        QCOMPARE(files(), 1);
        QCOMPARE(objects(), QString("1"));
    }

    void removal_takes_the_files()
    {
        QCOMPARE(store("ownerA", "companies/{companyA}/x/1-1.jpg", "a").status, 200);
        QCOMPARE(store("ownerA", "companies/{companyA}/x/2-2.jpg", "b").status, 200);
        // One request removes both objects. prefixes holds their full paths here, and the answer
        // lists what was removed, so its size of 2 shows that neither was skipped.
        const auto r = m_http->call(
            "DELETE", "/storage/v1/object/photos", as("staffA", "application/json"),
            QJsonDocument(
                QJsonObject{{"prefixes", QJsonArray{CompanyWorld::expand("companies/{companyA}/x/1-1.jpg"),
                                                    CompanyWorld::expand("companies/{companyA}/x/2-2.jpg")}}})
                .toJson());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().array().size(), 2);
        QCOMPARE(files(), 0);
    }

    void a_deleted_company_takes_its_files()
    {
        QCOMPARE(store("ownerB", "companies/{companyB}/cars/{carB1}/docs/reg/1-1.jpg", "b1").status, 200);
        QCOMPARE(store("ownerB", "companies/{companyB}/rentals/{rentalB}/checkin/2-2.jpg", "b2").status, 200);
        QCOMPARE(store("ownerA", "companies/{companyA}/cars/{carA1}/docs/reg/3-3.jpg", "a1").status, 200);
        QCOMPARE(files(), 3);
        // A company whose files are stored cannot go by its row alone: they would stay forever.
        const auto refused = m_http->call("DELETE", CompanyWorld::expand("/rest/v1/companies?id=eq.{companyB}"),
                                          as("admin", "application/json"));
        // The refusal comes from the database: 23503 is PostgreSQL's foreign key violation, passed
        // on with status 409.
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.json().object().value("code").toString(), QString("23503"));
        // The console deletes it through the function, which removes the files first.
        const auto r = m_http->call(
            "POST", "/functions/v1/admin-users", as("admin", "application/json"),
            QJsonDocument(QJsonObject{{"action", "delete_company"}, {"company_id", CompanyWorld::id("companyB")}})
                .toJson());
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.json().object().value("company_deleted"), QJsonValue(true));
        QCOMPARE(m_b->db().scalar(CompanyWorld::expand("select count(*) from public.companies where id = '{companyB}'")),
                 QString("0"));
        // Of the three uploads, b1 and b2 went with companyB and a1 stays; a deletion that reached
        // into the other company would leave 0.
        QCOMPARE(files(), 1);
        QCOMPARE(objects(), QString("1"));
    }

    // As on the hosted service: only the storage service deletes objects and buckets.
    void objects_are_deleted_only_through_the_storage_service_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addRow("every object") << "delete from storage.objects";
        // This row and the bucket row match nothing, yet must fail too. The guard therefore has to
        // act on the statement, as a check per deleted row would not run at all.
        QTest::addRow("an object that does not exist") << "delete from storage.objects where name = 'none'";
        QTest::addRow("a bucket") << "delete from storage.buckets where id = 'none'";
    }
    void objects_are_deleted_only_through_the_storage_service()
    {
        QFETCH(QString, sql);
        QCOMPARE(store("ownerA", "companies/{companyA}/x/1-1.jpg", "a").status, 200);
        m_b->db().query(sql);
        QVERIFY2(m_b->db().lastError().contains(
                     "Direct deletion from storage tables is not allowed. Use the Storage API instead."),
                 qPrintable(m_b->db().lastError()));
        QCOMPARE(objects(), QString("1"));
        QCOMPARE(files(), 1);
    }
};
KAVLO_TEST(StorageFiles)

#include "storage_files_test.moc"
