/*
 * Checks the database schema by querying a test database: column lists, defaults, privileges,
 * ownership, triggers and indexes. Most checks ask the catalogue for the offenders and expect an
 * empty list, so a failure names the tables at fault. The tests share one database and leave their
 * rows in it, except for the updated_at test, which builds a new one for each table.
 */
#include "support/act_as.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

using kavlo::test::TestDatabase;

// The tables as the application reads and writes them, with row rules on each of them.
class SchemaShape : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    }

    void tables_haveTheRowKeys_data()
    {
        // The names stand in the order the columns have in the table, and the whole text is
        // compared. Adding, dropping or moving a column therefore means changing its row here.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("columns");
        QTest::newRow("admins") << "admins"
                                << "user_id,created_at";
        QTest::newRow("profiles") << "profiles"
                                  << "id,company_id,email,full_name,role,active,created_at,updated_at";
        QTest::newRow("companies") << "companies"
                                   << "id,name,contact,notes,active,created_at,updated_at";
        QTest::newRow("cars")
            << "cars"
            << "id,company_id,plate,make,model,year,color,seats,fuel,gear,status,km,rate,vin,"
               "docs,doc_files,notes,created_at,updated_at";
        QTest::newRow("rentals")
            << "rentals"
            << "id,company_id,car_id,contract_no,start_at,end_at,pickup_place,return_place,"
               "client,rate,extra,days,total,deposit,paid,kasko,status,notes,checkout,checkin,"
               "created_at,updated_at";
        QTest::newRow("expenses") << "expenses"
                                  << "id,company_id,car_id,date,category,description,amount,km,next_km,files,"
                                     "created_at,updated_at";
        QTest::newRow("company_settings") << "company_settings"
                                          << "company_id,data,created_at,updated_at";
    }
    void tables_haveTheRowKeys()
    {
        QFETCH(QString, table);
        QFETCH(QString, columns);
        QCOMPARE(
            m_db->scalar("select string_agg(column_name, ',' order by ordinal_position) "
                         "from information_schema.columns where table_schema = 'public' and table_name = $1",
                         {table}),
            columns);
    }

    // Defaults the application relies on when it leaves a key out.
    void newRows_getTheirDefaults_data()
    {
        // Each statement leaves out the columns under test and returns their values joined into
        // one text. In SQL one null makes a whole || chain null, so a lost default fails the row;
        // columns that are expected to be null go through coalesce and show as "none".
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("company") << "insert into companies default values "
                                    "returning (id is not null)::text || active || name"
                                 << "truetrue";
        // "aktiv00{}{}" reads as status aktiv, km 0, rate 0, docs {} and doc_files {}.
        QTest::newRow("car") << "insert into cars (company_id) values ((select id from companies limit 1)) "
                                "returning status || km || rate || docs::text || doc_files::text"
                             << "aktiv00{}{}";
        // Takes company and car from the cars table, as the expense row does, so the car row has
        // to run first: with no car the select finds nothing to insert.
        QTest::newRow("rental") << "insert into rentals (company_id, car_id, start_at, end_at) "
                                   "select company_id, id, now(), now() + interval '1 day' from cars limit 1 "
                                   "returning status || days || kasko || client::text || "
                                   "coalesce(checkout::text, 'none') || contract_no"
                                << "rezervuar1false{}none";
        QTest::newRow("expense") << "insert into expenses (company_id, car_id, date) "
                                    "select company_id, id, current_date from cars limit 1 "
                                    "returning files::text || amount || coalesce(next_km::text, 'none')"
                                 << "[]0none";
    }
    void newRows_getTheirDefaults()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        // Lets the car row run by itself, when the company row has not yet made a company for it
        // to point to.
        if (m_db->scalar("select count(*) from companies") == "0")
            m_db->query("insert into companies (name) values ('Prova')");
        QCOMPARE(m_db->scalar(sql), expected);
        QVERIFY2(m_db->lastError().isEmpty(), qPrintable(m_db->lastError()));
    }

    // Anything in the exposed schema is open to every API role unless a row rule says
    // otherwise, so every table there has row rules, or no API role may touch it.
    void exposedTables_allHaveRowRules()
    {
        // Lists ordinary and partitioned tables that have row security off and that either API
        // role may select from. A table without row rules passes when neither role holds that
        // privilege.
        QCOMPARE(m_db->query("select c.relname from pg_class c where c.relnamespace = 'public'::regnamespace "
                             "and c.relkind in ('r', 'p') and not c.relrowsecurity "
                             "and (has_table_privilege('anon', c.oid, 'select') "
                             "or has_table_privilege('authenticated', c.oid, 'select'))"),
                 QStringList());
    }

    // TRUNCATE passes the row rules by; no API user may empty a table.
    void apiRoles_cannotEmptyTables()
    {
        // Pairs each table with both API roles, so a failure reads like "cars anon".
        QCOMPARE(m_db->query("select c.relname || ' ' || r.rolname from pg_class c, pg_roles r "
                             "where c.relnamespace = 'public'::regnamespace and c.relkind = 'r' "
                             "and r.rolname in ('anon', 'authenticated') "
                             "and has_table_privilege(r.rolname, c.oid, 'truncate')"),
                 QStringList());
        // The other side of the check: authenticated does hold privileges on cars, so the empty
        // list above does not come from a role that was granted nothing.
        QCOMPARE(m_db->scalar(
                     "select has_table_privilege('authenticated', 'public.cars', 'select, insert, update, "
                     "delete')::text"),
                 QString("true"));
    }

    // The project's migrations run as the project owner's role, which is no superuser, as on
    // a hosted project; each file of supabase/migrations is recorded where the CLI looks.
    void projectMigrations_ranAsTheOwnerRole()
    {
        // A superuser passes over privileges and row rules, so migrations run as one could succeed
        // here and still fail under a plain owner.
        QCOMPARE(m_db->scalar("select rolsuper::text from pg_roles where rolname = 'postgres'"),
                 QString("false"));
        // A table owned by some other role would mean that it was created outside the owner's
        // session.
        QCOMPARE(m_db->query("select c.relname from pg_class c where c.relnamespace = 'public'::regnamespace "
                             "and c.relkind = 'r' and pg_get_userbyid(c.relowner) <> 'postgres'"),
                 QStringList());
        QStringList files;
        // "0012_car_rules.sql" becomes version "0012" and name "car_rules", joined by a tab to
        // match the two columns of the query: the first '_' divides them and chopped(4) drops
        // ".sql". The files are sorted by name and the records by version, so the prefixes must
        // sort alike both ways.
        for (const auto &f : QDir(QStringLiteral(KAVLO_SOURCE_DIR) + "/supabase/migrations")
                                 .entryList({"*.sql"}, QDir::Files, QDir::Name))
            files << f.section('_', 0, 0) + "\t" + f.section('_', 1).chopped(4);
        QCOMPARE(
            m_db->query("select version, name from supabase_migrations.schema_migrations order by version"),
            files);
    }

    // The change feed carries exactly the published tables: one taken out of the publication
    // stops recording changes, and records them again once it is back.
    // The company tables are not published (their changes go to the companies' private
    // topics); a table put in the publication gets the trigger that records its row changes,
    // and loses it when taken out again.
    void realtime_followsThePublication()
    {
        // Reads the triggers anew at each call, so the same question can be asked before, during
        // and after the change.
        const auto recorded = [this] {
            return m_db->query("select c.relname from pg_trigger g join pg_class c on c.oid = g.tgrelid "
                               "where g.tgname = 'realtime_changes' order by 1");
        };
        QCOMPARE(recorded(), QStringList());
        // The publication is altered as postgres, the role that owns the tables, so the trigger
        // must also come and go without superuser rights.
        auto r = kavlo::test::runScript(*m_db, "set role postgres; "
                                               "alter publication supabase_realtime add table public.expenses");
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(recorded(), QStringList{"expenses"});
        r = kavlo::test::runScript(*m_db, "set role postgres; "
                                          "alter publication supabase_realtime drop table public.expenses");
        QVERIFY2(r.ok(), qPrintable(r.message));
        // Also shows that the publication is back as it was, which matters because later tests use
        // the same database.
        QCOMPARE(recorded(), QStringList());
        // 'd' is the default replica identity. The company tables must still have it, expenses
        // included after its time in the publication.
        QCOMPARE(
            m_db->query("select c.relname from pg_class c where c.relname = any(array['cars', 'rentals', "
                        "'expenses', 'company_settings']) and c.relreplident <> 'd'"),
            QStringList());
    }

    void companyColumns_areIndexed()
    {
        // indkey[0] is the first column of an index, so company_id has to lead: an index on
        // (car_id, company_id) does not count, while a primary key that starts with it does.
        // information_schema.columns covers views too, so a view with this column would be listed
        // as well.
        QCOMPARE(
            m_db->query(
                "select c.table_name from information_schema.columns c "
                "where c.table_schema = 'public' and c.column_name = 'company_id' "
                "and not exists (select 1 from pg_index i join pg_attribute a "
                "on a.attrelid = i.indrelid and a.attnum = i.indkey[0] "
                "where i.indrelid = ('public.' || c.table_name)::regclass and a.attname = 'company_id')"),
            QStringList());
    }

    // A hosted project has its own auth schema; the file that makes ours leaves it alone.
    void authSchemaFile_leavesAnExistingOne()
    {
        QFile f(QStringLiteral(KAVLO_SOURCE_DIR) + "/backend/platform/0010_auth.sql");
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The row goes in before the file is run again, so finding it afterwards proves that the
        // table was neither dropped nor emptied.
        m_db->query("insert into auth.users (email) values ('mbetet@k.example')");
        QVERIFY2(m_db->lastError().isEmpty(), qPrintable(m_db->lastError()));
        const auto r = kavlo::test::runScript(*m_db, QString::fromUtf8(f.readAll()));
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(m_db->scalar("select count(*) from auth.users where email = 'mbetet@k.example'"),
                 QString("1"));
    }

    void everyEdit_movesUpdatedAt_data()
    {
        QTest::addColumn<QString>("table");
        // The tables that have an updated_at column; admins has none and is left out.
        for (const char *t : {"companies", "profiles", "cars", "rentals", "expenses", "company_settings"})
            QTest::newRow(t) << QString(t);
    }
    void everyEdit_movesUpdatedAt()
    {
        QFETCH(QString, table);
        // A new database for each table, so no row has been edited before and the first comparison
        // can hold for all of them. The inserts go from company to user and car, then to the rows
        // that refer to them.
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        db.query("insert into companies (id, name) values ('c0000000-0000-4000-8000-000000000001', 'K')");
        // Nothing here inserts into profiles, yet the check for that table needs a row. It has to
        // come from adding this user, whose metadata names the company.
        db.query("insert into auth.users (id, email, raw_app_meta_data) values "
                 "('a0000000-0000-4000-8000-000000000001', 'u@k.example', "
                 "'{\"company_id\": \"c0000000-0000-4000-8000-000000000001\"}')");
        db.query("insert into cars (id, company_id) values "
                 "('ca000000-0000-4000-8000-000000000001', 'c0000000-0000-4000-8000-000000000001')");
        db.query("insert into rentals (company_id, car_id, start_at, end_at) values "
                 "('c0000000-0000-4000-8000-000000000001', 'ca000000-0000-4000-8000-000000000001', now(), "
                 "now() + interval '1 day')");
        db.query(
            "insert into expenses (company_id, car_id, date) values "
            "('c0000000-0000-4000-8000-000000000001', 'ca000000-0000-4000-8000-000000000001', current_date)");
        db.query("insert into company_settings (company_id) values ('c0000000-0000-4000-8000-000000000001')");
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
        // bool_and over an empty table is null, not true, so this also proves that the table has a
        // row to edit.
        QCOMPARE(db.scalar(QString("select bool_and(updated_at = created_at)::text from %1").arg(table)),
                 QString("true"));
        // Sets a column to its own value: even an edit that changes nothing has to move
        // updated_at, while created_at stays as the mark to compare with.
        db.query(QString("update %1 set created_at = created_at").arg(table));
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
        QCOMPARE(db.scalar(QString("select bool_and(updated_at > created_at)::text from %1").arg(table)),
                 QString("true"));
    }
};
KAVLO_TEST(SchemaShape)

#include "schema_shape_test.moc"
