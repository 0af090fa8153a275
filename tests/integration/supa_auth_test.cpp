/*
 * Runs the supa auth client against a live test backend and checks sessions, events and service
 * answers together. Each test opens its own world with SUPA_WORLD, takes one or more clients from
 * it, and awaits their coroutine calls in sequence. Mailed links are followed the way a browser
 * would: the mailbox is read with the service key, the verify link is opened without one, and the
 * redirect target is handed to handleDeepLink. Events attached before initialize() records the
 * initial event, while Events attached to a client already signed in first receives a replay of
 * its state. Restarts are played by building several clients over one session storage.
 */
#include "support/kavlo_test.h"
#include "supa_fixture.h"

#include "core/keychain_session_storage.h"
#include "core/qt_keychain_store.h"

#include <QCoro/QCoroNetworkReply>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>

using kavlo::test::failureOf;
using kavlo::test::SupaWorld;
using Ev = supa::AuthChangeEvent;

namespace {

// The backend's setting these tests turn.
const QString kNoConfirmation = QStringLiteral("--confirm-signup=off");

// A clock this far ahead sees a fresh hour-long token expire in a few seconds.
std::function<qint64()> clockAhead(qint64 seconds)
{
    // The system time is read at each call, so the shifted clock keeps running instead of standing
    // still. A negative offset gives a clock that is behind.
    return [seconds] { return QDateTime::currentSecsSinceEpoch() + seconds; };
}

// Records the auth events of one client in order. Entries of users line up with those of seen by
// index, with an empty string where the event carried no session. The callback captures this, so
// the object has to stay where it was built; the QObject member already rules out copying. Declare
// it after its client, so that it is destroyed first.
struct Events {
    QList<Ev> seen;
    QList<QString> users;
    QObject context;
    explicit Events(supa::Client &client)
    {
        client.auth()->onAuthStateChange(&context, [this](const supa::AuthState &s) {
            seen << s.event;
            users << (s.session ? s.session->user.email : QString());
        });
    }
};

// Fetches a URL and blocks until the reply finishes or 30 seconds pass, then returns whatever body
// has arrived. An empty serviceKey sends the request without credentials. An HTTP error status is
// not reported, so callers judge the result by the body or by the Location header.
QByteArray get(const QUrl &url, const QByteArray &serviceKey, QByteArray *location = nullptr)
{
    QNetworkAccessManager nam;
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!serviceKey.isEmpty()) {
        req.setRawHeader("apikey", serviceKey);
        req.setRawHeader("Authorization", "Bearer " + serviceKey);
    }
    // Declared after nam, the reply is deleted before the manager that created it.
    std::unique_ptr<QNetworkReply> reply(nam.get(req));
    kavlo::test::await(qCoro(reply.get()).waitForFinished(std::chrono::seconds(30)));
    if (location)
        *location = reply->rawHeader("Location");
    return reply->readAll();
}

// The newest verification link the backend's mailbox holds for an address.
QUrl mailedLink(SupaWorld &world, const QString &email)
{
    // The mailbox lists messages for every address, which is why it is asked with the service key
    // and filtered by email below.
    const QByteArray mail = get(QUrl(world.backend.url().toString() + "/mail"), world.backend.serviceKey().toUtf8());
    // The match stops at quotes, angle brackets, whitespace and backslashes. The backslash matters
    // because the search runs over JSON text, where a quote closing an href appears as \" and a
    // line break as \n.
    static const QRegularExpression link(R"(https?://[^\s"'<>\\]+/auth/v1/verify\?[^\s"'<>\\]+)");
    QUrl found;
    const auto doc = QJsonDocument::fromJson(mail);
    // Accepts both a bare array and an object with a "messages" array. Any other answer, such as
    // an error body, gives an empty list and so an empty, invalid URL, which callers can test with
    // isValid().
    const QJsonArray messages = doc.isArray() ? doc.array() : doc.object().value("messages").toArray();
    for (const auto &m : messages) {
        // Turning the whole message back into text lets the address and the link be found in
        // whichever fields hold them, without relying on the mailbox's field names.
        QString text = QString::fromUtf8(QJsonDocument(m.toObject()).toJson(QJsonDocument::Compact));
        if (!text.contains(email, Qt::CaseInsensitive))
            continue;
        // Links in an HTML body have their ampersands escaped. Without undoing that, the query
        // parameters after the first would carry wrong names and the verify request would fail.
        text.replace("&amp;", "&").replace("\\u0026", "&");
        const auto match = link.match(text);
        // The first hit wins and later messages leave it alone. When two sign-ups mailed the same
        // address, this picks the link of the second one.
        if (match.hasMatch() && found.isEmpty())
            found = QUrl(match.captured(0)); // newest first
    }
    return found;
}

// Where the service sends the browser after the link was opened: our deep link.
QUrl followToDeepLink(const QUrl &verify)
{
    QByteArray location;
    get(verify, {}, &location);
    // Without a Location header the result is an empty URL, so the callers' checks on its prefix,
    // fragment or query fail and print it.
    return QUrl(QString::fromUtf8(location));
}

// Builds a compact JWT signed with HMAC-SHA256, so tests can choose the claims, expiry and secret
// themselves. The result has the form header.payload.signature.
QString hs256(const QJsonObject &payload, const QByteArray &secret)
{
    // JWT parts use the URL-safe base64 alphabet without '=' padding; plain base64 would make a
    // malformed token.
    const auto enc = [](const QByteArray &b) {
        return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    // Holds header and payload already joined by a dot. The signature covers exactly these bytes,
    // so they must go into the token unchanged.
    const QByteArray head = enc(R"({"alg":"HS256","typ":"JWT"})") + '.' +
                            enc(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(
        head + '.' + enc(QMessageAuthenticationCode::hash(head, secret, QCryptographicHash::Sha256)));
}

// Builds a deep link that carries its tokens in the fragment, after '#', as the non-PKCE flow
// does. PKCE links carry a ?code= query instead.
QString callback(const QString &access, const QString &refresh, const QString &type)
{
    return "kavlo://login-callback/#access_token=" + access + "&expires_in=3600&refresh_token=" + refresh +
           "&sb=&token_type=bearer&type=" + type;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named like another plus _data fills the
// rows that QFETCH reads in it. Since a world is opened inside the test body, every row starts
// with its own.
class SupaAuth : public QObject {
    Q_OBJECT
private slots:
    void sign_in_and_refusal()
    {
        SUPA_WORLD(world);
        auto client = world.client();
        Events events(*client);
        kavlo::test::await(client->auth()->initialize());

        // The refusal comes first, on a client with no session, so the checks below also show that
        // a failed attempt leaves none behind.
        const auto refused =
            failureOf<supa::AuthError>(client->auth()->signInWithPassword(kavlo::test::kOwnerA, "wrong"));
        QVERIFY(refused);
        QVERIFY2(refused->message().contains("Invalid login"), qPrintable(refused->message()));
        QCOMPARE(refused->status(), 400);
        QCOMPARE(refused->code(), QString("invalid_credentials"));
        QVERIFY(!client->auth()->currentSession());

        const supa::Session s =
            kavlo::test::await(client->auth()->signInWithPassword(kavlo::test::kOwnerA, kavlo::test::kPassword));
        QCOMPARE(s.user.id, SupaWorld::id("ownerA"));
        // InitialSession comes from initialize() with nothing stored, SignedIn from the accepted
        // password. The refused attempt in between must add no event.
        QCOMPARE(events.seen, (QList{Ev::InitialSession, Ev::SignedIn}));
        // The session's token is what REST sees now.
        const auto me = kavlo::test::await(client->from("profiles").select().eq("id", s.user.id).single());
        QCOMPARE(me.value("email").toString(), kavlo::test::kOwnerA);
    }

    void sign_up_with_and_without_confirmation_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmation pending") << true;
        QTest::newRow("signed in at once") << false;
    }
    void sign_up_with_and_without_confirmation()
    {
        QFETCH(bool, confirm);
        // The extra argument turns confirmation off; without arguments the backend waits for the
        // mailed link.
        SUPA_WORLD(world, confirm ? QStringList{} : QStringList{kNoConfirmation});
        auto client = world.client();
        Events events(*client);
        kavlo::test::await(client->auth()->initialize());
        const QJsonObject meta{{"full_name", QString::fromUtf8("Dritë Ëmbla")}, {"company_name", "Rent Ylli"}};
        const supa::AuthResponse r = kavlo::test::await(
            client->auth()->signUp("drite@ylli.example", "Sekret-456", meta, "kavlo://login-callback/"));
        QCOMPARE(r.user.email, QString("drite@ylli.example"));
        QCOMPARE(r.session.has_value(), !confirm);
        QCOMPARE(client->auth()->currentSession().has_value(), !confirm);
        // While confirmation is pending, the sign-up itself raises no event, so the last one is
        // still that of initialize().
        QCOMPARE(events.seen.last(), confirm ? Ev::InitialSession : Ev::SignedIn);
        // Checked in both rows: the profile and the company named in the metadata exist right
        // after sign-up, even before the address is confirmed.
        QCOMPARE(world.backend.db().scalar("select c.name from profiles p join companies c on c.id = p.company_id "
                                           "where p.email = 'drite@ylli.example'"),
                 QString("Rent Ylli"));
        if (!confirm)
            return;

        // The mailed confirmation link, opened, comes back as our deep link and signs in.
        const QUrl verify = mailedLink(world, "drite@ylli.example");
        QVERIFY2(verify.isValid(), "no confirmation link in the mailbox");
        const QUrl deepLink = followToDeepLink(verify);
        QVERIFY2(deepLink.toString().startsWith("kavlo://login-callback/"), qPrintable(deepLink.toString()));
        QVERIFY(kavlo::test::await(client->auth()->handleDeepLink(deepLink)));
        QCOMPARE(events.seen.last(), Ev::SignedIn);
        QCOMPARE(client->auth()->currentUser().email, QString("drite@ylli.example"));
        QCOMPARE(client->auth()->currentUser().userMetadata.value("full_name").toString(),
                 QString::fromUtf8("Dritë Ëmbla"));
    }

    void recovery_link_then_new_password()
    {
        SUPA_WORLD(world);
        auto client = world.client();
        Events events(*client);
        kavlo::test::await(client->auth()->initialize());
        kavlo::test::await(client->auth()->resetPasswordForEmail(kavlo::test::kOwnerA, "kavlo://login-callback/"));
        // Unknown addresses get the same answer: nothing tells who has an account.
        kavlo::test::await(client->auth()->resetPasswordForEmail("nobody@nowhere.example"));

        // The mailbox is filtered by address, so the request for the unknown address cannot be
        // mistaken for this one.
        const QUrl verify = mailedLink(world, kavlo::test::kOwnerA);
        QVERIFY2(verify.isValid(), "no recovery link in the mailbox");
        const QUrl deepLink = followToDeepLink(verify);
        QVERIFY2(deepLink.fragment().contains("type=recovery"), qPrintable(deepLink.toString()));
        QVERIFY(kavlo::test::await(client->auth()->handleDeepLink(deepLink)));
        QCOMPARE(events.seen.last(), Ev::PasswordRecovery);

        // The recovery session is already usable here, but the service refuses a new password
        // equal to the old one. The refusal must leave the session intact, since the next call
        // uses it again.
        const auto same = failureOf<supa::AuthError>(client->auth()->updatePassword(kavlo::test::kPassword));
        QVERIFY(same);
        QVERIFY2(same->message().contains("different"), qPrintable(same->message()));
        kavlo::test::await(client->auth()->updatePassword("Fjalekalim-2"));
        QCOMPARE(events.seen.last(), Ev::UserUpdated);

        // A fresh client holds no session, so this sign-in shows that the service itself stored
        // the new password.
        auto again = world.client();
        kavlo::test::await(again->auth()->signInWithPassword(kavlo::test::kOwnerA, "Fjalekalim-2"));
        QVERIFY(again->auth()->currentSession());
    }

    // The PKCE flow through the real backend: the link carries only a code, which the client
    // that asked turns into a session with its verifier. After a sign-up's confirmation that
    // session sets the password chosen at sign-up, so a stranger who signed the address up
    // before the owner loses the password they chose.
    void pkce_sign_up_sets_the_chosen_password_data()
    {
        QTest::addColumn<bool>("strangerFirst");
        QTest::newRow("the owner alone") << false;
        QTest::newRow("a stranger signed up first") << true;
    }
    void pkce_sign_up_sets_the_chosen_password()
    {
        QFETCH(bool, strangerFirst);
        SUPA_WORLD(world);
        const QString email = "drite@ylli.example";
        // The stranger signs up first and never opens a link, which leaves an unconfirmed account
        // with a password the owner does not know. The owner's sign-up below then mails the newer
        // link, and mailedLink picks that one.
        if (strangerFirst) {
            auto stranger = world.client();
            kavlo::test::await(stranger->auth()->initialize());
            kavlo::test::await(stranger->auth()->signUp(email, "Sulmuesi-2026", {{"full_name", "S"}}));
        }
        auto client = world.client();
        // Set before the sign-up, because the flow in force when the link is requested decides
        // whether it comes back with a code or with tokens.
        client->auth()->setFlowType(supa::FlowType::Pkce);
        Events events(*client);
        kavlo::test::await(client->auth()->initialize());
        kavlo::test::await(client->auth()->signUp(email, "Pronari-2026", {{"full_name", "Dritë"}},
                                                  "kavlo://login-callback/"));

        const QUrl deepLink = followToDeepLink(mailedLink(world, email));
        QVERIFY2(deepLink.toString().startsWith("kavlo://login-callback/?code="), qPrintable(deepLink.toString()));
        QVERIFY(!deepLink.toString().contains("access_token"));
        QVERIFY(kavlo::test::await(client->auth()->handleDeepLink(deepLink)));
        QCOMPARE(events.seen.last(), Ev::SignedIn);
        // This client made the sign-up and still has its password at hand, so opening the link
        // settles it at once. Compare pkce_link_requires_a_new_password, where a second client
        // opens the link and the flag stays set.
        QVERIFY(!client->auth()->passwordRequired());
        QCOMPARE(client->auth()->currentUser().email, email);

        auto other = world.client();
        // A separate client asks the service directly. In the row with the stranger,
        // "Sulmuesi-2026" was the first password given for this address and must no longer work,
        // while "Pronari-2026" must.
        const auto refused = failureOf<supa::AuthError>(other->auth()->signInWithPassword(email, "Sulmuesi-2026"));
        QVERIFY(refused);
        QCOMPARE(refused->code(), QString("invalid_credentials"));
        kavlo::test::await(other->auth()->signInWithPassword(email, "Pronari-2026"));
        // The link's code was spent by its exchange.
        const auto again = failureOf<supa::AuthError>(client->auth()->handleDeepLink(deepLink));
        QVERIFY(again);
    }

    // Links of the PKCE flow whose password is not at hand (the program started again since
    // the sign-up) or that came from a recovery: the session must set a new password first,
    // and a restart does not lift that; saving one or signing out does.
    void pkce_link_requires_a_new_password_data()
    {
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<bool>("signOut"); // how it ends: signing out, else a new password
        QTest::newRow("sign-up, then a restart") << false << false;
        QTest::newRow("recovery") << true << false;
        QTest::newRow("recovery, left by signing out") << true << true;
    }
    void pkce_link_requires_a_new_password()
    {
        QFETCH(bool, recovery);
        QFETCH(bool, signOut);
        SUPA_WORLD(world);
        // All clients of this test get these same options. The shared storage object plays the
        // disk that outlives a program: the verifier, the session and the need for a new password
        // pass from one client to the next through it.
        supa::ClientOptions opts;
        opts.sessionStorage = std::make_shared<supa::MemorySessionStorage>();
        opts.storageKey = "sb-test-auth-token";
        // Recovery needs an account that exists, sign-up an address that does not yet.
        const QString email = recovery ? kavlo::test::kOwnerA : QString("drite@ylli.example");
        {
            auto asking = world.client(opts);
            asking->auth()->setFlowType(supa::FlowType::Pkce);
            kavlo::test::await(asking->auth()->initialize());
            if (recovery)
                kavlo::test::await(asking->auth()->resetPasswordForEmail(email, "kavlo://login-callback/"));
            else
                kavlo::test::await(asking->auth()->signUp(email, "Pronari-2026", {}, "kavlo://login-callback/"));
        }
        const QUrl deepLink = followToDeepLink(mailedLink(world, email));
        // A query means the link carries a code. Tokens in the fragment would show that the flow
        // type had not taken effect.
        QVERIFY2(deepLink.hasQuery(), qPrintable(deepLink.toString()));

        auto opened = world.client(opts); // the program, started again
        Events events(*opened);
        kavlo::test::await(opened->auth()->initialize());
        QVERIFY(kavlo::test::await(opened->auth()->handleDeepLink(deepLink)));
        // The event tells the two origins apart, yet both demand a new password: sign-up because
        // the chosen one was lost with the first client, recovery because setting one is its
        // purpose.
        QCOMPARE(events.seen.last(), recovery ? Ev::PasswordRecovery : Ev::SignedIn);
        QVERIFY(opened->auth()->passwordRequired());

        // Restores the session that opened stored. The flag has to come back with it, or
        // restarting would be a way past the password step.
        auto restarted = world.client(opts);
        kavlo::test::await(restarted->auth()->initialize());
        QCOMPARE(restarted->auth()->currentUser().email, email);
        QVERIFY(restarted->auth()->passwordRequired());
        if (signOut)
            kavlo::test::await(restarted->auth()->signOut());
        else
            kavlo::test::await(restarted->auth()->updatePassword("Tjeter-2026"));
        QVERIFY(!restarted->auth()->passwordRequired());
        // One more start shows that the cleared flag was stored too. After a new password the
        // session is still there; after signing out both are gone.
        auto later = world.client(opts);
        kavlo::test::await(later->auth()->initialize());
        QVERIFY(!later->auth()->passwordRequired());
        QCOMPARE(later->auth()->currentSession().has_value(), !signOut);
    }

    // A code opened by a program that did not ask for it: no verifier, no session.
    void pkce_link_of_another_program_is_refused()
    {
        SUPA_WORLD(world);
        auto asking = world.client();
        asking->auth()->setFlowType(supa::FlowType::Pkce);
        kavlo::test::await(asking->auth()->initialize());
        kavlo::test::await(asking->auth()->resetPasswordForEmail(kavlo::test::kOwnerA, "kavlo://login-callback/"));
        const QUrl deepLink = followToDeepLink(mailedLink(world, kavlo::test::kOwnerA));

        // Built with its own options instead of shared ones, so it cannot find the verifier that
        // asking keeps.
        auto elsewhere = world.client();
        elsewhere->auth()->setFlowType(supa::FlowType::Pkce);
        kavlo::test::await(elsewhere->auth()->initialize());
        // This attempt must come before the one by asking, whose exchange spends the code. It also
        // shows that a refusal for want of a verifier leaves the code usable.
        const auto e = failureOf<supa::AuthError>(elsewhere->auth()->handleDeepLink(deepLink));
        QVERIFY(e);
        QCOMPARE(e->code(), QString("pkce_verifier_missing"));
        QVERIFY(!elsewhere->auth()->currentSession());
        // The program that asked still opens it.
        QVERIFY(kavlo::test::await(asking->auth()->handleDeepLink(deepLink)));
        QCOMPARE(asking->auth()->currentUser().email, kavlo::test::kOwnerA);
    }

    // Links whose tokens the service does not know change nothing.
    void forged_deep_links_ignored_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("signed with another secret") << "secret";
        QTest::newRow("not a token at all") << "garbage";
        QTest::newRow("another application's scheme") << "scheme";
    }
    void forged_deep_links_ignored()
    {
        QFETCH(QString, kind);
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kOwnerA);
        Events events(*client);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The claims name ownerB while ownerA is signed in, so a link wrongly accepted would show
        // up as a changed user id at the end.
        const QJsonObject claims{{"sub", SupaWorld::id("ownerB")}, {"role", "authenticated"},
                                 {"aud", "authenticated"}, {"exp", double(now + 3600)}, {"iat", double(now)},
                                 {"email", "owner.b@beta.example"}};
        // The token here is signed with the backend's real secret, which leaves the scheme as the
        // only reason to turn the link down. Such a link is not the client's to handle: the call
        // returns false instead of failing with an AuthError.
        if (kind == "scheme") {
            const QString link = callback(hs256(claims, world.backend.jwtSecret().toUtf8()), "r", "signup")
                                     .replace("kavlo://", "other://");
            QVERIFY(!kavlo::test::await(client->auth()->handleDeepLink(QUrl(link))));
        } else {
            // One token is well formed with a wrong signature, the other has only the three dotted
            // parts. Both arrive under the right scheme and must end in an AuthError.
            const QString token = kind == "secret" ? hs256(claims, "not-the-secret-of-this-backend-at-all-000")
                                                   : QString("abc.def.ghi");
            const auto e = failureOf<supa::AuthError>(
                client->auth()->handleDeepLink(QUrl(callback(token, "forged", "recovery"))));
            QVERIFY(e);
        }
        QCOMPARE(client->auth()->currentUser().id, SupaWorld::id("ownerA"));
        QCOMPARE(events.seen, QList{Ev::SignedIn}); // only the replay
    }

    // Another account's link while one is signed in: out, then in.
    void link_of_another_user_replaces_through_sign_out()
    {
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kOwnerA);
        auto other = world.signedIn("owner.b@beta.example");
        // Copied from a real session of ownerB, so both tokens in the link are ones the service
        // accepts.
        const supa::Session b = *other->auth()->currentSession();
        Events events(*client);
        QVERIFY(kavlo::test::await(
            client->auth()->handleDeepLink(QUrl(callback(b.accessToken, b.refreshToken, "magiclink")))));
        // The first SignedIn is the replay for ownerA on subscribing. SignedOut must stand between
        // the two users, so that listeners can drop the first one's data before the second
        // arrives.
        QCOMPARE(events.seen, (QList{Ev::SignedIn, Ev::SignedOut, Ev::SignedIn}));
        QCOMPARE(events.users.last(), QString("owner.b@beta.example"));
        QCOMPARE(client->auth()->currentUser().id, SupaWorld::id("ownerB"));
    }

    // A token is refreshed before it runs out (the client's clock is set so that
    // the hour-long token ends within seconds).
    void refresh_before_expiry()
    {
        SUPA_WORLD(world);
        supa::ClientOptions opts;
        opts.refreshMargin = std::chrono::seconds(2);
        // The clock runs 3594 seconds ahead, so a token good for 3600 seconds seems to have 6
        // left. With a margin of 2 the refresh falls due after about 4 seconds, well inside the 30
        // second wait below.
        opts.clock = clockAhead(3600 - 6);
        auto client = world.signedIn(kavlo::test::kOwnerA, opts);
        Events events(*client);
        const QString first = client->auth()->currentSession()->accessToken;
        QTRY_VERIFY_WITH_TIMEOUT(events.seen.contains(Ev::TokenRefreshed), 30000);
        QVERIFY(client->auth()->currentSession()->accessToken != first);
        // The new token must also work for REST: ownerA sees two cars.
        const auto rows = kavlo::test::await(client->from("cars").select().rows());
        QCOMPARE(rows.size(), 2);
    }

    // A client whose clock is behind believes an expired token; the service's
    // refusal makes it refresh and send the request again.
    void refresh_after_expired_refusal()
    {
        SUPA_WORLD(world);
        auto donor = world.signedIn(kavlo::test::kOwnerA);
        const supa::Session live = *donor->auth()->currentSession();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Issued 3720 seconds ago for 3600 seconds, the token ran out 120 seconds ago. It is
        // signed with the real secret, so its expiry is what the service objects to.
        const QJsonObject claims{{"sub", live.user.id}, {"role", "authenticated"}, {"aud", "authenticated"},
                                 {"exp", double(now - 120)}, {"iat", double(now - 3720)},
                                 {"email", kavlo::test::kOwnerA}};
        // Only the access token is replaced. The refresh token stays the donor's live one, without
        // which the refresh after the refusal could not succeed.
        supa::Session stale = live;
        stale.accessToken = hs256(claims, world.backend.jwtSecret().toUtf8());
        auto storage = std::make_shared<supa::MemorySessionStorage>();
        // The key must equal opts.storageKey below, or initialize() would find no session.
        kavlo::test::await(storage->write("k", QJsonDocument(stale.toJson()).toJson()));

        supa::ClientOptions opts;
        opts.sessionStorage = storage;
        opts.storageKey = "k";
        // With the timer off, a TokenRefreshed event can only come from the refused request.
        opts.autoRefresh = false;
        // An hour behind, the client sees the token as having 3480 seconds left (3600 - 120) and
        // sends it without refreshing first.
        opts.clock = clockAhead(-3600);
        auto client = world.client(opts);
        kavlo::test::await(client->auth()->initialize());
        Events events(*client);
        // Makes sure initialize() kept the stale token; otherwise the request below would never
        // meet the refusal.
        QCOMPARE(client->auth()->currentSession()->accessToken, stale.accessToken);

        // Two rows, and no error, mean the request was repeated with the new token after the first
        // refusal.
        const auto rows = kavlo::test::await(client->from("cars").select().rows());
        QCOMPARE(rows.size(), 2);
        QVERIFY(events.seen.contains(Ev::TokenRefreshed));
        QVERIFY(client->auth()->currentSession()->accessToken != stale.accessToken);
    }

    // The session survives in the system keychain, or where it fails, in an
    // owner-only file; a second client restores it; signing out clears it.
    void session_restored_from_storage_and_cleared_by_sign_out()
    {
        SUPA_WORLD(world);
        QTemporaryDir dir;
        // Each call builds new store objects over the same service name and directory, so whatever
        // the second client finds was really persisted and not kept in a shared object. The name
        // takes the last part of the temporary path, which keeps runs apart in the system
        // keychain.
        auto storageFor = [&] {
            return std::make_shared<kavlo::KeychainSessionStorage>(
                std::make_shared<kavlo::QtKeychainStore>("kavlo-tests-" + dir.path().section('/', -1)), dir.path());
        };
        supa::ClientOptions opts;
        opts.sessionStorage = storageFor();
        opts.storageKey = "sb-test-auth-token";
        auto first = world.signedIn(kavlo::test::kOwnerA, opts);
        const QString file = storageFor()->fallbackPath("sb-test-auth-token");
        // The file is there only when the keychain could not be used, so on a machine with a
        // working keychain these checks are passed over.
        if (QFile::exists(file)) {
            // The mask 0x7077 keeps the owner, group and other bits and drops Qt's 0x0700 group,
            // which repeats the rights of the current user. What remains must be 0x6000: read and
            // write for the owner, nothing for anyone else.
            QCOMPARE(QFile::permissions(file) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QVERIFY(!QFile(file).readAll().contains(kavlo::test::kPassword.toUtf8()));
        }

        supa::ClientOptions again;
        again.sessionStorage = storageFor();
        again.storageKey = "sb-test-auth-token";
        auto second = world.client(again);
        Events events(*second);
        kavlo::test::await(second->auth()->initialize());
        // A restored session is announced as InitialSession, not as a new SignedIn.
        QCOMPARE(events.seen, QList{Ev::InitialSession});
        QCOMPARE(second->auth()->currentUser().id, SupaWorld::id("ownerA"));
        const auto rows = kavlo::test::await(second->from("cars").select().rows());
        QCOMPARE(rows.size(), 2);

        kavlo::test::await(second->auth()->signOut());
        QCOMPARE(events.seen.last(), Ev::SignedOut);
        // Holds whichever way the session was stored. The third client then covers the keychain as
        // well, since it starts over the same storage and must find nothing.
        QVERIFY(!QFile::exists(file));
        auto third = world.client(again);
        kavlo::test::await(third->auth()->initialize());
        QVERIFY(!third->auth()->currentSession());
    }
};
// The class uses Q_OBJECT inside a .cpp, so its moc output is included below. Without it the
// meta-object would be missing at link time, and Qt Test finds the test slots through that.
KAVLO_TEST(SupaAuth)

#include "supa_auth_test.moc"
