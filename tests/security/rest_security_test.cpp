/*
 * Drives a running backend over HTTP and checks what callers may read and write, which keys and
 * tokens pass, what crafted input does, and whether the server keeps answering after rough
 * treatment. Each test class owns a RestWorld, started in initTestCase before its other slots run.
 * Qt Test calls a slot's _data function first, then the slot once per row. Requests mostly go
 * through w.call under a caller name such as ownerA; the token tests build their own headers
 * through w.http, and the malformed requests go over a plain socket. Where nothing may change,
 * w.digest() is taken before the request and compared after it.
 */
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/rest_world.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

using namespace kavlo::test;

// Two companies through the REST interface: nobody reaches another company's rows.
class RestIsolation : public QObject {
    Q_OBJECT
    RestWorld w;
private slots:
    void initTestCase() { QVERIFY2(w.start(), qPrintable(w.error)); }

    void reads_see_only_what_the_rules_allow_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("ids");
        // Takes the list by value because it swaps each name for its id: {"carA1", "carA2"}
        // becomes the two ids the server should return. Placeholders in the path, such as {carB1},
        // are not expanded here but handed on to w.call as they stand.
        const auto row = [](const char *name, const char *who, const char *path, QStringList ids) {
            for (auto &id : ids)
                id = CompanyWorld::id(id);
            QTest::newRow(name) << QString(who) << QString(path) << ids;
        };
        row("owner sees own cars", "ownerA", "/rest/v1/cars?select=id&order=plate", {"carA1", "carA2"});
        row("staff sees own cars", "staffA", "/rest/v1/cars?select=id&order=plate", {"carA1", "carA2"});
        // Asking for a foreign row by its exact id gives 200 with an empty list, not an error, so
        // the answer does not tell the caller that the row exists.
        row("other company's car by id", "staffA", "/rest/v1/cars?select=id&id=eq.{carB1}", {});
        row("other company's rentals", "ownerA", "/rest/v1/rentals?select=id&company_id=eq.{companyB}", {});
        // No company filter in the path: the rules alone have to narrow the table down to company
        // B's expense.
        row("other company's expenses", "ownerB", "/rest/v1/expenses?select=id", {"expenseB"});
        // These three rows belong together: a blocked user loses the company's cars but can still
        // read its own profile and its own company.
        row("blocked user sees no cars", "blockedA", "/rest/v1/cars?select=id", {});
        row("blocked user sees own profile", "blockedA", "/rest/v1/profiles?select=id", {"blockedA"});
        row("blocked user sees own company", "blockedA", "/rest/v1/companies?select=id", {"companyA"});
        row("suspended company sees no cars", "ownerC", "/rest/v1/cars?select=id", {});
        row("owner sees company profiles", "ownerA", "/rest/v1/profiles?select=id&order=id",
            {"ownerA", "staffA", "blockedA"});
        row("staff sees own profile", "staffA", "/rest/v1/profiles?select=id", {"staffA"});
        row("user without company", "loner", "/rest/v1/cars?select=id", {});
        row("anonymous sees nothing", "anon", "/rest/v1/cars?select=id", {});
        row("anonymous sees no companies", "anon", "/rest/v1/companies?select=id", {});
        row("admins list hidden from staff", "staffA", "/rest/v1/admins?select=user_id", {});
        // The four cars listed here are the whole table, which is why other tests in this document
        // expect a count of 4.
        row("administrator sees every company", "admin", "/rest/v1/cars?select=id&order=plate",
            {"carA1", "carA2", "carB1", "carC1"});
    }
    // A denied read is not an HTTP error: every row must answer 200, and only the ids in the body
    // show what the caller was allowed to see.
    void reads_see_only_what_the_rules_allow()
    {
        QFETCH(QString, who);
        QFETCH(QString, path);
        QFETCH(QStringList, ids);
        const auto r = w.call(who, "GET", path);
        QVERIFY2(r.status == 200, r.body.constData());
        // The key has to match the column named in the path's select, and the admins row is the
        // one that asks for user_id instead of id.
        const auto key = path.contains("admins") ? "user_id" : "id";
        auto got = field(r.json(), key);
        auto want = ids;
        // The profile ids are listed by name above, not in id order, so both sides are sorted
        // before comparing. Cars are compared as received, so order=plate is checked too.
        if (path.contains("profiles")) {
            got.sort();
            want.sort();
        }
        QCOMPARE(got, want);
    }

    // The expected status depends on how a write is stopped. An update or delete whose filter
    // matches no row the caller may touch succeeds on zero rows and gives 204, while inserting a
    // forbidden row is an error and gives 403.
    void writes_to_other_companies_change_nothing_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status"); // 0: any refusal (4xx)
        QTest::newRow("update other company's car")
            << "ownerA" << QByteArray("PATCH") << "/rest/v1/cars?id=eq.{carB1}" << QByteArray(R"({"km":1})")
            << 204;
        QTest::newRow("delete other company's car")
            << "ownerA" << QByteArray("DELETE") << "/rest/v1/cars?id=eq.{carB1}" << QByteArray() << 204;
        QTest::newRow("delete every rental reaches none of B's")
            << "staffA" << QByteArray("DELETE") << "/rest/v1/rentals?company_id=eq.{companyB}" << QByteArray()
            << 204;
        QTest::newRow("insert into other company")
            << "staffA" << QByteArray("POST") << "/rest/v1/expenses"
            << QByteArray(R"({"company_id":"{companyB}","car_id":"{carB1}",)"
                          R"("date":"2026-01-01","amount":5})")
            << 403;
        // The filter matches a car the caller may see, so unlike the rows above this one cannot
        // end harmlessly through an empty match; it is the new company_id that must not get
        // through.
        QTest::newRow("move own car to other company")
            << "ownerA" << QByteArray("PATCH") << "/rest/v1/cars?id=eq.{carA1}"
            << QByteArray(R"({"company_id":"{companyB}"})") << 0;
        QTest::newRow("upsert over other company's settings")
            << "ownerA" << QByteArray("POST") << "/rest/v1/company_settings?on_conflict=company_id"
            << QByteArray(R"({"company_id":"{companyB}","data":{}})") << 0;
        QTest::newRow("blocked user writes a car")
            << "blockedA" << QByteArray("POST") << "/rest/v1/cars"
            << QByteArray(R"({"company_id":"{companyA}","plate":"X"})") << 403;
        // Compare the insert above: a blocked user sees no cars, so this update finds nothing to
        // change and answers 204, while the insert offers a new row and is refused with 403.
        QTest::newRow("blocked user changes a car")
            << "blockedA" << QByteArray("PATCH") << "/rest/v1/cars?id=eq.{carA1}" << QByteArray(R"({"km":9})")
            << 204;
        QTest::newRow("staff makes itself owner")
            << "staffA" << QByteArray("PATCH") << "/rest/v1/profiles?id=eq.{staffA}"
            << QByteArray(R"({"role":"owner"})") << 0;
        QTest::newRow("staff rewrites the e-mail of own profile")
            << "staffA" << QByteArray("PATCH") << "/rest/v1/profiles?id=eq.{staffA}"
            << QByteArray(R"({"email":"takeover@evil.example"})") << 403;
        QTest::newRow("owner rewrites the e-mail of own profile")
            << "ownerA" << QByteArray("PATCH") << "/rest/v1/profiles?id=eq.{ownerA}"
            << QByteArray(R"({"email":"takeover@evil.example"})") << 403;
        QTest::newRow("owner renames the company")
            << "ownerA" << QByteArray("PATCH") << "/rest/v1/companies?id=eq.{companyA}"
            << QByteArray(R"({"active":false})") << 0;
        QTest::newRow("staff makes itself administrator")
            << "staffA" << QByteArray("POST") << "/rest/v1/admins" << QByteArray(R"({"user_id":"{staffA}"})")
            << 403;
        // The filter is meant to match widely, so that a delete that did get through would show in
        // the digest.
        QTest::newRow("anonymous deletes")
            << "anon" << QByteArray("DELETE") << "/rest/v1/cars?km=gte.0" << QByteArray() << 0;
    }
    void writes_to_other_companies_change_nothing()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // Taken before the request because the status alone proves little: a 204 looks the same
        // whether a row was changed or none matched. The comparison at the end decides.
        const QString before = w.digest();
        const auto r = w.call(who, method, path, body);
        // Status 0 leaves the exact answer open: any 4xx passes, and so does a 204, since the
        // digest check below still fails if the write had an effect.
        if (status == 0)
            QVERIFY2((r.status >= 400 && r.status < 500) || r.status == 204, r.body.constData());
        else
            QVERIFY2(r.status == status, r.body.constData());
        // 42501 is PostgreSQL's code for insufficient privilege. Checking it makes sure the
        // refusal is about rights and not some other error that happens to share the status.
        if (r.status == 403 || r.status == 401)
            QCOMPARE(r.code(), QString("42501"));
        QCOMPARE(w.digest(), before);
    }

    void procedures_refuse_non_administrators_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<int>("status");
        // Five callers for each of two procedures make ten rows. A signed-in caller without the
        // right gets 403 and an anonymous one 401, but the slot below expects code 42501 for both.
        for (const char *proc : {"admin_company_stats", "admin_users_overview"}) {
            QTest::addRow("%s by owner", proc) << "ownerA" << QString(proc) << 403;
            QTest::addRow("%s by staff", proc) << "staffA" << QString(proc) << 403;
            QTest::addRow("%s by blocked", proc) << "blockedA" << QString(proc) << 403;
            QTest::addRow("%s by anonymous", proc) << "anon" << QString(proc) << 401;
            QTest::addRow("%s by administrator", proc) << "admin" << QString(proc) << 200;
        }
    }
    void procedures_refuse_non_administrators()
    {
        QFETCH(QString, who);
        QFETCH(QString, procedure);
        QFETCH(int, status);
        const auto r = w.call(who, "POST", "/rest/v1/rpc/" + procedure, "{}");
        QVERIFY2(r.status == status, r.body.constData());
        // A refusal must also keep quiet about the data, so the body is searched for company names
        // and addresses. The administrator's answer has to list at least two entries, which shows
        // that the procedure really ran.
        if (status != 200) {
            QCOMPARE(r.code(), QString("42501"));
            QVERIFY(!r.body.contains("Alfa") && !r.body.contains("alfa.example"));
        } else {
            QVERIFY(r.json().array().size() >= 2);
        }
    }
};
KAVLO_TEST(RestIsolation)

// Keys and tokens: only the project's keys pass, and only tokens signed with its secret.
class RestTokens : public QObject {
    Q_OBJECT
    RestWorld w;
private slots:
    void initTestCase() { QVERIFY2(w.start(), qPrintable(w.error)); }

    void bad_keys_and_tokens_are_refused_data()
    {
        QTest::addColumn<QString>("apikey");
        QTest::addColumn<QString>("bearer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code"); // "" for the gateway's key errors
        QTest::addColumn<QString>("message");
        const QString secret = w.backend->jwtSecret();
        const QString anon = w.backend->anonKey();
        const QString admin = CompanyWorld::id("admin");
        // Read once, while the rows are being built, so each expiry is fixed before the first
        // request goes out. The valid user has 600 seconds, which must outlast all the rows that
        // use it.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QJsonObject user{
            {"sub", admin}, {"role", "authenticated"}, {"aud", "authenticated"}, {"exp", now + 600}};
        // Works on a copy of the claims, so user itself stays valid and each row differs from it
        // in exactly one claim.
        const auto with = [&](QJsonObject o, const char *k, const QJsonValue &v) {
            o[k] = v;
            return o;
        };
        // Token parts use the URL-safe base64 alphabet without trailing equals signs, as the JWT
        // format requires. With ordinary base64 a forged token could be refused for its encoding,
        // and the signature check would not be tested.
        const auto enc = [](const QByteArray &b) {
            return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        };
        const QString good = signToken(user, secret);
        // Keeps the header and signature of a good token and swaps in a payload with a later
        // expiry. The signature covers header and payload together, so it no longer fits, although
        // every part is well formed.
        const QString tampered =
            good.section('.', 0, 0) + "." +
            enc(QJsonDocument(with(user, "exp", now + 99999)).toJson(QJsonDocument::Compact)) + "." +
            good.section('.', 2, 2);
        // The trailing dot leaves an empty third part. The token therefore still has three parts
        // and must fail for its missing signature, not for its shape as "abc" does further down.
        const QString none = enc(R"({"alg":"none","typ":"JWT"})") + "." +
                             enc(QJsonDocument(user).toJson(QJsonDocument::Compact)) + ".";

        QTest::newRow("no key") << ""
                                << "" << 401 << ""
                                << "No API key found in request";
        QTest::newRow("unknown key") << signToken(QJsonObject{{"role", "anon"}},
                                                  "some-other-secret-32-characters-long!")
                                     << "" << 401 << ""
                                     << "Invalid API key";
        // This token is signed with the project's own secret, so a correct signature alone must
        // not make it usable as a key.
        QTest::newRow("user token as key") << good << "" << 401 << ""
                                           << "Invalid API key";
        QTest::newRow("wrong secret")
            << anon << signToken(user, "some-other-secret-32-characters-long!") << 401 << "PGRST301"
            << "JWT cryptographic operation failed";
        QTest::newRow("tampered payload") << anon << tampered << 401 << "PGRST301"
                                          << "JWT cryptographic operation failed";
        QTest::newRow("alg none") << anon << none << 401 << "PGRST301"
                                  << "JWT cryptographic operation failed";
        QTest::newRow("not a token") << anon << "abc" << 401 << "PGRST301"
                                     << "Expected 3 parts in JWT; got 1";
        QTest::newRow("expired") << anon << signToken(with(user, "exp", now - 3600), secret) << 401
                                 << "PGRST303"
                                 << "JWT expired";
        QTest::newRow("wrong audience")
            << anon << signToken(with(user, "aud", "someone-else"), secret) << 401 << "PGRST303"
            << "JWT not in audience";
        // QJsonValue() is JSON null, so the claim is sent with a null value, and the answer must
        // be the same as for a wrong audience.
        QTest::newRow("no audience") << anon << signToken(with(user, "aud", QJsonValue()), secret) << 401
                                     << "PGRST303"
                                     << "JWT not in audience";
        // The signature is valid here; it is the role that must be turned down. Otherwise a signed
        // token could choose any database role by name.
        QTest::newRow("superuser role")
            << anon << signToken(with(user, "role", "postgres"), secret) << 401 << "42501"
            << "permission denied to set role \"postgres\"";
        // An expiry 5 seconds past is still accepted, while 3600 seconds past is refused above.
        // The time spent on the earlier rows adds to the 5 seconds, so the server's allowance has
        // to cover both.
        QTest::newRow("within the clock allowance")
            << anon << signToken(with(user, "exp", now - 5), secret) << 200 << ""
            << "";
    }
    void bad_keys_and_tokens_are_refused()
    {
        QFETCH(QString, apikey);
        QFETCH(QString, bearer);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        // Headers are built by hand so that the request carries just what the row says. An empty
        // string leaves the header out altogether, which is how "no key" differs from a wrong key.
        HeaderList h;
        if (!apikey.isEmpty())
            h.append(qMakePair(QByteArray("apikey"), apikey.toUtf8()));
        if (!bearer.isEmpty())
            h.append(qMakePair(QByteArray("Authorization"), "Bearer " + bearer.toUtf8()));
        const auto r = w.http->call("GET", "/rest/v1/cars?select=id,plate", h);
        QVERIFY2(r.status == status, r.body.constData());
        if (status == 200) {
            QCOMPARE(r.json().array().size(), 4); // the administrator's view
            return;
        }
        QVERIFY(!r.body.contains("AA 101 AA"));
        QCOMPARE(r.json().object().value("message").toString(), message);
        // Key errors have an empty code in the table and skip this part. Token errors must carry
        // their code and a WWW-Authenticate header that names the Bearer scheme.
        if (!code.isEmpty()) {
            QCOMPARE(r.code(), code);
            QVERIFY(r.header("WWW-Authenticate").startsWith("Bearer"));
        }
    }

    // The service key gets all four cars without being a user of any company, the same view the
    // administrator has.
    void service_key_passes_the_rules()
    {
        const auto r = w.call("service", "GET", "/rest/v1/cars?select=id");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().array().size(), 4);
    }
};
KAVLO_TEST(RestTokens)

// Names come from the catalogue and the grammar; values are bound: crafted input is a 400
// or plain data, and nothing changes.
class RestInjection : public QObject {
    Q_OBJECT
    RestWorld w;
private slots:
    void initTestCase() { QVERIFY2(w.start(), qPrintable(w.error)); }

    void crafted_requests_are_refused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // The expected code shows where the input was stopped. PGRST100 means the request did not
        // parse; PGRST202, 204 and 205 mean that a procedure, column or table of that name was not
        // found. 42703 is PostgreSQL's own code for an unknown column: "id as x" got through as
        // one odd name and matched nothing.
        const auto get = [](const char *name, const char *path, int status, const char *code) {
            QTest::newRow(name) << QByteArray("GET") << QString(path) << QByteArray() << status
                                << QString(code);
        };
        get("subquery in select", "/rest/v1/cars?select=id,(select%20encrypted_password%20from%20auth.users)",
            400, "PGRST100");
        get("statement in select", "/rest/v1/cars?select=id;delete%20from%20public.cars", 400, "PGRST100");
        get("cast in select", "/rest/v1/cars?select=plate::text", 400, "PGRST100");
        get("quoted name in select", "/rest/v1/cars?select=%22plate%22", 400, "PGRST100");
        get("expression as a name", "/rest/v1/cars?select=id%20as%20x", 400, "42703");
        get("function in select", "/rest/v1/cars?select=pg_sleep(1)", 400, "PGRST200");
        get("statement in a filter name", "/rest/v1/cars?id;drop%20table%20public.cars--=eq.1", 400,
            "PGRST100");
        get("parenthesis in a filter name", "/rest/v1/cars?plate)or(true=eq.x", 400, "PGRST100");
        get("statement as operator", "/rest/v1/cars?plate=eq);drop.x", 400, "PGRST100");
        get("broken list", "/rest/v1/cars?id=in.(1)%20or%20(1=1)", 400, "PGRST100");
        get("statement in order", "/rest/v1/cars?order=plate;delete%20from%20public.cars", 400, "PGRST100");
        get("subquery in order", "/rest/v1/cars?order=(select%201)", 400, "PGRST100");
        get("extra order modifier", "/rest/v1/cars?order=km.asc.nullslast.x", 400, "PGRST100");
        get("statement after a tree", "/rest/v1/cars?or=(plate.eq.x)%20or%201=1", 400, "PGRST100");
        get("statement in limit", "/rest/v1/cars?limit=1;drop", 400, "PGRST100");
        get("table outside the schema", "/rest/v1/auth.users", 404, "PGRST205");
        get("server bookkeeping table", "/rest/v1/schema_migrations", 404, "PGRST205");
        get("catalogue view", "/rest/v1/pg_user", 404, "PGRST205");
        get("statement in table name", "/rest/v1/cars;drop%20table%20public.cars", 404, "PGRST205");
        get("path beyond the table", "/rest/v1/cars/..%2F..%2Fauth", 404, "PGRST125");
        get("statement in a procedure name", "/rest/v1/rpc/admin_company_stats();drop", 404, "PGRST202");
        QTest::newRow("statement in on_conflict")
            << QByteArray("POST") << "/rest/v1/company_settings?on_conflict=company_id)%20do%20nothing;--"
            << QByteArray(R"({"company_id":"{companyA}"})") << 400 << "PGRST100";
        QTest::newRow("statement in columns") << QByteArray("POST") << "/rest/v1/cars?columns=plate);drop"
                                              << QByteArray(R"({"plate":"x"})") << 400 << "PGRST100";
        // After JSON decoding the key reads plate") values ('x'); delete from public.cars; -- and
        // its quote would close a quoted column name if the key were pasted into the statement. It
        // must be looked up as a column name and not found.
        QTest::newRow("statement in a body key")
            << QByteArray("POST") << "/rest/v1/cars"
            << QByteArray("{\"plate\\\") values ('x'); delete from public.cars; --\":\"x\"}") << 400
            << "PGRST204";
        QTest::newRow("statement in an update key")
            << QByteArray("PATCH") << "/rest/v1/cars?id=eq.{carA1}" << QByteArray("{\"km = 0, plate\":\"x\"}")
            << 400 << "PGRST204";
    }
    void crafted_requests_are_refused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        const QString before = w.digest();
        const auto r = w.call("ownerA", method, path, body);
        QVERIFY2(r.status == status, r.body.constData());
        QCOMPARE(r.code(), code);
        QCOMPARE(w.digest(), before);
        // ownerA can see only two cars, so a count of 4 shows that this query is not narrowed by
        // the caller's rules. It would catch a delete in any company.
        QCOMPARE(w.scalar("select count(*) from public.cars"), QString("4"));
    }

    // Each value would change the query if it were pasted into the SQL. With plate=eq.x' or '1'='1
    // the condition would become true for every row and return the owner's two cars; bound as a
    // value, it is compared with the plates as plain text and matches none.
    void crafted_values_stay_data_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("quote in eq") << "/rest/v1/cars?select=id&plate=eq.x'%20or%20'1'='1";
        QTest::newRow("statement in like")
            << "/rest/v1/cars?select=id&plate=like.*';delete%20from%20public.cars;--";
        QTest::newRow("quote in a list") << "/rest/v1/cars?select=id&plate=in.(%22x')%20or%20true--%22)";
        QTest::newRow("quote in a json key") << "/rest/v1/company_settings?select=company_id&data->>a'b=eq.c";
        QTest::newRow("quote in a tree value")
            << "/rest/v1/cars?select=id&or=(plate.eq.%22a')%20or%20(true%22)";
    }
    // Both halves matter: 200 shows that the odd characters were accepted as a legal value, and
    // the empty list shows that they did not widen the filter.
    void crafted_values_stay_data()
    {
        QFETCH(QString, path);
        const QString before = w.digest();
        const auto r = w.call("ownerA", "GET", path);
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.json().array().size(), 0);
        QCOMPARE(w.digest(), before);
    }
};
KAVLO_TEST(RestInjection)

// The server under bad clients, a database restart and load.
class ServerResilience : public QObject {
    Q_OBJECT
    RestWorld w;

    // Sends bytes exactly as given, which an HTTP client would not allow, and returns what arrived
    // up to the end of the response headers. With waitForAnswer false it hangs up straight after
    // sending.
    QByteArray raw(const QByteArray &bytes, bool waitForAnswer = true)
    {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", quint16(w.backend->port()));
        if (!s.waitForConnected(10000))
            return "no connection";
        s.write(bytes);
        // abort() below throws away whatever is still buffered, so without this flush the request
        // might never leave the socket.
        s.flush();
        QByteArray got;
        if (waitForAnswer) {
            QDeadlineTimer deadline(20000);
            while (!deadline.hasExpired() && !got.contains("\r\n\r\n")) {
                // A quiet half second is no reason to stop while the connection is open; the loop
                // gives up only when the server has closed it or the 20 seconds are over.
                if (!s.waitForReadyRead(500) && s.state() != QAbstractSocket::ConnectedState)
                    break;
                got += s.readAll();
            }
        }
        s.abort();
        return got;
    }

    // Asks for real data, not just a reply: the two cars are company A's, so this also shows that
    // the database and the row rules still work.
    bool stillServes()
    {
        const auto r = w.call("ownerA", "GET", "/rest/v1/cars?select=id");
        return r.status == 200 && r.json().array().size() == 2;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(w.start(), qPrintable(w.error));
        w.backend->db().query("create function public.t_slow() returns integer language sql as "
                              "$$ select pg_sleep(0.5)::text::int + 1 $$");
        // Sleeps half a second and then returns 1, long enough for a client to vanish or for other
        // requests to overlap while it runs.
        w.backend->db().query("create function public.t_slow2() returns integer language sql as "
                              "$$ select 1 from pg_sleep(0.5) $$");
        // A grant on all functions covers only those that exist at that moment, so it has to come
        // after the creates.
        w.backend->db().query("grant execute on all functions in schema public to anon, authenticated");
    }

    void bad_requests_get_a_clean_answer_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::newRow("not http") << QByteArray("HELLO THERE\r\n\r\n") << QByteArray("HTTP/1.1 400");
        QTest::newRow("bad header line")
            << QByteArray("GET / HTTP/1.1\r\nno colon here\r\n\r\n") << QByteArray("HTTP/1.1 400");
        QTest::newRow("bad content length") << QByteArray("POST /rest/v1/cars HTTP/1.1\r\nHost: x\r\n"
                                                          "Content-Length: many\r\n\r\n")
                                            << QByteArray("HTTP/1.1 400");
        // Announces 200,000,000 bytes but sends one. The server has to refuse on the announced
        // length; if it waited for the body, raw() would run into its deadline and return nothing.
        QTest::newRow("body too large") << QByteArray("POST /rest/v1/cars HTTP/1.1\r\nHost: x\r\n"
                                                      "Content-Length: 200000000\r\n\r\n{")
                                        << QByteArray("HTTP/1.1 413");
        QTest::newRow("headers too large")
            << "GET /rest/v1/cars HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(300 * 1024, 'a') + "\r\n\r\n"
            << QByteArray("HTTP/1.1 431");
    }
    void bad_requests_get_a_clean_answer()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, statusLine);
        const auto got = raw(bytes);
        QVERIFY2(got.startsWith(statusLine), got.left(200).constData());
        // A correct error line is not enough, since the bad request could still have harmed the
        // process or its connections.
        QVERIFY(stillServes());
    }

    // 100,000 opening brackets and as many closing ones make valid but extremely deep JSON. A
    // parser that recurses without a limit could exhaust its stack and take the server down, so
    // the 400 is followed by a check that it still serves.
    void deeply_nested_json_is_refused()
    {
        const QString before = w.digest();
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        const auto r = w.call("ownerA", "POST", "/rest/v1/cars", deep);
        QVERIFY2(r.status == 400, r.body.left(300).constData());
        QCOMPARE(w.digest(), before);
        QVERIFY(stillServes());
    }

    void clients_dropping_mid_request_leave_the_server_serving()
    {
        const auto key = w.backend->anonKey().toUtf8();
        const auto token = userToken(CompanyWorld::id("ownerA"), w.backend->jwtSecret()).toUtf8();
        // Half a body, then gone.
        for (int i = 0; i < 5; ++i)
            raw("POST /rest/v1/cars HTTP/1.1\r\nHost: x\r\napikey: " + key +
                    "\r\nContent-Type: application/json\r\n"
                    "Content-Length: 1000\r\n\r\n{\"plate\":",
                false);
        // Gone while the query runs: more of them than the pool holds connections.
        for (int i = 0; i < 24; ++i)
            raw("POST /rest/v1/rpc/t_slow2 HTTP/1.1\r\nHost: x\r\napikey: " + key +
                    "\r\nAuthorization: Bearer " + token +
                    "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
                false);
        // If abandoned queries kept their database connections, this request would find none free.
        // The call after it runs the same slow procedure to its end, and the car count shows that
        // no half-sent insert took effect.
        QVERIFY(stillServes());
        const auto r = w.call("ownerA", "POST", "/rest/v1/rpc/t_slow2", "{}");
        QCOMPARE(r.status, 200);
        QCOMPARE(w.scalar("select count(*) from public.cars"), QString("4"));
    }

    void database_restart_is_survived()
    {
        // Makes sure the backend has working connections first, so that there is something to cut.
        QVERIFY(stillServes());
        for (int round = 0; round < 2; ++round) {
            // Every connection the backend holds is cut, as a PostgreSQL restart does.
            w.backend->db().query("select pg_terminate_backend(pid) from pg_stat_activity "
                                  "where datname = current_database() and pid <> pg_backend_pid()");
            QVERIFY(w.backend->db().lastError().isEmpty());
            QVERIFY(stillServes());
            // Reading after the cut is not enough: a write must work on the new connections too.
            // return=representation makes the server answer 200 with the row instead of an empty
            // 204. The second round repeats the cut on connections that were themselves
            // replacements.
            const auto r = w.call("ownerA", "PATCH", "/rest/v1/cars?id=eq.{carA2}&select=km",
                                  R"({"km":2222})", {{"Prefer", "return=representation"}});
            QCOMPARE(r.status, 200);
            QCOMPARE(w.scalar("select km from public.cars where id = '{carA2}'"), QString("2222"));
        }
    }

    void fifty_concurrent_requests_are_each_answered_correctly()
    {
        std::vector<std::unique_ptr<HttpClient>> clients;
        for (int i = 0; i < 10; ++i)
            clients.push_back(std::make_unique<HttpClient>(w.backend->url()));
        // What each caller should get back. Every answer is checked against its own caller, so a
        // reply or identity mixed up between overlapping requests would show as the wrong
        // company's cars.
        const QStringList a{CompanyWorld::id("carA1"), CompanyWorld::id("carA2")};
        const QStringList b{CompanyWorld::id("carB1")};
        std::vector<QCoro::Task<HttpReply>> tasks;
        std::vector<QString> who;
        // Callers rotate every 3 requests, clients every 10, and every fifth request is the slow
        // procedure. For i = 14 that is staffA on client 4 calling t_slow2; for i = 15 it is
        // ownerB on client 5 listing cars.
        for (int i = 0; i < 50; ++i) {
            who.push_back(i % 3 == 0 ? "ownerB" : i % 3 == 1 ? "ownerA" : "staffA");
            const QString path = i % 5 == 4 ? "/rest/v1/rpc/t_slow2" : "/rest/v1/cars?select=id&order=plate";
            const QByteArray method = i % 5 == 4 ? "POST" : "GET";
            auto task =
                clients[size_t(i % 10)]->send(method, path, restHeaders(*w.backend, who.back(), method),
                                              method == "POST" ? QByteArray("{}") : QByteArray());
            tasks.push_back(std::move(task));
        }
        // Waits in sending order, but the requests are already under way, so a slow one does not
        // hold back the start of those behind it. Each task is moved out because it can be awaited
        // only once.
        for (int i = 0; i < 50; ++i) {
            const auto r = QCoro::waitFor(std::move(tasks[size_t(i)]));
            QVERIFY2(r.status == 200, qPrintable(QString::number(i) + ": " + r.body + r.networkError));
            if (i % 5 == 4)
                QCOMPARE(r.body.trimmed(), QByteArray("1"));
            else
                QCOMPARE(field(r.json(), "id"), who[size_t(i)] == "ownerB" ? b : a);
        }
    }
};
KAVLO_TEST(ServerResilience)

#include "rest_security_test.moc"
