// The runner shared by every test executable: `<exe> --class Name [qtest args]`
// runs one registered class; without --class it runs them all.
#include "kavlo_test.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>

namespace kavlo::test {
namespace {
std::map<std::string, Factory> &registry()
{
    static std::map<std::string, Factory> r;
    return r;
}
} // namespace

bool registerTest(const char *name, Factory factory)
{
    registry()[name] = factory;
    return true;
}
} // namespace kavlo::test

int main(int argc, char **argv)
{
    // The environment every test expects, also when a binary is started by hand.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef Q_OS_WIN
    // Under Wine the zone is the host's, which TZ names; the C runtime would read TZ itself,
    // knows only the POSIX form ("CET-1CEST") and takes "Europe/Tirane" for UTC.
    qunsetenv("TZ");
    _tzset();
#else
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", "Europe/Tirane");
    tzset();
#endif
    std::unique_ptr<QTemporaryDir> runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtimeDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kavlo-rt-XXXXXX");
        QFile::setPermissions(runtimeDir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtimeDir->path().toUtf8());
    }
    QStandardPaths::setTestModeEnabled(true);

    QStringList args;
    QString only;
    for (int i = 0; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == "--class" && i + 1 < argc) {
            only = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        args << a;
    }

    QApplication app(argc, argv);
    app.setOrganizationName("kavlo-tests");
    app.setApplicationName("kavlo-tests");

    int failures = 0;
    bool found = false;
    for (const auto &[name, factory] : kavlo::test::registry()) {
        if (!only.isEmpty() && only != QString::fromStdString(name))
            continue;
        found = true;
        std::unique_ptr<QObject> test(factory());
        failures += QTest::qExec(test.get(), args);
    }
    if (!found) {
        fprintf(stderr, "no test class named %s\n", qPrintable(only));
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
