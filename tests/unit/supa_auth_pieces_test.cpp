/*
 * Checks the login side of the supa library: reading a token's expiry, turning JSON into a
 * session, parsing login links, wording errors, and the state an auth client reports. The
 * table-driven slots work in pairs, where a _data slot fills rows and QtTest runs the slot of the
 * same name once per row. The last three slots build a client on a loopback address and drive its
 * coroutines to the end with await(). There the order counts: stored data is written first, then
 * initialize() loads it, and only then are state and tokens read.
 */
#include "support/await.h"
#include "support/kavlo_test.h"

#include <supa/auth.h>
#include <supa/client.h>
#include <supa/login_callback.h>

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QtTest>

namespace {
// Builds a three-part token around the given payload. The last part is just the text sig, so the
// result suits code that reads claims without verifying the signature.
QString jwt(const QByteArray &payload)
{
    // Tokens use the URL alphabet without trailing = signs, and a reader has to cope with the
    // missing padding. The ten bytes of {"exp":17} give 14 characters here, where padded base64
    // would give 16.
    const auto enc = [](const QByteArray &b) {
        return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(enc(R"({"alg":"HS256","typ":"JWT"})") + '.' + enc(payload) + ".sig");
}
} // namespace

class SupaAuthPieces : public QObject {
    Q_OBJECT
private slots:
    void jwt_expiry_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<qint64>("expected"); // -1: none
        QTest::newRow("exp claim") << jwt(R"({"sub":"u","exp":1983812996})") << qint64(1983812996);
        QTest::newRow("payload needing padding") << jwt(R"({"exp":17})") << qint64(17);
        QTest::newRow("no exp") << jwt(R"({"sub":"u"})") << qint64(-1);
        // A number in quotes is not converted; the claim has to be a JSON number to count as an
        // expiry.
        QTest::newRow("exp as text is not an expiry") << jwt(R"({"exp":"17"})") << qint64(-1);
        // There are no dots, so there is no payload to read, and the answer is none rather than a
        // failure.
        QTest::newRow("opaque key") << QString("sb_publishable_abc") << qint64(-1);
        // The three parts are there, but % is outside the base64url alphabet, so the middle one
        // yields no claims.
        QTest::newRow("garbage payload") << QString("a.%%%.c") << qint64(-1);
        // This literal did not go through jwt(), so the reader is not tested against the helper's
        // encoding alone.
        QTest::newRow("official demo key")
            << QString("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZS1kZW1vIiwicm9sZSI6ImFub24iLCJleHAiOjE5"
                       "ODM4MTI5OTZ9.CRXP1A7WOeoJeXxjNni43kdQwgnWNReilDMblYTn_I0")
            << qint64(1983812996);
    }
    void jwt_expiry()
    {
        QFETCH(QString, token);
        QFETCH(qint64, expected);
        // jwtExpiry() returns an optional. Folding the empty case into -1 works because no row
        // expects a real expiry of -1.
        QCOMPARE(supa::jwtExpiry(token).value_or(-1), expected);
    }

    void session_json_acceptance_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("expiresAt");
        const QJsonObject user{{"id", "u1"}, {"email", "a@b.c"}};
        // With 1000 passed as the current time, each source of the expiry gives a different
        // number: 5000 from this token, 9999 from expires_at, and 4600 from 1000 + 3600. The
        // result therefore shows which source was used.
        const QString tok = jwt(R"({"exp":5000})");
        QTest::newRow("full session, expiry from the token")
            << QJsonObject{{"access_token", tok}, {"refresh_token", "r"}, {"expires_in", 3600},
                           {"expires_at", 9999}, {"token_type", "bearer"}, {"user", user}}
            << true << qint64(5000);
        QTest::newRow("opaque token falls back to expires_at")
            << QJsonObject{{"access_token", "opaque"}, {"refresh_token", "r"}, {"expires_in", 3600},
                           {"expires_at", 9999}, {"user", user}}
            << true << qint64(9999);
        QTest::newRow("then to now + expires_in")
            << QJsonObject{{"access_token", "opaque"}, {"refresh_token", "r"}, {"expires_in", 60}, {"user", user}}
            << true << qint64(1000 + 60);
        QTest::newRow("bare user of a pending sign-up is no session") << user << false << qint64(0);
        // A lifetime of 0 rejects the body although its token still carries 5000. In rejected rows
        // the last column is only filler, as session_json_acceptance() does not read it.
        QTest::newRow("zero lifetime")
            << QJsonObject{{"access_token", tok}, {"refresh_token", "r"}, {"expires_in", 0}, {"user", user}}
            << false << qint64(0);
        QTest::newRow("no refresh token")
            << QJsonObject{{"access_token", tok}, {"expires_in", 60}, {"user", user}} << false << qint64(0);
    }
    void session_json_acceptance()
    {
        QFETCH(QJsonObject, body);
        QFETCH(bool, accepted);
        QFETCH(qint64, expiresAt);
        const auto s = supa::Session::fromJson(body, 1000);
        QCOMPARE(s.has_value(), accepted);
        if (s) {
            QCOMPARE(s->expiresAt, expiresAt);
            // What goes to storage comes back the same.
            const auto again = supa::Session::fromJson(s->toJson(), 1000);
            // The second parse gets the same current time, so the row whose expiry is 1000 + 60
            // compares as 1060 again. An empty result must stop here, before it is dereferenced
            // below.
            QVERIFY(again);
            QCOMPARE(again->accessToken, s->accessToken);
            QCOMPARE(again->expiresAt, s->expiresAt);
            QCOMPARE(again->user.id, QString("u1"));
        }
    }

    void login_callback_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("outcome"); // 0 not ours, 1 tokens, 2 error
        QTest::addColumn<QString>("detail"); // access token, or the error text
        QTest::addColumn<bool>("recovery");
        // The text ends in type= so that each row can append its own kind. The empty sb= value has
        // to be tolerated by the parser.
        const QString frag = "#access_token=AT&expires_at=1767229200&expires_in=3600&refresh_token=RT&sb=&"
                             "token_type=bearer&type=";
        QTest::newRow("signup confirmation") << "kavlo://login-callback/" + frag + "signup" << 1 << "AT" << false;
        QTest::newRow("recovery") << "kavlo://login-callback/" + frag + "recovery" << 1 << "AT" << true;
        // QUrl lower-cases the scheme when it parses a link, so this one still matches kavlo.
        QTest::newRow("scheme in other case") << "KAVLO://login-callback/" + frag + "signup" << 1 << "AT" << false;
        QTest::newRow("no trailing slash") << "kavlo://login-callback" + frag + "signup" << 1 << "AT" << false;
        QTest::newRow("other scheme") << "https://login-callback/" + frag + "signup" << 0 << "" << false;
        QTest::newRow("other host") << "kavlo://evil/" + frag + "signup" << 0 << "" << false;
        QTest::newRow("other path") << "kavlo://login-callback/x" + frag + "signup" << 0 << "" << false;
        // Scheme, host and path all match here; the a@ part alone makes the link foreign.
        QTest::newRow("user info") << "kavlo://a@login-callback/" + frag + "signup" << 0 << "" << false;
        // A plus sign in the fragment reads as a blank, and the description, not the short error
        // value, becomes the text.
        QTest::newRow("failure report")
            << "kavlo://login-callback/#error=access_denied&error_code=otp_expired&error_description=Email+link+is+"
               "invalid+or+has+expired&sb="
            << 2 << "Email link is invalid or has expired" << false;
        // Without tokens and without error fields the link is still ours, so it counts as an error
        // instead of being passed over.
        QTest::newRow("tokens missing")
            << "kavlo://login-callback/#expires_in=3600&token_type=bearer" << 2 << "No access_token detected." << false;
        // %2B has to end as a plus sign. Decoding percent codes first and plus signs afterwards
        // would turn the token into "a b".
        QTest::newRow("encoded token value")
            << "kavlo://login-callback/#access_token=a%2Bb&expires_in=1&refresh_token=r&token_type=bearer" << 1
            << "a+b" << false;
    }
    void login_callback()
    {
        QFETCH(QString, link);
        QFETCH(int, outcome);
        QFETCH(QString, detail);
        QFETCH(bool, recovery);
        const auto cb = supa::parseLoginCallback(QUrl(link), "kavlo");
        // An empty result means a foreign link. Failures come inside a filled one, which is why
        // isError() is asked separately.
        QCOMPARE(cb.has_value(), outcome != 0);
        if (!cb)
            return;
        QCOMPARE(cb->isError(), outcome == 2);
        QCOMPARE(cb->isError() ? cb->errorDescription : cb->accessToken, detail);
        QCOMPARE(cb->isRecovery(), recovery);
    }

    void auth_error_message_sources_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::newRow("current shape")
            << QByteArray(R"({"code":"invalid_credentials","message":"Invalid login credentials"})")
            << "Invalid login credentials" << "invalid_credentials";
        // Here code is a number, so the textual code comes from error_code and the message from
        // msg.
        QTest::newRow("legacy shape")
            << QByteArray(R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})")
            << "Invalid login credentials" << "invalid_credentials";
        // The value of error is not used as the code, which stays empty.
        QTest::newRow("oauth shape")
            << QByteArray(R"({"error":"invalid_grant","error_description":"Refresh Token Not Found"})")
            << "Refresh Token Not Found" << "";
        // With no body the message is made from the status, the 400 that the test slot passes in.
        QTest::newRow("empty body") << QByteArray() << "Received an empty response with status code 400" << "";
        QTest::newRow("not json") << QByteArray("Bad gateway") << "Bad gateway" << "";
    }
    void auth_error_message_sources()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, code);
        const auto e = supa::authErrorFrom(400, body);
        QCOMPARE(e.message(), message);
        QCOMPARE(e.code(), code);
        QCOMPARE(e.status(), 400);
    }

    // A listener that comes late still learns the current state first.
    void auth_state_replays_latest_event_to_new_listener()
    {
        supa::ClientOptions opts;
        opts.urlScheme = "kavlo";
        supa::Client client(QUrl("http://127.0.0.1:1"), "key", opts);
        QList<supa::AuthChangeEvent> early, late;
        // Declared after the two lists, so it is destroyed before the lists that the listeners
        // write into.
        QObject ctx;
        client.auth()->onAuthStateChange(&ctx, [&](const supa::AuthState &s) { early << s.event; });
        QVERIFY(early.isEmpty()); // nothing happened yet, nothing to replay

        kavlo::test::await(client.auth()->initialize());
        QCOMPARE(early, QList{supa::AuthChangeEvent::InitialSession});

        // Signing out is announced even though no session was ever stored in this test.
        kavlo::test::await(client.auth()->signOut());
        client.auth()->onAuthStateChange(&ctx, [&](const supa::AuthState &s) { late << s.event; });
        // No event loop runs between registering and this check, so the replay is delivered inside
        // onAuthStateChange(). Only the latest event is replayed: late never sees InitialSession.
        QCOMPARE(late, QList{supa::AuthChangeEvent::SignedOut});
        QCOMPARE(early, (QList{supa::AuthChangeEvent::InitialSession, supa::AuthChangeEvent::SignedOut}));
        QVERIFY(!client.auth()->currentSession());
    }

    // A restored session that is far from expiry needs no call, and its token
    // stays in place however often requests ask for it.
    void restored_session_serves_every_request()
    {
        auto storage = std::make_shared<supa::MemorySessionStorage>();
        // The expiry is an hour ahead of the real clock, so it has to be computed at run time; a
        // fixed number would expire one day.
        const QString token = jwt(QByteArray(R"({"sub":"u1","exp":)") +
                                  QByteArray::number(QDateTime::currentSecsSinceEpoch() + 3600) + "}");
        const QJsonObject stored{{"access_token", token}, {"refresh_token", "r"}, {"expires_in", 3600},
                                 {"token_type", "bearer"}, {"user", QJsonObject{{"id", "u1"}}}};
        // This has to happen before initialize(), and under the same key as storageKey, or the
        // client would start without a session.
        kavlo::test::await(storage->write("k", QJsonDocument(stored).toJson()));
        supa::ClientOptions opts;
        opts.sessionStorage = storage;
        opts.storageKey = "k";
        supa::Client client(QUrl("http://127.0.0.1:1"), "key", opts);
        kavlo::test::await(client.auth()->initialize());
        QCOMPARE(client.auth()->latestState()->event, supa::AuthChangeEvent::InitialSession);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(kavlo::test::await(client.auth()->accessToken()), token);
        QCOMPARE(client.auth()->currentSession()->accessToken, token);
    }

    // A link of another scheme or path is not touched, and no request is made for it.
    void foreign_deep_link_is_ignored()
    {
        supa::ClientOptions opts;
        opts.urlScheme = "kavlo";
        supa::Client client(QUrl("http://127.0.0.1:1"), "key", opts);
        const bool taken = kavlo::test::await(client.auth()->handleDeepLink(
            QUrl("https://example.com/login-callback/#access_token=a&refresh_token=b&expires_in=1&token_type=bearer")));
        QVERIFY(!taken);
        // initialize() is not called in this test, so an empty state shows that the link itself
        // raised no event.
        QVERIFY(!client.auth()->latestState());
    }
};
KAVLO_TEST(SupaAuthPieces)

#include "supa_auth_pieces_test.moc"
