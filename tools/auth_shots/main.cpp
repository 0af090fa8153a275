#include "app/kavlo_app.h"
#include "core/app_config.h"
#include "features/auth/blocked_page.h"
#include "features/auth/login_page.h"
#include "features/auth/new_password_page.h"
#include "features/auth/register_page.h"
#include "theme/fonts.h"
#include "theme/kavlo_theme.h"

#include <supa/client.h>

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace kavlo;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: kavlo-auth-shots OUT_DIR\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    registerApplicationFonts();
    applyKavloTheme(app);
    AppConfig config = AppConfig::fromBuild();
    supa::Client client(config.backendUrl, config.publishableKey);

    GateSession inactive;
    inactive.profile = QJsonObject{{"active", true}, {"company_id", 1}};
    inactive.company = QJsonObject{{"active", false}, {"name", "Auto Drini"}};
    const QList<std::pair<QString, std::function<QWidget *()>>> pages{
        {"login", [&] { return new LoginPage(&client, config); }},
        {"register", [&] { return new RegisterPage(&client, config); }},
        {"new_password", [&] { return new NewPasswordPage(&client, [] {}); }},
        {"blocked", [&] { return new BlockedPage(&client, inactive); }},
    };
    int written = 0;
    for (const auto &[name, make] : pages) {
        for (const QSize size : {QSize(1280, 800), QSize(420, 820)}) {
            QMainWindow window;
            window.setCentralWidget(make());
            window.resize(size);
            window.show();
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            const QString file =
                out.filePath(QStringLiteral("%1_%2.png").arg(name, size.width() >= 840 ? "wide" : "narrow"));
            if (window.grab().save(file))
                ++written;
        }
    }
    std::printf("%d pictures in %s\n", written, qPrintable(out.path()));
    return written == pages.size() * 2 ? 0 : 1;
}
