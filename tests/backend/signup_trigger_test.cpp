/*
 * Writes accounts straight into auth.users and reads the profiles and companies the database
 * derives from them, with no server in between. The data rows pair two JSON documents:
 * raw_app_meta_data stands for what the server sets, raw_user_meta_data for what the person
 * signing up sends. A company_id in the first decides the company, while the same key in the
 * second has no effect. Each run builds its own TestDatabase, so the row counts are exact and the
 * tests need no order.
 */
#include "support/act_as.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QtTest>

using kavlo::test::runScript;
using kavlo::test::TestDatabase;

namespace {
const QString kExisting = "c0000000-0000-4000-8000-0000000000e1";
const QString kUser = "a0000000-0000-4000-8000-0000000000e1";

// Adds the one company the tests can join. The counts build on it: 1 company afterwards means none
// was opened, 2 means the sign-up made its own.
bool prepare(TestDatabase &db)
{
    db.query("insert into public.companies (id, name) values ($1, 'Ekzistuese')", {kExisting});
    return db.lastError().isEmpty();
}

// Returns the database's error text, empty on success, and leaves the check to the caller.
// {existing} is filled in for both documents, so a data row can name the prepared company even
// where the claim must be ignored. replace() changes its string in place, hence the copies.
QString insertUser(TestDatabase &db, const QString &app, const QString &user)
{
    db.query("insert into auth.users (id, email, raw_app_meta_data, raw_user_meta_data) "
             "values ($1, 'arta@kola.example', $2::jsonb, $3::jsonb)",
             {kUser, QString(app).replace("{existing}", kExisting),
              QString(user).replace("{existing}", kExisting)});
    return db.lastError();
}
} // namespace

// Every new account gets its profile in the same transaction: a sign-up its own company
// as owner, an account the server makes for a company joins that company, anybody else
// stays without a company.
class SignUpTrigger : public QObject {
    Q_OBJECT
private slots:
    void newAccount_getsItsProfile_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("company"); // "existing", "none" or the name of a new company
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("fullName");

        // The app metadata of an e-mail sign-up: it has no company_id key, so the decision falls
        // to the user metadata.
        const QString email = R"({"provider": "email", "providers": ["email"]})";
        QTest::newRow("sign-up opens a company as its owner")
            << email << R"({"full_name": "Arta Kola", "company_name": "Kola Rent"})"
            << "Kola Rent"
            << "owner"
            << "Arta Kola";
        QTest::newRow("sign-up company name is trimmed")
            << email << R"({"full_name": "Arta", "company_name": "  Kola Rent  "})"
            << "Kola Rent"
            << "owner"
            << "Arta";
        QTest::newRow("staff made by the server joins the company")
            << R"({"provider": "email", "company_id": "{existing}", "role": "staff"})"
            << R"({"full_name": "Dea Staf"})"
            << "existing"
            << "staff"
            << "Dea Staf";
        QTest::newRow("owner made by the server joins the company")
            << R"({"company_id": "{existing}", "role": "owner"})"
            << R"({"full_name": "Pronar"})"
            << "existing"
            << "owner"
            << "Pronar";
        QTest::newRow("server marker without a role gives staff") << R"({"company_id": "{existing}"})"
                                                                  << "{}"
                                                                  << "existing"
                                                                  << "staff"
                                                                  << "";
        // Both sources name a company. The account joins the existing one and "Tjetër" is not
        // created, so the count stays at 1.
        QTest::newRow("server marker wins over a company name")
            << R"({"company_id": "{existing}", "role": "staff"})"
            << R"({"full_name": "Dea", "company_name": "Tjetër"})"
            << "existing"
            << "staff"
            << "Dea";
        QTest::newRow("server marker without company gives none")
            << R"({"company_id": null, "role": "staff"})"
            << "{}"
            << "none"
            << "staff"
            << "";
        QTest::newRow("no company name and no marker gives none") << email << R"({"full_name": "Ilir"})"
                                                                  << "none"
                                                                  << "staff"
                                                                  << "Ilir";
        // Three spaces trim to nothing, so this counts as no name rather than opening a company
        // with a blank one.
        QTest::newRow("blank company name gives none")
            << email << R"({"full_name": "Ilir", "company_name": "   "})"
            << "none"
            << "staff"
            << "Ilir";
        // The claim sits in the user's own metadata, so company_id has no effect. The name still
        // opens a new company, and the owner role comes from that, not from the claimed role: the
        // next row makes the same claim without a name and ends as staff.
        QTest::newRow("sign-up cannot claim an existing company")
            << email << R"({"company_id": "{existing}", "role": "owner", "company_name": "Imja"})"
            << "Imja"
            << "owner"
            << "";
        QTest::newRow("sign-up claim without a name gives none")
            << email << R"({"company_id": "{existing}", "role": "owner"})"
            << "none"
            << "staff"
            << "";
    }

    void newAccount_getsItsProfile()
    {
        QFETCH(QString, app);
        QFETCH(QString, user);
        QFETCH(QString, company);
        QFETCH(QString, role);
        QFETCH(QString, fullName);

        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QVERIFY(prepare(db));
        const auto err = insertUser(db, app, user);
        QVERIFY2(err.isEmpty(), qPrintable(err));

        // The left join keeps a profile that has no company; an inner join would return no row for
        // it. coalesce turns the missing values into empty text. The columns come back joined by
        // tabs, so f[0] is the company id, f[1] the role, f[5] the company's name and f[6] its
        // active flag.
        const auto profile =
            db.query("select coalesce(p.company_id::text, ''), p.role, p.full_name, p.email, "
                     "p.active::text, coalesce(c.name, ''), coalesce(c.active::text, '') "
                     "from profiles p left join companies c on c.id = p.company_id where p.id = $1",
                     {kUser});
        QCOMPARE(profile.size(), 1);
        const auto f = profile.first().split('\t');
        QCOMPARE(f[1], role);
        QCOMPARE(f[2], fullName);
        QCOMPARE(f[3], QString("arta@kola.example"));
        QCOMPARE(f[4], QString("true"));
        const auto companies = db.scalar("select count(*) from companies");
        if (company == "existing") {
            QCOMPARE(f[0], kExisting);
            QCOMPARE(companies, QString("1"));
        } else if (company == "none") {
            QCOMPARE(f[0], QString());
            QCOMPARE(companies, QString("1"));
        } else {
            // Any other value is the name of a new company: its id must differ from the prepared
            // one, and the count is 1 + 1 = 2.
            QVERIFY(f[0] != kExisting && !f[0].isEmpty());
            QCOMPARE(f[5], company);
            QCOMPARE(f[6], QString("true"));
            QCOMPARE(companies, QString("2"));
        }
    }

    // A profile that cannot be made takes the account and any new company with it.
    void refusedProfile_leavesNoAccount_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("code");
        // The codes are PostgreSQL's: 23503 is a foreign key violation, 23514 a failed check
        // constraint and 22P02 text that cannot be read as the wanted type, here "abc" as a uuid.
        QTest::newRow("unknown company") << R"({"company_id": "c0000000-0000-4000-8000-0000000000ff"})"
                                         << "{}"
                                         << "23503";
        QTest::newRow("unknown role") << R"({"company_id": "{existing}", "role": "boss"})"
                                      << "{}"
                                      << "23514";
        QTest::newRow("company id not a uuid") << R"({"company_id": "abc"})"
                                               << "{}"
                                               << "22P02";
    }

    void refusedProfile_leavesNoAccount()
    {
        QFETCH(QString, app);
        QFETCH(QString, user);
        QFETCH(QString, code);
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QVERIFY(prepare(db));
        // runScript is used in place of insertUser because it reports the SQLSTATE as a value of
        // its own. The two-argument arg() fills %1 and %2 in one pass, so a percent sign in the
        // JSON would not be taken for a placeholder.
        const auto r = runScript(db, QString("insert into auth.users (id, email, raw_app_meta_data) "
                                             "values ('%1', 'x@y.example', '%2'::jsonb)")
                                         .arg(kUser, QString(app).replace("{existing}", kExisting)));
        QCOMPARE(r.sqlstate, code);
        // The profile is made within the insert, so its error undoes the statement as a whole: no
        // account, no profile, and the prepared company as the sole one.
        QCOMPARE(db.scalar("select count(*) from auth.users"), QString("0"));
        QCOMPARE(db.scalar("select count(*) from profiles"), QString("0"));
        QCOMPARE(db.scalar("select count(*) from companies"), QString("1"));
    }

    void emailChange_reachesTheProfile()
    {
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QVERIFY(prepare(db));
        QVERIFY(insertUser(db, R"({"company_id": "{existing}", "role": "staff"})", "{}").isEmpty());
        db.query("update auth.users set email = 'arta.re@kola.example' where id = $1", {kUser});
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
        QCOMPARE(db.scalar("select email from profiles where id = $1", {kUser}),
                 QString("arta.re@kola.example"));
    }

    void deletedAccount_leavesItsCompany()
    {
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QVERIFY(prepare(db));
        // The company name makes this account the owner of a new company, the case where deleting
        // the account could take the company along.
        QVERIFY(insertUser(db, "{}", R"({"company_name": "Kola Rent"})").isEmpty());
        db.query("delete from auth.users where id = $1", {kUser});
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
        QCOMPARE(db.scalar("select count(*) from profiles"), QString("0"));
        QCOMPARE(db.scalar("select count(*) from companies where name = 'Kola Rent'"), QString("1"));
    }

    void emails_areUniqueWhateverTheCase()
    {
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QVERIFY(insertUser(db, "{}", "{}").isEmpty());
        // The address differs from the stored one in the capitals A and K alone; 23505 is
        // PostgreSQL's unique violation.
        const auto r = runScript(db, "insert into auth.users (email) values ('Arta@Kola.example')");
        QCOMPARE(r.sqlstate, QString("23505"));
    }
};
KAVLO_TEST(SignUpTrigger)

#include "signup_trigger_test.moc"
