// kavlo-page-shots --url URL --anon-key KEY --email E --password P [--width W] [--scale S]
//                  [--only NAME] OUTDIR
// kavlo-page-shots --list
// Signs in to a running backend and writes OUTDIR/<name>-<W>.png for every view and every
// registered dialog, at 600 and 1280 wide unless --width names one width.
#include "page_shot.h"

#include "app/text_scale.h"
#include "core/app_config.h"
#include "core/kavlo_scope.h"
#include "core/session.h"
#include "core/store.h"
#include "features/shell/app_shell.h"
#include "theme/fonts.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/messenger.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

using namespace kavlo;

namespace {

// The position of a name is the page index that main hands to AppShell::goTo, so the order must
// match the shell's pages: "calendar" is 0, "expenses" 4, "admin" 8. Shots elsewhere pass the same
// numbers. The names also serve as values of --only and as the first part of the file names.
const QStringList kViews{"calendar", "fleet",  "rentals",  "clients", "expenses",
                         "reports",  "alerts", "settings", "admin"};

struct Options {
    QString url, anonKey, email, password, outDir, only;
    QList<int> widths{600, 1280};
    bool list = false;
};

void usage()
{
    std::fputs("usage: kavlo-page-shots --url URL --anon-key KEY --email E --password P [--width W] "
               "[--scale S] [--only NAME] OUTDIR\n       kavlo-page-shots --list\n",
               stderr);
}

// Gives nothing for a command line it cannot accept, and main then prints the usage and ends with
// 2. Options may come in any order, and a repeated option overrides the earlier one.
std::optional<Options> parse(const QStringList &args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // Steps `i` onto the value, so that the loop does not read it again as an argument of its
        // own. The next argument is taken whatever it looks like; at the end of the line there is
        // none and parsing fails.
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        std::optional<QString> v;
        if (a == "--list") {
            o.list = true;
            continue;
        }
        // Whatever does not begin with "--" is the output directory, and a second one is refused.
        if (!a.startsWith("--")) {
            if (!o.outDir.isEmpty())
                return std::nullopt;
            o.outDir = a;
            continue;
        }
        if (!(v = value()))
            return std::nullopt;
        if (a == "--url")
            o.url = *v;
        else if (a == "--anon-key")
            o.anonKey = *v;
        else if (a == "--email")
            o.email = *v;
        else if (a == "--password")
            o.password = *v;
        else if (a == "--only")
            o.only = *v;
        else if (a == "--scale")
            continue; // read before the application starts
        else if (a == "--width") {
            // toInt wants a whole number and nothing else: "800" passes, "800px" and "150" are
            // both refused.
            bool ok = false;
            const int w = v->toInt(&ok);
            if (!ok || w < 200)
                return std::nullopt;
            // Replaces both default widths, so --width 800 gives one picture per name instead of
            // two.
            o.widths = {w};
        } else
            return std::nullopt;
    }
    // --list is spared these checks because main prints the names and returns before it needs a
    // backend or a directory.
    if (!o.list && (o.url.isEmpty() || o.anonKey.isEmpty() || o.email.isEmpty() || o.password.isEmpty() ||
                    o.outDir.isEmpty()))
        return std::nullopt;
    return o;
}

// Runs the event loop until `done` or the time is up. A tool, not the application: waiting
// in place keeps it a plain sequence of pictures.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested between passes of the event loop, each given at most about 20 ms, so
    // the wait can run slightly past `ms`.
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so that a condition met during the last pass still counts although the time
    // is up.
    return done();
}

// Coalesced refreshes, pictures decoded on worker threads and dialog animations get their time.
void settle(int ms = 700)
{
    // The condition is never met, so the whole time goes into processing events; a plain sleep
    // would hold up the very timers and repaints this waits for.
    waitUntil([] { return false; }, ms);
}

// Drives a task to its end from ordinary code by running the event loop for up to 60 seconds. A
// result comes back as the value. An exception leaves the value empty and is stored in `error`;
// running out of time leaves both empty, which is how the caller tells the two apart.
template<class T> std::optional<T> run(QCoro::Task<T> task, std::exception_ptr *error)
{
    std::optional<T> out;
    bool finished = false;
    auto guarded = [](QCoro::Task<T> t, std::optional<T> *result, std::exception_ptr *err,
                      bool *doneFlag) -> QCoro::Task<> {
        // Both outcomes go on to set the flag below, so a failed task ends the wait at once
        // instead of using up the 60 seconds.
        try {
            *result = co_await std::move(t);
        } catch (...) {
            *err = std::current_exception();
        }
        *doneFlag = true;
    };
    auto started = guarded(std::move(task), &out, error, &finished);
    QCoro::connect(std::move(started), qApp, [] {});
    waitUntil([&] { return finished; }, 60000);
    return out;
}

// The steps build on each other: the session can be loaded only for a user who is signed in. The
// strings are taken by value because the coroutine still needs them after its first suspension,
// when the caller's arguments may be gone.
QCoro::Task<AppSession> signIn(supa::Client *client, QString email, QString password)
{
    co_await client->auth()->initialize();
    co_await client->auth()->signInWithPassword(email, password);
    co_return co_await loadSession(client);
}

// A window of the given width holding a loaded shell.
struct ShotWindow {
    // Owns everything else here: the layout and the shell are children of this widget, so `shell`
    // is a plain pointer that is valid as long as the window.
    std::unique_ptr<QWidget> window;
    AppShell *shell = nullptr;

    ShotWindow(supa::Client *client, const AppSession &session, const AppConfig &config, int width)
        : window(std::make_unique<QWidget>())
    {
        // Wide windows are landscape and narrow ones portrait: 1280 gives 1280x800, 600 gives
        // 600x900.
        window->resize(width, width >= 840 ? 800 : 900);
        Messenger::install(window.get());
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        shell = AppShell::create(client, session, config, window.get());
        layout->addWidget(shell);
        window->show();
    }
    // True only when the shell reached one of its two loaded layouts. A shell still loading after
    // 60 seconds, or showing some other mode, gives false after the same extra settling time.
    bool waitLoaded()
    {
        waitUntil([this] { return shell->mode() != QLatin1String("loading"); }, 60000);
        settle();
        return shell->mode() == QLatin1String("wide") || shell->mode() == QLatin1String("narrow");
    }
    // Looked up anew at each call through the shell's scope; null if the store found there is not
    // a KavloStore.
    KavloStore *store() const { return qobject_cast<KavloStore *>(KavloScope::storeOf(shell)); }
};

bool save(QWidget *window, const QDir &out, const QString &name, int width)
{
    // The width is part of the name so that the sizes do not overwrite each other: "calendar" at
    // 600 becomes calendar-600.png.
    const QString path = out.filePath(QStringLiteral("%1-%2.png").arg(name).arg(width));
    // On a window system the screen is pictured where the window lies, so that popups
    // (drop-down lists, menus) show as the window system draws them.
    const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
    // Window 0 stands for the whole screen, so the rectangle must be the window's own position and
    // size. The other branch renders the widget itself with its children and needs no visible
    // screen.
    const QPixmap picture =
        onScreen ? window->screen()->grabWindow(0, window->geometry().x(), window->geometry().y(),
                                                window->width(), window->height())
                 : window->grab();
    if (!picture.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    // Output to a pipe is buffered in blocks; flushing lets a reader see each path as soon as its
    // file is there.
    std::fflush(stdout);
    return true;
}

} // namespace

// Ends with 0 when every picture was written, 1 when signing in or a picture failed, and 2 for a
// command line it cannot use.
int main(int argc, char **argv)
{
    // Before the application exists: the platform and the device pixel ratio.
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--scale")
            qputenv("QT_SCALE_FACTOR", argv[i + 1]);
    // A platform already named in the environment wins. Setting it to xcb is what makes save()
    // picture the screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::optional<Options> options = parse(QApplication::arguments());
    if (!options) {
        usage();
        return 2;
    }
    const QList<shots::Entry> dialogs = shots::registeredShots();
    if (options->list) {
        for (const QString &v : kViews)
            std::printf("%s\n", qPrintable(v));
        for (const shots::Entry &e : dialogs)
            std::printf("%s\n", qPrintable(e.name));
        return 0;
    }
    const bool onlyView = kViews.contains(options->only);
    const bool onlyDialog =
        std::any_of(dialogs.cbegin(), dialogs.cend(), [&](const shots::Entry &e) { return e.name == options->only; });
    // Checked before signing in, so a mistyped name ends the run without a request to the backend.
    if (!options->only.isEmpty() && !onlyView && !onlyDialog) {
        std::fprintf(stderr, "no picture named %s (see --list)\n", qPrintable(options->only));
        return 2;
    }

    setTextScale(capTextScale(platformTextScale()));
    registerApplicationFonts();
    applyKavloTheme(app);

    const QDir out(options->outDir);
    QDir().mkpath(out.path());
    // The build's configuration supplies what the command line does not, such as the URL scheme;
    // backend, key and site address are replaced before the client is made from them.
    AppConfig config = AppConfig::fromBuild();
    config.backendUrl = QUrl(options->url);
    config.publishableKey = options->anonKey;
    config.siteUrl = QUrl(options->url);
    supa::ClientOptions clientOptions;
    clientOptions.urlScheme = config.urlScheme;
    supa::Client client(config.backendUrl, config.publishableKey, clientOptions);

    std::exception_ptr error;
    // One sign-in serves all windows below. An empty session without a stored exception means the
    // time ran out, hence "no answer".
    const std::optional<AppSession> session = run(signIn(&client, options->email, options->password), &error);
    if (!session) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(error ? friendlyError(error) : "no answer"));
        return 1;
    }

    bool ok = true;
    for (const int width : options->widths) {
        // The views share one window per width, and none is opened when --only names a dialog.
        if (options->only.isEmpty() || onlyView) {
            ShotWindow w(&client, *session, config, width);
            // Only reported: the views are pictured all the same and the exit code does not
            // change, so the pictures show what the shell showed instead.
            if (!w.waitLoaded())
                std::fprintf(stderr, "the shell shows \"%s\" at %d wide\n", qPrintable(w.shell->mode()), width);
            for (int i = 0; i < kViews.size(); ++i) {
                if (!options->only.isEmpty() && options->only != kViews[i])
                    continue;
                w.shell->goTo(i);
                settle();
                // save() stands first so that it still runs after an earlier failure; with `ok` in
                // front, one failed file would skip all the later ones.
                ok = save(w.window.get(), out, kViews[i], width) && ok;
            }
        }
        for (const shots::Entry &e : dialogs) {
            if (!options->only.isEmpty() && options->only != e.name)
                continue;
            // A fresh window for each dialog: nothing left open by the one before.
            ShotWindow w(&client, *session, config, width);
            w.waitLoaded();
            // Filled after the wait, when the shell has had its time to load. The pointers are
            // borrowed from `w`, which lives until the picture is saved.
            shots::Context context{w.window.get(), w.shell, w.store()};
            try {
                e.shot(context);
            } catch (const std::exception &ex) {
                // Catches what the shot throws while it is called; the run goes on with the next
                // dialog, and the exit code becomes 1.
                std::fprintf(stderr, "%s failed: %s\n", qPrintable(e.name), ex.what());
                ok = false;
                continue;
            }
            // Longer than for a view, because shots may leave timed steps behind, such as a list
            // opened after 400 ms, that must run before the picture.
            settle(1000);
            ok = save(w.window.get(), out, e.name, width) && ok;
        }
    }
    return ok ? 0 : 1;
}
