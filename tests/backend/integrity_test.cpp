/*
 * Tries single writes against the company schema and compares each outcome, a row count or an
 * SQLSTATE, with the expected one. The rows of writes_keepIntegrity_data feed
 * writes_keepIntegrity, which builds a database and its world, applies the setup, runs the
 * statement as the named user and then asks a follow-up query. The other two slots cover what such
 * a row cannot express: two transactions that overlap, held open through Session, and the wording
 * of a refusal.
 */
#include "support/act_as.h"
#include "support/company_world.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QtTest>

#include <libpq-fe.h>

#include <memory>

using kavlo::test::ActAs;
using kavlo::test::CompanyWorld;
using kavlo::test::TestDatabase;

namespace {
// One open connection as the superuser, to hold a transaction while another one acts.
class Session {
public:
    // PQconnectdb returns a handle even when the connection fails. The first exec then gives "?"
    // instead of "ok", and the comparison in the test reports it.
    explicit Session(TestDatabase &db) : m_conn(PQconnectdb(db.conninfo().toUtf8().constData())) {}
    // A comparison that fails leaves the test early, perhaps inside a transaction. Closing the
    // connection makes the server roll it back and release its locks.
    ~Session() { PQfinish(m_conn); }
    // A copy would hold the same connection, and PQfinish would run on it twice.
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The SQLSTATE of a failure, else "ok".
    QString exec(const QString &sql)
    {
        // Without a "begin" each statement is its own transaction, so a session can go on after a
        // failed one.
        PGresult *r = PQexec(m_conn, sql.toUtf8().constData());
        const auto st = PQresultStatus(r);
        QString out = "ok";
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            // Null when the error did not come from the server, such as a lost connection. The
            // text belongs to r, so it is copied before PQclear.
            const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            out = state ? QString::fromLatin1(state) : QString("?");
        }
        PQclear(r);
        return out;
    }

private:
    PGconn *m_conn;
};
} // namespace

// What the schema itself guarantees, whoever writes: cars with booked or running rentals
// stay, history survives a deleted car, periods run forwards, contract numbers are unique
// per company, rows point at their own company's car. Each case gets a fresh world.
class Integrity : public QObject {
    Q_OBJECT

    static void row(const char *name, const char *setup, const char *who, const char *sql,
                    const char *expected, const char *check = "", const char *checkExpected = "")
    {
        // The values must follow the order of the addColumn calls. Placeholders such as {carA2}
        // are expanded in setup, sql and check, but not in the expected values.
        QTest::newRow(name) << CompanyWorld::expand(setup) << QString(who) << CompanyWorld::expand(sql)
                            << QString(expected) << CompanyWorld::expand(check) << QString(checkExpected);
    }

private slots:
    void writes_keepIntegrity_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("checkExpected");

        const char *booked =
            "insert into rentals (company_id, car_id, contract_no, start_at, end_at, status) "
            "values ('{companyA}', '{carA2}', '2026/010', now() + interval '1 day', "
            "now() + interval '3 days', 'rezervuar')";
        // The period ended an hour ago, yet the car must stay: the status 'aktiv' holds it, not
        // the dates.
        const char *running =
            "insert into rentals (company_id, car_id, contract_no, start_at, end_at, status) "
            "values ('{companyA}', '{carA2}', '2026/011', now() - interval '1 day', "
            "now() - interval '1 hour', 'aktiv')";
        // Uses carA1, which already has a finished rental in the built world.
        const char *cancelled =
            "insert into rentals (company_id, car_id, contract_no, start_at, end_at, status) "
            "values ('{companyA}', '{carA1}', '2026/012', now(), now() + interval '1 day', "
            "'anuluar')";

        // 23503 is foreign_key_violation. The follow-up count shows that the car is still there.
        row("car with a booked rental stays", booked, "staffA", "delete from cars where id = '{carA2}'",
            "23503", "select count(*) from cars where id = '{carA2}'", "1");
        row("car with a running late rental stays", running, "staffA",
            "delete from cars where id = '{carA2}'", "23503",
            "select count(*) from cars where id = '{carA2}'", "1");
        row("administrator cannot delete it either", booked, "admin", "delete from cars where id = '{carA2}'",
            "23503");
        // The delete reports 1 car, and afterwards 2 rentals still carry its id: the finished one
        // and the cancelled one from the setup. An ordinary foreign key would not let rows keep
        // the id of a deleted car.
        row("car with finished and cancelled rentals goes", cancelled, "staffA",
            "delete from cars where id = '{carA1}'", "1",
            "select count(*) from rentals where car_id = '{carA1}'", "2");
        // Unlike rentals, expenses are removed together with the car.
        row("car's expenses go with it", "", "staffA", "delete from cars where id = '{carA1}'", "1",
            "select count(*) from expenses where car_id = '{carA1}'", "0");

        row("rental ending before it starts", "", "staffA",
            "insert into rentals (company_id, car_id, start_at, end_at) "
            "values ('{companyA}', '{carA2}', now(), now() - interval '1 hour')",
            "23514");
        // 23514 is check_violation. Equal times are refused too, so the end must be strictly later
        // than the start.
        row("rental ending when it starts", "", "staffA",
            "insert into rentals (company_id, car_id, start_at, end_at) "
            "values ('{companyA}', '{carA2}', '2026-05-01T10:00:00Z', '2026-05-01T10:00:00Z')",
            "23514");
        // The same rule on the update path, with an end one minute before the start.
        row("edit moving the return before the pickup", "", "staffA",
            "update rentals set end_at = start_at - interval '1 minute' where id = '{rentalA}'", "23514");

        // 23505 is unique_violation. The setup is empty, so '2026/001' is a number that the built
        // world already uses in company A.
        row("contract number taken in the company", "", "staffA",
            "insert into rentals (company_id, car_id, contract_no, start_at, end_at) "
            "values ('{companyA}', '{carA2}', '2026/001', now(), now() + interval '1 day')",
            "23505");
        // Company B takes '2026/003' first and company A may still use it: the number is unique
        // together with the company, not by itself.
        row("contract number taken only in another company",
            "insert into rentals (company_id, car_id, contract_no, start_at, end_at) "
            "values ('{companyB}', '{carB1}', '2026/003', now(), now() + interval '1 day')",
            "staffA",
            "insert into rentals (company_id, car_id, contract_no, start_at, end_at) "
            "values ('{companyA}', '{carA2}', '2026/003', now(), now() + interval '1 day')",
            "1");
        // The setup stores one rental with '' and the statement adds a second in the same company,
        // so the unique rule must leave empty numbers out.
        row("empty contract numbers repeat",
            "insert into rentals (company_id, car_id, contract_no, start_at, end_at) "
            "values ('{companyA}', '{carA2}', '', now(), now() + interval '1 day')",
            "staffA",
            "insert into rentals (company_id, car_id, contract_no, start_at, end_at) "
            "values ('{companyA}', '{carA2}', '', now(), now() + interval '1 day')",
            "1");

        // The car exists, but in company B. The code is the same as for a missing car, because
        // company and car have to match as a pair.
        row("rental of another company's car", "", "staffA",
            "insert into rentals (company_id, car_id, start_at, end_at) "
            "values ('{companyA}', '{carB1}', now(), now() + interval '1 day')",
            "23503");
        row("rental of a missing car", "", "admin",
            "insert into rentals (company_id, car_id, start_at, end_at) "
            "values ('{companyA}', '{missing}', now(), now() + interval '1 day')",
            "23503");
        row("rental moved to another company's car", "", "staffA",
            "update rentals set car_id = '{carB1}' where id = '{rentalA}'", "23503");
        // The rental still names a car that is gone, so a check of the car on each update would
        // block this harmless edit.
        row("finished rental of a deleted car can be edited", "delete from cars where id = '{carA1}'",
            "staffA", "update rentals set notes = 'Kthyer me vonesë', paid = 100 where id = '{rentalA}'",
            "1");
        // Same starting point as the row above, but the new status would need the car, and so the
        // update is refused.
        row("finished rental of a deleted car is not booked again", "delete from cars where id = '{carA1}'",
            "staffA", "update rentals set status = 'rezervuar' where id = '{rentalA}'", "23503");

        row("expense of another company's car", "", "staffA",
            "insert into expenses (company_id, car_id, date) values ('{companyA}', '{carB1}', current_date)",
            "23503");
        row("expense of a missing car", "", "staffA",
            "insert into expenses (company_id, car_id, date) values ('{companyA}', '{missing}', "
            "current_date)",
            "23503");

        // The setup books carA2, which would stop a direct delete of that car but must not stop
        // the company's. In "0,0,0,0,3" the zeros are cars, rentals, expenses and settings, and
        // the 3 are profiles that remain without a company.
        row("deleted company takes its data and leaves its accounts", booked, "admin",
            "delete from companies where id = '{companyA}'", "1",
            "select concat_ws(',', (select count(*) from cars where company_id = '{companyA}'), "
            "(select count(*) from rentals where company_id = '{companyA}'), "
            "(select count(*) from expenses where company_id = '{companyA}'), "
            "(select count(*) from company_settings where company_id = '{companyA}'), "
            "(select count(*) from profiles where email like '%@alfa.example' and company_id is null))",
            "0,0,0,0,3");

        // The insert succeeds, but its date from 2000 is not kept, so no car is older than 2001.
        row("creation time is the database's", "", "staffA",
            "insert into cars (company_id, plate, created_at) values ('{companyA}', 'AA 555 AA', "
            "'2000-01-01')",
            "1", "select count(*) from cars where created_at < '2001-01-01'", "0");
        row("an edit keeps the creation time and moves the update time", "", "staffA",
            "update cars set km = 1200, created_at = '2000-01-01' where id = '{carA1}'", "1",
            "select (created_at > '2001-01-01' and updated_at > created_at)::text from cars where id = "
            "'{carA1}'",
            "true");
    }

    void writes_keepIntegrity()
    {
        QFETCH(QString, setup);
        QFETCH(QString, who);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QFETCH(QString, check);
        QFETCH(QString, checkExpected);

        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        const auto err = CompanyWorld::build(db);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        if (!setup.isEmpty()) {
            // Runs on the database's own connection and not as the tested user, so a setup can
            // also write rows for company B.
            db.query(setup);
            QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
        }
        // Runs as the named user and keeps the change, because the follow-up query reads the
        // result through db.
        const auto r = ActAs::user(db, CompanyWorld::id(who)).run(sql);
        QVERIFY2(r.outcome() == expected,
                 qPrintable(QString("gave %1 %2, expected %3").arg(r.outcome(), r.message, expected)));
        if (!check.isEmpty())
            QCOMPARE(db.scalar(check), checkExpected);
    }

    // A booking and a delete of its car at the same moment: one of them waits for the
    // other, so the car never goes while a booking names it.
    void bookingAndCarDelete_atOnce_neverLeaveABookingWithoutCar()
    {
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QVERIFY(CompanyWorld::build(db).isEmpty());
        const QString book = CompanyWorld::expand(
            "insert into rentals (company_id, car_id, contract_no, start_at, end_at) "
            "values ('{companyA}', '{carA2}', '2026/020', now(), now() + interval '1 day')");
        const QString drop = CompanyWorld::expand("delete from cars where id = '{carA2}'");

        {
            // booking first: the delete waits for it, then sees it
            Session booking(db), deleting(db);
            // The open transaction keeps the locks that the insert takes until the commit below.
            QCOMPARE(booking.exec("begin"), QString("ok"));
            QCOMPARE(booking.exec(book), QString("ok"));
            // One thread drives both sessions, so a delete that waited without limit would never
            // let the test reach the commit. After 200 ms it fails with 55P03, lock_not_available,
            // which proves that it was waiting.
            QCOMPARE(deleting.exec("set lock_timeout = '200ms'"), QString("ok"));
            QCOMPARE(deleting.exec(drop), QString("55P03")); // blocked by the open booking
            QCOMPARE(booking.exec("commit"), QString("ok"));
            // The same delete again: the lock is free now, and the committed booking refuses it.
            QCOMPARE(deleting.exec(drop), QString("23503"));
        }
        // Removes the booking, so that carA2 can be deleted in the second half.
        db.query(CompanyWorld::expand("delete from rentals where contract_no = '2026/020'"));
        {
            // delete first: the booking waits for it, then finds no car
            Session deleting(db), booking(db);
            QCOMPARE(deleting.exec("begin"), QString("ok"));
            QCOMPARE(deleting.exec(drop), QString("ok"));
            QCOMPARE(booking.exec("set lock_timeout = '200ms'"), QString("ok"));
            // The car's delete is not committed yet, so the booking can neither accept nor refuse
            // the car and has to wait.
            QCOMPARE(booking.exec(book), QString("55P03"));
            QCOMPARE(deleting.exec("commit"), QString("ok"));
            QCOMPARE(booking.exec(book), QString("23503"));
        }
        QCOMPARE(db.scalar("select count(*) from rentals where car_id not in (select id from cars) "
                           "and status in ('rezervuar', 'aktiv')"),
                 QString("0"));
    }

    // The refusal reads like PostgreSQL's own, so clients show what happened.
    void refusedCarDelete_namesTheRentals()
    {
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QVERIFY(CompanyWorld::build(db).isEmpty());
        // rentalA is finished in the built world and would not hold carA1. As 'aktiv' it does.
        db.query(CompanyWorld::expand("update rentals set status = 'aktiv' where id = '{rentalA}'"));
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
        const auto r = ActAs::user(db, CompanyWorld::id("ownerA"))
                           .run(CompanyWorld::expand("delete from cars where id = '{carA1}'"));
        QCOMPARE(r.sqlstate, QString("23503"));
        QVERIFY2(r.message.contains("still referenced from table \"rentals\""), qPrintable(r.message));
        // A successful delete would take the car's expense with it, so the remaining 1 shows that
        // the refusal left nothing half done.
        QCOMPARE(db.scalar("select count(*) from expenses where car_id = $1", {CompanyWorld::id("carA1")}),
                 QString("1"));
    }
};
KAVLO_TEST(Integrity)

#include "integrity_test.moc"
