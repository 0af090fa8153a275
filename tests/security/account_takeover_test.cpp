/*
 * Plays out sign-ups, recoveries and password changes against a test backend and judges them by
 * the replies, the links in the mails and the rows in the database. Small helpers make the
 * requests, and the cases chain them: ask for a mail, take the newest link, follow it, exchange
 * the code for a session, set a password. The cases share one backend and its database, so
 * accounts get an address with a serial number. A link has to be fetched before the next mail to
 * the same address goes out, as newestLink then answers the later one.
 */
#include "support/auth_calls.h"
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QtTest>

using namespace kavlo::test;

namespace {

struct Pkce {
    QString verifier, challenge;
};

// Each call gives a new pair, so another call serves as a wrong verifier. The 40 random bytes make
// 54 base64url characters without padding (13 groups of 3 give 52, the last byte 2); the 32-byte
// hash makes 43, the shortest challenge the parameter cases allow.
Pkce newPkce()
{
    // Keep the length a multiple of 4: fillRange writes whole quint32 values, here 10 of them, and
    // bytes beyond the last would stay uninitialized.
    QByteArray raw(40, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QByteArray verifier = raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // Hashes the encoded text, not the raw bytes, because that text is what the exchange sends as
    // the verifier. The URL alphabet matters too: plain base64 can hold a /, which a challenge may
    // not contain.
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return {QString::fromLatin1(verifier), QString::fromLatin1(challenge)};
}

// Looks in the query part alone, so a parameter after a # is not found. A missing key gives an
// empty string, which the password-change case takes as no code.
QString queryValue(const QString &url, const QString &key)
{
    return QUrlQuery(QUrl(url).query()).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

// Who may take an account before its owner confirms it, or keep it after the owner acts: a
// look-alike spelling of the address, a second sign-up, a recovery of an account nobody has
// confirmed, a link asked before the password changed. The owner's client uses the PKCE flow
// and sets the password it chose once the confirmed session is there.
class AccountTakeover : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> m_be;
    std::unique_ptr<AuthCalls> m_auth;
    int m_serial = 0;

    QString fresh(const QString &name) { return name + QString::number(++m_serial) + "@example.com"; }

    HttpReply post(const QString &path, const QJsonObject &body, const QString &bearer = {})
    {
        return m_auth->http().call("POST", path,
                                   authHeaders(m_be->anonKey(), bearer)
                                       << QPair<QByteArray, QByteArray>("Content-Type", "application/json")
                                       << QPair<QByteArray, QByteArray>("X-Supabase-Api-Version", "2024-01-01"),
                                   QJsonDocument(body).toJson());
    }

    // Without pkce the followed link carries access_token itself; with it the link carries a code
    // that is worth a session only together with the verifier. Name and company travel as sign-up
    // data, and profileOf shows whose were kept.
    HttpReply signUp(const QString &email, const QString &password, const QString &name,
                     const QString &company, const Pkce *pkce = nullptr)
    {
        QJsonObject body{{"email", email},
                         {"password", password},
                         {"data", QJsonObject{{"full_name", name}, {"company_name", company}}}};
        if (pkce) {
            body["code_challenge"] = pkce->challenge;
            body["code_challenge_method"] = "s256";
        }
        return post("/auth/v1/signup?redirect_to=kavlo%3A%2F%2Flogin-callback%2F", body);
    }

    HttpReply recover(const QString &email, const Pkce *pkce = nullptr)
    {
        QJsonObject body{{"email", email}};
        if (pkce) {
            body["code_challenge"] = pkce->challenge;
            body["code_challenge_method"] = "s256";
        }
        return post("/auth/v1/recover?redirect_to=kavlo%3A%2F%2Flogin-callback%2F", body);
    }

    // Opens the mail link as the browser does and answers where it leads.
    QString follow(const QString &link) { return QString::fromUtf8(m_auth->open(link).header("Location")); }

    // The server hashes the verifier and compares it with the stored challenge, so the code and
    // the verifier have to stem from the same sign-up or recovery request.
    HttpReply exchange(const QString &code, const QString &verifier)
    {
        return post("/auth/v1/token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", verifier}});
    }

    HttpReply setPassword(const QString &accessToken, const QString &password)
    {
        return m_auth->http().call("PUT", "/auth/v1/user",
                                   authHeaders(m_be->anonKey(), accessToken)
                                       << QPair<QByteArray, QByteArray>("Content-Type", "application/json")
                                       << QPair<QByteArray, QByteArray>("X-Supabase-Api-Version", "2024-01-01"),
                                   QJsonDocument(QJsonObject{{"password", password}}).toJson());
    }

    // What the owner's client does with a PKCE link: the code for a session, then the
    // password it chose (unchanged when the account has it already). Answers the session.
    QJsonObject confirmAsTheOwner(const QString &link, const Pkce &pkce, const QString &password)
    {
        const QString location = follow(link);
        // QVERIFY leaves with a bare return and so cannot stand in a function that returns a
        // value. Each failure is logged and answered with an empty object instead; the caller has
        // to look for access_token in it.
        if (!location.startsWith("kavlo://login-callback/?code=") || location.contains("access_token")) {
            qWarning("the link led to %s", qPrintable(location));
            return {};
        }
        const auto s = exchange(queryValue(location, "code"), pkce.verifier);
        if (s.status != 200) {
            qWarning("exchange: %d %s", s.status, s.body.constData());
            return {};
        }
        const QJsonObject session = s.json().object();
        const auto set = setPassword(session["access_token"].toString(), password);
        if (set.status != 200 && set.code() != "same_password") {
            qWarning("password: %d %s", set.status, set.body.constData());
            return {};
        }
        return session;
    }

    // Gives one string per row, its columns parted by tabs. The joins are inner, so an account
    // that lacks a profile or a company yields an empty list, not a partial row.
    QStringList profileOf(const QString &email)
    {
        return m_be->db().query("select p.full_name, c.name, p.role from public.profiles p "
                                "join auth.users u on u.id = p.id join public.companies c on c.id = p.company_id "
                                "where u.email = $1",
                                {email});
    }

private slots:
    // Qt Test runs this once before the cases and skips them if it fails. AuthCalls is built from
    // the backend, so the backend comes first.
    void initTestCase()
    {
        m_be = std::make_unique<TestBackend>();
        QVERIFY2(m_be->ok(), qPrintable(m_be->error()));
        m_auth = std::make_unique<AuthCalls>(*m_be);
    }

    // %1 takes a new serial number for each row. The first and the last row lead to the same
    // address otherwise, and the last would meet the account the first one made.
    void lookAlikeSpelling_isTheSameAddress_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("lookAlike"); // another mailbox, were it kept as spelled
        QTest::newRow("dotted capital I") << QString::fromUtf8("ilir.x%1@gma\u0130l.com") << "ilir.x%1@gmail.com"
                                          << true;
        QTest::newRow("Kelvin sign") << QString::fromUtf8("\u212Aujtim%1@example.com") << "kujtim%1@example.com"
                                     << true;
        QTest::newRow("capitals") << "Ilir.X%1@GMAIL.com"
                                  << "ilir.x%1@gmail.com" << false;
    }
    void lookAlikeSpelling_isTheSameAddress()
    {
        QFETCH(QString, spelling);
        QFETCH(QString, address);
        QFETCH(bool, lookAlike);
        const QString n = QString::number(++m_serial);
        spelling = spelling.arg(n);
        address = address.arg(n);
        // Someone signs up the look-alike first; the owner of the real address later.
        QCOMPARE(signUp(spelling, "Sulmuesi-2026", "Sulmuesi", "Kompania e rreme").status, 200);
        // The condition lowers the stored value, so an address kept with its capitals is still
        // found and then fails the comparison.
        QCOMPARE(m_be->db().scalar("select email from auth.users where lower(email) = $1", {address}), address);
        QCOMPARE(signUp(address, "Pronari-2026", "Ana Dervishi", "Dielli Rent").status, 200);
        QCOMPARE(m_be->db().scalar("select count(*) from auth.users where lower(email) = $1", {address}), "1");
        QCOMPARE(recover(address).status, 200);
        QCOMPARE(recover(spelling).status, 200);
        // Every mail went to the one spelling, the owner's mailbox.
        QCOMPARE(m_be->db().scalar("select count(*) from auth.users where email = $1", {spelling}), "0");
        if (lookAlike)
            QVERIFY(m_auth->newestLink(spelling).isEmpty());
        QVERIFY(m_auth->newestLink(address).contains("type=recovery"));
    }

    // Fixed addresses do here, because a refused one leaves no account behind. The capital with a
    // mark lowers to U+00E1, still outside ASCII, whereas the Kelvin sign above lowers to a plain
    // k and is accepted.
    void addressInvalidOnceLowered_isRefused_data()
    {
        QTest::addColumn<QString>("email");
        QTest::newRow("letter with a mark") << QString::fromUtf8("ana@ex\u00E4mple.com");
        QTest::newRow("capital with a mark") << QString::fromUtf8("\u00C1na@example.com");
        QTest::newRow("Cyrillic look-alike") << QString::fromUtf8("\u0430na@example.com");
        QTest::newRow("label begins with a hyphen") << "ana@-example.com";
        QTest::newRow("blank inside") << "an a@example.com";
        QTest::newRow("two @") << "ana@x@example.com";
    }
    void addressInvalidOnceLowered_isRefused()
    {
        QFETCH(QString, email);
        const auto r = signUp(email, "Pronari-2026", "Ana", "Dielli");
        QCOMPARE(r.status, 400);
        QCOMPARE(r.code(), "email_address_invalid");
        QCOMPARE(recover(email).status, 400);
        QCOMPARE(m_be->db().scalar("select count(*) from auth.users where email = lower($1)", {email}), "0");
    }

    // The owner signs up first; a stranger signs the same address up again with a password of
    // their own. Both mails reach the owner; whichever is opened, the stranger's password
    // opens nothing.
    void secondSignUp_changesNothing()
    {
        const QString email = fresh("pare");
        QCOMPARE(signUp(email, "Pronari-2026", "Ana Dervishi", "Dielli Rent").status, 200);
        const QString first = m_auth->newestLink(email);
        QCOMPARE(signUp(email, "Sulmuesi-2026", "Sulmuesi", "Rreme " + email).status, 200);
        const QString second = m_auth->newestLink(email);
        QVERIFY(!second.isEmpty() && second != first);

        // Opened while the account is still unconfirmed, so the refusal cannot come from a
        // confirmation already made.
        QVERIFY(follow(first).contains("otp_expired")); // sent again: the newer link replaced it
        QVERIFY(follow(second).contains("access_token="));
        QCOMPARE(m_auth->signIn(email, "Sulmuesi-2026").code(), "invalid_credentials");
        QCOMPARE(m_auth->signIn(email, "Pronari-2026").status, 200);
        QCOMPARE(profileOf(email), QStringList{"Ana Dervishi\tDielli Rent\towner"});
        // The company name contains the fresh address, so the count concerns this case alone.
        QCOMPARE(m_be->db().scalar("select count(*) from public.companies where name = $1", {"Rreme " + email}), "0");
    }

    // A stranger signs up first, with the owner's address; the owner signs up after. The
    // account stays as the stranger made it until the owner confirms: then the owner's
    // session sets the owner's password, and every other session ends.
    void strangerFirst_losesTheAccountToTheConfirmedSession()
    {
        const QString email = fresh("vone");
        QCOMPARE(signUp(email, "Sulmuesi-2026", "Sulmuesi", "Kompania e rreme").status, 200);
        const Pkce owner = newPkce();
        QCOMPARE(signUp(email, "Pronari-2026", "Ana Dervishi", "Dielli Rent", &owner).status, 200);
        const QString link = m_auth->newestLink(email);
        // The prefix marks a token tied to a challenge. The stranger sent none, so this mail
        // belongs to the owner's sign-up.
        QVERIFY(QUrlQuery(QUrl(link)).queryItemValue("token").startsWith("pkce_"));

        // Opening the link confirms the address at once, before the code is exchanged, which is
        // why the stranger can sign in below.
        const QString location = follow(link);
        QVERIFY2(location.startsWith("kavlo://login-callback/?code="), qPrintable(location));
        QVERIFY(!location.contains("access_token"));
        const QString code = queryValue(location, "code");
        // The stranger, signed in the moment the address is confirmed, and without the verifier.
        const auto strangers = m_auth->signIn(email, "Sulmuesi-2026").json().object();
        // Without a real token here, the 400 from the refresh at the end would prove nothing.
        QVERIFY(strangers.contains("refresh_token"));
        // A wrong verifier must not use up the code: the owner's exchange below presents the same
        // one.
        const auto wrong = exchange(code, newPkce().verifier);
        QCOMPARE(wrong.status, 400);
        QCOMPARE(wrong.code(), "bad_code_verifier");

        const auto session = exchange(code, owner.verifier);
        QCOMPARE(session.status, 200);
        QCOMPARE(exchange(code, owner.verifier).code(), "flow_state_not_found"); // spent
        QCOMPARE(setPassword(session.json().object()["access_token"].toString(), "Pronari-2026").status, 200);

        QCOMPARE(m_auth->signIn(email, "Sulmuesi-2026").code(), "invalid_credentials");
        QCOMPARE(m_auth->refresh(strangers["refresh_token"].toString()).status, 400);
        QCOMPARE(m_auth->signIn(email, "Pronari-2026").status, 200);
    }

    // A stranger signs up an address they do not own and has a recovery sent to it. The
    // owner recovers the account and sets a password: the stranger's password and the
    // sign-up link still waiting in the mailbox end with it.
    void recoveryOfAPendingAccount_endsTheStrangersPassword()
    {
        const QString email = fresh("pritje");
        QCOMPARE(signUp(email, "Sulmuesi-2026", "Sulmuesi", "Kompania e rreme").status, 200);
        // Fetched before the recovery is asked, or newestLink would answer the recovery mail.
        const QString signUpLink = m_auth->newestLink(email);
        // Shows that the account is pending. After the recovery the same sign-in has to fail with
        // invalid_credentials, because the password itself no longer fits.
        QCOMPARE(m_auth->signIn(email, "Sulmuesi-2026").code(), "email_not_confirmed");
        const Pkce owner = newPkce();
        QCOMPARE(recover(email, &owner).status, 200);
        const QJsonObject session = confirmAsTheOwner(m_auth->newestLink(email), owner, "Pronari-2026");
        QVERIFY(session.contains("access_token"));

        QCOMPARE(m_auth->signIn(email, "Sulmuesi-2026").code(), "invalid_credentials");
        QVERIFY(follow(signUpLink).contains("otp_expired"));
        QCOMPARE(m_auth->signIn(email, "Pronari-2026").status, 200);
    }

    void linkAskedBeforeAPasswordChange_opensNothing_data()
    {
        QTest::addColumn<bool>("pkce");
        QTest::addColumn<bool>("byAdministrator");
        QTest::newRow("implicit link, own change") << false << false;
        QTest::newRow("PKCE link, own change") << true << false;
        QTest::newRow("implicit link, set by the administrator") << false << true;
    }
    void linkAskedBeforeAPasswordChange_opensNothing()
    {
        QFETCH(bool, pkce);
        QFETCH(bool, byAdministrator);
        const QString email = fresh("ndryshim");
        const QString id = m_auth->createUser(email, "Fillimi-2026");
        QVERIFY(!id.isEmpty());
        const Pkce asker = newPkce();
        QCOMPARE(recover(email, pkce ? &asker : nullptr).status, 200);
        const QString link = m_auth->newestLink(email);
        // Two sessions of one account: "here" makes the owner's change, "elsewhere" plays another
        // device and has to end in each row.
        const auto here = m_auth->signIn(email, "Fillimi-2026").json().object();
        const auto elsewhere = m_auth->signIn(email, "Fillimi-2026").json().object();

        if (byAdministrator)
            QCOMPARE(m_auth->admin("PUT", "/auth/v1/admin/users/" + id, {{"password", "Tjeter-2026"}}).status, 200);
        else
            QCOMPARE(setPassword(here["access_token"].toString(), "Tjeter-2026").status, 200);

        const QString location = follow(link);
        // The code is checked as well as the token, since the asker holds the verifier and could
        // still turn a code into a session.
        QVERIFY2(location.contains("otp_expired") && !location.contains("access_token") &&
                     queryValue(location, "code").isEmpty(),
                 qPrintable(location));
        QCOMPARE(m_auth->refresh(elsewhere["refresh_token"].toString()).status, 400);
        // Whoever changed it keeps their session; the administrator's change ends them all.
        QCOMPARE(m_auth->refresh(here["refresh_token"].toString()).status, byAdministrator ? 400 : 200);
        QCOMPARE(m_be->db().scalar("select recovery_token || confirmation_token from auth.users where id = $1", {id}),
                 "");
    }

    // Each row breaks one rule and keeps the ones before it: 43 letters have a valid length but no
    // method, and 42 letters plus a / make 43 characters again, so that the character check
    // decides.
    void pkceParameters_areCheckedAsTheServiceChecksThem_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("message");
        QTest::newRow("challenge without method")
            << QJsonObject{{"code_challenge", QString(43, 'a')}}
            << "PKCE flow requires code_challenge_method and code_challenge";
        QTest::newRow("too short") << QJsonObject{{"code_challenge", "abc"}, {"code_challenge_method", "s256"}}
                                   << "code challenge has to be between 43 and 128 characters";
        QTest::newRow("foreign signs")
            << QJsonObject{{"code_challenge", QString(42, 'a') + "/"}, {"code_challenge_method", "s256"}}
            << "code challenge can only contain alphanumeric characters, hyphens, periods, underscores and tildes";
    }
    void pkceParameters_areCheckedAsTheServiceChecksThem()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(QString, message);
        const QString email = fresh("pkce");
        QJsonObject body{{"email", email}, {"password", "Pronari-2026"}};
        // signUp sends both PKCE fields or neither, so the body is put together here.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body[it.key()] = *it;
        const auto r = post("/auth/v1/signup", body);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json().object()["message"].toString(), message);
        QCOMPARE(m_be->db().scalar("select count(*) from auth.users where email = $1", {email}), "0");
    }
};

KAVLO_TEST(AccountTakeover)
#include "account_takeover_test.moc"
