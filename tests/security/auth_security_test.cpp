/*
 * Drives the auth service over HTTP and checks what it refuses, by status, error code and redirect
 * target, and often also by what is left in the database. One backend and one AuthCalls wrapper
 * are made in initTestCase and shared by the tests, so accounts pile up during the run and a
 * counter keeps their addresses apart. A typical test makes a fresh user, signs in or asks for a
 * recovery mail, and then tries the token or link where it must not work. The test for company
 * claims starts a backend of its own because it needs another start option.
 */
#include "support/auth_calls.h"
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>
#include <QtTest>

using namespace kavlo::test;

namespace {
// Both an allowed redirect and the one a recovery mail falls back to when the requested one is
// refused. It must equal the backend's own site address exactly, including the final slash.
const QString kSite = "kavlo://login-callback/";

// Edits only redirect_to in a mailed link and leaves the other query items, such as the token, as
// they were, so the link still opens.
QString withRedirect(const QString &link, const QString &redirect)
{
    QUrl u(link);
    QUrlQuery q(u);
    q.removeAllQueryItems("redirect_to");
    // Encoding first keeps characters such as & and # from ending the value early. A % is encoded
    // too: %73 goes out as %2573, so one decoding gives back the text of the row.
    q.addQueryItem("redirect_to", QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
    u.setQuery(q);
    return u.toString(QUrl::FullyEncoded);
}

QString redirectOf(const QString &link)
{
    // Decodes fully so that the result can be compared with a plain address. A link without
    // redirect_to gives an empty string, which fails the comparisons below.
    return QUrlQuery(QUrl(link)).queryItemValue("redirect_to", QUrl::FullyDecoded);
}
} // namespace

// What the auth service must refuse: tokens sent to foreign addresses, the mailbox read by
// anyone but the service, banned and deleted accounts, admin calls without the service key.
class AuthSecurity : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> m_be;
    // Built from *m_be and declared after it: members are destroyed in reverse order, so this goes
    // before the backend does.
    std::unique_ptr<AuthCalls> m_auth;
    // Never reset, and also used for addresses that are not made by freshUser, so no two tests
    // meet on the same account.
    int m_serial = 0;

    // Makes an account and returns its id, with the address handed back through the pointer if one
    // is given. Several callers take an empty id as a failed creation. The password is the one the
    // tests later sign in with.
    QString freshUser(QString *email = nullptr)
    {
        const QString e = QString("person%1@example.com").arg(++m_serial);
        if (email)
            *email = e;
        return m_auth->createUser(e, "Fillimi-2026");
    }

private slots:
    // Qt Test runs this once before the other tests and skips them if it fails, so they can use
    // both pointers without checking them.
    void initTestCase()
    {
        m_be = std::make_unique<TestBackend>();
        QVERIFY2(m_be->ok(), qPrintable(m_be->error()));
        m_auth = std::make_unique<AuthCalls>(*m_be);
    }

    // Each row is an address that a loose comparison could take for an allowed one. Rows with
    // {url} lie on the backend's own host and must still be refused, so a matching host is not
    // enough: the path counts too.
    void foreignRedirect_neverReceivesTokens_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::newRow("foreign https") << "https://evil.example/steal";
        QTest::newRow("foreign copy of the page path") << "https://evil.example/kavlo/fjalekalimi.html";
        // Everything before the @ is user info, so the host is evil.example although the text
        // starts with a loopback address.
        QTest::newRow("user info before a foreign host") << "http://127.0.0.1@evil.example/";
        QTest::newRow("backslash trick") << "http://evil.example\\@127.0.0.1/";
        QTest::newRow("loopback-looking host") << "http://127.0.0.1.evil.example/";
        QTest::newRow("localhost-looking host") << "http://localhost.evil.example/";
        QTest::newRow("app scheme, other host") << "kavlo://login-callback.evil.example/";
        QTest::newRow("app scheme with user info") << "kavlo://login-callback@evil.example/";
        QTest::newRow("scheme-relative") << "//evil.example/";
        QTest::newRow("script") << "javascript:alert(document.cookie)//";
        // A loopback address may be a page another company stored here, served by this backend.
        QTest::newRow("loopback, any port") << "http://127.0.0.1:9/done";
        QTest::newRow("a signed link to a stored page")
            << "{url}/storage/v1/object/sign/photos/companies/x/faqe.html?token=abc";
        // The path begins with /kavlo/ as the password page does, but resolves to /storage/v1/...,
        // so it has to be judged after the dot segments are removed.
        QTest::newRow("a stored page through dot segments")
            << "{url}/kavlo/../storage/v1/object/sign/photos/companies/x/faqe.html";
        // %73 is an escaped s, so the path is /storage/v1/... once decoded.
        QTest::newRow("a stored page with an escaped path") << "{url}/%73torage/v1/object/photos/x/faqe.html";
        QTest::newRow("the backend's interfaces on localhost") << "http://localhost:9/rest/v1/cars";
    }
    // Tries the redirect at both points where it enters: in the request that writes the mail, and
    // in the link when it is opened.
    void foreignRedirect_neverReceivesTokens()
    {
        QFETCH(QString, redirect);
        // Uses replace() because arg() would read the %73 in one of the rows as a place marker.
        redirect.replace("{url}", m_be->url().toString());
        QString email;
        QVERIFY(!freshUser(&email).isEmpty());
        const auto r = m_auth->http().call(
            "POST", "/auth/v1/recover?redirect_to=" + QString::fromLatin1(QUrl::toPercentEncoding(redirect)),
            authHeaders(m_be->anonKey()) << QPair<QByteArray, QByteArray>("Content-Type", "application/json"),
            QJsonDocument(QJsonObject{{"email", email}}).toJson());
        // A refused redirect does not fail the request: the mail is still sent, with the address
        // replaced.
        QCOMPARE(r.status, 200);
        const QString link = m_auth->newestLink(email);
        QCOMPARE(redirectOf(link), kSite); // the mail names the site instead
        // A link edited to point elsewhere is checked again when it is opened.
        const auto opened = m_auth->open(withRedirect(link, redirect));
        QCOMPARE(opened.status, 303);
        const QString location = QString::fromUtf8(opened.header("Location"));
        // The link still works and hands out tokens, but to the site. As kSite ends in a slash and
        // # follows directly, nothing can extend the host or path in between.
        QVERIFY2(location.startsWith(kSite + "#access_token="), qPrintable(location));
    }

    // The counterpart to the foreign addresses: without it, a service that always fell back to the
    // site would pass.
    void allowedRedirect_receivesTokens_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::newRow("the password page") << "%1/kavlo/fjalekalimi.html";
        QTest::newRow("the app callback") << kSite;
    }
    void allowedRedirect_receivesTokens()
    {
        QFETCH(QString, redirect);
        redirect = redirect.arg(m_be->url().toString());
        QString email;
        QVERIFY(!freshUser(&email).isEmpty());
        m_auth->http().call(
            "POST", "/auth/v1/recover?redirect_to=" + QString::fromLatin1(QUrl::toPercentEncoding(redirect)),
            authHeaders(m_be->anonKey()), QJsonDocument(QJsonObject{{"email", email}}).toJson());
        const QString link = m_auth->newestLink(email);
        // The mail has to keep the requested address unchanged, and opening the link then sends
        // the tokens to that same address.
        QCOMPARE(redirectOf(link), redirect);
        const QString location = QString::fromUtf8(m_auth->open(link).header("Location"));
        QVERIFY2(location.startsWith(redirect + "#access_token="), qPrintable(location));
    }

    // The words in the key columns are short names that the test turns into real keys and tokens.
    // A missing or unknown apikey gives 401; a known one whose bearer lacks the right gives 403.
    void mailbox_refusesAllButTheServiceKey_data()
    {
        QTest::addColumn<QString>("apikey");
        QTest::addColumn<QString>("bearer"); // "user": a signed-in user's token; "forged": wrong secret
        QTest::addColumn<int>("status");
        QTest::newRow("no key") << ""
                                << "" << 401;
        QTest::newRow("anon key") << "anon"
                                  << "anon" << 403;
        QTest::newRow("signed-in user") << "anon"
                                        << "user" << 403;
        // With both headers present the bearer decides: the service key as apikey does not lift a
        // user's token.
        QTest::newRow("service key with a user's bearer") << "service"
                                                          << "user" << 403;
        QTest::newRow("forged service token") << "anon"
                                              << "forged" << 403;
        QTest::newRow("unknown key") << "nope"
                                     << "" << 401;
    }
    void mailbox_refusesAllButTheServiceKey()
    {
        QFETCH(QString, apikey);
        QFETCH(QString, bearer);
        QFETCH(int, status);
        QString email;
        QVERIFY(!freshUser(&email).isEmpty());
        // Puts a recovery link into the mailbox first, so that there is something the refused
        // answer could leak.
        m_auth->http().call("POST", "/auth/v1/recover", authHeaders(m_be->anonKey()),
                            QJsonDocument(QJsonObject{{"email", email}}).toJson());
        // Words other than "anon" and "service" pass through as they are, so "nope" is sent
        // literally. "user" and "forged" do too, but are replaced by tokens just below.
        const auto key = [&](const QString &k) {
            return k == "anon" ? m_be->anonKey() : k == "service" ? m_be->serviceKey() : k;
        };
        QString token = key(bearer);
        if (bearer == "user")
            token = m_auth->signIn(email, "Fillimi-2026").json().object().value("access_token").toString();
        // Claims the service role but is signed with a different secret, so accepting it would
        // mean the signature was not checked.
        if (bearer == "forged")
            token = signToken({{"role", "service_role"}, {"exp", qint64(4102444800)}},
                              "not-the-secret-of-this-server-0000");
        // Built by hand so that an empty column leaves the header out altogether instead of
        // sending it without a value.
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!apikey.isEmpty())
            headers.append(QPair<QByteArray, QByteArray>("apikey", key(apikey).toUtf8()));
        if (!token.isEmpty())
            headers.append(QPair<QByteArray, QByteArray>("Authorization", "Bearer " + token.toUtf8()));
        const auto r = m_auth->http().call("GET", "/mail", headers);
        QCOMPARE(r.status, status);
        QVERIFY(!r.body.contains("verify?token="));
        QVERIFY(!m_auth->newestLink(email).isEmpty()); // the service key itself does read it
    }

    void bannedUser_cannotSignInOrRefresh()
    {
        QString email;
        const QString id = freshUser(&email);
        // The session has to be opened before the ban, since its two tokens are what the later
        // steps try.
        const auto session = m_auth->signIn(email, "Fillimi-2026").json().object();
        QVERIFY(session.contains("refresh_token"));
        QCOMPARE(m_auth->admin("PUT", "/auth/v1/admin/users/" + id, {{"ban_duration", "876000h"}}).status,
                 200);

        const auto signIn = m_auth->signIn(email, "Fillimi-2026");
        QCOMPARE(signIn.status, 400);
        QCOMPARE(signIn.code(), "user_banned");
        QVERIFY(!signIn.body.contains("access_token"));
        const auto refresh = m_auth->refresh(session["refresh_token"].toString());
        QCOMPARE(refresh.status, 400);
        QCOMPARE(refresh.code(), "user_banned");
        // This access token was issued before the ban, so the refusal shows that the account's
        // present state is checked and not just the token.
        QCOMPARE(m_auth->getUser(session["access_token"].toString()).status, 403);

        // Lifting the ban lets the same account in again.
        QCOMPARE(m_auth->admin("PUT", "/auth/v1/admin/users/" + id, {{"ban_duration", "none"}}).status, 200);
        QCOMPARE(m_auth->signIn(email, "Fillimi-2026").status, 200);
    }

    // Both kinds of deletion share one set of expectations: from outside, a soft-deleted account
    // must look just as gone as a deleted one.
    void deletedUser_tokensAreRefused_data()
    {
        QTest::addColumn<bool>("soft");
        QTest::newRow("deleted") << false;
        QTest::newRow("soft-deleted") << true;
    }
    void deletedUser_tokensAreRefused()
    {
        QFETCH(bool, soft);
        QString email;
        const QString id = freshUser(&email);
        const auto session = m_auth->signIn(email, "Fillimi-2026").json().object();
        const auto del =
            m_auth->admin("DELETE", "/auth/v1/admin/users/" + id, {{"should_soft_delete", soft}});
        QCOMPARE(del.status, 200);

        const auto user = m_auth->getUser(session["access_token"].toString());
        QCOMPARE(user.status, 403);
        QCOMPARE(user.code(), "user_not_found");
        QCOMPARE(m_auth->refresh(session["refresh_token"].toString()).status, 400);
        // The code is the general one for bad credentials, so the answer does not say that the
        // account once existed.
        QCOMPARE(m_auth->signIn(email, "Fillimi-2026").code(), "invalid_credentials");
        QCOMPARE(m_auth->admin("GET", "/auth/v1/admin/users/" + id).status, 404);
    }

    // The code tells the refusals apart: a valid token without the admin role is not_admin, one
    // with a wrong signature is bad_jwt, and a missing one is no_authorization with 401.
    void adminEndpoints_refuseAllButTheServiceKey_data()
    {
        QTest::addColumn<QString>("bearer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("anon key") << "anon" << 403 << "not_admin";
        QTest::newRow("signed-in user") << "user" << 403 << "not_admin";
        QTest::newRow("forged service token") << "forged" << 403 << "bad_jwt";
        QTest::newRow("no bearer") << "" << 401 << "no_authorization";
    }
    void adminEndpoints_refuseAllButTheServiceKey()
    {
        QFETCH(QString, bearer);
        QFETCH(int, status);
        QFETCH(QString, code);
        QString email;
        QVERIFY(!freshUser(&email).isEmpty());
        QString token = bearer == "anon" ? m_be->anonKey() : QString();
        if (bearer == "user")
            token = m_auth->signIn(email, "Fillimi-2026").json().object().value("access_token").toString();
        if (bearer == "forged")
            token = signToken({{"role", "service_role"}, {"exp", qint64(4102444800)}},
                              "not-the-secret-of-this-server-0000");
        // The apikey is the anon key in each row, so the bearer alone makes the difference.
        QList<QPair<QByteArray, QByteArray>> headers{{"apikey", m_be->anonKey().toUtf8()},
                                                     {"X-Supabase-Api-Version", "2024-01-01"}};
        if (!token.isEmpty())
            headers.append(QPair<QByteArray, QByteArray>("Authorization", "Bearer " + token.toUtf8()));
        // A new address for each row, so the count of zero further down cannot be affected by an
        // earlier row.
        const QString victim = "intruder" + QString::number(++m_serial) + "@example.com";
        const auto r = m_auth->http().call(
            "POST", "/auth/v1/admin/users", headers,
            QJsonDocument(QJsonObject{{"email", victim}, {"password", "Hyrje-2026"}, {"email_confirm", true}})
                .toJson());
        QCOMPARE(r.status, status);
        QCOMPARE(r.code(), code);
        // A refusal status alone would not show that nothing was written, so the table is checked
        // for the account as well.
        QCOMPARE(m_be->db().scalar("select count(*) from auth.users where email = $1", {victim}), "0");
        QCOMPARE(m_auth->http().call("GET", "/auth/v1/admin/users", headers).status, status);
    }

    // Sends the id of an existing company in both metadata objects of a sign-up and checks that
    // the new user does not end up in it.
    void signUp_cannotClaimACompany()
    {
        TestBackend be({"--confirm-signup=off"});
        QVERIFY2(be.ok(), qPrintable(be.error()));
        // Inserted straight into the database, so the company exists before the sign-up and has an
        // id to claim.
        const QString company =
            be.db().scalar("insert into public.companies (name) values ('Tjetra') returning id");
        HttpClient http(be.url());
        const QJsonObject body{
            {"email", "pushtuesi@example.com"},
            {"password", "Hyrje-2026"},
            {"data", QJsonObject{{"full_name", "P"}, {"company_name", "E imja"}, {"company_id", company}}},
            {"app_metadata", QJsonObject{{"company_id", company}, {"role", "owner"}}},
        };
        const auto r = http.call("POST", "/auth/v1/signup",
                                 authHeaders(be.anonKey())
                                     << QPair<QByteArray, QByteArray>("Content-Type", "application/json"),
                                 QJsonDocument(body).toJson());
        QCOMPARE(r.status, 200);
        const QString id = r.json().object().value("user").toObject().value("id").toString();
        QVERIFY(!id.isEmpty());
        const auto profile =
            be.db().query("select c.name, p.role from public.profiles p join public.companies c "
                          "on c.id = p.company_id where p.id = $1",
                          {id});
        // Comparing the whole list also demands exactly one row. The user owns a company with the
        // name given at sign-up, "E imja", and not the existing "Tjetra".
        QCOMPARE(profile, QStringList{"E imja\towner"});
        // The claimed id must not survive in the app metadata either, even though the profile is
        // right.
        QVERIFY(!be.db()
                     .scalar("select raw_app_meta_data::text from auth.users where id = $1", {id})
                     .contains(company));
    }

    void nulInAPassword_isRefused()
    {
        const QString email = "nul" + QString::number(++m_serial) + "@example.com";
        const QByteArray body = "{\"email\":\"" + email.toUtf8() + "\",\"password\":\"x\\u0000Fillimi-2026\"}";
        const auto r = m_auth->http().call(
            "POST", "/auth/v1/signup",
            authHeaders(m_be->anonKey()) << QPair<QByteArray, QByteArray>("Content-Type", "application/json"), body);
        QVERIFY2(r.status == 400 || r.status == 422, r.body.constData());
        QCOMPARE(m_be->db().scalar("select count(*) from auth.users where email = $1", {email}), QString("0"));
    }

    // Looks up the refresh token and the link token by the exact text the client received; a match
    // would mean that the column holds a usable token.
    void tokens_areNotStoredInTheClear()
    {
        QString email;
        const QString id = freshUser(&email);
        const auto session = m_auth->signIn(email, "Fillimi-2026").json().object();
        const QString refresh = session["refresh_token"].toString();
        QVERIFY(!refresh.isEmpty());
        m_auth->http().call("POST", "/auth/v1/recover", authHeaders(m_be->anonKey()),
                            QJsonDocument(QJsonObject{{"email", email}}).toJson());
        const QString linkToken = QUrlQuery(QUrl(m_auth->newestLink(email))).queryItemValue("token");
        QVERIFY(!linkToken.isEmpty());
        QCOMPARE(
            m_be->db().scalar("select count(*) from auth.refresh_tokens where token_hash = $1", {refresh}),
            "0");
        QCOMPARE(m_be->db().scalar("select count(*) from auth.users where recovery_token = $1", {linkToken}),
                 "0");
        // Shows that a recovery token is stored for this user, so the zero before it means a
        // different form and not an empty column.
        QCOMPARE(
            m_be->db().scalar("select count(*) from auth.users where id = $1 and recovery_token <> ''", {id}),
            "1");
        // Searches for a part of the password, so a stored value that merely wraps the plain text
        // is caught too.
        QVERIFY(!m_be->db()
                     .scalar("select encrypted_password from auth.users where id = $1", {id})
                     .contains("Fillimi"));
    }
};

KAVLO_TEST(AuthSecurity)
#include "auth_security_test.moc"
