/*
 * Calls the "admin-users" function over HTTP as different accounts and then looks at three places
 * for the effect: the reply, the database rows and the stored files on disk. Each call is signed
 * with a token made here from the backend's own secret, so no sign-in is needed. The world starts
 * with seven accounts, three of them in company A, and the expected totals are counted down from
 * there. File tests first upload through the storage service, so that each object has both a row
 * and a file.
 */
#include "support/company_world.h"
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QDir>
#include <QtTest>

#include <memory>

using namespace kavlo::test;

namespace {
// Builds a token with the claims of a signed-in user that runs out after an hour. Nothing here
// looks up the account, so a token can also be made for one that has been deleted, which the last
// test relies on.
QString tokenFor(const TestBackend &b, const QString &userId)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return signToken(
        {{"sub", userId}, {"role", "authenticated"}, {"aud", "authenticated"}, {"exp", now + 3600}},
        b.jwtSecret());
}
} // namespace

// What the account actions of "admin-users" do to accounts, sessions, companies and files.
// Each test gets a fresh backend and company world, since the actions delete things.
class AdminUsersActions : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> m_b;
    // Declared after the backend so that it is destroyed before it, in the same order as in
    // cleanup().
    std::unique_ptr<HttpClient> m_http;

    // Sends one action in the name of a world account: `who` is a name such as "ownerA" and is
    // turned into its id here. A fresh token is signed for each call, so an earlier call cannot
    // leave a stale one behind.
    HttpReply call(const QString &who, const QJsonObject &body)
    {
        auto h = authHeaders(m_b->anonKey(), tokenFor(*m_b, CompanyWorld::id(who)));
        h << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
        return m_http->call("POST", "/functions/v1/admin-users", h, QJsonDocument(body).toJson());
    }

    // Uploads a tiny object into the photos bucket as the given account, so the storage rules for
    // that account apply. Placeholders in the path are filled in first, which puts the real
    // company id into the object's name.
    void store(const QString &who, const QString &path)
    {
        auto h = authHeaders(m_b->anonKey(), tokenFor(*m_b, CompanyWorld::id(who)));
        h << qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg"));
        const auto r =
            m_http->call("POST", "/storage/v1/object/photos/" + CompanyWorld::expand(path), h, "bytes");
        QVERIFY2(r.status == 200, r.body.constData());
    }

    // Returns the single value as text, which is why the tests compare with "7", and with "t" or
    // "f" when the statement selects a boolean.
    QString count(const QString &sql) { return m_b->db().scalar(CompanyWorld::expand(sql)); }
    // Counts what lies on disk, apart from the rows of storage.objects. Comparing both shows a row
    // removed without its file, or the reverse.
    int files() { return int(QDir(m_b->dataDir() + "/storage").entryList(QDir::Files).size()); }

private slots:
    // Qt Test runs this before each test function and again before each data row, so a row that
    // deletes a company does not affect the next.
    void init()
    {
        m_b = std::make_unique<TestBackend>();
        QVERIFY2(m_b->ok(), qPrintable(m_b->error()));
        QCOMPARE(CompanyWorld::build(m_b->db()), QString());
        m_http = std::make_unique<HttpClient>(m_b->url());
    }
    void cleanup()
    {
        // The client goes first because it talks to the backend's address.
        m_http.reset();
        m_b.reset();
    }

    // The owner adds a member to the own company. Email and name are sent with spaces around them
    // and the email with capitals; they must be stored trimmed, and the email in lower case.
    void create_user_makes_a_confirmed_member_of_the_company()
    {
        const auto r = call("ownerA", {{"action", "create_user"},
                                       {"email", "  Drita.Re@Alfa.example "},
                                       {"password", "Fillim-123"},
                                       {"full_name", " Drita Re "},
                                       {"company_id", CompanyWorld::id("companyA")},
                                       {"role", "staff"}});
        QVERIFY2(r.status == 200, r.body.constData());
        const auto id = r.json().object().value("user_id").toString();
        // fromString() gives a null id for malformed text, so this also catches an empty or
        // missing user_id.
        QVERIFY(!QUuid::fromString(id).isNull());
        // crypt() with the stored hash as its salt gives that same hash again just when the
        // password is right, so the password can be checked without knowing the salt. The three t
        // values at the end are active, confirmed and password matches.
        QCOMPARE(
            m_b->db().query("select p.email, p.full_name, p.role, p.company_id, p.active, "
                            "u.email_confirmed_at is not null, "
                            "u.encrypted_password = extensions.crypt('Fillim-123', u.encrypted_password) "
                            "from public.profiles p join auth.users u on u.id = p.id where p.id = $1",
                            {id}),
            QStringList{"drita.re@alfa.example\tDrita Re\tstaff\t" + CompanyWorld::id("companyA") +
                        "\tt\tt\tt"});
        // The same mailbox in other letters is taken.
        const auto again = call("admin", {{"action", "create_user"},
                                          {"email", "drita.re@alfa.example"},
                                          {"password", "Fillim-123"},
                                          {"full_name", "Tjetër"},
                                          {"company_id", CompanyWorld::id("companyB")},
                                          {"role", "owner"}});
        // Another caller, company and role make no difference: the email alone decides the
        // conflict.
        QCOMPARE(again.status, 409);
        QVERIFY(!again.json().object().value("error").toString().isEmpty());
    }

    // Each row breaks one rule and keeps the other fields valid, so a refusal can be traced to
    // that field.
    void create_user_checks_its_input_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("role");
        const auto a = CompanyWorld::id("companyA");
        QTest::newRow("no at sign") << "drita.alfa.example"
                                    << "Fillim-123" << a << "staff";
        QTest::newRow("seven characters") << "d@alfa.example"
                                          << "Fillim1" << a << "staff";
        // Seven letters ë take 14 bytes in UTF-8. A check that measured bytes would accept them,
        // so the row makes sure that characters are counted.
        QTest::newRow("seven letters with diacritics") << "d@alfa.example"
                                                       << "ëëëëëëë" << a << "staff";
        // Administrator is not a role that this action may hand out, even when an administrator
        // asks.
        QTest::newRow("unknown role") << "d@alfa.example"
                                      << "Fillim-123" << a << "admin";
        QTest::newRow("no company") << "d@alfa.example"
                                    << "Fillim-123"
                                    << ""
                                    << "staff";
        // A well-formed id that belongs to no company, unlike the empty one in the row before.
        QTest::newRow("missing company") << "d@alfa.example"
                                         << "Fillim-123" << CompanyWorld::id("missing") << "staff";
    }
    void create_user_checks_its_input()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, company);
        QFETCH(QString, role);
        const auto r = call("admin", {{"action", "create_user"},
                                      {"email", email},
                                      {"password", password},
                                      {"full_name", "D"},
                                      {"company_id", company},
                                      {"role", role}});
        // The rows may end in different codes, so the whole 4xx range is accepted. A 5xx would
        // mean that the bad input got past the checks and failed further on.
        QVERIFY2(r.status >= 400 && r.status < 500, r.body.constData());
        QVERIFY(!r.json().object().value("error").toString().isEmpty());
        // Still the seven accounts of the world, so a refused request leaves no half-made account
        // behind.
        QCOMPARE(count("select count(*) from auth.users"), QString("7"));
    }

    void suspending_ends_the_sessions_and_reactivating_keeps_them_out()
    {
        // A signed-in session with its refresh token for two accounts.
        for (const auto &who : {"staffA", "ownerA"}) {
            // The session comes first because the refresh token refers to its id.
            const auto session = m_b->db().scalar(
                "insert into auth.sessions (user_id) values ($1) returning id", {CompanyWorld::id(who)});
            m_b->db().query(
                "insert into auth.refresh_tokens (token_hash, user_id, session_id) values ($1, $2, $3)",
                {QString("hash-") + who, CompanyWorld::id(who), session});
        }
        const auto r = call(
            "ownerA", {{"action", "set_active"}, {"user_id", CompanyWorld::id("staffA")}, {"active", false}});
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(count("select active from public.profiles where id = '{staffA}'"), QString("f"));
        // Access has to end in both tables: a refresh token left behind could be used to go on
        // without the password.
        QCOMPARE(count("select count(*) from auth.sessions where user_id = '{staffA}'"), QString("0"));
        QCOMPARE(count("select count(*) from auth.refresh_tokens where user_id = '{staffA}'"), QString("0"));
        // Only the suspended account's.
        QCOMPARE(count("select count(*) from auth.sessions where user_id = '{ownerA}'"), QString("1"));
        // Reactivating goes through the same action with true and must bring the profile back to
        // active.
        const auto back = call(
            "ownerA", {{"action", "set_active"}, {"user_id", CompanyWorld::id("staffA")}, {"active", true}});
        QCOMPARE(back.status, 200);
        QCOMPARE(count("select active from public.profiles where id = '{staffA}'"), QString("t"));
        // The text "false" is not a boolean and counts as true in a loose check, so it must be
        // refused. The profile is active at this point and has to stay so.
        const auto bad =
            call("ownerA",
                 {{"action", "set_active"}, {"user_id", CompanyWorld::id("staffA")}, {"active", "false"}});
        QCOMPARE(bad.status, 400);
        QCOMPARE(count("select active from public.profiles where id = '{staffA}'"), QString("t"));
    }

    // With the last owner gone nobody could run the company, so leaving deletes it together with
    // its members, rows and files. Company B has a car and a file of its own to show where the
    // deletion stops.
    void sole_owner_leaving_takes_the_whole_company()
    {
        store("ownerA", "companies/{companyA}/cars/{carA1}/docs/reg/1-1.jpg");
        store("staffA", "companies/{companyA}/rentals/{rentalA}/checkout/2-2.jpg");
        store("ownerB", "companies/{companyB}/cars/{carB1}/docs/reg/3-3.jpg");
        QCOMPARE(files(), 3);
        // The caller confirms with the own password; the account to delete is taken from the token
        // and not from the body.
        const auto r = call("ownerA", {{"action", "delete_self"}, {"password", "Sekret-123"}});
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.json().object().value("company_deleted"), QJsonValue(true));
        const auto a = CompanyWorld::id("companyA");
        // Each table is checked by company_id, so a row that outlived its company would show up,
        // and the table's name is printed on failure.
        for (const auto &table : {"cars", "rentals", "expenses", "company_settings", "profiles"})
            QVERIFY2(
                m_b->db().scalar(QString("select count(*) from public.%1 where company_id = $1").arg(table),
                                 {a}) == "0",
                table);
        QCOMPARE(count("select count(*) from public.companies where id = '{companyA}'"), QString("0"));
        // Members go too, including the one whose profile was suspended.
        QCOMPARE(count("select count(*) from auth.users where id in ('{ownerA}', '{staffA}', '{blockedA}')"),
                 QString("0"));
        QCOMPARE(count("select count(*) from storage.objects where name like 'companies/{companyA}/%'"),
                 QString("0"));
        // The storage service removes the bytes of removed objects as the database tells it.
        QTRY_COMPARE_WITH_TIMEOUT(files(), 1, 30000);
        // The other company keeps everything.
        QCOMPARE(count("select count(*) from storage.objects where name like 'companies/{companyB}/%'"),
                 QString("1"));
        QCOMPARE(count("select count(*) from public.cars where company_id = '{companyB}'"), QString("1"));
        // Seven accounts less the three of company A.
        QCOMPARE(count("select count(*) from auth.users"), QString("4"));
    }

    void administrator_deletes_a_company_with_its_files()
    {
        store("ownerA", "companies/{companyA}/cars/{carA1}/docs/reg/1-1.jpg");
        store("staffA", "companies/{companyA}/rentals/{rentalA}/checkout/2-2.jpg");
        store("ownerB", "companies/{companyB}/cars/{carB1}/docs/reg/3-3.jpg");
        // The id is sent in capitals. PostgreSQL treats both spellings as the same uuid, but
        // object names are plain text, so the deletion has to find the files under the lower-case
        // spelling as well.
        const QJsonObject body{{"action", "delete_company"}, {"company_id", CompanyWorld::id("companyA").toUpper()}};
        // Only an administrator deletes a company, even the owner's own.
        for (const char *who : {"ownerA", "staffA", "ownerB"}) {
            const auto refused = call(who, body);
            QCOMPARE(refused.status, 403);
            QVERIFY(!refused.json().object().value("error").toString().isEmpty());
        }
        // The three refused calls must not have removed a file before the role was checked.
        QCOMPARE(count("select count(*) from storage.objects"), QString("3"));
        const auto r = call("admin", body);
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.json().object().value("company_deleted"), QJsonValue(true));
        QCOMPARE(count("select count(*) from public.companies where id = '{companyA}'"), QString("0"));
        QCOMPARE(count("select count(*) from public.cars where company_id = '{companyA}'"), QString("0"));
        QCOMPARE(count("select count(*) from storage.objects where name like 'companies/{companyA}/%'"),
                 QString("0"));
        // Checked at once, without waiting: the files are expected to be gone by the time the
        // reply arrives.
        QCOMPARE(files(), 1);
        // The accounts stay, without a company, as the console says.
        QCOMPARE(count("select count(*) from public.profiles where id in ('{ownerA}', '{staffA}') "
                       "and company_id is null"),
                 QString("2"));
        // Again: nothing left to do, and no error.
        const auto again = call("admin", body);
        // Repeating the call is harmless: it succeeds and reports through company_deleted that
        // nothing was deleted this time.
        QVERIFY2(again.status == 200, again.body.constData());
        QCOMPARE(again.json().object().value("company_deleted"), QJsonValue(false));
        // Three companies at the start less company A.
        QCOMPARE(count("select count(*) from public.companies"), QString("2"));
    }

    // Both ways to delete a whole company must behave the same when the storage fails.
    void failed_file_removal_changes_no_row_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("administrator deletes the company")
            << "admin" << QJsonObject{{"action", "delete_company"}, {"company_id", CompanyWorld::id("companyA")}};
        QTest::newRow("only owner leaves") << "ownerA"
                                           << QJsonObject{{"action", "delete_self"}, {"password", "Sekret-123"}};
    }
    // Files have to go before rows. If the rows went first, a failed removal would leave files
    // whose company no longer exists, and the owner could not repeat the call because the account
    // would be gone as well.
    void failed_file_removal_changes_no_row()
    {
        QFETCH(QString, who);
        QFETCH(QJsonObject, body);
        store("ownerA", "companies/{companyA}/cars/{carA1}/docs/reg/1-1.jpg");
        store("staffA", "companies/{companyA}/rentals/{rentalA}/checkout/2-2.jpg");
        // The object store fails to remove one of them.
        m_b->db().query("create function public.fail_removal() returns trigger language plpgsql as "
                        "$$ begin if old.name like '%/2-2.jpg' then raise exception 'disk failure'; end if; "
                        "return old; end $$");
        m_b->db().query("create trigger fail_removal before delete on storage.objects "
                        "for each row execute function public.fail_removal()");
        // Makes sure the trigger is in place; without it the deletion would succeed and the checks
        // below would fail for the wrong reason.
        QCOMPARE(m_b->db().lastError(), QString());
        const auto r = call(who, body);
        QCOMPARE(r.status, 502);
        // The trigger refuses one object, yet both are reported as left: the failure of one keeps
        // the other as well.
        QVERIFY2(r.json().object().value("error").toString().contains("mbetën 2 nga 2"), r.body.constData());
        QCOMPARE(r.json().object().value("files_left"), QJsonValue(2));
        QCOMPARE(count("select count(*) from public.companies where id = '{companyA}'"), QString("1"));
        QCOMPARE(count("select count(*) from public.cars where company_id = '{companyA}'"), QString("2"));
        // All seven accounts remain, the caller's own among them, which the second call needs.
        QCOMPARE(count("select count(*) from auth.users"), QString("7"));
        QCOMPARE(files(), 2);
        // Once the store works again, the same call finishes the deletion.
        m_b->db().query("drop trigger fail_removal on storage.objects");
        // The very same body is sent again, so a failed attempt needs no special repair step.
        const auto again = call(who, body);
        QVERIFY2(again.status == 200, again.body.constData());
        QCOMPARE(again.json().object().value("company_deleted"), QJsonValue(true));
        QCOMPARE(count("select count(*) from public.companies where id = '{companyA}'"), QString("0"));
        QCOMPARE(count("select count(*) from storage.objects"), QString("0"));
        QCOMPARE(files(), 0);
    }

    void leaving_takes_only_the_own_account_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("secondOwner");
        QTest::newRow("staff") << "staffA" << false;
        // staffA is made an owner first, so ownerA is no longer the last one and the company
        // outlives the departure.
        QTest::newRow("owner beside another owner") << "ownerA" << true;
        QTest::newRow("account without company") << "loner" << false;
    }
    void leaving_takes_only_the_own_account()
    {
        QFETCH(QString, who);
        QFETCH(bool, secondOwner);
        if (secondOwner)
            m_b->db().query(
                CompanyWorld::expand("update public.profiles set role = 'owner' where id = '{staffA}'"));
        // Uploaded by staffA but filed under the company. It must survive even in the row where
        // staffA leaves, since it belongs to the company's records.
        store("staffA", "companies/{companyA}/cars/{carA1}/docs/reg/1-1.jpg");
        const auto r = call(who, {{"action", "delete_self"}, {"password", "Sekret-123"}});
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.json().object().value("company_deleted"), QJsonValue(false));
        QCOMPARE(m_b->db().scalar("select count(*) from auth.users where id = $1", {CompanyWorld::id(who)}),
                 QString("0"));
        // One account fewer than the seven; the company's two cars and its file are checked next.
        QCOMPARE(count("select count(*) from auth.users"), QString("6"));
        QCOMPARE(count("select count(*) from public.cars where company_id = '{companyA}'"), QString("2"));
        QCOMPARE(count("select count(*) from storage.objects"), QString("1"));
        QCOMPARE(files(), 1);
    }

    void deleted_account_can_no_longer_call()
    {
        QCOMPARE(call("staffA", {{"action", "delete_self"}, {"password", "Sekret-123"}}).status, 200);
        // Its token is still signed, but the account is gone.
        const auto r = call("staffA", {{"action", "delete_self"}, {"password", "Sekret-123"}});
        // call() signs a new and unexpired token for the same id, so the refusal has to come from
        // looking up the account and not from the token itself.
        QCOMPARE(r.status, 401);
        QVERIFY(!r.json().object().value("error").toString().isEmpty());
    }
};
KAVLO_TEST(AdminUsersActions)

#include "admin_users_test.moc"
