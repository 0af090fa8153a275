/*
 * Pushes the project's migrations with the Supabase CLI onto a database made from template0, then
 * checks what the result enforces. initTestCase builds the one database that the slots share,
 * apart from backendDatabase_isUpToDateForTheCli, which makes its own: platform scripts first,
 * then the push, then two sign-ups and company A's rows. Qt Test runs the slots in the order they
 * are declared, and here that order matters. The access rows need company A's data, and the last
 * slot deletes both companies through a running backend, so a new slot that needs them belongs
 * before it.
 */
#include "support/act_as.h"
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace kavlo::test;

namespace {
const QString kSource = QStringLiteral(KAVLO_SOURCE_DIR);
// Fixed ids, so that the SQL, the acting users and the signed tokens below all name the same two
// accounts.
const QString kOwnerA = "a1000000-0000-4000-8000-000000000001";
const QString kOwnerB = "b1000000-0000-4000-8000-000000000001";

// exitCode stays -1 when the CLI did not start, ran out of time or crashed. A check for 0
// therefore covers those cases, while a check for "not 0" does not tell them from a refused
// migration.
struct Push {
    int exitCode = -1;
    QString output;
};

// `supabase db push` of the project's migrations (plus `extra` files) onto the database, as the
// project owner's role "postgres". It runs in a copy of the project, so that the checkout
// stays as it is.
Push push(const TestDatabase &db, const QHash<QString, QByteArray> &extra = {})
{
    // Declared before the process, so destroyed after it: on a timeout QProcess kills the CLI
    // first, and only then does its working directory go.
    QTemporaryDir work;
    // QFile::copy creates no directories, so the tree has to exist before the copies.
    QDir().mkpath(work.path() + "/supabase/migrations");
    QFile::copy(kSource + "/supabase/config.toml", work.path() + "/supabase/config.toml");
    for (const auto &f : QDir(kSource + "/supabase/migrations").entryList({"*.sql"}, QDir::Files))
        QFile::copy(kSource + "/supabase/migrations/" + f, work.path() + "/supabase/migrations/" + f);
    // The CLI reads the mail templates config.toml names.
    QDir().mkpath(work.path() + "/supabase/templates");
    for (const auto &f : QDir(kSource + "/supabase/templates").entryList(QDir::Files))
        QFile::copy(kSource + "/supabase/templates/" + f, work.path() + "/supabase/templates/" + f);
    // The SMTP settings config.toml reads from the environment, from supabase/.env as an
    // operator keeps them.
    QFile smtp(work.path() + "/supabase/.env");
    if (smtp.open(QIODevice::WriteOnly))
        smtp.write("KAVLO_SMTP_HOST=smtp.example.com\nKAVLO_SMTP_PORT=587\nKAVLO_SMTP_USER=kavlo\n"
                   "KAVLO_SMTP_PASS=not-a-real-password\nKAVLO_SMTP_SENDER=no-reply@kavlo.example\n"
                   "KAVLO_SMTP_SENDER_NAME=Kavlo\n");
    // Closing writes out the buffer. The object itself lives until the function returns, which is
    // after the CLI has read the file.
    smtp.close();
    // The key is the file name, and the CLI takes the version from its leading digits. These files
    // come after the project's own, so an equal name would replace the copied one, in the
    // temporary directory only.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        QFile f(work.path() + "/supabase/migrations/" + it.key());
        if (f.open(QIODevice::WriteOnly))
            f.write(it.value());
    }
    const PgCluster pg = PgCluster::fromEnv();
    QProcess p;
    p.setWorkingDirectory(work.path());
    // Standard error is folded into standard output, so the tests can search the output without
    // knowing which channel the CLI used for a message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    auto env = QProcessEnvironment::systemEnvironment();
    // With HOME in the temporary directory, the CLI neither finds the settings of whoever runs the
    // tests nor leaves files in their home.
    env.insert("HOME", work.path());
    env.insert("DO_NOT_TRACK", "1");
    p.setProcessEnvironment(env);
    // The binary comes from the conformance tests' node_modules, so those packages must be
    // installed. The URL carries no password, and --yes answers the confirmation that nobody is
    // there to type.
    p.start(kSource + "/tests/conformance/node_modules/.bin/supabase",
            {"db", "push", "--db-url",
             QString("postgresql://postgres@%1:%2/%3?sslmode=disable").arg(pg.host, pg.port, db.name()),
             "--yes"});
    Push out;
    // Up to 30 seconds to start and four minutes to finish. Either failure returns early with
    // exitCode still -1 and the reason in the output.
    if (!p.waitForStarted(30000) || !p.waitForFinished(240000)) {
        out.output = "the Supabase CLI did not run: " + p.errorString();
        return out;
    }
    // QProcess::exitCode() means something only after a normal exit, so a crash is mapped to -1
    // and cannot pass for success.
    out.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    out.output = QString::fromUtf8(p.readAll());
    return out;
}

// An empty database, as a hosted project's is before its platform and the owner's migrations: on
// the fixture's cluster (whose roles are there), made from template0 instead of the template.
std::unique_ptr<TestDatabase> blankDatabase(QTemporaryDir &dir)
{
    // Works on a copy of the environment file: the copy gets another template name, and
    // KAVLO_PG_ENV points at it just while the TestDatabase is constructed.
    QFile env(qEnvironmentVariable("KAVLO_PG_ENV"));
    QString text = env.open(QIODevice::ReadOnly) ? QString::fromUtf8(env.readAll()) : QString();
    // The pattern stops at the end of the line, so the cluster's other settings are carried over
    // unchanged.
    text.replace(QRegularExpression("KAVLO_PG_TEMPLATE=[^\\n]*"), "KAVLO_PG_TEMPLATE=template0");
    // The file lies in the caller's directory and so outlasts this function.
    QFile blank(dir.path() + "/env");
    if (blank.open(QIODevice::WriteOnly))
        blank.write(text.toUtf8());
    // Must be closed before the constructor below, or the settings could still sit in the buffer.
    blank.close();
    // The variable belongs to the whole process. Without putting it back, each later TestDatabase
    // would start from template0 too, and backendDatabase_isUpToDateForTheCli would find no
    // migrations recorded.
    const QByteArray saved = qgetenv("KAVLO_PG_ENV");
    qputenv("KAVLO_PG_ENV", blank.fileName().toUtf8());
    auto db = std::make_unique<TestDatabase>();
    qputenv("KAVLO_PG_ENV", saved);
    return db;
}

// What a push could change: every object of the project's schemas and the recorded versions.
QString shape(TestDatabase &db)
{
    // One digest over sorted lines, so the order in which the catalogs return rows does not
    // matter. It takes in relations with their kind and row security flag, function signatures,
    // policy names, recorded versions and the realtime tables. Table contents other than those
    // versions do not enter, so tests may add rows between two calls.
    return db.scalar(
        "select md5(string_agg(x, '|' order by x)) from ("
        "select c.oid::regclass::text || ' ' || c.relkind || ' ' || c.relrowsecurity from pg_class c "
        "join pg_namespace n on n.oid = c.relnamespace where n.nspname in ('public', 'private', 'storage') "
        "union all select p.oid::regprocedure::text from pg_proc p "
        "join pg_namespace n on n.oid = p.pronamespace where n.nspname in ('public', 'private') "
        "union all select polname || ' ' || polrelid::regclass::text from pg_policy "
        "union all select version from supabase_migrations.schema_migrations "
        "union all select tablename from pg_publication_tables where pubname = 'supabase_realtime') s(x)");
}
} // namespace

// The project's migrations as a hosted project takes them: pushed with the Supabase CLI onto a
// database that holds only the platform (its roles, auth, storage and realtime schemas), as
// the owner's role, which is no superuser. Then the API roles meet the row rules.
class HostedPush : public QObject {
    Q_OBJECT
    QTemporaryDir m_envDir;
    // Declared after m_envDir and so destroyed before it: the environment file made for this
    // database is still there at that time.
    std::unique_ptr<TestDatabase> m_db;
    QString m_companyA, m_companyB;

private slots:
    // Qt Test runs this once before the other slots and runs none of them if it fails, so they can
    // rely on the push, both companies and A's rows.
    void initTestCase()
    {
        m_db = blankDatabase(m_envDir);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        // What the hosted platform brings before the owner's first push.
        for (const auto &f :
             QDir(kSource + "/backend/platform").entryList({"*.sql"}, QDir::Files, QDir::Name)) {
            // The list is sorted by name, so the file names decide the order in which the platform
            // scripts run.
            QFile file(kSource + "/backend/platform/" + f);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const auto r = runScript(*m_db, QString::fromUtf8(file.readAll()));
            QVERIFY2(r.ok(), qPrintable(f + ": " + r.message));
        }
        // Empty before the push, so the four tables that platform_isSetUpAsTheAppNeeds finds later
        // were put there by the migrations.
        QCOMPARE(
            m_db->scalar("select count(*) from pg_publication_tables where pubname = 'supabase_realtime'"),
            QString("0"));
        const auto first = push(*m_db);
        QVERIFY2(first.exitCode == 0, qPrintable(first.output));
        // Exit code 0 would also fit a push that found nothing to do. A migration's name in the
        // output shows that files were applied.
        QVERIFY2(first.output.contains("20261201000020_tables.sql"), qPrintable(first.output));

        // Two sign-ups, each with a company of its own, and company A's rows.
        const auto r = runScript(*m_db, QString(R"(
            insert into auth.users (id, email, encrypted_password, raw_user_meta_data) values
                ('%1', 'a@alfa.example', 'x', '{"company_name": "Alfa"}'),
                ('%2', 'b@beta.example', 'x', '{"company_name": "Beta"}');
            insert into public.cars (id, company_id, plate)
                select 'ca000000-0000-4000-8000-000000000001', company_id, 'AA 001 AA' from public.profiles where id = '%1';
            insert into public.rentals (company_id, car_id, start_at, end_at, status)
                select company_id, 'ca000000-0000-4000-8000-000000000001', now(), now() + interval '1 day',
                       'perfunduar'
                from public.profiles where id = '%1';
            insert into public.expenses (company_id, car_id, date, amount)
                select company_id, 'ca000000-0000-4000-8000-000000000001', current_date, 10
                from public.profiles where id = '%1';
            insert into public.company_settings (company_id) select company_id from public.profiles where id = '%1';
            insert into storage.objects (bucket_id, name)
                select 'photos', 'companies/' || company_id || '/cars/a.jpg' from public.profiles where id = '%1';
        )")
                                            .arg(kOwnerA, kOwnerB));
        // The script inserts no profile or company: those come from the database's own reaction to
        // the auth.users rows. If that failed, the "select ... from public.profiles" inserts would
        // add nothing without an error, and the counts of 1 below would fail.
        QVERIFY2(r.ok(), qPrintable(r.message));
        // The company ids are not fixed like the owners' ids, so they are read back for the
        // {other} placeholder, the file paths and the function calls.
        m_companyA = m_db->scalar("select company_id from public.profiles where id = $1", {kOwnerA});
        m_companyB = m_db->scalar("select company_id from public.profiles where id = $1", {kOwnerB});
    }

    void signUps_getACompanyEach()
    {
        QCOMPARE(m_db->query("select p.role, c.name from public.profiles p join public.companies c "
                             "on c.id = p.company_id order by c.name"),
                 (QStringList{"owner\tAlfa", "owner\tBeta"}));
    }

    void companies_areApart_data()
    {
        // An outcome is text: the count for a read, the number of rows touched for a change, or
        // the SQLSTATE of a refusal.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("fromB"); // what company B's owner gets
        QTest::addColumn<QString>("fromA"); // what company A's owner gets
        // The script gave company A one row in each of these tables and company B none, so a 1 for
        // B's owner could only be A's row. Reads, updates and deletes of hidden rows raise no
        // error; they simply find 0 rows.
        for (const char *t : {"cars", "rentals", "expenses", "company_settings"}) {
            const QString table = t;
            QTest::newRow(qPrintable(table + " read")) << "select count(*) from public." + table << "0"
                                                       << "1";
            QTest::newRow(qPrintable(table + " change"))
                << "update public." + table + " set updated_at = now()"
                << "0"
                << "1";
            QTest::newRow(qPrintable(table + " remove")) << "delete from public." + table << "0"
                                                         << "1";
        }
        // An insert cannot just find nothing: a new row that the policy rejects raises 42501,
        // insufficient_privilege. Both owners try it, each with the other's company id.
        QTest::newRow("cars add to the other company")
            << "insert into public.cars (company_id, plate) values ('{other}', 'X')"
            << "42501"
            << "42501";
        QTest::newRow("settings of the other company")
            << "insert into public.company_settings (company_id) values ('{other}')"
            << "42501"
            << "42501";
        QTest::newRow("files read") << "select count(*) from storage.objects"
                                    << "0"
                                    << "1";
        QTest::newRow("files change") << "update storage.objects set metadata = '{}'"
                                      << "0"
                                      << "1";
        QTest::newRow("files add to the other company")
            << "insert into storage.objects (bucket_id, name) values ('photos', 'companies/{other}/b.jpg')"
            << "42501"
            << "42501";
        // As on the hosted service: only the Storage API removes files, with their bytes.
        QTest::newRow("files remove") << "delete from storage.objects"
                                      << "42501"
                                      << "42501";
    }
    void companies_areApart()
    {
        QFETCH(QString, sql);
        QFETCH(QString, fromB);
        QFETCH(QString, fromA);
        // Rolled back: each row sees the arrangement as it was.
        const auto as = [&](const QString &user, const QString &other) {
            // tryRun undoes the statement, so "cars remove" does not take the row that later cases
            // count. The copy of sql is needed because replace edits in place, and the second call
            // must still find {other}.
            return ActAs::user(*m_db, user).tryRun(QString(sql).replace("{other}", other)).outcome();
        };
        QCOMPARE(as(kOwnerB, m_companyA), fromB);
        QCOMPARE(as(kOwnerA, m_companyB), fromA);
    }

    void platform_isSetUpAsTheAppNeeds()
    {
        QCOMPARE(m_db->scalar("select public::text from storage.buckets where id = 'photos'"),
                 QString("false"));
        // The 15 MiB of the PDF rule, as config.toml says.
        QCOMPARE(m_db->scalar("select file_size_limit::text from storage.buckets where id = 'photos'"),
                 QString("15728640"));
        // The list is compared whole, so a table added to the publication fails here as much as
        // one left out.
        QCOMPARE(
            m_db->query("select tablename from pg_publication_tables where pubname = 'supabase_realtime' "
                        "order by 1"),
            (QStringList{"cars", "company_settings", "expenses", "rentals"}));
        // Names the ordinary and partitioned tables of public that lack row security, so a
        // migration that adds a table without enabling it fails with that table's name.
        QCOMPARE(m_db->query("select relname from pg_class where relnamespace = 'public'::regnamespace "
                             "and relkind in ('r', 'p') and not relrowsecurity"),
                 QStringList());
    }

    void secondPush_changesNothing()
    {
        const auto before = shape(*m_db);
        const auto again = push(*m_db);
        QVERIFY2(again.exitCode == 0, qPrintable(again.output));
        QVERIFY2(again.output.contains("up to date"), qPrintable(again.output));
        QCOMPARE(shape(*m_db), before);
    }

    void failingMigration_leavesTheDatabaseAsItWas()
    {
        const auto before = shape(*m_db);
        // The version sorts after the project's own, so this is the one migration left to apply.
        // Its first statement is valid and its second fails, which shows whether the first is
        // undone as well.
        const auto r =
            push(*m_db, {{"20991231000000_broken.sql", "create table public.half_done (id int);\n"
                                                       "create table public.never (id no_such_type);\n"}});
        // A CLI that never ran also gives a code other than 0, so the next check asks for the file
        // and the type in the output.
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.output.contains("20991231000000_broken.sql") && r.output.contains("no_such_type"),
                 qPrintable(r.output));
        // to_regclass gives null instead of an error for an unknown name, and that arrives as an
        // empty string.
        QCOMPARE(m_db->scalar("select to_regclass('public.half_done')::text"), QString());
        // The digest includes the recorded versions, so the failed one must not have been recorded
        // either.
        QCOMPARE(shape(*m_db), before);
    }

    // A database that kavlo-backend set up has the same migrations recorded where the CLI looks.
    void backendDatabase_isUpToDateForTheCli()
    {
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        const auto r = push(db);
        QVERIFY2(r.exitCode == 0 && r.output.contains("up to date"), qPrintable(r.output));
    }

    // What the application does on such a project, served by kavlo-backend: files go in and out
    // through the Storage API only, so an administrator deleting a company and the only owner
    // leaving both go through the function, and nothing of either company is left.
    void deletions_goThroughTheStorageApi()
    {
        QTemporaryDir noPlatform; // the database has its platform already
        // The backend works on the shared database, so the deletions below meet the rows from
        // initTestCase.
        TestBackend b({"--db", m_db->url(), "--platform-dir", noPlatform.path()});
        QVERIFY2(b.ok(), qPrintable(b.error() + b.log()));
        HttpClient http(b.url());
        const QString admin = "ad000000-0000-4000-8000-000000000001";
        // Owner B was created with the placeholder 'x' as password hash. delete_self sends a
        // password, so a real bcrypt hash has to be stored first.
        QVERIFY2(runScript(*m_db, QString(R"(
            insert into auth.users (id, email, encrypted_password, email_confirmed_at) values
                ('%1', 'admin@kavlo.example', 'x', now());
            insert into public.admins (user_id) values ('%1');
            update auth.users set encrypted_password = extensions.crypt('Sekret-123', extensions.gen_salt('bf'))
                where id = '%2';
        )").arg(admin, kOwnerB)).ok(), "arranging the accounts");
        // Nobody signs in: the token is signed with the backend's own secret, names the user in
        // "sub" and lasts an hour.
        const auto headers = [&](const QString &user, const QByteArray &type) {
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            auto h = authHeaders(b.anonKey(), signToken({{"sub", user}, {"role", "authenticated"},
                                                         {"aud", "authenticated"}, {"exp", now + 3600}},
                                                        b.jwtSecret()));
            h << qMakePair(QByteArray("Content-Type"), type);
            return h;
        };
        const auto upload = [&](const QString &user, const QString &path, const QByteArray &type) {
            return http.call("POST", "/storage/v1/object/photos/" + path, headers(user, type), "bytes");
        };
        const auto call = [&](const QString &user, const QJsonObject &body) {
            return http.call("POST", "/functions/v1/admin-users", headers(user, "application/json"),
                             QJsonDocument(body).toJson());
        };
        // Counts files on disk, so the bytes are checked as well as the rows. The a.jpg row from
        // initTestCase was inserted by SQL and has no file, hence 3 after three uploads.
        const auto files = [&] { return QDir(b.dataDir() + "/storage").entryList(QDir::Files).size(); };
        const QString inA = "companies/" + m_companyA + "/cars/ca000000-0000-4000-8000-000000000001/";
        const QString inB = "companies/" + m_companyB + "/rentals/r/";
        QCOMPARE(upload(kOwnerA, inA + "1-1.jpg", "image/jpeg").status, 200);
        QCOMPARE(upload(kOwnerA, inA + "2-2.pdf", "application/pdf").status, 200);
        QCOMPARE(upload(kOwnerB, inB + "3-3.webp", "image/webp").status, 200);
        // The bucket takes only what the application stores.
        const auto page = upload(kOwnerB, inB + "4-4.html", "text/html");
        // The refusal is read from the JSON body, where the code is a string. The count that
        // follows shows that the refused upload left no file.
        QCOMPARE(page.json().object().value("statusCode").toString(), QString("415"));
        QCOMPARE(files(), 3);

        const auto left = [&](const QString &company) {
            // Adds seven counts into one number, so "0" means that each of them is zero.
            return m_db->scalar(
                "select (select count(*) from public.companies where id = $1::uuid) "
                "+ (select count(*) from public.cars where company_id = $1::uuid) "
                "+ (select count(*) from public.rentals where company_id = $1::uuid) "
                "+ (select count(*) from public.expenses where company_id = $1::uuid) "
                "+ (select count(*) from public.company_settings where company_id = $1::uuid) "
                "+ (select count(*) from public.profiles where company_id = $1::uuid) "
                "+ (select count(*) from storage.objects where name like 'companies/' || $1 || '/%')",
                {company});
        };
        // Company A also has the a.jpg row without a file, and that must not stop the deletion.
        const auto deleted = call(admin, {{"action", "delete_company"}, {"company_id", m_companyA}});
        QVERIFY2(deleted.status == 200, deleted.body.constData());
        QCOMPARE(deleted.json().object().value("company_deleted"), QJsonValue(true));
        QCOMPARE(left(m_companyA), QString("0"));
        // Of the three files, A's two are gone and B's one remains.
        QCOMPARE(files(), 1);

        const auto leaving = call(kOwnerB, {{"action", "delete_self"}, {"password", "Sekret-123"}});
        QVERIFY2(leaving.status == 200, leaving.body.constData());
        QCOMPARE(leaving.json().object().value("company_deleted"), QJsonValue(true));
        QCOMPARE(left(m_companyB), QString("0"));
        // left() counts profiles but not accounts, so the account is checked by itself.
        QCOMPARE(m_db->scalar("select count(*) from auth.users where id = $1", {kOwnerB}), QString("0"));
        QCOMPARE(files(), 0);
    }
};
KAVLO_TEST(HostedPush)

#include "hosted_push_test.moc"
