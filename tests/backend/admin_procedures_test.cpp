/*
 * Runs the two console procedures as an administrator on a test database and compares their rows
 * with the known content of a small world of companies. The world is built once, with an edited
 * car, a sign-in, a ban and an empty company added, and all tests share it. They only read, so
 * their order does not matter, but a changed fixture shifts the expected counts in several of
 * them. Rows arrive as text with a tab between columns.
 */
#include "support/act_as.h"
#include "support/company_world.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QtTest>

#include <memory>

using kavlo::test::ActAs;
using kavlo::test::CompanyWorld;
using kavlo::test::TestDatabase;

// What the administrators' console reads: one row per company with its counts and last
// activity, one row per account with its profile, company and last sign-in.
class AdminProcedures : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;

    // Fills in placeholders such as {carB1}, runs the statement as the administrator and returns
    // its rows. An error is logged and not asserted, so its message appears beside the comparison
    // that the caller makes next.
    QStringList asAdmin(const QString &sql)
    {
        const auto r = ActAs::user(*m_db, CompanyWorld::id("admin")).run(CompanyWorld::expand(sql));
        if (!r.ok())
            qWarning() << r.message;
        return r.rows;
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        const auto err = CompanyWorld::build(*m_db);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        // Later activity in B, a sign-in and a ban, and a company with nothing in it.
        m_db->query(CompanyWorld::expand(R"sql(
            update cars set km = 3100 where id = '{carB1}';
            )sql"));
        m_db->query(CompanyWorld::expand(
            "update auth.users set last_sign_in_at = '2026-12-01T08:30:00Z' where id = '{staffA}'"));
        // A hundred years keep the ban in force whenever the test runs. The statement leaves the
        // profile alone, yet the overview is expected to report this account as not active.
        m_db->query(CompanyWorld::expand(
            "update auth.users set banned_until = now() + interval '100 years' where id = '{ownerB}'"));
        // A company without users, cars or rentals is the case where there is no activity to
        // report.
        m_db->query("insert into companies (name) values ('Bosh')");
        QVERIFY2(m_db->lastError().isEmpty(), qPrintable(m_db->lastError()));
    }

    void procedures_haveTheConsoleColumns_data()
    {
        QTest::addColumn<QString>("proc");
        QTest::addColumn<QString>("columns");
        QTest::newRow("company stats") << "admin_company_stats"
                                       << "company_id,users,cars,rentals,last_activity";
        QTest::newRow("users overview")
            << "admin_users_overview"
            << "id,email,full_name,role,active,company_id,company_name,last_sign_in_at,created_at";
    }
    void procedures_haveTheConsoleColumns()
    {
        QFETCH(QString, proc);
        QFETCH(QString, columns);
        // Goes to ActAs directly because asAdmin() hands back just the rows, while this test needs
        // the column names. Joining the names makes their order part of the check.
        const auto r =
            ActAs::user(*m_db, CompanyWorld::id("admin")).run("select * from public." + proc + "()");
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(r.columns.join(','), columns);
    }

    void companyStats_countEachCompany_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("counts"); // users, cars, rentals
        // The three users of A are ownerA, staffA and blockedA, so a suspended profile still
        // counts.
        QTest::newRow("A") << CompanyWorld::id("companyA") << "3,2,1";
        QTest::newRow("B") << CompanyWorld::id("companyB") << "1,1,1";
        // A suspended company keeps its row and its counts.
        QTest::newRow("suspended C") << CompanyWorld::id("companyC") << "1,1,0";
    }
    void companyStats_countEachCompany()
    {
        QFETCH(QString, company);
        QFETCH(QString, counts);
        // Joining the counts in SQL gives one string for each row, so the comparison also fails if
        // the company has no row or two.
        const auto rows = asAdmin(QString("select users || ',' || cars || ',' || rentals "
                                          "from admin_company_stats() where company_id = '%1'")
                                      .arg(company));
        QCOMPARE(rows, QStringList{counts});
    }

    void companyStats_lastActivityIsTheNewestRow()
    {
        // B's car was edited after everything else of B was made.
        QCOMPARE(
            asAdmin("select (s.last_activity = (select updated_at from cars where id = '{carB1}'))::text "
                    "from admin_company_stats() s where s.company_id = '{companyB}'"),
            QStringList{"true"});
        // For A just a lower bound is checked: rows of other tables may be newer than its latest
        // rental, but the result must not be older than that.
        QCOMPARE(asAdmin("select (s.last_activity >= (select max(updated_at) from rentals "
                         "where company_id = '{companyA}'))::text "
                         "from admin_company_stats() s where s.company_id = '{companyA}'"),
                 QStringList{"true"});
        // An empty company has a null last activity, which coalesce turns into a word that can be
        // compared; an inner join inside the procedure would lose the row instead.
        QCOMPARE(asAdmin("select coalesce(s.last_activity::text, 'never') from admin_company_stats() s "
                         "join companies c on c.id = s.company_id where c.name = 'Bosh'"),
                 QStringList{"never"});
        // Companies A, B and C and the empty one.
        QCOMPARE(asAdmin("select count(*) from admin_company_stats()"), QStringList{"4"});
    }

    void usersOverview_describesEachAccount_data()
    {
        QTest::addColumn<QString>("user");
        // full_name, role, active, company_name, last_sign_in_at
        QTest::addColumn<QString>("expected");
        QTest::newRow("owner") << "ownerA"
                               << "Ana Alfa|owner|true|Alfa Rent|";
        // The time was stored with a Z and comes back in PostgreSQL's own notation, with a space
        // and +00.
        QTest::newRow("staff who signed in") << "staffA"
                                             << "Sokol Alfa|staff|true|Alfa Rent|2026-12-01 08:30:00+00";
        QTest::newRow("suspended profile") << "blockedA"
                                           << "Blerta Alfa|staff|false|Alfa Rent|";
        QTest::newRow("banned account") << "ownerB"
                                        << "Besa Beta|owner|false|Beta Cars|";
        // The company's suspension does not show in the account's own active value.
        QTest::newRow("member of a suspended company") << "ownerC"
                                                       << "Genc Gama|owner|true|Gama Auto|";
        QTest::newRow("account without company") << "loner"
                                                 << "Lulzim Vetëm|staff|true||";
    }
    void usersOverview_describesEachAccount()
    {
        QFETCH(QString, user);
        QFETCH(QString, expected);
        // concat_ws skips nulls, so a missing company or sign-in is first turned into an empty
        // string; otherwise the fields after it would move up. The account without a company
        // therefore ends in two bars.
        const auto rows = asAdmin(
            QString("select concat_ws('|', full_name, role, active::text, coalesce(company_name, ''), "
                    "coalesce(last_sign_in_at::text, '')), email, created_at is not null "
                    "from admin_users_overview() where id = '%1'")
                .arg(CompanyWorld::id(user)));
        QCOMPARE(rows.size(), 1);
        const auto f = rows.first().split('\t');
        QCOMPARE(f[0], expected);
        QCOMPARE(f[1], m_db->scalar("select email from auth.users where id = $1", {CompanyWorld::id(user)}));
        // A plain boolean column is printed as t, while the active::text inside the joined string
        // gives true.
        QCOMPARE(f[2], QString("t"));
    }

    // The world has seven accounts. A join that repeats an account would raise the first number
    // above the second, and one that drops accounts without a company would lower both.
    void usersOverview_listsEveryAccountOnce()
    {
        QCOMPARE(asAdmin("select count(*), count(distinct id) from admin_users_overview()"),
                 QStringList{"7\t7"});
    }
};
KAVLO_TEST(AdminProcedures)

#include "admin_procedures_test.moc"
