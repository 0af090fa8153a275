#include "app/font_licences.h"
#include "app/launcher.h"
#include "app/start_arguments.h"
#include "core/backend_client.h"
#include "app/text_scale.h"
#include "core/app_config.h"
#include "core/single_instance.h"
#include "theme/fonts.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/toolkit_texts.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QTextStream>

#include <QCoro/QCoroTask>

#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// A second start hands over its link (or asks for the window) and ends; the first one
// listens for later starts and then starts the application.
QCoro::Task<> run(kavlo::SingleInstance *instance, kavlo::Launcher *launcher, QString link)
{
    auto handOver = instance->handOver(link);
    if (co_await std::move(handOver)) {
        QCoreApplication::quit();
        co_return;
    }
    instance->listen();
    QObject::connect(instance, &kavlo::SingleInstance::messageReceived, launcher,
                     [launcher](const QString &m) {
                         if (m.isEmpty())
                             launcher->raiseWindow();
                         else if (m == kavlo::quitMessage())
                             QCoreApplication::quit(); // an update is about to replace the program
                         else
                             QCoro::connect(launcher->openLink(m), launcher, [] {});
                     });
    auto started = launcher->start();
    co_await std::move(started);
    auto opened = launcher->openLink(link);
    co_await std::move(opened);
}

} // namespace

int main(int argc, char **argv)
{
#if defined(__GLIBC__)
    // The company's records are made on the backend client's four decoding threads, which
    // read a table's spans at once: a heap each, so they do not wait on one another's
    // allocations (in one heap the sign-in took half a second longer); no more, so the room
    // their pages of text leave free is used again, not kept apart.
    mallopt(M_ARENA_MAX, 4);
#endif
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The toolkit's own dialogs (the file dialog's dates) read the system locale, which Qt
    // takes from these variables: its dates follow the application's Albanian, not the
    // session's English. A locale the user set for everything (LC_ALL) is kept.
    if (qEnvironmentVariableIsEmpty("LC_ALL"))
        qputenv("LC_TIME", "sq_AL.UTF-8");
#endif
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Kavlo"));
    app.setApplicationDisplayName(QStringLiteral("Kavlo"));
    // Matches the installed kavlo.desktop, so the desktop shows its icon for the windows.
    app.setDesktopFileName(QStringLiteral("kavlo"));
    app.setWindowIcon(QIcon(QStringLiteral(":/assets/brand/kavlo_icon.png")));
    QLocale::setDefault(QLocale(QLocale::Albanian, QLocale::Albania));
    const kavlo::AppConfig config = kavlo::AppConfig::fromBuild();

    const kavlo::StartArguments start = kavlo::parseStartArguments(app.arguments().mid(1), config.urlScheme);
    if (start.licences) {
        QTextStream(stdout) << kavlo::fontLicenceText();
        return 0;
    }
    if (start.quit) {
        // The installer asks a running Kavlo to end before it replaces the files; no window opens.
        auto quitting = kavlo::askRunningToQuit(kavlo::SingleInstance::defaultName(), std::chrono::seconds(10));
        QCoro::connect(std::move(quitting), &app, [](bool ended) { QCoreApplication::exit(ended ? 0 : 1); });
        return app.exec();
    }
    if (start.forgetSession) {
        // The uninstaller, when told to remove the data, has the program forget its sign-in.
        auto client = kavlo::makeBackendClient(config);
        QCoro::connect(kavlo::forgetStoredSession(*client), &app,
                       [](bool forgotten) { QCoreApplication::exit(forgotten ? 0 : 1); });
        return app.exec();
    }
    const QString link = start.link;

    kavlo::setTextScale(kavlo::capTextScale(kavlo::platformTextScale()));
    if (!kavlo::registerApplicationFonts())
        std::fputs("kavlo: a bundled font is missing\n", stderr);
    kavlo::applyKavloTheme(app);
    kavlo::installToolkitTexts(app, QLocale());

    kavlo::SingleInstance instance;
    kavlo::Launcher launcher(config);
    QCoro::connect(run(&instance, &launcher, link), &app, [] {});
    return app.exec();
}
