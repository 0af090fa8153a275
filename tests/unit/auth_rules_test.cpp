/*
 * Runs tables of inputs through the rules behind sign-in, registration, blocked accounts and text
 * scaling, mostly as plain function calls. The gate test folds a list of auth events into one
 * decision, handing the recovery flag from call to call. The form tests map typed text, exceptions
 * and JSON rows to the Albanian texts for the user; for the input checks an empty text means
 * accepted. The scale test alone opens a window, and it restores the shared scale and the
 * application theme after each row.
 */
#include "support/kavlo_test.h"

#include "app/text_scale.h"
#include "features/auth/auth_checks.h"
#include "features/auth/blocked_page.h"
#include "features/auth/gate_decision.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dialogs.h"

#include <supa/errors.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QtTest>

using namespace kavlo;
using supa::AuthChangeEvent;

// The macro specialises a Qt template, so it has to stand at global scope, outside the anonymous
// namespace. It lets the enum travel as a column type of the test table.
Q_DECLARE_METATYPE(GatePage)

namespace {

// Fills in just the user's id and an email derived from it; the rest of the session keeps its
// defaults, so the sessions in these tests differ only by user.
supa::Session sessionOf(const QString &userId)
{
    supa::Session s;
    s.user.id = userId;
    s.user.email = userId + "@example.com";
    return s;
}

// One step of a sequence: an event kind with the user of its session ("" for none).
struct Step {
    AuthChangeEvent event;
    QString user;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

// The sign-in gate's choice of page for sequences of auth changes.
class AuthGateTable : public QObject {
    Q_OBJECT
private slots:
    void sequence_leads_to_page_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("current"); // the client's current session after the steps
        QTest::addColumn<GatePage>("page");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("passwordRequired"); // the session came from a link without a password yet
        using E = AuthChangeEvent;
        // With no event yet, the client's own session decides: none leads to Login, a stored one,
        // as in the next row, to Loader.
        QTest::newRow("nothing yet, no session") << QList<Step>{} << "" << GatePage::Login << "" << false;
        QTest::newRow("nothing yet, stored session") << QList<Step>{} << "u1" << GatePage::Loader << "u1" << false;
        QTest::newRow("initial without session")
            << QList<Step>{{E::InitialSession, ""}} << "" << GatePage::Login << "" << false;
        QTest::newRow("signed in") << QList<Step>{{E::InitialSession, ""}, {E::SignedIn, "u1"}} << "u1"
                                   << GatePage::Loader << "u1" << false;
        QTest::newRow("recovery while signed in")
            << QList<Step>{{E::SignedIn, "u1"}, {E::PasswordRecovery, "u1"}} << "u1" << GatePage::NewPassword
            << "u1" << false;
        QTest::newRow("recovery without session")
            << QList<Step>{{E::PasswordRecovery, ""}} << "" << GatePage::Login << "" << false;
        QTest::newRow("token refresh keeps the recovery")
            << QList<Step>{{E::PasswordRecovery, "u1"}, {E::TokenRefreshed, "u1"}} << "u1"
            << GatePage::NewPassword << "u1" << false;
        QTest::newRow("user updated ends the recovery")
            << QList<Step>{{E::PasswordRecovery, "u1"}, {E::UserUpdated, "u1"}} << "u1" << GatePage::Loader
            << "u1" << false;
        // The later SignedIn must land on Loader. Had SignedOut left the recovery flag set, the
        // same user would be sent to NewPassword again.
        QTest::newRow("signed out ends the recovery")
            << QList<Step>{{E::PasswordRecovery, "u1"}, {E::SignedOut, ""}, {E::SignedIn, "u1"}} << "u1"
            << GatePage::Loader << "u1" << false;
        QTest::newRow("signed out") << QList<Step>{{E::SignedIn, "u1"}, {E::SignedOut, ""}} << ""
                                    << GatePage::Login << "" << false;
        QTest::newRow("another user")
            << QList<Step>{{E::SignedIn, "u1"}, {E::SignedIn, "u2"}} << "u2" << GatePage::Loader << "u2" << false;
        // The loop passes no session for this step, so u3 reaches the gate only in the last call,
        // where it fills in for the event's missing session.
        QTest::newRow("change without session falls back to the current one")
            << QList<Step>{{E::TokenRefreshed, ""}} << "u3" << GatePage::Loader << "u3" << false;
        QTest::newRow("a link's session without a password")
            << QList<Step>{{E::SignedIn, "u1"}} << "u1" << GatePage::NewPassword << "u1" << true;
        QTest::newRow("restored, still without a password")
            << QList<Step>{{E::InitialSession, "u1"}} << "u1" << GatePage::NewPassword << "u1" << true;
        // Two separate causes lead to NewPassword. UserUpdated clears the recovery, but
        // passwordRequired still holds the page, unlike in the row "user updated ends the
        // recovery".
        QTest::newRow("the recovery's end leaves it required")
            << QList<Step>{{E::PasswordRecovery, "u1"}, {E::UserUpdated, "u1"}} << "u1" << GatePage::NewPassword
            << "u1" << true;
        QTest::newRow("required, but nobody signed in")
            << QList<Step>{{E::SignedOut, ""}} << "" << GatePage::Login << "" << true;
    }
    // Replays the steps as the gate would see them, then takes the final decision with the
    // client's current session. d.recovery is the memory between calls: each decision returns it
    // and the next one receives it, while latest is simply overwritten.
    void sequence_leads_to_page()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QString, current);
        QFETCH(GatePage, page);
        QFETCH(QString, user);
        QFETCH(bool, passwordRequired);
        std::optional<supa::AuthState> latest;
        bool recovery = false;
        const std::optional<supa::Session> currentSession =
            current.isEmpty() ? std::nullopt : std::optional(sessionOf(current));
        GateDecision d = decideGate(latest, currentSession, recovery);
        for (const Step &s : steps) {
            supa::AuthState state;
            state.event = s.event;
            if (!s.user.isEmpty())
                state.session = sessionOf(s.user);
            latest = state;
            // The gate applies the latest change at every rebuild: twice must change nothing.
            d = decideGate(latest, s.user.isEmpty() ? std::nullopt : state.session, d.recovery);
            // If a repeated event toggled the recovery flag instead of setting it, this second
            // call would undo the first and the page would come out wrong.
            d = decideGate(latest, s.user.isEmpty() ? std::nullopt : state.session, d.recovery);
        }
        // passwordRequired is passed only here; the calls above leave it at its default.
        d = decideGate(latest, currentSession, d.recovery, passwordRequired);
        QCOMPARE(d.page, page);
        QCOMPARE(d.userId, user);
    }
};
KAVLO_TEST(AuthGateTable)

// The local checks of registration and of a new password, and the texts for refusals.
class AuthFormChecks : public QObject {
    Q_OBJECT
private slots:
    void registration_checks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Three blanks count as no company name, whereas blanks around a real name, as in the next
        // row, are accepted.
        QTest::newRow("company blank") << "company"
                                       << "   "
                                       << "Shkruani emrin e kompanisë";
        QTest::newRow("company") << "company"
                                 << " Auto Tirana "
                                 << "";
        QTest::newRow("name empty") << "name"
                                    << ""
                                    << "Shkruani emrin";
        QTest::newRow("name") << "name"
                              << "Arta"
                              << "";
        QTest::newRow("email without at") << "email"
                                          << "arta.example.com"
                                          << "Email i pavlefshëm";
        // A lone @ is enough for the local check, which rejects the previous row for having none.
        QTest::newRow("email with at anywhere") << "email"
                                                << "@"
                                                << "";
        // Seven characters fall one short of the minimum, and the next rows sit exactly on it.
        // Blanks are not trimmed from a password, so eight of them reach the limit.
        QTest::newRow("password of 7") << "password"
                                       << "1234567"
                                       << "Të paktën 8 shenja";
        QTest::newRow("password of 8 blanks") << "password"
                                              << "        "
                                              << "";
        QTest::newRow("password of 8 with ë") << "password"
                                              << "ëëëëëëëë"
                                              << "";
    }
    void registration_checks()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        // Any field other than the three named ones goes to the password check, so a misspelt
        // field in a new row would be judged as a password.
        const QString got = field == "company" ? checkCompanyName(text)
                            : field == "name"  ? checkFullName(text)
                            : field == "email" ? checkEmail(text)
                                               : checkNewAccountPassword(text);
        QCOMPARE(got, message);
    }

    void new_password_checks_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("message");
        QTest::newRow("short and different: length first") << "1234567"
                                                           << "x"
                                                           << "Fjalëkalimi duhet të ketë të paktën 8 shenja.";
        QTest::newRow("different") << "12345678"
                                   << "12345679"
                                   << "Fjalëkalimet nuk përputhen.";
        // The first password has nine characters because of its trailing blank. Trimming it would
        // make the two equal, so the expected refusal calls for an exact comparison.
        QTest::newRow("repeat trimmed is still different") << "12345678 "
                                                           << "12345678"
                                                           << "Fjalëkalimet nuk përputhen.";
        QTest::newRow("eight blanks pass") << "        "
                                           << "        "
                                           << "";
    }
    void new_password_checks()
    {
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        QFETCH(QString, message);
        QCOMPARE(checkNewPassword(password, repeat), message);
    }

    // The auth column picks the exception type: true builds an AuthError, false a NetworkError.
    // Known auth messages are translated, and other ones from sign-in and sign-up come through
    // unchanged, while network errors get an Albanian prefix that names the failed action.
    void refusal_texts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("auth");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("sign-in wrong password") << "signin" << true << "Invalid login credentials"
                                                << "Email ose fjalëkalim i gabuar.";
        QTest::newRow("sign-in other refusal") << "signin" << true << "Email not confirmed"
                                               << "Email not confirmed";
        QTest::newRow("sign-in network") << "signin" << false << "Connection refused"
                                         << "Hyrja dështoi: Connection refused";
        QTest::newRow("sign-up taken") << "signup" << true << "User already registered"
                                       << "Ky email ka tashmë një llogari.";
        QTest::newRow("sign-up other") << "signup" << true << "Signups not allowed"
                                       << "Signups not allowed";
        QTest::newRow("sign-up network") << "signup" << false << "timeout"
                                         << "Regjistrimi dështoi: timeout";
        QTest::newRow("password same as old")
            << "password" << true << "New password should be different from the old password."
            << "Fjalëkalimi i ri duhet të jetë i ndryshëm nga i vjetri.";
        QTest::newRow("password network") << "password" << false << "down"
                                          << "Nuk u ruajt: down";
        // Here even an AuthError gets the prefix, unlike an unknown refusal at sign-in or sign-up.
        QTest::newRow("reset mail") << "reset" << true << "rate limit"
                                    << "Nuk u dërgua: rate limit";
    }
    void refusal_texts()
    {
        QFETCH(QString, kind);
        QFETCH(bool, auth);
        QFETCH(QString, message);
        QFETCH(QString, text);
        // The text functions take a std::exception_ptr, so the error can be built without throwing
        // it. Both branches of the conditional yield that type although the errors differ.
        const std::exception_ptr e =
            auth ? std::make_exception_ptr(supa::AuthError(message, 400))
                 : std::make_exception_ptr(supa::NetworkError(supa::NetworkError::Kind::Other, message));
        const QString got = kind == "signin"   ? signInErrorText(e)
                            : kind == "signup" ? signUpErrorText(e)
                            : kind == "reset"  ? resetMailErrorText(e)
                                               : passwordSaveErrorText(e);
        QCOMPARE(got, text);
    }

    void blocked_texts_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("company inactive") << R"({"active":true,"company_id":1})"
                                          << R"({"active":false,"name":"Auto"})"
                                          << "Llogaria e kompanisë është çaktivizuar"
                                          << "Aksesi për Auto është pezulluar nga administratori.";
        // The profile has no active key and is not treated as blocked, so the company decides. Its
        // missing name becomes empty text, which leaves two blanks between "për" and "është" in
        // the message.
        QTest::newRow("company inactive without name") << R"({"company_id":1})"
                                                       << R"({"active":false})"
                                                       << "Llogaria e kompanisë është çaktivizuar"
                                                       << "Aksesi për  është pezulluar nga administratori.";
        QTest::newRow("user inactive wins") << R"({"active":false})"
                                            << R"({"active":false,"name":"Auto"})"
                                            << "Llogaria juaj është çaktivizuar"
                                            << "Administratori e ka çaktivizuar këtë llogari.";
        QTest::newRow("no profile row")
            << ""
            << ""
            << "Llogaria nuk është lidhur me një kompani"
            << "Llogaria juaj ekziston, por nuk i është caktuar ende një kompani.";
    }
    void blocked_texts()
    {
        QFETCH(QString, profile);
        QFETCH(QString, company);
        QFETCH(QString, title);
        QFETCH(QString, message);
        // The optionals start empty and are filled only for non-empty text, so "" reaches
        // blockedTexts as no row rather than as an empty JSON object.
        std::optional<QJsonObject> p, c;
        if (!profile.isEmpty())
            p = QJsonDocument::fromJson(profile.toUtf8()).object();
        if (!company.isEmpty())
            c = QJsonDocument::fromJson(company.toUtf8()).object();
        const BlockedTexts t = blockedTexts(AppSession({}, p, c, false));
        QCOMPARE(t.title, title);
        QCOMPARE(t.message, message);
    }
};
KAVLO_TEST(AuthFormChecks)

// The application's cap on the platform's text scale, pages and dialogs alike.
class TextScaleCap : public QObject {
    Q_OBJECT
private slots:
    // The scale goes back first, because the theme is built from whatever scale is set when it is
    // applied. In the other order the application would keep the enlarged fonts for later tests.
    void cleanup()
    {
        setTextScale(1.0);
        applyKavloTheme(*qApp);
    }

    // The upper bound is 1.3 and the lower one is 0, not 1: 2.0 comes down to 1.3, while 0.85
    // stays as it is.
    void cap_data()
    {
        QTest::addColumn<double>("platform");
        QTest::addColumn<double>("applied");
        QTest::newRow("2.0 capped") << 2.0 << 1.3;
        QTest::newRow("1.3 kept") << 1.3 << 1.3;
        QTest::newRow("1.1 kept") << 1.1 << 1.1;
        QTest::newRow("0.85 not raised") << 0.85 << 0.85;
        QTest::newRow("negative to zero") << -1.0 << 0.0;
    }
    void cap()
    {
        QFETCH(double, platform);
        QFETCH(double, applied);
        QCOMPARE(capTextScale(platform), applied);
    }

    // Takes a platform scale of 2.0 through the cap and follows it to a dialog label and to a page
    // font. Both start from 20 pixels and must end at 20 * 1.3 = 26, not at 40.
    void dialog_title_drawn_at_capped_scale()
    {
        setTextScale(capTextScale(2.0));
        applyKavloTheme(*qApp);
        QWidget window;
        window.resize(900, 700);
        window.show();
        auto pending = confirmDialog(&window, QStringLiteral("Fshi makinën?"), QStringLiteral("Nuk kthehet."),
                                     true, QStringLiteral("Fshi"));
        QLabel *title = nullptr;
        // The lookup is inside the macro because the label may not exist yet when confirmDialog
        // returns. QTRY repeats the assignment while events run, for up to five seconds, and title
        // is non-null once it succeeds.
        QTRY_VERIFY_WITH_TIMEOUT((title = window.findChild<QLabel *>(QStringLiteral("confirmTitle"))), 5000);
        // Style sheet fonts reach a widget when it is polished, so reading the font earlier could
        // give an unscaled size.
        title->ensurePolished();
        // QFontInfo gives whole pixels for the matched font, hence qRound on the expected side;
        // the page font below is compared unrounded through fontPixels.
        QCOMPARE(QFontInfo(title->font()).pixelSize(), qRound(20 * 1.3));
        const QFont page = textStyle(TextRole::TitleLarge).font();
        QCOMPARE(fontPixels(page), 20 * 1.3);
    }
};
KAVLO_TEST(TextScaleCap)

#include "auth_rules_test.moc"
