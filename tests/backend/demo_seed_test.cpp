/*
 * Loads the demo SQL script into a fresh test database once, then examines the result from several
 * sides: the account list it returns, the contents of its tables, what signed-in users can read,
 * and the effect of a second load. The slots share that database and the result of the first load,
 * and they expect it as the script left it. Most expectations are rows of SQL text with the answer
 * as text. The last slot hashes the tables before and after loading again.
 */
#include "support/act_as.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QFile>
#include <QtTest>

#include <memory>

using kavlo::test::ActAs;
using kavlo::test::runScript;
using kavlo::test::SqlResult;
using kavlo::test::TestDatabase;

namespace {
// Gives an empty string if the file cannot be opened; initTestCase turns that into a failure, so
// an unreadable script is not taken for one that ran well.
QString seedScript()
{
    QFile f(QStringLiteral(KAVLO_SOURCE_DIR) + "/backend/seed/demo.sql");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Every row of every table the seed writes, timestamps included.
QString fingerprint(TestDatabase &db)
{
    // Casting a whole row to text covers every column, also ones added later. Ordering by that
    // text makes the hash independent of the order in which rows are read, and union all keeps
    // equal rows, so a duplicate changes it. A table that the seed starts to write must be added
    // here by hand.
    return db.scalar(
        "select md5(string_agg(t, '|' order by t)) from ("
        "select u::text as t from auth.users u union all select c::text from companies c "
        "union all select p::text from profiles p union all select a::text from admins a "
        "union all select c::text from cars c union all select r::text from rentals r "
        "union all select e::text from expenses e union all select s::text from company_settings s) x");
}

// The fixed id that the script gives the demo company; the queries below put it straight into
// their SQL text.
const QString kCompany = "c0000000-0000-4000-8000-000000000001";
} // namespace

// The demo company that `--seed demo` loads, and that loading it again changes nothing.
class DemoSeed : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    // Kept from the first load for two slots: one checks the accounts in it, the other compares it
    // with the result of the second load.
    SqlResult m_first;

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        const auto script = seedScript();
        QVERIFY(!script.isEmpty());
        m_first = runScript(*m_db, script);
        QVERIFY2(m_first.ok(), qPrintable(m_first.message));
    }

    // The script's result has one row per account, which arrives as text with tabs between role,
    // email and password. The password is tested by running crypt with the stored hash as its
    // salt, which gives the same hash back only for the right password. An account whose email is
    // not confirmed finds no row and fails as well.
    void seed_listsTheAccountsToPrint()
    {
        QCOMPARE(m_first.columns, (QStringList{"role", "email", "password"}));
        QCOMPARE(m_first.rows.size(), 3);
        QStringList roles;
        for (const auto &row : m_first.rows) {
            const auto f = row.split('\t');
            roles << f[0];
            // the printed password opens the account, stored as a bcrypt hash
            QCOMPARE(m_db->scalar("select (encrypted_password like '$2a$%' and "
                                  "encrypted_password = extensions.crypt($2, encrypted_password))::text "
                                  "from auth.users where email = $1 and email_confirmed_at is not null",
                                  {f[1], f[2]}),
                     QString("true"));
        }
        QCOMPARE(roles, (QStringList{"owner", "staff", "admin"}));
    }

    // Each row holds a query for a single value and the expected text, so booleans are cast and
    // compared with "true". Dates are measured against the database's current day, because the
    // script must look fresh whenever it is loaded.
    void seed_holdsTheDemoCompany_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one company") << "select count(*) from companies where active"
                                     << "1";
        QTest::newRow("owner and staff in it")
            << "select string_agg(role, ',' order by role) from profiles where company_id = '" + kCompany +
                   "'"
            << "owner,staff";
        QTest::newRow("administrator without company")
            << "select count(*) from admins a join profiles p on p.id = a.user_id where p.company_id is null"
            << "1";
        QTest::newRow("eight cars") << "select count(*) from cars where company_id = '" + kCompany + "'"
                                    << "8";
        // Counts over all cars without a company filter; with the eight counted above, this means
        // that each of them has a plate of the form AA 123 BB.
        QTest::newRow("Albanian plates")
            << "select count(*) from cars where plate ~ '^[A-Z]{2} [0-9]{3} [A-Z]{2}$'"
            << "8";
        // The ?& operator is true only if all the listed keys are present, so a car that lacks one
        // of the five drops out of the count.
        QTest::newRow("all five documents dated")
            << "select count(*) from cars where docs ?& array['tpl', 'kasko', 'kolaudim', 'taksa', 'leje']"
            << "8";
        QTest::newRow("one car in maintenance") << "select count(*) from cars where status = 'mirembajtje'"
                                                << "1";
        // jsonb_each_text turns each document of a car into its own row, so this counts documents
        // and not cars: one car with two expired papers would give 2.
        QTest::newRow("one expired document")
            << "select count(*) from cars c, jsonb_each_text(c.docs) d where d.value::date < current_date"
            << "1";
        QTest::newRow("documents expiring within the alert days")
            << "select (count(*) >= 2)::text from cars c, jsonb_each_text(c.docs) d "
               "where d.value::date between current_date and current_date + 30"
            << "true";
        QTest::newRow("rentals in every status")
            << "select string_agg(distinct status, ',' order by status) from rentals"
            << "aktiv,anuluar,perfunduar,rezervuar";
        QTest::newRow("one running rental is late")
            << "select count(*) from rentals where status = 'aktiv' and end_at < now()"
            << "1";
        // bool_and gives null when there are no rentals, so an empty table fails here too.
        QTest::newRow("rentals around today") << "select bool_and(start_at > now() - interval '16 days' and "
                                                 "end_at < now() + interval '16 days')::text "
                                                 "from rentals"
                                              << "true";
        // In 2026, for instance, the pattern is 2026/0%, so the numbers must start with the year
        // of loading.
        QTest::newRow("contract numbers of this year")
            << "select count(*) from rentals where contract_no like to_char(now(), 'YYYY') || '/0%'"
            << "8";
        QTest::newRow("clients named") << "select count(*) from rentals where client ->> 'name' <> ''"
                                       << "8";
        QTest::newRow("expenses with next-service km")
            << "select (count(*) >= 3)::text from expenses where next_km is not null"
            << "true";
        // A service is overdue once the car's km has reached next_km, equality included.
        QTest::newRow("a service overdue by km")
            << "select count(*) from expenses e join cars c on c.id = e.car_id where e.next_km <= c.km"
            << "1";
        QTest::newRow("terms in both languages") << "select (data ->> 'terms' like 'Qiramarrësi%' and data "
                                                    "->> 'termsEn' like 'The lessee%')::text "
                                                    "from company_settings where company_id = '" +
                                                        kCompany + "'"
                                                 << "true";
    }
    void seed_holdsTheDemoCompany()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QCOMPARE(m_db->scalar(sql), expected);
        // Names the database's own message when a query left an error behind.
        QVERIFY2(m_db->lastError().isEmpty(), qPrintable(m_db->lastError()));
    }

    // The other slots query the database directly; here the same data is read as a given user, so
    // the row rules apply. The owner must see all eight cars, and the administrator, who belongs
    // to no company, gets the one company through the statistics function.
    void seed_isReadableThroughTheRowRules()
    {
        const auto owner = m_db->scalar("select id from auth.users where email like 'arben%'");
        QCOMPARE(ActAs::user(*m_db, owner).run("select count(*) from cars").outcome(), QString("8"));
        const auto admin = m_db->scalar("select user_id from admins");
        QCOMPARE(ActAs::user(*m_db, admin).run("select count(*) from admin_company_stats()").outcome(),
                 QString("1"));
    }

    // Compares both the returned account list and the table contents. Since the fingerprint
    // includes password hashes and timestamps, a second load that hashed the same password with a
    // new salt, or just refreshed a date, would fail here.
    void seed_twice_changesNothing()
    {
        const auto before = fingerprint(*m_db);
        QVERIFY(!before.isEmpty());
        const auto second = runScript(*m_db, seedScript());
        QVERIFY2(second.ok(), qPrintable(second.message));
        QCOMPARE(second.rows, m_first.rows);
        QCOMPARE(fingerprint(*m_db), before);
    }
};
KAVLO_TEST(DemoSeed)

#include "demo_seed_test.moc"
