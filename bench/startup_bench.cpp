// Start-up: from the process's launch to the login page painted, offscreen. Starts as
// src/main.cpp does, with no stored session, and prints the milliseconds once the first
// paint of the login page is done. bench/run puts the launch time (CLOCK_REALTIME, ns)
// in KAVLO_BENCH_T0_NS. Arguments: backend url, anon key.
#include "app/launcher.h"
#include "app/text_scale.h"
#include "core/app_config.h"
#include "features/auth/login_page.h"
#include "theme/fonts.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"

#include <supa/session_storage.h>

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

qint64 realtimeNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool inLoginPage(QObject *o)
{
    for (; o; o = o->parent())
        if (qobject_cast<kavlo::LoginPage *>(o))
            return true;
    return false;
}

// Quits after the first paint of anything on the login page has been delivered.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(qint64 t0) : m_t0(t0) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && inLoginPage(watched)) {
            m_seen = true;
            // Measured when the paint that is under way is finished.
            QTimer::singleShot(0, qApp, [t0 = m_t0] {
                std::printf("%.3f\n", double(realtimeNs() - t0) / 1e6);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    qint64 m_t0;
    bool m_seen = false;
};

} // namespace

int main(int argc, char **argv)
{
    const qint64 t0 = qEnvironmentVariableIsSet("KAVLO_BENCH_T0_NS")
                          ? qEnvironmentVariable("KAVLO_BENCH_T0_NS").toLongLong()
                          : realtimeNs();
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BACKEND_URL ANON_KEY\n", argv[0]);
        return 2;
    }
    app.setApplicationName(QStringLiteral("Kavlo"));
    app.setApplicationDisplayName(QStringLiteral("Kavlo"));
    QLocale::setDefault(QLocale(QLocale::Albanian, QLocale::Albania));
    kavlo::AppConfig config = kavlo::AppConfig::fromBuild();
    config.backendUrl = QUrl(QString::fromLocal8Bit(argv[1]));
    config.publishableKey = QString::fromLocal8Bit(argv[2]);

    kavlo::setTextScale(kavlo::capTextScale(kavlo::platformTextScale()));
    if (!kavlo::registerApplicationFonts())
        std::fputs("kavlo: a bundled font is missing\n", stderr);
    kavlo::applyKavloTheme(app);

    PaintWatch watch(t0);
    app.installEventFilter(&watch);
    QTimer::singleShot(30000, &app, [] {
        std::fputs("the login page was not painted within 30 s\n", stderr);
        QCoreApplication::exit(1);
    });
    // No stored session: the start ends on the login page.
    kavlo::Launcher launcher(config, std::make_shared<supa::MemorySessionStorage>());
    QCoro::connect(launcher.start(), &app, [](bool) {});
    return app.exec();
}
