/*
 * Sends account management requests as different callers, through the "admin-users" function and
 * straight to the procedure behind it, and compares the accounts before and after. Callers are
 * names that idOf turns into ids and tokenFor into signed tokens; most of the rows name their
 * targets in braces, which are replaced by ids when the row is built. The cases share one database
 * and run in the order they are declared. Those that expect eight accounts therefore stand before
 * permitted_actions_take_effect, which creates and deletes some, and the cases in between undo
 * what they change.
 */
#include "support/company_world.h"
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QtTest>

#include <memory>

using namespace kavlo::test;

namespace {
// Signs with the backend's own secret instead of signing in, so a case can speak for an account in
// whatever state it is, suspended or banned included. The token has no session_id; the cases about
// ended sessions sign theirs by hand.
QString tokenFor(const TestBackend &b, const QString &userId)
{
    // JWT times count in seconds, not milliseconds; the token is good for one hour.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return signToken({{"sub", userId},
                      {"role", "authenticated"},
                      {"aud", "authenticated"},
                      {"iat", now},
                      {"exp", now + 3600}},
                     b.jwtSecret());
}
} // namespace

// Who may do what through "admin-users": an owner manages the staff of their own company,
// an administrator everyone, nobody acts on themselves but through "delete_self", staff
// nothing else. Every refusal leaves the accounts as they were.
class AdminUsersRights : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> m_b;
    std::unique_ptr<HttpClient> m_http;

    static QString coOwner() { return "a0000000-0000-4000-8000-0000000000a4"; }
    // The co-owner is added by initTestCase, not by CompanyWorld, so that one name is resolved
    // here.
    static QString idOf(const QString &who) { return who == "coOwnerA" ? coOwner() : CompanyWorld::id(who); }

    // "anon" sends the project key with no user token. Other names must be known to idOf, and the
    // request then carries that user's token beside the key.
    HttpReply call(const QString &who, const QJsonObject &body)
    {
        auto h = who == "anon" ? authHeaders(m_b->anonKey())
                               : authHeaders(m_b->anonKey(), tokenFor(*m_b, idOf(who)));
        h << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
        return m_http->call("POST", "/functions/v1/admin-users", h, QJsonDocument(body).toJson());
    }

    // A fingerprint of every account: what a refused call must not change.
    QString accounts()
    {
        // The left join keeps accounts without a profile, and the fixed order makes two reads of
        // the same state equal as text. A created or deleted account changes the rows, a new
        // password the hash, a suspension the active column.
        return m_b->db()
            .query("select u.id, u.encrypted_password, p.active, p.role, p.company_id from auth.users u "
                   "left join public.profiles p on p.id = u.id order by u.id")
            .join('\n');
    }

private slots:
    void initTestCase()
    {
        m_b = std::make_unique<TestBackend>();
        QVERIFY2(m_b->ok(), qPrintable(m_b->error()));
        QCOMPARE(CompanyWorld::build(m_b->db()), QString());
        // A second owner of company A, whom the first may not manage.
        m_b->db().query(CompanyWorld::expand(
            "insert into auth.users (id, email, encrypted_password, email_confirmed_at, raw_app_meta_data) "
            "values ('" +
            coOwner() +
            "', 'co.owner@alfa.example', extensions.crypt('Sekret-123', "
            "extensions.gen_salt('bf', 4)), now(), '{\"company_id\": \"{companyA}\", \"role\": "
            "\"owner\"}')"));
        // The insert above wrote to auth.users alone, so the profile found here was made by the
        // database itself. The rows about a fellow owner depend on its role.
        QCOMPARE(m_b->db().scalar("select role from public.profiles where id = $1", {coOwner()}),
                 QString("owner"));
        m_http = std::make_unique<HttpClient>(m_b->url());
    }

    void refused_actions_change_nothing_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("body"); // {name} stands for that id
        QTest::addColumn<int>("status");
        // {coOwnerA} is replaced first, from this class; expand then fills in the ids that
        // CompanyWorld holds.
        const auto row = [](const char *name, const char *who, const char *body, int status) {
            QTest::newRow(name) << QString(who)
                                << CompanyWorld::expand(QString(body).replace("{coOwnerA}", coOwner()))
                                << status;
        };
        row("owner sets another company's owner's password", "ownerA",
            R"({"action":"set_password","user_id":"{ownerB}","password":"Tjeter-123"})", 403);
        // Caller and target share company A, so what refuses this row and the next two is the
        // target being an owner.
        row("owner sets a fellow owner's password", "ownerA",
            R"({"action":"set_password","user_id":"{coOwnerA}","password":"Tjeter-123"})", 403);
        row("owner suspends a fellow owner", "ownerA",
            R"({"action":"set_active","user_id":"{coOwnerA}","active":false})", 403);
        row("owner deletes a fellow owner", "ownerA", R"({"action":"delete_user","user_id":"{coOwnerA}"})",
            403);
        row("owner suspends another company's owner", "ownerA",
            R"({"action":"set_active","user_id":"{ownerB}","active":false})", 403);
        row("owner deletes an account without company", "ownerA",
            R"({"action":"delete_user","user_id":"{loner}"})", 403);
        row("owner deletes the administrator", "ownerA", R"({"action":"delete_user","user_id":"{admin}"})",
            403);
        row("owner creates staff in another company", "ownerA",
            R"({"action":"create_user","email":"x@beta.example","password":"Fillim-123","full_name":"X",)"
            R"("company_id":"{companyB}","role":"staff"})",
            403);
        row("owner creates an owner", "ownerA",
            R"({"action":"create_user","email":"y@alfa.example","password":"Fillim-123","full_name":"Y",)"
            R"("company_id":"{companyA}","role":"owner"})",
            403);
        row("owner changes own password here", "ownerA",
            R"({"action":"set_password","user_id":"{ownerA}","password":"Tjeter-123"})", 403);
        row("owner deletes self without password", "ownerA",
            R"({"action":"delete_user","user_id":"{ownerA}"})", 403);
        row("owner of a suspended company manages staff", "ownerC",
            R"({"action":"set_active","user_id":"{staffA}","active":false})", 403);
        row("staff sets a colleague's password", "staffA",
            R"({"action":"set_password","user_id":"{blockedA}","password":"Tjeter-123"})", 403);
        row("staff reactivates a colleague", "staffA",
            R"({"action":"set_active","user_id":"{blockedA}","active":true})", 403);
        row("staff creates an account", "staffA",
            R"({"action":"create_user","email":"z@alfa.example","password":"Fillim-123","full_name":"Z",)"
            R"("company_id":"{companyA}","role":"staff"})",
            403);
        row("staff deletes the owner", "staffA", R"({"action":"delete_user","user_id":"{ownerA}"})", 403);
        row("suspended staff deletes a colleague", "blockedA",
            R"({"action":"delete_user","user_id":"{staffA}"})", 403);
        row("administrator acts on self", "admin",
            R"({"action":"set_active","user_id":"{admin}","active":false})", 403);
        {
            // The same account written in upper case is still the caller's own.
            const QString upper = CompanyWorld::id("admin").toUpper();
            // Comparing the ids as text would take the upper-case form for somebody else's and let
            // the caller through. These two rows are built without the lambda, because the id has
            // to go in already raised to capitals.
            QTest::newRow("administrator acts on self in upper case")
                << QString("admin")
                << QString(R"({"action":"set_active","user_id":"%1","active":false})").arg(upper) << 403;
            QTest::newRow("owner changes own password in upper case")
                << QString("ownerA")
                << QString(R"({"action":"set_password","user_id":"%1","password":"Tjeter-123"})")
                       .arg(CompanyWorld::id("ownerA").toUpper())
                << 403;
        }
        row("project key alone", "anon", R"({"action":"delete_user","user_id":"{staffA}"})", 401);
        row("wrong password for delete_self", "staffA", R"({"action":"delete_self","password":"Gabim-999"})",
            403);
        row("empty password for delete_self", "ownerA", R"({"action":"delete_self","password":""})", 403);
        // ownerA is in charge of staffA, so the 400 can only stem from the password. The rows
        // after it use the administrator to the same end: the request is refused for its form, not
        // for the caller's rights.
        row("owner's short password for staff", "ownerA",
            R"({"action":"set_password","user_id":"{staffA}","password":"short"})", 400);
        row("unknown action", "admin", R"({"action":"drop_everything"})", 400);
        row("target not an id", "admin", R"({"action":"delete_user","user_id":"1; drop table auth.users"})",
            400);
    }
    void refused_actions_change_nothing()
    {
        QFETCH(QString, who);
        QFETCH(QString, body);
        QFETCH(int, status);
        const auto before = accounts();
        // A row's body has to be valid JSON: text that does not parse becomes an empty object
        // here, and the row would then test that instead.
        const auto r = call(who, QJsonDocument::fromJson(body.toUtf8()).object());
        QCOMPARE(r.status, status);
        // The reply to the project key alone need not carry an "error" text; the other refusals
        // must.
        if (status != 401 || who != "anon")
            QVERIFY2(!r.json().object().value("error").toString().isEmpty(), r.body.constData());
        QCOMPARE(accounts(), before);
        // The world has companies A, B and C. The eight accounts are admin, ownerA, ownerB,
        // ownerC, staffA, blockedA, loner and the co-owner. A refused create_user that still left
        // something behind would raise a count.
        QCOMPARE(m_b->db().scalar("select count(*) from public.companies"), QString("3"));
        QCOMPARE(m_b->db().scalar("select count(*) from auth.users"), QString("8"));
    }

    // The procedure behind the function, called straight over REST with each caller's own
    // token: it makes no change the function would refuse, and it only judges what the auth
    // service changes (passwords, other accounts' deletion). The project key alone and the
    // service key do not reach it.
    void procedure_called_directly_data()
    {
        QTest::addColumn<QString>("who");
        // The procedure has its own argument names: target and make_active where the function
        // takes user_id and active. It answers a refusal with status 200 and a verdict, so for
        // signed-in callers the status says nothing about the outcome.
        QTest::addColumn<QString>("args"); // {name} stands for that id
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("verdict");
        const auto row = [](const char *name, const char *who, const char *args, int status,
                            const char *verdict) {
            QTest::newRow(name) << QString(who)
                                << CompanyWorld::expand(QString(args).replace("{coOwnerA}", coOwner()))
                                << status << QString(verdict);
        };
        row("staff reactivates a colleague", "staffA",
            R"({"action":"set_active","target":"{blockedA}","make_active":true})", 200, "not_in_charge");
        row("suspended staff suspends a colleague", "blockedA",
            R"({"action":"set_active","target":"{staffA}","make_active":false})", 200, "not_in_charge");
        row("another company's owner suspends staff", "ownerB",
            R"({"action":"set_active","target":"{staffA}","make_active":false})", 200, "other_company");
        row("another company's owner deletes staff", "ownerB",
            R"({"action":"delete_user","target":"{staffA}"})", 200, "other_company");
        // staffA is not in ownerC's company either, yet the verdict is not_in_charge and not
        // other_company: whether the caller is in charge at all is settled before the target is
        // looked at.
        row("owner of a suspended company suspends staff", "ownerC",
            R"({"action":"set_active","target":"{staffA}","make_active":false})", 200, "not_in_charge");
        row("account without company suspends staff", "loner",
            R"({"action":"set_active","target":"{staffA}","make_active":false})", 200, "not_in_charge");
        row("owner suspends another company's owner", "ownerA",
            R"({"action":"set_active","target":"{ownerB}","make_active":false})", 200, "other_company");
        row("owner suspends a fellow owner", "ownerA",
            R"({"action":"set_active","target":"{coOwnerA}","make_active":false})", 200, "owner_only_admin");
        row("owner suspends the administrator", "ownerA",
            R"({"action":"set_active","target":"{admin}","make_active":false})", 200, "other_company");
        row("owner suspends self", "ownerA",
            R"({"action":"set_active","target":"{ownerA}","make_active":false})", 200, "self");
        row("owner creates an owner", "ownerA",
            R"({"action":"create_user","company":"{companyA}","new_role":"owner"})", 200, "owner_only_admin");
        row("owner creates staff in another company", "ownerA",
            R"({"action":"create_user","company":"{companyB}","new_role":"staff"})", 200, "other_company");
        // Allowed, yet only judged: the auth service would make these changes.
        row("owner's deletion of staff is only judged", "ownerA",
            R"({"action":"delete_user","target":"{staffA}"})", 200, "ok");
        row("administrator's deletion of an owner is only judged", "admin",
            R"({"action":"delete_user","target":"{ownerB}"})", 200, "ok");
        row("administrator's password change is only judged", "admin",
            R"({"action":"set_password","target":"{ownerB}","password":"Tjeter-123"})", 200, "ok");
        // Without make_active the call is permitted but has nothing to set, so ownerB has to stay
        // active.
        row("administrator without a value changes nothing", "admin",
            R"({"action":"set_active","target":"{ownerB}"})", 200, "ok");
        row("leaving with a wrong password", "staffA", R"({"action":"delete_self","password":"Gabim-999"})",
            200, "wrong_password");
        // ownerA may suspend staffA, and the token's signature and expiry are in order. The
        // session it names is all that is left to refuse it.
        row("token of a session that ended", "endedA",
            R"({"action":"set_active","target":"{staffA}","make_active":false})", 200, "sign_in");
        // This row and the next are turned away with an HTTP error, so their empty verdict is not
        // compared.
        row("project key alone", "anon", R"({"action":"set_active","target":"{staffA}","make_active":false})",
            401, "");
        row("service key", "service", R"({"action":"set_active","target":"{staffA}","make_active":false})",
            403, "");
    }
    void procedure_called_directly()
    {
        QFETCH(QString, who);
        QFETCH(QString, args);
        QFETCH(int, status);
        QFETCH(QString, verdict);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QString bearer;
        if (who == "service")
            bearer = m_b->serviceKey();
        else if (who == "endedA")
            // ownerA's token, from a session that is no more
            bearer = signToken({{"sub", CompanyWorld::id("ownerA")},
                                {"role", "authenticated"},
                                {"aud", "authenticated"},
                                {"session_id", "a0000000-0000-4000-8000-0000000000e5"},
                                {"iat", now},
                                {"exp", now + 3600}},
                               m_b->jwtSecret());
        else if (who != "anon")
            bearer = tokenFor(*m_b, idOf(who));
        auto h = authHeaders(m_b->anonKey(), bearer);
        h << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
        const auto before = accounts();
        const auto r = m_http->call("POST", "/rest/v1/rpc/account_manage", h, args.toUtf8());
        QVERIFY2(r.status == status, r.body.constData());
        // The body is a JSON string, quotes included: the verdict ok arrives as "ok" with its
        // quotation marks, four characters.
        if (status == 200)
            QCOMPARE(QString::fromUtf8(r.body), "\"" + verdict + "\"");
        // Holds for the rows with the verdict ok as well: there the procedure has judged, and the
        // change is still to be made by someone else.
        QCOMPARE(accounts(), before);
        QCOMPARE(m_b->db().scalar("select count(*) from auth.users"), QString("8"));
    }

    // An account whose profile is gone has no role and no company: it is in charge of nobody,
    // not even of the others without a company.
    void account_without_profile_manages_nobody()
    {
        const QString bare = "a0000000-0000-4000-8000-0000000000f1";
        m_b->db().query("insert into auth.users (id, email, encrypted_password, email_confirmed_at) values "
                        "($1, 'bare@nowhere.example', 'x', now())",
                        {bare});
        // A new account gets a profile from the database, as the co-owner did, so it has to be
        // removed to reach the state under test. The target, loner, has no company either: two
        // missing companies must not count as the same one.
        m_b->db().query("delete from public.profiles where id = $1", {bare});
        QCOMPARE(m_b->db().scalar("select count(*) from public.profiles where id = $1", {bare}),
                 QString("0"));
        auto h = authHeaders(m_b->anonKey(), tokenFor(*m_b, bare));
        h << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
        const auto before = accounts();
        // Each action goes both ways, to the procedure and through the function. Both bodies carry
        // the arguments of all three actions, so one shape serves the whole loop.
        for (const char *action : {"set_active", "delete_user", "set_password"}) {
            const QJsonObject args{{"action", action},
                                   {"target", CompanyWorld::id("loner")},
                                   {"make_active", false},
                                   {"password", "Tjeter-123"}};
            const auto direct =
                m_http->call("POST", "/rest/v1/rpc/account_manage", h, QJsonDocument(args).toJson());
            QCOMPARE(QString::fromUtf8(direct.body), QString("\"not_in_charge\""));
            const QJsonObject body{{"action", action},
                                   {"user_id", CompanyWorld::id("loner")},
                                   {"active", false},
                                   {"password", "Tjeter-123"}};
            QCOMPARE(
                m_http->call("POST", "/functions/v1/admin-users", h, QJsonDocument(body).toJson()).status,
                403);
        }
        QCOMPARE(accounts(), before);
        // Brings the number of accounts back to eight.
        m_b->db().query("delete from auth.users where id = $1", {bare});
    }

    // A banned owner's still signed token is refused as signed out, as the auth service
    // refuses it, and changes nothing.
    void banned_owner_is_signed_out()
    {
        // The co-owner could otherwise suspend staffA, as an owner of the same company, so the
        // refusals below come from the ban alone.
        m_b->db().query("update auth.users set banned_until = now() + interval '1 day' where id = $1",
                        {coOwner()});
        const auto before = accounts();
        auto h = authHeaders(m_b->anonKey(), tokenFor(*m_b, coOwner()));
        h << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
        const QJsonObject args{
            {"action", "set_active"}, {"target", CompanyWorld::id("staffA")}, {"make_active", false}};
        const auto direct =
            m_http->call("POST", "/rest/v1/rpc/account_manage", h, QJsonDocument(args).toJson());
        QCOMPARE(QString::fromUtf8(direct.body), QString("\"sign_in\""));
        const auto r =
            call("coOwnerA",
                 {{"action", "set_active"}, {"user_id", CompanyWorld::id("staffA")}, {"active", false}});
        // The same refusal shows in two forms: the procedure says sign_in in its body, the
        // function turns it into a 401.
        QCOMPARE(r.status, 401);
        QCOMPARE(accounts(), before);
        m_b->db().query("update auth.users set banned_until = null where id = $1", {coOwner()});
    }

    // A suspension ends the account's sessions in the same call: a token of one of them is
    // then refused as signed out.
    void suspension_ends_sessions()
    {
        const QString staff = CompanyWorld::id("staffA");
        const QString session = "a0000000-0000-4000-8000-0000000000e6";
        // The session row has to exist before the token naming it is used; tokenFor would leave
        // session_id out, and ending the session could then not be seen.
        m_b->db().query("insert into auth.sessions (id, user_id) values ($1, $2)", {session, staff});
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QString staffToken = signToken({{"sub", staff},
                                              {"role", "authenticated"},
                                              {"aud", "authenticated"},
                                              {"session_id", session},
                                              {"iat", now},
                                              {"exp", now + 3600}},
                                             m_b->jwtSecret());
        auto h = authHeaders(m_b->anonKey(), staffToken);
        h << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
        // A request staff may not make in any case. It changes nothing however often it is sent,
        // and its status tells the two states apart: 403 for a caller who is signed in without the
        // right, 401 for one who is signed out.
        const QByteArray staffCall =
            QJsonDocument(QJsonObject{{"action", "delete_user"}, {"user_id", CompanyWorld::id("blockedA")}})
                .toJson();
        QCOMPARE(m_http->call("POST", "/functions/v1/admin-users", h, staffCall).status, 403);

        auto r = call("ownerA", QJsonObject{{"action", "set_active"}, {"user_id", staff}, {"active", false}});
        QVERIFY2(r.status == 200, r.body.constData());
        // The cast to text gives true or false in full, while a bare boolean comes back as t, as
        // in the permitted cases.
        QCOMPARE(m_b->db().scalar("select active::text from public.profiles where id = $1", {staff}),
                 QString("false"));
        QCOMPARE(m_b->db().scalar("select count(*) from auth.sessions where user_id = $1", {staff}),
                 QString("0"));
        // The 401 comes from the ended session, not from the suspension as such: blockedA,
        // suspended but with a token that names no session, gets 403 in the refused cases.
        QCOMPARE(m_http->call("POST", "/functions/v1/admin-users", h, staffCall).status, 401);

        // Puts staffA back to active for the cases that follow. The deleted session does not
        // return.
        r = call("ownerA", QJsonObject{{"action", "set_active"}, {"user_id", staff}, {"active", true}});
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(m_b->db().scalar("select active::text from public.profiles where id = $1", {staff}),
                 QString("true"));
    }

    // The rows build on one another's database and are not undone, so their order counts: staffA
    // gets a password in the first row and is deleted in the last, and a new row that needs staffA
    // or the co-owner has to stand before the one that deletes them.
    void permitted_actions_take_effect_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("check"); // SQL answering t when the change is there
        const auto row = [](const char *name, const char *who, const char *body, const char *check) {
            QTest::newRow(name) << QString(who)
                                << CompanyWorld::expand(QString(body).replace("{coOwnerA}", coOwner()))
                                << CompanyWorld::expand(QString(check).replace("{coOwnerA}", coOwner()));
        };
        // crypt takes the salt from the stored hash, so hashing the new password with it gives
        // that same hash only if the password was really set.
        row("owner sets staff password", "ownerA",
            R"({"action":"set_password","user_id":"{staffA}","password":"I-ri-12345"})",
            "select encrypted_password = extensions.crypt('I-ri-12345', encrypted_password) from auth.users "
            "where id = '{staffA}'");
        row("owner reactivates staff", "ownerA",
            R"({"action":"set_active","user_id":"{blockedA}","active":true})",
            "select active from public.profiles where id = '{blockedA}'");
        row("administrator suspends another company's owner", "admin",
            R"({"action":"set_active","user_id":"{ownerB}","active":false})",
            "select not active from public.profiles where id = '{ownerB}'");
        // The id of the new account is not known beforehand, so the check finds its profile by the
        // address.
        row("administrator creates an owner anywhere", "admin",
            R"({"action":"create_user","email":"new.owner@beta.example","password":"Fillim-123",)"
            R"("full_name":"Nora Re","company_id":"{companyB}","role":"owner"})",
            "select role = 'owner' and company_id = '{companyB}' from public.profiles "
            "where email = 'new.owner@beta.example'");
        row("administrator deletes an owner", "admin", R"({"action":"delete_user","user_id":"{coOwnerA}"})",
            "select not exists (select 1 from auth.users where id = '{coOwnerA}')");
        row("owner deletes staff", "ownerA", R"({"action":"delete_user","user_id":"{staffA}"})",
            "select not exists (select 1 from auth.users where id = '{staffA}')");
    }
    void permitted_actions_take_effect()
    {
        QFETCH(QString, who);
        QFETCH(QString, body);
        QFETCH(QString, check);
        const auto r = call(who, QJsonDocument::fromJson(body.toUtf8()).object());
        QVERIFY2(r.status == 200, r.body.constData());
        // The status alone does not show that anything changed; the row's own query has to answer
        // true, which PostgreSQL writes as t.
        QCOMPARE(m_b->db().scalar(check), QString("t"));
    }
};
KAVLO_TEST(AdminUsersRights)

#include "admin_users_rights_test.moc"
