/*
 * Checks the ground that tests on a TestDatabase stand on: a new instance has both migration
 * histories filled and runs in UTC, and a table made in one instance does not show in another.
 */
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QtTest>

using kavlo::test::TestDatabase;

// Each test gets a database of its own, cloned from the migrated template.
class DatabaseFixture : public QObject {
    Q_OBJECT
private slots:
    void clone_holds_the_migrations()
    {
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QVERIFY(db.scalar("select count(*) from kavlo.platform_migrations").toInt() > 0);
        QVERIFY(db.scalar("select count(*) from supabase_migrations.schema_migrations").toInt() > 0);
        QCOMPARE(db.scalar("show timezone"), QString("UTC"));
    }
    void clones_do_not_share_data()
    {
        TestDatabase a, b;
        QVERIFY2(a.ok() && b.ok(), qPrintable(a.error() + b.error()));
        a.query("create table marker(x int)");
        QVERIFY(a.lastError().isEmpty());
        // The question goes to the catalog, because selecting from marker itself would fail in b.
        QCOMPARE(b.scalar("select count(*) from pg_tables where tablename = 'marker'"), QString("0"));
    }
};
KAVLO_TEST(DatabaseFixture)

#include "fixture_test.moc"
