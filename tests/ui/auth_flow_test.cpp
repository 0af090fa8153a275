/*
 * Drives the sign-in, registration, password and side-panel widgets in process, mostly against a
 * backend that the test case starts for itself. An AppWorld holds that backend, the mail and
 * account helpers, the session storage and the launcher. A test arranges rows or accounts first,
 * then acts through widgets, opened links or the client, and waits with the QTRY macros until the
 * gate shows the expected page. The order matters: account state has to be in the database before
 * the sign-in that makes the loader read it. The side-panel class at the end needs no backend and
 * builds its own window.
 */
#include "support/kavlo_test.h"

#include "app/kavlo_app.h"
#include "app/launcher.h"
#include "features/auth/auth_gate.h"
#include "features/auth/auth_scaffold.h"
#include "features/auth/blocked_page.h"
#include "features/auth/login_page.h"
#include "features/auth/new_password_page.h"
#include "features/auth/page_stack.h"
#include "features/auth/password_form.h"
#include "features/auth/register_page.h"
#include "support/auth_calls.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "theme/tokens.h"
#include "widgets/f_field.h"
#include "widgets/logo_mark.h"
#include "widgets/messenger.h"
#include "widgets/snack_bar.h"

#include <supa/auth.h>
#include <supa/client.h>
#include <supa/session_storage.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace kavlo;
using kavlo::test::AuthCalls;
using kavlo::test::TestBackend;

namespace {

// Shared by createUser and signIn, so a test need not pass it along. In the reset test it also
// stands for the old password.
const QString kPassword = QStringLiteral("Sekret-2026");
// What a signed-out user is told. A user who is already signed in gets the first sentence alone,
// as the registration test checks.
const QString kSpentLink =
    QStringLiteral("Linku është përdorur tashmë ose ka skaduar. Hyni me emailin dhe fjalëkalimin tuaj.");
// Upper limit in milliseconds for the QTRY macros. They go on as soon as the condition holds, so a
// large value costs time only when a test fails.
constexpr int kWait = 20000;

// Types text one key event per character, as a user would (keyClicks refuses non-ASCII).
void type(QWidget *w, const QString &text)
{
    // The loop goes by UTF-16 unit, which is one event for each letter of "Dritë Ëmbla". The
    // character travels in the event's text, because Key_unknown says nothing about it. sendEvent
    // delivers directly, so the text is in the field when this returns and the widget needs no
    // focus.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// The newest mail link to an address, followed to where it leads (the application's
// callback or the operator's password page), handed to the program as a link of its scheme.
QString mailedDeepLink(AuthCalls &calls, const QString &email)
{
    const QString verify = calls.newestLink(email);
    // No mail gives an empty string, not a bare callback link, so callers can tell a missing mail
    // from a link the program refuses.
    if (verify.isEmpty())
        return {};
    // Opening the mailed link uses it up: a second open of the same one leads to otp_expired. The
    // redirect is read from the header, since what the program needs is in its target's fragment.
    const QUrl target(QString::fromUtf8(calls.open(verify).header("Location")));
    // The target's own host and path are dropped and its fragment is carried over. FullyEncoded
    // keeps the percent escapes, so an escaped & or = inside a value is not taken for a separator.
    return QStringLiteral("kavlo://login-callback/#") + target.fragment(QUrl::FullyEncoded);
}

// Gives the newest message, whether shown or still waiting: with A on screen and B and C queued,
// the answer is C. With no message at all it is empty, which tests compare with "" to show that
// nothing was said.
QString lastSnackText(QWidget *window)
{
    Messenger *m = Messenger::of(window);
    if (!m)
        return {};
    if (!m->queuedSnackBars().isEmpty())
        return m->queuedSnackBars().last();
    return m->currentSnackBar() ? m->currentSnackBar()->messageLabel()->text() : QString();
}

// A backend, the application started against it the way main starts it, and helpers.
struct AppWorld {
    explicit AppWorld(QStringList backendArgs = {}) : backend(std::move(backendArgs)), calls(backend) {}

    // May be called again on the same AppWorld: the launcher is made anew while the backend and
    // the session storage stay, which is how a restart is played. The default width of 1100 is
    // above the 840 at which the side panel appears.
    bool start(QSize size = QSize(1100, 780))
    {
        // The address and key come from the running backend, so the configuration is filled here
        // and not when the struct is built.
        config.backendUrl = backend.url();
        config.publishableKey = backend.anonKey();
        config.siteUrl = backend.url();
        config.urlScheme = QStringLiteral("kavlo");
        config.supportPhone = QStringLiteral("+355 69 000 0000");
        launcher = std::make_unique<Launcher>(config, storage);
        if (!kavlo::test::await(launcher->start()))
            return false;
        launcher->window()->resize(size);
        return true;
    }
    KavloApp *app() const { return launcher->window(); }
    AuthGate *gate() const { return app()->gate(); }
    supa::Client *client() const { return launcher->client(); }
    // Gives null when the gate shows another kind of page, so one call serves both as the check
    // and as the way to the page. Ask again after a page change instead of keeping the pointer.
    template <class T> T *shown() const { return qobject_cast<T *>(gate()->current()); }
    // With the defaults the account is one the gate lets through to the shell. Each flag switches
    // off one of the two conditions, the company or the profile.
    QString userWithCompany(const QString &email, bool companyActive = true, bool userActive = true)
    {
        const QString id = calls.createUser(email, kPassword);
        const QString company =
            backend.db().scalar("insert into companies (name, active) values ('Auto Drini', $1) returning id",
                                {companyActive ? "t" : "f"});
        // This is an update, so it counts on the profile row being there once createUser has
        // returned. Without such a row it would change nothing and the account would stay without
        // a company.
        backend.db().query("update profiles set company_id = $1, active = $2 where id = $3",
                           {company, userActive ? "t" : "f", id});
        return id;
    }
    // Goes past the login page, straight to the client. The outcome is not examined here; callers
    // see it in the state the gate reaches afterwards.
    void signIn(const QString &email)
    {
        kavlo::test::await(client()->auth()->signInWithPassword(email, kPassword));
    }

    // Member order matters. The calls object is built from the backend, so the backend comes
    // first, and the launcher comes last so that it is destroyed while the storage, calls and
    // backend still exist.
    TestBackend backend;
    AuthCalls calls;
    AppConfig config;
    // Shared with the launcher and held in memory, so a session outlives a launcher but not its
    // AppWorld. Every test case therefore starts signed out.
    std::shared_ptr<supa::MemorySessionStorage> storage = std::make_shared<supa::MemorySessionStorage>();
    std::unique_ptr<Launcher> launcher;
};

// A macro and not a function, because a failed QVERIFY returns from the function it stands in, and
// that has to be the test itself. The backend is checked before start, so its own error text is
// reported. Extra arguments become the backend's argument list.
#define APP_WORLD(name, ...)                                                                                 \
    AppWorld name{__VA_ARGS__};                                                                              \
    QVERIFY2(name.backend.ok(), qPrintable(name.backend.error()));                                           \
    QVERIFY(name.start())

} // namespace

// Start-up and the sign-in gate against the backend.
class AuthGateFlow : public QObject {
    Q_OBJECT
private slots:
    void startup_without_session_shows_login()
    {
        APP_WORLD(w);
        QVERIFY(w.shown<LoginPage>());
        QCOMPARE(w.app()->windowTitle(), QStringLiteral("Kavlo"));
    }

    // A refused link is told in one toast; a spent or expired one sends the user to sign in.
    void refused_links_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QString>("said");
        QTest::newRow("expired") << "error=access_denied&error_code=otp_expired"
                                    "&error_description=Email+link+is+invalid+or+has+expired"
                                 << kSpentLink;
        // Without an error_code the refusal is still told as a spent link, so access_denied is
        // enough to reach that message.
        QTest::newRow("denied without a code")
            << "error=access_denied&error_description=Denied" << kSpentLink;
        // This fragment holds neither an error nor tokens, and so takes a different message from
        // the two rows above.
        QTest::newRow("no tokens") << "type=signup"
                                   << "Linku nuk u pranua: No access_token detected.";
    }
    void refused_links()
    {
        QFETCH(QString, fragment);
        APP_WORLD(w);
        kavlo::test::await(w.launcher->openLink(QStringLiteral("kavlo://login-callback/#") + fragment));
        // Checked without waiting: the toast has to be up by the time openLink has finished.
        QVERIFY(Messenger::of(w.app())->currentToast());
        QTEST(Messenger::of(w.app())->currentToast()->message(), "said");
        QVERIFY(w.shown<LoginPage>());
    }

    void startup_with_stored_session_opens_loader_first()
    {
        AppWorld w;
        QVERIFY2(w.backend.ok(), qPrintable(w.backend.error()));
        w.userWithCompany("arta@drini.example");
        QVERIFY(w.start());
        w.signIn("arta@drini.example");
        // Dropping the launcher without signing out leaves the session in the storage, where the
        // next start finds it.
        w.launcher.reset();
        // A new start on the same stored session: the loader is the first page.
        QVERIFY(w.start());
        // No wait here on purpose, since a wait would also pass if the login page came up first
        // and was then replaced.
        QVERIFY(w.shown<SessionLoader>());
        QTRY_COMPARE_WITH_TIMEOUT(w.gate()->loader()->state(), SessionLoader::State::Shell, kWait);
    }

    void account_state_leads_to_page_data()
    {
        QTest::addColumn<QString>("arrange");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("title"); // "" for the shell
        QTest::newRow("usable") << "ok" << false << "";
        QTest::newRow("inactive profile") << "user-inactive" << false << "Llogaria juaj është çaktivizuar";
        QTest::newRow("no company") << "no-company" << false << "Llogaria nuk është lidhur me një kompani";
        QTest::newRow("inactive company") << "inactive" << false << "Llogaria e kompanisë është çaktivizuar";
        // The administrator rows repeat two arrangements that block an ordinary user. Being an
        // administrator outweighs both the missing company and the inactive profile.
        QTest::newRow("administrator without company") << "no-company" << true << "";
        QTest::newRow("inactive administrator") << "user-inactive" << true << "";
    }
    void account_state_leads_to_page()
    {
        QFETCH(QString, arrange);
        QFETCH(bool, admin);
        QFETCH(QString, title);
        APP_WORLD(w);
        const QString email = "blerta@drini.example";
        QString id;
        // An account made by createUser alone has no company. Of the other arrangements, "ok"
        // leaves both flags true, "inactive" turns off the company and "user-inactive" the
        // profile.
        if (arrange == "no-company")
            id = w.calls.createUser(email, kPassword);
        else
            id = w.userWithCompany(email, arrange != "inactive", arrange != "user-inactive");
        // Has to come before signIn, because the loader reads the account once the session
        // appears.
        if (admin)
            w.backend.db().query("insert into admins (user_id) values ($1)", {id});
        w.signIn(email);
        // The loader may not exist yet, hence the null test first. Waiting for the end of Loading,
        // not for the expected state, lets the comparison below report which wrong state was
        // reached.
        QTRY_VERIFY_WITH_TIMEOUT(
            w.gate()->loader() && w.gate()->loader()->state() != SessionLoader::State::Loading, kWait);
        if (title.isEmpty()) {
            QCOMPARE(w.gate()->loader()->state(), SessionLoader::State::Shell);
            return;
        }
        QCOMPARE(w.gate()->loader()->state(), SessionLoader::State::Blocked);
        auto *blocked = qobject_cast<BlockedPage *>(w.gate()->loader()->current());
        QVERIFY(blocked);
        QCOMPARE(blocked->title(), title);
        if (arrange == "inactive")
            QCOMPARE(blocked->message(),
                     QStringLiteral("Aksesi për Auto Drini është pezulluar nga administratori."));
        blocked->signOutButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.shown<LoginPage>(), kWait);
    }

    void retry_after_failed_profile_read()
    {
        APP_WORLD(w);
        w.userWithCompany("drita@drini.example");
        // Taking the read right from the signed-in role makes the profile read fail while the
        // sign-in itself still succeeds. It must be done before signIn, or the first load would go
        // through.
        w.backend.db().query("revoke select on public.profiles from authenticated");
        w.signIn("drita@drini.example");
        // The loader is used without a null test, so this counts on the gate having made it by the
        // time signIn returns.
        QTRY_COMPARE_WITH_TIMEOUT(w.gate()->loader()->state(), SessionLoader::State::Failed, kWait);
        QVERIFY2(w.gate()->loader()->errorText().startsWith("Nuk u lexua profili: "),
                 qPrintable(w.gate()->loader()->errorText()));
        w.backend.db().query("grant select on public.profiles to authenticated");
        auto *retry = w.gate()->loader()->findChild<QPushButton *>("retryButton");
        retry->click();
        // click runs the connected slots directly, so Loading is visible before control goes back
        // to the event loop and a reply can be handled.
        QCOMPARE(w.gate()->loader()->state(), SessionLoader::State::Loading);
        QTRY_COMPARE_WITH_TIMEOUT(w.gate()->loader()->state(), SessionLoader::State::Shell, kWait);
    }

    void token_refresh_keeps_the_shell()
    {
        APP_WORLD(w);
        w.userWithCompany("ema@drini.example");
        w.signIn("ema@drini.example");
        QTRY_COMPARE_WITH_TIMEOUT(w.gate()->loader()->state(), SessionLoader::State::Shell, kWait);
        // The two pointers are kept to compare identity. An equal-looking shell built anew would
        // have lost whatever the user had open in it.
        SessionLoader *loader = w.gate()->loader();
        QWidget *shell = loader->current();
        kavlo::test::await(w.client()->auth()->refreshSession());
        // Makes sure the refresh really was announced. Otherwise the comparisons below would pass
        // simply because nothing had happened.
        QCOMPARE(w.client()->auth()->latestState()->event, supa::AuthChangeEvent::TokenRefreshed);
        QCOMPARE(w.gate()->loader(), loader);
        QCOMPARE(loader->current(), shell);
        // One load is the one from the sign-in; a second would mean that the refresh had read the
        // account again.
        QCOMPARE(loader->loadsStarted(), 1);
    }
};
KAVLO_TEST(AuthGateFlow)

// The login, registration and new-password pages against the backend.
class AuthPagesFlow : public QObject {
    Q_OBJECT
private slots:
    void refused_sign_in_is_named_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("said");
        QTest::newRow("wrong password") << "gent@drini.example"
                                        << "Email ose fjalëkalim i gabuar.";
        // An empty field is not checked here: the service's own words come through.
        QTest::newRow("empty e-mail") << "  "
                                      << "missing email or phone";
    }
    void refused_sign_in_is_named()
    {
        QFETCH(QString, email);
        QFETCH(QString, said);
        APP_WORLD(w);
        w.userWithCompany("gent@drini.example");
        auto *login = w.shown<LoginPage>();
        login->emailField()->setText(email);
        QTest::keyClicks(login->passwordField()->lineEdit(), "gabim-gabim");
        // Enter starts the sign-in by another way than the button, so disabling the button does
        // not stop a second one. The key presses below test that guard in both fields.
        QTest::keyClick(login->passwordField()->lineEdit(), Qt::Key_Return);
        QVERIFY(login->isBusy());
        QVERIFY(!login->signInButton()->isEnabled());
        // Enter while the sign-in runs starts nothing more.
        QTest::keyClick(login->passwordField()->lineEdit(), Qt::Key_Return);
        QTest::keyClick(login->emailField()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!login->isBusy(), kWait);
        QCOMPARE(lastSnackText(w.app()), said);
        // Had the extra Enter presses started further attempts, their refusals would be waiting in
        // the queue.
        QVERIFY(Messenger::of(w.app())->queuedSnackBars().isEmpty());
        // The refused password stays in the field, so the user can correct it without typing it
        // all again.
        QCOMPARE(login->passwordField()->text(), QStringLiteral("gabim-gabim"));
        QVERIFY(login->signInButton()->isEnabled());
        QVERIFY(w.shown<LoginPage>());
    }

    void registration_confirmed_by_mail_then_sign_in()
    {
        APP_WORLD(w);
        w.shown<LoginPage>()->registerButton()->click();
        auto *reg = qobject_cast<RegisterPage *>(w.app()->pages()->top());
        QVERIFY(reg);
        // Typed key by key, since both names go through the real input path and the second holds
        // letters that keyClicks refuses.
        type(reg->companyField()->lineEdit(), "Rent Ylli");
        type(reg->nameField()->lineEdit(), "Dritë Ëmbla");
        reg->emailField()->setText("drite@ylli.example");
        reg->passwordField()->setText(kPassword);
        reg->createButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(reg->isSent(), kWait);
        // The join gives a row only if the company exists and the profile points to it, so one
        // comparison checks both records, the link between them and the non-ASCII letters.
        QCOMPARE(
            w.backend.db().scalar("select c.name || '/' || p.full_name from profiles p join companies c on "
                                  "c.id = p.company_id where p.email = 'drite@ylli.example'"),
            QStringLiteral("Rent Ylli/Dritë Ëmbla"));

        // The confirmation link signs in; the shell, not the page pushed before, is on top.
        QPointer<RegisterPage> pushed(reg);
        // Kept apart because mailedDeepLink opens this same link and uses it up; the second half
        // of the test opens it again.
        const QString verify = w.calls.newestLink("drite@ylli.example");
        const QString link = mailedDeepLink(w.calls, "drite@ylli.example");
        QVERIFY2(!link.isEmpty(), "no confirmation mail");
        kavlo::test::await(w.launcher->openLink(link));
        QTRY_VERIFY_WITH_TIMEOUT(
            w.gate()->loader() && w.gate()->loader()->state() == SessionLoader::State::Shell, kWait);
        QCOMPARE(w.app()->pages()->currentWidget(), w.gate());
        QCOMPARE(w.app()->pages()->count(), 1);
        QVERIFY(w.gate()->loader()->current()->isVisible());
        // Waited for, as the page may be deleted only when the event loop next runs.
        QTRY_VERIFY(!pushed);

        // The same link a second time (a mail scanner opened it first): the owner is signed
        // in already, so the toast does not send him to sign in.
        const QUrl spent(QString::fromUtf8(w.calls.open(verify).header("Location")));
        QVERIFY2(spent.fragment().contains("otp_expired"), qPrintable(spent.toString()));
        kavlo::test::await(w.launcher->openLink(QStringLiteral("kavlo://login-callback/#") +
                                                spent.fragment(QUrl::FullyEncoded)));
        QVERIFY(Messenger::of(w.app())->currentToast());
        QCOMPARE(Messenger::of(w.app())->currentToast()->message(),
                 QStringLiteral("Linku është përdorur tashmë ose ka skaduar."));

        // Signed out, the same address and password sign in from the login page.
        kavlo::test::await(w.client()->auth()->signOut());
        QTRY_VERIFY_WITH_TIMEOUT(w.shown<LoginPage>(), kWait);
        auto *login = w.shown<LoginPage>();
        // The blanks around the address are deliberate: they must not keep the sign-in from
        // succeeding.
        login->emailField()->setText(" drite@ylli.example ");
        login->passwordField()->setText(kPassword);
        login->signInButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            w.gate()->loader() && w.gate()->loader()->state() == SessionLoader::State::Shell, kWait);
    }

    void registration_without_confirmation_signs_in()
    {
        // With confirmation off the registration reply already carries a session, so no mail is
        // involved.
        APP_WORLD(w, QStringList{"--confirm-signup=off"});
        w.shown<LoginPage>()->registerButton()->click();
        // A QPointer, because the page is deleted while the test still holds it; the wait below
        // ends when it turns null.
        QPointer<RegisterPage> reg = qobject_cast<RegisterPage *>(w.app()->pages()->top());
        reg->companyField()->setText("Rent Drini");
        reg->nameField()->setText("Luan");
        reg->emailField()->setText("luan@drini.example");
        reg->passwordField()->setText(kPassword);
        reg->createButton()->click();
        // A reply with a session closes the page; the new owner's company opens beneath it.
        QTRY_VERIFY_WITH_TIMEOUT(!reg, kWait);
        QCOMPARE(w.app()->pages()->currentWidget(), w.gate());
        QTRY_VERIFY_WITH_TIMEOUT(
            w.gate()->loader() && w.gate()->loader()->state() == SessionLoader::State::Shell, kWait);
    }

    // With confirmation on, a known address is answered as a new one would be (nothing
    // tells it apart); only a backend without confirmation says it is taken.
    void registration_of_known_address_data()
    {
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("said");
        QTest::newRow("confirmation on") << "on" << true << "";
        QTest::newRow("confirmation off") << "off" << false << "Ky email ka tashmë një llogari.";
    }
    void registration_of_known_address()
    {
        QFETCH(QString, confirm);
        QFETCH(bool, sent);
        QFETCH(QString, said);
        APP_WORLD(w, QStringList{"--confirm-signup=" + confirm});
        // The known account has no company, so a company named 'Auto Agim' could come only from
        // the attempt below.
        w.calls.createUser("agim@drini.example", kPassword);
        w.shown<LoginPage>()->registerButton()->click();
        auto *reg = qobject_cast<RegisterPage *>(w.app()->pages()->top());
        reg->companyField()->setText("Auto Agim");
        reg->nameField()->setText("Agim");
        reg->emailField()->setText("agim@drini.example");
        reg->passwordField()->setText(kPassword);
        reg->createButton()->click();
        QVERIFY(reg->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!reg->isBusy(), kWait);
        QCOMPARE(reg->isSent(), sent);
        // With confirmation on, the expected text is empty: no message at all, since any wording
        // could give the known address away.
        QCOMPARE(lastSnackText(w.app()), said);
        QCOMPARE(w.app()->pages()->top(), reg);
        // A registration that makes no new account must not leave its company behind either.
        QCOMPARE(w.backend.db().scalar("select count(*) from companies where name = 'Auto Agim'"),
                 QStringLiteral("0"));
    }

    void registration_checks_stop_the_request()
    {
        APP_WORLD(w);
        w.shown<LoginPage>()->registerButton()->click();
        auto *reg = qobject_cast<RegisterPage *>(w.app()->pages()->top());
        reg->companyField()->setText("Auto");
        reg->nameField()->setText("Ana");
        reg->emailField()->setText("ana.example");
        // Seven characters, one short of the required eight. The address has no @, so both fields
        // are wrong at once and both must show their error, not just the first one checked.
        reg->passwordField()->setText("1234567");
        reg->createButton()->click();
        QCOMPARE(reg->emailField()->errorText(), QStringLiteral("Email i pavlefshëm"));
        QCOMPARE(reg->passwordField()->errorText(), QStringLiteral("Të paktën 8 shenja"));
        QVERIFY(!reg->isBusy());
        // Zero is right because this test creates no account and has its backend to itself. It
        // shows that nothing reached the service.
        QCOMPARE(w.backend.db().scalar("select count(*) from auth.users"), QStringLiteral("0"));
    }

    void reset_mail_link_leads_to_new_password_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("new password saved") << false;
        QTest::newRow("cancelled") << true;
    }
    void reset_mail_link_leads_to_new_password()
    {
        QFETCH(bool, cancel);
        APP_WORLD(w);
        w.userWithCompany("besa@drini.example");
        auto *login = w.shown<LoginPage>();
        // Blanks alone count as no address, so the hint appears at once and no mail is asked for.
        login->emailField()->setText("   ");
        login->resetButton()->click();
        QCOMPARE(lastSnackText(w.app()), QStringLiteral("Shkruani emailin së pari."));
        login->emailField()->setText("besa@drini.example");
        login->resetButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            lastSnackText(w.app()),
            QStringLiteral("U dërgua emaili për fjalëkalim të ri. Hapni linkun në email "
                           "dhe vendosni fjalëkalimin e ri."),
            kWait);
        const QString link = mailedDeepLink(w.calls, "besa@drini.example");
        // This mark in the fragment tells a password link from a confirmation link, which would
        // open the shell instead.
        QVERIFY2(link.contains("type=recovery"), qPrintable(link));
        kavlo::test::await(w.launcher->openLink(link));
        QTRY_VERIFY_WITH_TIMEOUT(w.shown<NewPasswordPage>(), kWait);
        PasswordForm *form = w.shown<NewPasswordPage>()->form();
        if (cancel) {
            // "Anulo" signs out; the old password still holds.
            w.shown<NewPasswordPage>()->cancelButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(w.shown<LoginPage>(), kWait);
            // The recovery state must end along with the session, or the next sign-in could land
            // on the new-password page again.
            QVERIFY(!w.gate()->recovery());
            kavlo::test::await(w.client()->auth()->signInWithPassword("besa@drini.example", kPassword));
            return;
        }

        // The old password again is refused by the service.
        form->passwordField()->setText(kPassword);
        form->repeatField()->setText(kPassword);
        form->saveButton()->click();
        // Waits for both together: an idle form alone could mean that the request has not begun,
        // and an error text alone that it is still running.
        QTRY_VERIFY_WITH_TIMEOUT(!form->isBusy() && !form->errorText().isEmpty(), kWait);
        QCOMPARE(form->errorText(),
                 QStringLiteral("Fjalëkalimi i ri duhet të jetë i ndryshëm nga i vjetri."));

        form->passwordField()->setText("I-ri-2026!");
        form->repeatField()->setText("I-ri-2026!");
        // Saves with Enter in the second field, where the first attempt used the button, so both
        // ways are covered.
        QTest::keyClick(form->repeatField()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            w.gate()->loader() && w.gate()->loader()->state() == SessionLoader::State::Shell, kWait);
        QVERIFY(!w.gate()->recovery());
        // The session that came from the mail link is ended first, so the sign-in after it rests
        // on the new password alone.
        kavlo::test::await(w.client()->auth()->signOut());
        kavlo::test::await(w.client()->auth()->signInWithPassword("besa@drini.example", "I-ri-2026!"));
    }

    void reveal_button_shows_both_fields()
    {
        APP_WORLD(w);
        w.userWithCompany("lira@drini.example");
        // The form stands on its own here, outside the gate, since revealing the text needs no
        // recovery link.
        PasswordForm form(w.client(), "x", {});
        QCOMPARE(form.passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
        // One button governs both fields, and a second click hides the text again.
        form.showButton()->click();
        QCOMPARE(form.passwordField()->lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(form.repeatField()->lineEdit()->echoMode(), QLineEdit::Normal);
        form.showButton()->click();
        QCOMPARE(form.repeatField()->lineEdit()->echoMode(), QLineEdit::Password);
    }

    void hero_panel_from_840_wide_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("hero");
        // The two rows sit on either side of the limit: 839 is still without the panel, and 840
        // already has it.
        QTest::newRow("839") << 839 << false;
        QTest::newRow("840") << 840 << true;
    }
    void hero_panel_from_840_wide()
    {
        QFETCH(int, width);
        QFETCH(bool, hero);
        APP_WORLD(w);
        w.app()->resize(width, 760);
        auto *login = w.shown<LoginPage>();
        // Waited for, because the change of layout may follow the resize through later events.
        QTRY_COMPARE_WITH_TIMEOUT(login->scaffold()->showsHero(), hero, 5000);
        QCOMPARE(login->scaffold()->showsLockup(), !hero);
        // isHidden asks about the mark's own flag, whereas isVisible would also depend on its
        // parents being shown.
        QCOMPARE(!login->logoMark()->isHidden(), hero);
        login->registerButton()->click();
        auto *reg = qobject_cast<RegisterPage *>(w.app()->pages()->top());
        // This page is created after the resize, so it must find the right layout from the current
        // width, with no resize to prompt it.
        QTRY_COMPARE_WITH_TIMEOUT(reg->scaffold()->showsHero(), hero, 5000);
    }
};
KAVLO_TEST(AuthPagesFlow)

// The sign-in side panel at the window sizes people use: its text is whole, or scrolls
// with a bar that shows it; the car takes only the room the text leaves.
class HeroPanelFit : public QObject {
    Q_OBJECT
private slots:
    void text_stays_whole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("picture");
        QTest::newRow("1280x800") << QSize(1280, 800) << 1.0 << true;
        QTest::newRow("1366x700") << QSize(1366, 700) << 1.0 << true;
        QTest::newRow("1280x800 at 1.3") << QSize(1280, 800) << 1.3 << true;
        // Only the scale differs from the 1366x700 row above. The larger text takes the room the
        // picture had, while 800 pixels of height still hold both.
        QTest::newRow("1366x700 at 1.3") << QSize(1366, 700) << 1.3 << false;
        QTest::newRow("900x420") << QSize(900, 420) << 1.0 << false;
    }
    void text_stays_whole()
    {
        QFETCH(QSize, size);
        QFETCH(double, scale);
        const double before = textScale();
        // The scale is shared by the whole program, and it is set before the widgets are built so
        // that they are laid out with it.
        setTextScale(scale);
        QWidget window;
        auto *v = new QVBoxLayout(&window);
        v->setContentsMargins(0, 0, 0, 0);
        auto *content = new QWidget;
        (new QVBoxLayout(content))->addSpacing(300);
        auto *scaffold = new AuthScaffold(content, 420, true);
        v->addWidget(scaffold);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Lets pending layout work finish before sizes are read.
        QApplication::processEvents();
        // Put back ahead of the checks below, since a failed one returns at once and would leave
        // the scale to later rows.
        setTextScale(before);
        HeroPanel *hero = scaffold->heroPanel();
        QVERIFY(scaffold->showsHero());
        QScrollArea *scroll = hero->scrollArea();
        // True when the visible part is at least as tall as the text, so nothing has to scroll.
        // Otherwise the bar must be visible and have a range to move in.
        const bool fits = scroll->viewport()->height() >= hero->textHeight();
        QVERIFY2(fits || (scroll->verticalScrollBar()->isVisible() && scroll->verticalScrollBar()->maximum() > 0),
                 "the text is cut and nothing shows that it scrolls");
        QTEST(hero->showsPicture(), "picture");
        // The picture may appear only beside whole text; showing it while the text scrolls would
        // mean it took room the text needed.
        if (hero->showsPicture())
            QVERIFY(fits);
        // Nothing in the panel holds the window up: it shrinks below 720 in one go.
        QVERIFY(window.minimumSizeHint().height() < 480);
    }
};
KAVLO_TEST(HeroPanelFit)

#include "auth_flow_test.moc"
