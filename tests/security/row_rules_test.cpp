/*
 * Runs SQL against a PostgreSQL test database as different callers and compares what each one gets
 * with an expected text. In RowRules the cases are table rows of caller, statement and
 * expectation; check() turns the caller's name into an ActAs, runs the statement through it and
 * compares the outcome. That class builds one company world in initTestCase() and shares it among
 * its cases, so the expected counts hold only while no case leaves a change behind.
 * RowRuleRefusals builds a world of its own and reads the stored rows back after writes that were
 * refused.
 */
#include "support/act_as.h"
#include "support/company_world.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QtTest>

#include <memory>

using kavlo::test::ActAs;
using kavlo::test::CompanyWorld;
using kavlo::test::SqlResult;
using kavlo::test::TestDatabase;

namespace {
// Turns the caller column of a test row into an identity. "anon" and "service" are tested first
// because they are roles and not people; any other name is looked up with CompanyWorld::id(), so a
// new person in the tables must be known there.
ActAs actor(TestDatabase &db, const QString &name)
{
    if (name == "anon")
        return ActAs::anon(db);
    if (name == "service")
        return ActAs::serviceRole(db);
    return ActAs::user(db, CompanyWorld::id(name));
}

// Used for failure messages only. A refusal's outcome is just its SQLSTATE, and 42501 can come
// from a row rule as well as from a missing privilege, so the server's message is added to tell
// them apart.
QString describe(const SqlResult &r)
{
    return r.ok() ? r.outcome() : r.sqlstate + " " + r.message;
}
} // namespace

// Who may read and write which rows, decided by PostgreSQL for each caller. Every case
// runs in its own transaction and is rolled back, so the cases do not see each other.
// An outcome is the SQLSTATE of a refusal, the count a query returns or the number of
// rows a write touched (0: the rule hid the rows).
class RowRules : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;

    // The statement goes through CompanyWorld::expand(), which puts ids in place of names such as
    // {carB1}. The expected text does not, so an id expected there has to be passed ready made.
    // The values are streamed in the order in which columns() declares them; changing one order
    // means changing the other.
    void addRow(const char *name, const char *who, const char *sql, const char *expected)
    {
        QTest::newRow(name) << QString(who) << CompanyWorld::expand(sql) << QString(expected);
    }

    // Has to run before the first row is added, since Qt Test needs the columns to exist by then.
    // The names are the ones check() fetches, and the type must match on both sides.
    void columns()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
    }

    // QFETCH looks the values up in the row Qt Test is currently running, which is why one helper
    // can serve all the table tests. A failed QVERIFY2 returns from check() alone, so a slot that
    // calls it should do nothing afterwards.
    void check()
    {
        QFETCH(QString, who);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        // tryRun() keeps the cases apart: one row deletes company C and another creates "Delta",
        // yet admin_company_stats is still expected to give 3 rows in a later test.
        const auto r = actor(*m_db, who).tryRun(sql);
        // The four values are passed to a single arg() call, which replaces all markers in one
        // pass. With chained calls, a % followed by a digit inside the SQL could be taken for a
        // marker.
        QVERIFY2(r.outcome() == expected,
                 qPrintable(QString("%1 as %2 gave %3, expected %4").arg(sql, who, describe(r), expected)));
    }

private slots:
    // Qt Test calls this once before the other slots and runs none of them if it fails. The
    // connection is checked before the world is built on it; build() reports failure as a
    // non-empty text.
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        const auto err = CompanyWorld::build(*m_db);
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    // The expected counts fit together: 4 cars in all, 2 of company A, 1 of B and carC1 of C.
    // Cars, rentals, expenses and settings are open to a member only while both the profile and
    // the company are active, so blockedA and ownerC get 0 although their companies have cars.
    void companyTables_followTheCompanyRule_data()
    {
        columns();
        // reading
        addRow("staff reads own cars", "staffA", "select count(*) from cars", "2");
        addRow("owner B reads own cars", "ownerB", "select count(*) from cars", "1");
        addRow("admin reads every car", "admin", "select count(*) from cars", "4");
        addRow("service role reads every car", "service", "select count(*) from cars", "4");
        addRow("blocked profile reads no car", "blockedA", "select count(*) from cars", "0");
        addRow("suspended company reads no car", "ownerC", "select count(*) from cars", "0");
        addRow("user without company reads no car", "loner", "select count(*) from cars", "0");
        addRow("anon reads no car", "anon", "select count(*) from cars", "0");
        addRow("staff reads own rentals", "staffA", "select count(*) from rentals", "1");
        // The filter asks for B's rows outright, so the 0 comes from the rule and not from the
        // query. Such a rental does exist: the administrator deletes rentalB further down and
        // touches 1 row.
        addRow("staff reads no rental of B", "staffA",
               "select count(*) from rentals where company_id = '{companyB}'", "0");
        addRow("blocked reads no rental", "blockedA", "select count(*) from rentals", "0");
        addRow("staff reads own expenses", "staffA", "select count(*) from expenses", "1");
        addRow("suspended company reads no expense", "ownerC", "select count(*) from expenses", "0");
        addRow("staff reads own settings", "staffA", "select count(*) from company_settings", "1");
        addRow("admin reads all settings", "admin", "select count(*) from company_settings", "2");
        addRow("blocked reads no settings", "blockedA", "select count(*) from company_settings", "0");

        // inserting
        addRow("staff adds a car to own company", "staffA",
               "insert into cars (company_id, plate) values ('{companyA}', 'AA 999 ZZ')", "1");
        // An insert has no existing row that could be hidden, so a refused one raises 42501. A
        // refused update or delete of a hidden row raises nothing and touches 0 rows. Both forms
        // of refusal appear in these tables, and the expected value must fit the kind of
        // statement.
        addRow("staff adds no car to B", "staffA",
               "insert into cars (company_id, plate) values ('{companyB}', 'BB 999 ZZ')", "42501");
        addRow("blocked adds no car", "blockedA",
               "insert into cars (company_id, plate) values ('{companyA}', 'AA 998 ZZ')", "42501");
        addRow("suspended company adds no car", "ownerC",
               "insert into cars (company_id, plate) values ('{companyC}', 'CC 998 ZZ')", "42501");
        addRow("anon adds no car", "anon", "insert into cars (company_id, plate) values ('{companyA}', 'X')",
               "42501");
        addRow("admin adds a car to B", "admin",
               "insert into cars (company_id, plate) values ('{companyB}', 'BB 997 ZZ')", "1");
        addRow("staff adds no rental to B", "staffA",
               "insert into rentals (company_id, car_id, start_at, end_at) "
               "values ('{companyB}', '{carB1}', now(), now() + interval '1 day')",
               "42501");
        addRow("staff adds a rental to own company", "staffA",
               "insert into rentals (company_id, car_id, contract_no, start_at, end_at) "
               "values ('{companyA}', '{carA2}', '2026/002', now(), now() + interval '1 day')",
               "1");
        addRow(
            "staff adds no expense to B", "staffA",
            "insert into expenses (company_id, car_id, date) values ('{companyB}', '{carB1}', current_date)",
            "42501");
        addRow("staff writes no settings of B", "staffA",
               "insert into company_settings (company_id, data) values ('{companyB}', '{}') "
               "on conflict (company_id) do update set data = excluded.data",
               "42501");
        // Company A already has a settings row, as the count of 1 above shows, so this takes the
        // "do update" branch. The braces of the JSON pass through expand() too, and the row needs
        // them to come out unchanged.
        addRow(
            "staff upserts own settings", "staffA",
            "insert into company_settings (company_id, data) values ('{companyA}', '{\"city\": \"Vlorë\"}') "
            "on conflict (company_id) do update set data = excluded.data",
            "1");

        // upserting on an id, as a save repeated after an unknown outcome does: never onto
        // another company's row, never moving one
        addRow("staff upserts a new car", "staffA",
               "insert into cars (id, company_id, plate) values ('c0000000-0000-4000-8000-0000000000f1', "
               "'{companyA}', 'AA 996 ZZ') on conflict (id) do update set plate = excluded.plate",
               "1");
        // The id exists, so this becomes an update that also writes company_id. It passes because
        // the value written is the company the car already has.
        addRow("staff upserts own car again", "staffA",
               "insert into cars (id, company_id, plate) values ('{carA1}', '{companyA}', 'AA 995 ZZ') "
               "on conflict (id) do update set company_id = excluded.company_id, plate = excluded.plate",
               "1");
        // The proposed row names the caller's own company and would pass as an insert. The id,
        // however, meets a car the caller may not update, and PostgreSQL raises an error for that
        // in an upsert, where a plain update would skip the row and report 0.
        addRow("staff upserts nothing over a car of B", "staffA",
               "insert into cars (id, company_id, plate) values ('{carB1}', '{companyA}', 'AA 994 ZZ') "
               "on conflict (id) do update set company_id = excluded.company_id, plate = excluded.plate",
               "42501");
        // The reverse of the case above: the existing car is the caller's own, but the proposed
        // row belongs to B. The rule is applied to the new row as well as to the stored one.
        addRow("staff moves no car to B by upsert", "staffA",
               "insert into cars (id, company_id, plate) values ('{carA1}', '{companyB}', 'AA 993 ZZ') "
               "on conflict (id) do update set company_id = excluded.company_id, plate = excluded.plate",
               "42501");
        addRow("staff upserts nothing over a rental of B", "staffA",
               "insert into rentals (id, company_id, car_id, contract_no, start_at, end_at) values "
               "('{rentalB}', "
               "'{companyA}', '{carA1}', '2026/050', now(), now() + interval '1 day') "
               "on conflict (id) do update set company_id = excluded.company_id, notes = 'x'",
               "42501");
        addRow("staff upserts nothing over an expense of B", "staffA",
               "insert into expenses (id, company_id, car_id, date) values ('{expenseB}', '{companyA}', "
               "'{carA1}', "
               "current_date) on conflict (id) do update set company_id = excluded.company_id, car_id = "
               "excluded.car_id",
               "42501");

        // updating and deleting
        addRow("staff updates own car", "staffA", "update cars set km = 1500 where id = '{carA1}'", "1");
        // Here the old row is hidden, so nothing matches and the result is 0. In the next case the
        // old row is visible and the new one breaks the rule, which is an error.
        addRow("staff updates no car of B", "staffA", "update cars set km = 1 where id = '{carB1}'", "0");
        addRow("staff moves no car to B", "staffA",
               "update cars set company_id = '{companyB}' where id = '{carA2}'", "42501");
        addRow("blocked updates no car", "blockedA", "update cars set km = 1 where id = '{carA1}'", "0");
        addRow("suspended company updates no car", "ownerC", "update cars set km = 1 where id = '{carC1}'",
               "0");
        addRow("admin updates a car of C", "admin", "update cars set km = 4100 where id = '{carC1}'", "1");
        addRow("staff updates no rental of B", "staffA",
               "update rentals set notes = 'x' where id = '{rentalB}'", "0");
        addRow("owner B updates no settings of A", "ownerB",
               "update company_settings set data = '{}' where company_id = '{companyA}'", "0");
        addRow("staff deletes no car of B", "staffA", "delete from cars where id = '{carB1}'", "0");
        addRow("staff deletes own car", "staffA", "delete from cars where id = '{carA2}'", "1");
        addRow("staff deletes no expense of B", "staffA", "delete from expenses where id = '{expenseB}'",
               "0");
        addRow("staff deletes no rental of B", "staffA", "delete from rentals where id = '{rentalB}'", "0");
        addRow("blocked deletes no rental", "blockedA", "delete from rentals where id = '{rentalA}'", "0");
        // There is no filter, so 0 means that not one car was visible for deletion. It also shows
        // that the role may issue the statement at all; without the table privilege the answer
        // would be 42501.
        addRow("anon deletes no car", "anon", "delete from cars", "0");
        addRow("admin deletes a rental of B", "admin", "delete from rentals where id = '{rentalB}'", "1");
    }
    void companyTables_followTheCompanyRule() { check(); }

    // Reading a company asks for less than reading its cars: a blocked member and the owner of a
    // suspended company still see their own. Joining the names checks which companies are visible
    // and how many, as a second one would lengthen the text.
    void companies_membersReadAdminsWrite_data()
    {
        columns();
        addRow("staff reads own company", "staffA", "select string_agg(name, ',') from companies",
               "Alfa Rent");
        addRow("blocked still reads own company", "blockedA", "select string_agg(name, ',') from companies",
               "Alfa Rent");
        addRow("suspended company reads itself", "ownerC", "select string_agg(name, ',') from companies",
               "Gama Auto");
        addRow("user without company reads none", "loner", "select count(*) from companies", "0");
        addRow("anon reads none", "anon", "select count(*) from companies", "0");
        addRow("admin reads all", "admin", "select count(*) from companies", "3");
        addRow("owner renames no company", "ownerA",
               "update companies set name = 'X' where id = '{companyA}'", "0");
        // The same owner reads this row two cases above, so the 0 shows that seeing a company
        // gives no right to lift its suspension. The insert below has no row to hide and therefore
        // ends in 42501.
        addRow("owner reactivates no company", "ownerC",
               "update companies set active = true where id = '{companyC}'", "0");
        addRow("owner creates no company", "ownerA", "insert into companies (name) values ('Tjetër')",
               "42501");
        addRow("owner deletes no company", "ownerA", "delete from companies where id = '{companyA}'", "0");
        addRow("admin creates a company", "admin", "insert into companies (name) values ('Delta')", "1");
        addRow("admin suspends a company", "admin",
               "update companies set active = false where id = '{companyB}'", "1");
        addRow("admin deletes a company", "admin", "delete from companies where id = '{companyC}'", "1");
    }
    void companies_membersReadAdminsWrite() { check(); }

    // Three levels of reading: oneself, the whole company for an active owner, and all 7 profiles
    // for an administrator. Writing is narrower, since an owner sees staff profiles but cannot
    // change them.
    void profiles_ownRowsAndAdministrators_data()
    {
        columns();
        addRow("staff reads own profile only", "staffA", "select count(*) from profiles", "1");
        // The order inside string_agg makes the text the same on each run. The blocked member is
        // listed, so blocking does not hide a profile from the owner.
        addRow("owner reads own company's profiles", "ownerA",
               "select string_agg(email, ',' order by email) from profiles",
               "blocked.a@alfa.example,owner.a@alfa.example,staff.a@alfa.example");
        // Suspension takes away the owner's wider view but not the own row, hence 1 and not 0.
        addRow("owner of suspended company reads own profile only", "ownerC", "select count(*) from profiles",
               "1");
        addRow("blocked reads own profile", "blockedA", "select string_agg(email, ',') from profiles",
               "blocked.a@alfa.example");
        addRow("owner B reads no profile of A", "ownerB",
               "select count(*) from profiles where company_id = '{companyA}'", "0");
        addRow("admin reads all profiles", "admin", "select count(*) from profiles", "7");
        addRow("anon reads no profile", "anon", "select count(*) from profiles", "0");
        addRow("staff edits own name", "staffA",
               "update profiles set full_name = 'Sokol A.' where id = '{staffA}'", "1");
        addRow("blocked edits own name", "blockedA",
               "update profiles set full_name = 'Blerta A.' where id = '{blockedA}'", "1");
        // The row is the caller's own and a change of name on it succeeds, so it is the change of
        // role that is refused. Changes to company_id and active on one's own row end the same
        // way, as an error and not as 0 rows.
        addRow("staff makes no owner of self", "staffA",
               "update profiles set role = 'owner' where id = '{staffA}'", "42501");
        addRow("staff moves not to another company", "staffA",
               "update profiles set company_id = '{companyB}' where id = '{staffA}'", "42501");
        addRow("blocked reactivates not self", "blockedA",
               "update profiles set active = true where id = '{blockedA}'", "42501");
        addRow("owner of suspended company leaves not", "ownerC",
               "update profiles set company_id = null where id = '{ownerC}'", "42501");
        // The owner can read this profile, but no update rule covers it for that caller, so it
        // counts as hidden for the write: 0 rows and no error.
        addRow("owner changes no staff role", "ownerA",
               "update profiles set role = 'owner' where id = '{staffA}'", "0");
        addRow("owner renames no staff", "ownerA",
               "update profiles set full_name = 'X' where id = '{staffA}'", "0");
        // A profile for this id exists, as the administrator moves it below. The upsert is tried
        // to see that it opens no way into a company past the refusal of a plain change.
        addRow("user creates no profile", "loner",
               "insert into profiles (id, company_id, role) values ('{loner}', '{companyA}', 'owner') "
               "on conflict (id) do update set company_id = excluded.company_id",
               "42501");
        addRow("staff deletes no profile", "staffA", "delete from profiles where id = '{staffA}'", "0");
        addRow("admin makes owner", "admin", "update profiles set role = 'owner' where id = '{staffA}'", "1");
        addRow("admin moves to company", "admin",
               "update profiles set company_id = '{companyB}' where id = '{loner}'", "1");
        addRow("admin reactivates", "admin", "update profiles set active = true where id = '{blockedA}'",
               "1");
        addRow("service role changes role", "service",
               "update profiles set role = 'owner' where id = '{staffA}'", "1");
    }
    void profiles_ownRowsAndAdministrators() { check(); }

    void admins_andPrivateThings_data()
    {
        columns();
        addRow("staff is no admin", "staffA", "select count(*) from admins", "0");
        // The id is worked out here because addRow() does not expand the expected text. The
        // temporary byte array lives until the call ends, and addRow() has copied it into a
        // QString by then.
        addRow("admin sees own row", "admin", "select user_id::text from admins",
               CompanyWorld::id("admin").toUtf8());
        addRow("staff makes no admin of self", "staffA", "insert into admins (user_id) values ('{staffA}')",
               "42501");
        addRow("admin makes no admin over REST", "admin", "insert into admins (user_id) values ('{ownerA}')",
               "42501");
        // The administrator can read the own row, yet an unfiltered delete touches nothing:
        // visible for select does not mean deletable.
        addRow("admin removes no admin over REST", "admin", "delete from admins", "0");
        // The refusal is 42501 and not a count of 0, so access itself is denied. A 0 would mean
        // that the caller may query the table and merely finds no visible row.
        addRow("users table closed to users", "staffA", "select count(*) from auth.users", "42501");
        addRow("users table closed to admins", "admin", "select email from auth.users", "42501");
        addRow("users table closed to anon", "anon", "select count(*) from auth.users", "42501");
        addRow("migrations closed", "staffA", "select count(*) from supabase_migrations.schema_migrations",
               "42501");
        addRow("migrations closed to anon", "anon",
               "select count(*) from supabase_migrations.schema_migrations", "42501");
        addRow("platform migrations closed", "staffA", "select count(*) from kavlo.platform_migrations",
               "42501");
        // The procedures "admin-users" calls with the service key are the service's alone.
        addRow("account facts closed to users", "ownerA", "select count(*) from account_facts('{staffA}')",
               "42501");
        // The target is a member of the caller's own company, and the same suspension gives "ok"
        // through account_manage() below. What is closed is this direct route, not the action.
        addRow("suspending closed to users", "ownerA", "select account_set_active('{staffA}', false)",
               "42501");
        addRow("leaving closed to anon", "anon", "select account_delete_self('{ownerA}', 'Sekret-123')",
               "42501");
        // The one it calls as the caller is for signed-in users alone, and judges them.
        addRow("account manager closed to anon", "anon",
               "select account_manage('set_active', '{staffA}', false)", "42501");
        addRow("account manager closed to the service role", "service",
               "select account_manage('set_active', '{staffA}', false)", "42501");
        // The words in this and the next two cases are values the function returns, not SQLSTATEs.
        // A refusal of this kind arrives as a successful query, so a caller has to read the answer
        // and not just check for an error.
        addRow("account manager refuses staff", "staffA",
               "select account_manage('set_active', '{blockedA}', true)", "not_in_charge");
        // This caller is an owner, unlike the staff member above, so the refusal is about the
        // company and has a word of its own.
        addRow("account manager refuses another company's owner", "ownerB",
               "select account_manage('set_active', '{staffA}', false)", "other_company");
        addRow("account manager lets an owner suspend own staff", "ownerA",
               "select account_manage('set_active', '{staffA}', false)", "ok");
    }
    void admins_andPrivateThings() { check(); }

    // The rule storage applies to the company folder of a path, given as uuid or as text.
    void companyRule_forOneCompany_data()
    {
        columns();
        // The cast of the argument selects the uuid or the text form of the function, and both
        // need cases. The outer ::text gives the boolean as the word "true" or "false" instead of
        // a driver's own form.
        addRow("member, own company", "staffA", "select private.can_access_company('{companyA}'::uuid)::text",
               "true");
        addRow("member, own company as text", "staffA",
               "select private.can_access_company('{companyA}'::text)::text", "true");
        addRow("member, other company", "staffA",
               "select private.can_access_company('{companyB}'::text)::text", "false");
        addRow("blocked member", "blockedA", "select private.can_access_company('{companyA}'::text)::text",
               "false");
        addRow("suspended company", "ownerC", "select private.can_access_company('{companyC}'::uuid)::text",
               "false");
        addRow("administrator, any company", "admin",
               "select private.can_access_company('{companyB}'::text)::text", "true");
        addRow("anon", "anon", "select private.can_access_company('{companyA}'::text)::text", "false");
        // Asked as the administrator, who is let into any company, so the false can only be due to
        // the text. Malformed input has to give false and not a cast error, which would show up
        // here as an SQLSTATE.
        addRow("not a uuid", "admin", "select private.can_access_company('../{companyA}'::text)::text",
               "false");
        addRow("empty folder", "admin", "select private.can_access_company(''::text)::text", "false");
        // A null result would come out as the word "null" through coalesce. Expecting "false"
        // therefore demands a real false for a missing folder.
        addRow("no folder", "admin", "select coalesce(private.can_access_company(null::uuid)::text, 'null')",
               "false");
    }
    void companyRule_forOneCompany() { check(); }

    // Each procedure gets 8 rows, six refused callers and two allowed ones, so 16 in all. The rows
    // are added directly and not with addRow(), since the SQL holds no names to expand and the row
    // titles are built from the loop variables.
    void procedures_answerAdministratorsOnly_data()
    {
        columns();
        for (const char *proc : {"admin_company_stats", "admin_users_overview"}) {
            const QString q = QString("select count(*) from public.%1()").arg(proc);
            // Company owners are refused like everyone else in this list. The caller is part of
            // the title so that each row can be told apart in a failure.
            for (const char *who : {"staffA", "ownerA", "blockedA", "ownerC", "loner", "anon"})
                QTest::addRow("%s refused to %s", proc, who) << QString(who) << q << QString("42501");
            // The name is wrapped in a QByteArray because == on two char pointers would compare
            // addresses and not text. The values match what the administrator counts directly in
            // the tables above: 3 companies and 7 profiles.
            QTest::addRow("%s for admin", proc)
                << QString("admin") << q << QString(QByteArray(proc) == "admin_company_stats" ? "3" : "7");
            QTest::addRow("%s for service role", proc)
                << QString("service") << q << QString(QByteArray(proc) == "admin_company_stats" ? "3" : "7");
        }
    }
    void procedures_answerAdministratorsOnly() { check(); }
};
KAVLO_TEST(RowRules)

// Refusals name what was refused, as the application shows the code and the client the text.
class RowRuleRefusals : public QObject {
    Q_OBJECT
private slots:
    // Uses run() on its own database, not tryRun() on the shared one, and then checks the stored
    // data. The checks go through db itself and not through staffA, who cannot see company B's
    // cars and would find nothing either way.
    void refusedWrites_changeNothing()
    {
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QVERIFY(CompanyWorld::build(db).isEmpty());
        // a refused write leaves the data as it was
        const auto before = db.scalar("select km from cars where id = $1", {CompanyWorld::id("carB1")});
        // Hidden rows make this a successful statement with nothing to do: ok() holds and affected
        // is 0. A client that looks only for errors would take it for a completed write.
        const auto r = ActAs::user(db, CompanyWorld::id("staffA"))
                           .run(CompanyWorld::expand("update cars set km = 1 where id = '{carB1}'"));
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(r.affected, 0);
        QCOMPARE(db.scalar("select km from cars where id = $1", {CompanyWorld::id("carB1")}), before);

        const auto ins =
            ActAs::user(db, CompanyWorld::id("staffA"))
                .run(CompanyWorld::expand("insert into cars (company_id) values ('{companyB}')"));
        QCOMPARE(ins.sqlstate, QString("42501"));
        // The code alone does not settle the reason, since PostgreSQL also uses 42501 for a
        // missing table privilege. The text shows that it was the row rule that refused the
        // insert.
        QVERIFY2(ins.message.contains("row-level security"), qPrintable(ins.message));
        // Company B had one car before the attempt, the count ownerB also gets in the tables
        // above. A 2 here would mean that the refused insert had left its row behind.
        QCOMPARE(db.scalar("select count(*) from cars where company_id = $1", {CompanyWorld::id("companyB")}),
                 QString("1"));
    }
};
KAVLO_TEST(RowRuleRefusals)

#include "row_rules_test.moc"
