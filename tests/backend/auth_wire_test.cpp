/*
 * Runs one live backend for the whole class and checks its auth replies, mailbox and static pages
 * over real HTTP. The first slot starts the backend and wraps it in a client, and later slots send
 * their requests through that client or the small helpers at the top. Slots that need an account
 * register a new one, because the database is shared and is not reset between slots or data rows.
 * Recovery tests ask for a mail, take the link from the newest one and then open, alter or post
 * it. A few tests also use the database or the data folder directly, to age a link, read a ban or
 * place a file.
 */
#include "support/auth_calls.h"
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>
#include <QtTest>

using namespace kavlo::test;

namespace {
using HeaderList = QList<QPair<QByteArray, QByteArray>>;
QByteArray body(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
// Parses the part of the redirect target after '#', where the result of a link arrives: from
// "x/#error=access_denied&error_code=otp_expired" it yields the items error and error_code.
// Without a '#', indexOf gives -1, so mid(0) keeps the whole string, and without a Location header
// the query is empty.
QUrlQuery fragmentOf(const HttpReply &r)
{
    const QString location = QString::fromUtf8(r.header("Location"));
    return QUrlQuery(location.mid(location.indexOf('#') + 1));
}
} // namespace

// The auth service's wire details the official clients rely on: error shapes, link
// failures, input refusals, logout scopes, the mailbox files and the operator's pages.
class AuthWire : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> m_be;
    // Built from the backend and declared after it, since members are destroyed in reverse order
    // and the backend must outlive this client.
    std::unique_ptr<AuthCalls> m_auth;
    // Grows across all slots and data rows, so that no two accounts in the shared database get the
    // same address.
    int m_serial = 0;

    // Returns what createUser gives, which callers use as the id in auth.users and in admin paths,
    // and writes the new address to email. The password is fixed, and tests that sign in repeat it
    // literally, so the two must change together.
    QString freshUser(QString *email)
    {
        *email = QString("wire%1@example.com").arg(++m_serial);
        return m_auth->createUser(*email, "Fillimi-2026");
    }
    // Sends the anon key as the caller's identity, so a request made here has no signed-in user.
    // Tests that need a user's access token or another method build their headers themselves.
    // Anything in extra goes between the key headers and the content type.
    HttpReply post(const QString &path, const QJsonObject &o, HeaderList extra = {})
    {
        HeaderList h = authHeaders(m_be->anonKey()) + extra;
        h.append(QPair<QByteArray, QByteArray>("Content-Type", "application/json"));
        return m_auth->http().call("POST", path, h, body(o));
    }
    // The reply to the request is not checked here; a failure shows up later, when the link is
    // used. Each call sends another mail, so calling it twice for one address also ends the first
    // link.
    QString recoveryLink(const QString &email)
    {
        post("/auth/v1/recover", {{"email", email}});
        return m_auth->newestLink(email);
    }

private slots:
    void initTestCase()
    {
        m_be = std::make_unique<TestBackend>();
        // Returns from the slot on failure, before the client is built on a backend that did not
        // start. Qt Test then skips the remaining slots.
        QVERIFY2(m_be->ok(), qPrintable(m_be->error()));
        m_auth = std::make_unique<AuthCalls>(*m_be);
    }

    void errors_followTheRequestedApiVersion_data()
    {
        QTest::addColumn<bool>("versioned");
        QTest::newRow("2024-01-01") << true;
        QTest::newRow("no version header") << false;
    }
    // The same failed sign-in is made with and without the version header. With it, code is the
    // string name and the text is in message; without it, code is the number 400, the name moves
    // to error_code and the text to msg. The x-sb-error-code header carries the name in both
    // cases.
    void errors_followTheRequestedApiVersion()
    {
        QFETCH(bool, versioned);
        HeaderList extra;
        if (versioned)
            extra.append(QPair<QByteArray, QByteArray>("X-Supabase-Api-Version", "2024-01-01"));
        const auto r = post("/auth/v1/token?grant_type=password",
                            {{"email", "kush@example.com"}, {"password", "x"}}, extra);
        QCOMPARE(r.status, 400);
        const auto j = r.json().object();
        QCOMPARE(r.header("x-sb-error-code"), QByteArray("invalid_credentials"));
        if (versioned) {
            QCOMPARE(r.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));
            QCOMPARE(j.value("code").toString(), "invalid_credentials");
            QCOMPARE(j.value("message").toString(), "Invalid login credentials");
        } else {
            // toInt() gives 0 for a JSON string, so this also proves that code is a number in the
            // older shape. The branch above relies on the reverse: toString() of a number is
            // empty.
            QCOMPARE(j.value("code").toInt(), 400);
            QCOMPARE(j.value("error_code").toString(), "invalid_credentials");
            QCOMPARE(j.value("msg").toString(), "Invalid login credentials");
        }
    }

    // Each row is one refused request with its exact status, code and text. All of them are sent
    // with the version header, so the code and message are read from the newer error shape.
    void badInput_isRefusedAsTheServiceRefusesIt_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("sign-up without password")
            << "/auth/v1/signup" << QJsonObject{{"email", "a@example.com"}} << 400 << "validation_failed"
            << "Signup requires a valid password";
        // Five characters, one below the minimum of six. This is the row that also triggers the
        // check on the reasons list.
        QTest::newRow("sign-up, weak password")
            << "/auth/v1/signup" << QJsonObject{{"email", "a@example.com"}, {"password", "12345"}} << 422
            << "weak_password"
            << "Password should be at least 6 characters.";
        QTest::newRow("sign-up, address without @")
            << "/auth/v1/signup" << QJsonObject{{"email", "a.example.com"}, {"password", "Hyrje-2026"}} << 400
            << "email_address_invalid"
            << "Unable to validate email address: invalid format";
        QTest::newRow("unknown grant")
            << "/auth/v1/token?grant_type=magic" << QJsonObject{} << 400 << "unsupported_grant_type"
            << "unsupported_grant_type";
        QTest::newRow("sign-in without address")
            << "/auth/v1/token?grant_type=password" << QJsonObject{{"password", "x"}} << 400
            << "validation_failed"
            << "missing email or phone";
        QTest::newRow("refresh without token")
            << "/auth/v1/token?grant_type=refresh_token" << QJsonObject{} << 400 << "validation_failed"
            << "Refresh token is not valid";
        QTest::newRow("recover without address")
            << "/auth/v1/recover" << QJsonObject{} << 422 << "validation_failed"
            << "Password recovery requires an email";
        // The request still carries the anon key as its bearer token. That key belongs to no user,
        // hence a complaint about the missing sub claim and not about a missing header.
        QTest::newRow("logout without a token") << "/auth/v1/logout" << QJsonObject{} << 403 << "bad_jwt"
                                                << "invalid claim: missing sub claim";
    }
    void badInput_isRefusedAsTheServiceRefusesIt()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, request);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const auto r =
            post(path, request, {QPair<QByteArray, QByteArray>("X-Supabase-Api-Version", "2024-01-01")});
        QCOMPARE(r.status, status);
        QCOMPARE(r.code(), code);
        QCOMPARE(r.json().object().value("message").toString(), message);
        // Only this error carries an extra object that says why the password was refused; for a
        // short one the list holds just "length".
        if (code == "weak_password")
            QCOMPARE(r.json().object().value("weak_password").toObject().value("reasons").toArray(),
                     QJsonArray{"length"});
    }

    // damage selects what the test does to a good recovery link before opening it; error and code
    // are what the redirect must then report. Several causes share otp_expired, so the reply does
    // not tell an unknown token from a used or an old one.
    void badLinks_redirectWithAnErrorAndNoTokens_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("code");
        QTest::newRow("unknown token") << "token"
                                       << "access_denied"
                                       << "otp_expired";
        QTest::newRow("no token") << "empty"
                                  << "access_denied"
                                  << "otp_expired";
        QTest::newRow("no type") << "type"
                                 << "invalid_request"
                                 << "validation_failed";
        // The token stays valid and only its declared type changes, which shows that a token is
        // accepted just for the purpose it was mailed for.
        QTest::newRow("link of a signup used for recovery") << "signup"
                                                            << "access_denied"
                                                            << "otp_expired";
        QTest::newRow("used twice") << "twice"
                                    << "access_denied"
                                    << "otp_expired";
        QTest::newRow("older than a day") << "old"
                                          << "access_denied"
                                          << "otp_expired";
        QTest::newRow("banned account") << "banned"
                                        << "access_denied"
                                        << "user_banned";
    }
    // Every row starts with a fresh account and a working link, so the single change made below is
    // the only reason for the refusal. Even a refused link answers 303 to the app's own scheme,
    // with the error in the fragment.
    void badLinks_redirectWithAnErrorAndNoTokens()
    {
        QFETCH(QString, damage);
        QFETCH(QString, error);
        QFETCH(QString, code);
        QString email;
        const QString id = freshUser(&email);
        QUrl link(recoveryLink(email));
        // A detached copy of the query: edits to q reach the link only through setQuery further
        // down. The rows twice, old and banned leave q as it was and change the server's state
        // instead.
        QUrlQuery q(link);
        if (damage == "token" || damage == "empty") {
            q.removeAllQueryItems("token");
            q.addQueryItem("token", damage == "token" ? "0123456789abcdef" : "");
        } else if (damage == "type" || damage == "signup") {
            q.removeAllQueryItems("type");
            if (damage == "signup")
                q.addQueryItem("type", "signup");
        } else if (damage == "twice") {
            // The first opening uses the token up. It must succeed in redirecting here, so that
            // the opening below really is the second.
            QCOMPARE(m_auth->open(link.toString()).status, 303);
        } else if (damage == "old") {
            // Puts the sending time 25 hours back, one hour past the day that a link lives, so the
            // test need not wait.
            m_be->db().query(
                "update auth.users set recovery_sent_at = now() - interval '25 hours' where id = $1", {id});
        } else if (damage == "banned") {
            // The ban comes after the mail was sent, so the link itself is still good and the
            // refusal must come from the account's state.
            QCOMPARE(m_auth->admin("PUT", "/auth/v1/admin/users/" + id, {{"ban_duration", "24h"}}).status,
                     200);
        }
        link.setQuery(q);
        const auto r = m_auth->open(link.toString(QUrl::FullyEncoded));
        QCOMPARE(r.status, 303);
        QVERIFY(r.header("Location").startsWith("kavlo://login-callback/#"));
        const auto f = fragmentOf(r);
        QCOMPARE(f.queryItemValue("error"), error);
        QCOMPARE(f.queryItemValue("error_code"), code);
        // The sb item must be there on errors as well, while neither token may appear in the
        // fragment.
        QVERIFY(f.hasQueryItem("sb"));
        QVERIFY(!f.hasQueryItem("access_token"));
        QVERIFY(!f.hasQueryItem("refresh_token"));
    }

    // The same token as in the mailed link, but posted as token_hash: the session comes back as
    // JSON in place of a redirect. The second identical post gets 403, since the first one used
    // the token up.
    void verifyPost_answersTheSessionOnce()
    {
        QString email;
        freshUser(&email);
        const QString token = QUrlQuery(QUrl(recoveryLink(email))).queryItemValue("token");
        const auto first = post("/auth/v1/verify", {{"type", "recovery"}, {"token_hash", token}});
        QCOMPARE(first.status, 200);
        QCOMPARE(first.json().object().value("user").toObject().value("email").toString(), email);
        QVERIFY(!first.json().object().value("access_token").toString().isEmpty());
        QCOMPARE(post("/auth/v1/verify", {{"type", "recovery"}, {"token_hash", token}}).status, 403);
    }

    void logout_endsTheSessionsOfItsScope_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("ownSurvives");
        QTest::addColumn<bool>("otherSurvives");
        QTest::newRow("global") << "global" << false << false;
        QTest::newRow("local") << "local" << false << true;
        QTest::newRow("others") << "others" << true << false;
    }
    // Signs in twice to get two separate sessions of one user, then logs out with the access token
    // of the first. Own is therefore the session that asked, and other the one on a second device.
    void logout_endsTheSessionsOfItsScope()
    {
        QFETCH(QString, scope);
        QFETCH(bool, ownSurvives);
        QFETCH(bool, otherSurvives);
        QString email;
        freshUser(&email);
        const auto own = m_auth->signIn(email, "Fillimi-2026").json().object();
        const auto other = m_auth->signIn(email, "Fillimi-2026").json().object();
        const auto r = m_auth->http().call("POST", "/auth/v1/logout?scope=" + scope,
                                           authHeaders(m_be->anonKey(), own["access_token"].toString()));
        QCOMPARE(r.status, 204);
        // A session counts as alive if its refresh token still gets 200. For scope others, own
        // must give 200 and other must give something else; the exact refusal status is not
        // checked.
        QCOMPARE(m_auth->refresh(own["refresh_token"].toString()).status == 200, ownSurvives);
        QCOMPARE(m_auth->refresh(other["refresh_token"].toString()).status == 200, otherSurvives);
    }

    // Two updates in a row: {a:1, b:2} and then {a:null, c:"ç"} must leave {b:2, c:"ç"}. The kept
    // b proves merging, the missing a proves that null deletes the key and is not stored, and c
    // checks a non-ASCII value.
    void userMetadata_isMergedAndNullRemovesAKey()
    {
        QString email;
        freshUser(&email);
        const QString token =
            m_auth->signIn(email, "Fillimi-2026").json().object()["access_token"].toString();
        auto headers = authHeaders(m_be->anonKey(), token);
        headers.append(QPair<QByteArray, QByteArray>("Content-Type", "application/json"));
        // This reply is not checked, but b can be in the final result only if this update was
        // stored.
        m_auth->http().call("PUT", "/auth/v1/user", headers,
                            body({{"data", QJsonObject{{"a", 1}, {"b", 2}}}}));
        const auto r = m_auth->http().call("PUT", "/auth/v1/user", headers,
                                           body({{"data", QJsonObject{{"a", QJsonValue()}, {"c", "ç"}}}}));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().object().value("user_metadata").toObject(), (QJsonObject{{"b", 2}, {"c", "ç"}}));
    }

    // Both spellings of ninety minutes must give 5400 seconds: 1h30m is 3600 + 1800, and 1.5h is
    // 1.5 × 3600. The refused values expect -1 because a rejected request must leave the fresh
    // account without a ban.
    void banDuration_readsGoDurations_data()
    {
        QTest::addColumn<QString>("duration");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("seconds"); // banned_until − now, roughly; -1: not banned
        QTest::newRow("hours and minutes") << "1h30m" << 200 << 5400;
        QTest::newRow("fraction") << "1.5h" << 200 << 5400;
        QTest::newRow("none lifts it") << "none" << 200 << -1;
        QTest::newRow("unknown unit") << "3d" << 400 << -1;
        QTest::newRow("no unit") << "12" << 400 << -1;
        QTest::newRow("empty") << "" << 400 << -1;
    }
    void banDuration_readsGoDurations()
    {
        QFETCH(QString, duration);
        QFETCH(int, status);
        QFETCH(int, seconds);
        QString email;
        const QString id = freshUser(&email);
        const auto r = m_auth->admin("PUT", "/auth/v1/admin/users/" + id, {{"ban_duration", duration}});
        QCOMPARE(r.status, status);
        // Reads the stored end of the ban, not the reply, and lets the database do the subtraction
        // so that only its clock counts. A null banned_until becomes -1.
        const QString left = m_be->db().scalar("select coalesce(round(extract(epoch from banned_until - "
                                               "now()))::int, -1) from auth.users where id = $1",
                                               {id});
        // Some time passes between setting the ban and reading it, so 5398 is accepted for 5400.
        QVERIFY2(qAbs(left.toInt() - seconds) <= 5, qPrintable(left));
    }

    void mail_isKeptForTheOwnerOnly()
    {
        QString email;
        freshUser(&email);
        recoveryLink(email);
        // The mask 0x0777 leaves out Qt's separate owner bits (0x7000), which permissions() also
        // reports and which would make the comparisons below fail.
        const QDir dir(m_be->dataDir() + "/mail");
        // User, group and other bits: only the user's.
        QCOMPARE(QFileInfo(dir.path()).permissions() & 0x0777,
                 QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        const auto files = dir.entryInfoList({"*.json"}, QDir::Files);
        // Without this check an empty folder would pass, as the loop would have nothing to
        // compare. The recovery request above provides at least one file.
        QVERIFY(!files.isEmpty());
        for (const auto &f : files)
            QCOMPARE(f.permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    }

    // Opening the first link must report otp_expired although it was never used, because the
    // second request replaced it. The list is read with the service key, and its entry 0 must hold
    // the second link.
    void mailList_isNewestFirst()
    {
        QString email;
        freshUser(&email);
        const QString first = recoveryLink(email);
        // Asked again, a new link goes out and ends the one before, as on the hosted service.
        const QString second = recoveryLink(email);
        QVERIFY(first != second);
        QVERIFY(m_auth->open(first).header("Location").contains("otp_expired"));
        const auto r = m_auth->http().call("GET", "/mail", authHeaders(m_be->serviceKey()));
        const auto mails = r.json().array();
        // Earlier slots may have left mails in the same backend, so only a lower bound can be
        // checked.
        QVERIFY(mails.size() >= 2);
        QCOMPARE(mails.at(0).toObject().value("links").toArray().first().toString(), second);
        QCOMPARE(mails.at(0).toObject().value("subject").toString(), "Fjalëkalim i ri për Kavlo");
    }

    // %2e is an encoded dot and %2f an encoded slash, so both climbing rows mean "../" once
    // decoded. They must answer 404 like a missing page, and so must a name that begins with a
    // dot.
    void site_servesOnlyItsFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("index") << "/kavlo/" << 200;
        QTest::newRow("privacy") << "/kavlo/privatesia.html" << 200;
        QTest::newRow("missing") << "/kavlo/mungon.html" << 404;
        QTest::newRow("climbing out") << "/kavlo/%2e%2e/sql/0010_auth.sql" << 404;
        QTest::newRow("climbing out, encoded slash") << "/kavlo/..%2f..%2fCMakeLists.txt" << 404;
        QTest::newRow("hidden file") << "/kavlo/.htaccess" << 404;
    }
    void site_servesOnlyItsFolder()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        const auto r = m_auth->http().call("GET", path);
        QCOMPARE(r.status, status);
        // A second check on the climbing rows: whatever the status, the text of an SQL file must
        // not be in the body.
        QVERIFY(!r.body.contains("create table"));
    }

    // Writes its file while the backend is already running, so the folder must be consulted
    // without a restart. The file overrides just its own path, as the last request shows with a
    // page that the folder lacks.
    void site_folderOfTheDataFolderWins()
    {
        QVERIFY(QDir().mkpath(m_be->dataDir() + "/site/kavlo"));
        QFile f(m_be->dataDir() + "/site/kavlo/latest.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"version", "9.9.9"},
                                          {"windows", "https://example.com/Kavlo-9.9.9.exe"},
                                          {"notes", "Provë"}})
                    .toJson());
        // Flushes the buffered text to disk; otherwise the request below could read an empty or
        // partial file.
        f.close();
        // The query must not take part in finding the file.
        const auto r = m_auth->http().call("GET", "/kavlo/latest.json?t=1");
        QCOMPARE(r.status, 200);
        QVERIFY(r.header("Content-Type").startsWith("application/json"));
        QCOMPARE(r.json().object().value("version").toString(), "9.9.9");
        QCOMPARE(r.json().object().value("notes").toString(), "Provë");
        QCOMPARE(m_auth->http().call("GET", "/kavlo/privatesia.html").status,
                 200); // the rest still from the build
    }
};

KAVLO_TEST(AuthWire)
#include "auth_wire_test.moc"
