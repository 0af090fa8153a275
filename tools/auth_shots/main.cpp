/*
 * Takes pictures of the pages around signing in and writes them as PNG files into the directory
 * named on the command line. main sets up text scale, fonts and theme once, then follows one of
 * three paths: a grab of the primary screen, a real sign-in through signInRun, or a loop that
 * builds each page anew for three window sizes and ends with the start-up error window. A page is
 * drawn by the event loop, so settle or waitFor runs before its picture is taken. The exit code is
 * 0 only when the chosen path reached its goal.
 */
#include "app/launcher.h"
#include "app/startup_error_window.h"
#include "app/text_scale.h"
#include "core/app_config.h"
#include "features/auth/auth_gate.h"
#include "features/auth/blocked_page.h"
#include "features/auth/login_page.h"
#include "features/auth/new_password_page.h"
#include "features/auth/register_page.h"
#include "features/auth/shell_hand_over.h"
#include "theme/fonts.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/f_field.h"
#include "widgets/messenger.h"

#include <supa/client.h>
#include <supa/errors.h>
#include <supa/session_storage.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <cstdio>
#include <functional>

using namespace kavlo;

namespace {

// Holds a SessionLoader in its loading state: the coroutine is suspended on a one-hour timer, far
// longer than a picture takes. The timer lives in the coroutine frame, so it needs no owner.
QCoro::Task<AppSession> neverLoads(supa::Client *)
{
    QTimer never;
    never.start(std::chrono::hours(1));
    co_await never;
    co_return AppSession{};
}

// The co_return after the throw is not reached, but it makes this function a coroutine. The error
// is therefore kept in the task and comes out where the task is awaited; a plain function would
// throw at the call itself.
QCoro::Task<AppSession> failsToLoad(supa::Client *)
{
    throw supa::NetworkError(supa::NetworkError::Kind::Refused, QStringLiteral("Connection refused"));
    co_return AppSession{};
}

QWidget *toShell(supa::Client *client, const AppSession &session)
{
    return makeShell(client, session);
}

// Runs several passes because handling one event can post others, such as a layout request
// followed by a repaint. It does not wait for time to pass: a timer due later, or an answer still
// on its way, needs waitFor.
void settle()
{
    for (int i = 0; i < 8; ++i)
        QApplication::processEvents();
}

// Polls done between slices of event handling, with 50 ms as the limit of one slice. The condition
// is asked once more at the end, so one that came true in the last slice still counts. done runs
// at least twice and must have no side effects.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// Starts the application against the configured backend (session kept in memory only),
// signs in with the given account through the login page and pictures each step.
int signInRun(const QDir &out, const QString &email, const QString &password)
{
    Launcher launcher(AppConfig::fromBuild(), std::make_shared<supa::MemorySessionStorage>());
    bool started = false;
    // The result arrives through the event loop, so waitFor has to keep it turning. A start that
    // reports false leaves the flag as it was, and the wait then lasts the full 20 seconds.
    QCoro::connect(launcher.start(), &launcher, [&started](bool ok) { started = ok; });
    if (!waitFor([&] { return started; }, 20000)) {
        std::fputs("the application did not start\n", stderr);
        return 1;
    }
    KavloApp *window = launcher.window();
    window->resize(1280, 800);
    settle();
    // The cast gives null for a page of another type as well as for no page, so one test covers
    // both.
    auto *login = qobject_cast<LoginPage *>(window->gate()->current());
    if (!login) {
        std::fputs("the first page is not the login page\n", stderr);
        return 1;
    }
    window->grab().save(out.filePath(QStringLiteral("run_login.png")));
    login->emailField()->setText(email);
    login->passwordField()->setText(password);
    login->signInButton()->click();
    // Waits for the loader to leave Loading, whatever state follows; which state it is gets judged
    // after the picture. The loader is asked for on each poll because it can still be null.
    const bool shown = waitFor(
        [&] {
            SessionLoader *l = window->gate()->loader();
            return l && l->state() != SessionLoader::State::Loading;
        },
        20000);
    settle();
    // Saved before the verdict, so a failed or timed-out sign-in leaves a picture too.
    window->grab().save(out.filePath(QStringLiteral("run_signed_in.png")));
    // shown is tested first in both conditions below: after a timeout the loader can be null, and
    // the short circuit keeps it from being read.
    SessionLoader *l = window->gate()->loader();
    std::printf("signed in: %s\n",
                shown && l->state() == SessionLoader::State::Shell ? "shell" : "not the shell");
    return shown && l->state() == SessionLoader::State::Shell ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Counted after QApplication is built, since that removes the options Qt itself understands,
    // such as -platform, from argc and argv.
    if (argc < 2) {
        std::fputs("usage: kavlo-auth-shots OUT_DIR [--sign-in EMAIL PASSWORD | --grab-screen]\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    // KAVLO_TEXT_SCALE pictures the pages at another text scale, capped as the application caps it.
    setTextScale(capTextScale(platformTextScale()));
    // Fonts and theme are in place before the first page is built, so that its sizes are worked
    // out with them.
    registerApplicationFonts();
    applyKavloTheme(app);
    if (argc >= 3 && QByteArray(argv[2]) == "--grab-screen")
        return app.primaryScreen()->grabWindow(0).save(out.filePath(QStringLiteral("screen.png"))) ? 0 : 1;
    if (argc >= 5 && QByteArray(argv[2]) == "--sign-in")
        return signInRun(out, QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    AppConfig config = AppConfig::fromBuild();
    supa::Client client(config.backendUrl, config.publishableKey);

    const QJsonObject company{{"id", 1}, {"active", true}, {"name", "Auto Drini"}};
    const QJsonObject profile{{"active", true}, {"company_id", 1}, {"full_name", "Arta Hoxha"}};
    // Works on copies of the sample profile and company, so each call starts from an active user
    // in an active company. session(true, true, false) is an active user whose company is not;
    // without a company the last argument has no effect.
    const auto session = [&](bool userActive, bool withCompany, bool companyActive) {
        QJsonObject p = profile, c = company;
        p["active"] = userActive;
        c["active"] = companyActive;
        return AppSession({}, p, withCompany ? std::optional(c) : std::nullopt, false);
    };
    using Make = std::function<QWidget *(QMainWindow *)>;
    const QList<std::pair<QString, Make>> pages{
        {"login", [&](QMainWindow *) { return new LoginPage(&client, config); }},
        {"login_refused",
         [&](QMainWindow *w) {
             auto *page = new LoginPage(&client, config);
             page->emailField()->setText("arta@drini.example");
             page->passwordField()->setText("gabim-gabim");
             // Shown directly, with no request to the backend. It needs the Messenger that the
             // loop installs on the window before calling make.
             Messenger::of(w)->showSnackBar(QStringLiteral("Email ose fjalëkalim i gabuar."));
             return page;
         }},
        {"register", [&](QMainWindow *) { return new RegisterPage(&client, config); }},
        {"register_checks",
         [&](QMainWindow *) {
             auto *page = new RegisterPage(&client, config);
             page->emailField()->setText("arta.example");
             // Seven characters, next to an address without an @; the click then makes the page
             // respond to both.
             page->passwordField()->setText("1234567");
             page->createButton()->click();
             return page;
         }},
        {"register_sent",
         [&](QMainWindow *) {
             auto *page = new RegisterPage(&client, config);
             page->showSent();
             return page;
         }},
        {"new_password", [&](QMainWindow *) { return new NewPasswordPage(&client, [] {}); }},
        {"blocked_company",
         [&](QMainWindow *) { return new BlockedPage(&client, session(true, true, false)); }},
        {"blocked_user", [&](QMainWindow *) { return new BlockedPage(&client, session(false, true, true)); }},
        {"blocked_no_company",
         [&](QMainWindow *) { return new BlockedPage(&client, session(true, false, true)); }},
        {"loader", [&](QMainWindow *) { return new SessionLoader(&client, "u", neverLoads, toShell); }},
        {"loader_error",
         [&](QMainWindow *) { return new SessionLoader(&client, "u", failsToLoad, toShell); }},
    };
    // wanted starts at 1 for the start-up error window, which is pictured after the loop. With 11
    // pages in 3 sizes it ends at 34.
    int written = 0, wanted = 1;
    for (const auto &[name, make] : pages) {
        for (const QSize size : {QSize(1280, 800), QSize(1366, 700), QSize(600, 900)}) {
            ++wanted;
            // Each picture gets a new window and a new page, so no state passes from one size to
            // the next. The window owns its central widget and deletes the page at the end of the
            // pass.
            QMainWindow window;
            Messenger::install(&window);
            window.resize(size);
            window.setCentralWidget(make(&window));
            window.show();
            settle();
            const QString file =
                out.filePath(QStringLiteral("%1_%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
            if (window.grab().save(file))
                ++written;
        }
    }
    StartupErrorWindow error;
    error.setFailure(QStringLiteral("Connection refused"));
    error.show();
    settle();
    if (error.grab().save(out.filePath(QStringLiteral("startup_error.png"))))
        ++written;
    std::printf("%d pictures in %s\n", written, qPrintable(out.path()));
    return written == wanted ? 0 : 1;
}
