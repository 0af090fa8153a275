// The program as a clerk runs it: the Release `kavlo` on the X display of DISPLAY (Xvfb,
// started by bench/run), driven with xdotool and watched by grabbing the screen. Measures
// "Hyr" to the calendar painted, a second client's save of one rental in view to this
// window showing it, and the process's resident size after sign-in, after every page and
// after more changes. Prints one JSON object.
// Arguments: kavlo binary, backend url, anon key, email, password, folder for the
// program's own settings and runtime files.
#include "core/app_config.h"
#include "core/session.h"
#include "core/store.h"
#include "support/await.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QImage grab()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels that differ, leaving out those of mask (a caret's blink, a clock).
qsizetype differing(const QImage &a, const QImage &b, const QImage *mask = nullptr)
{
    if (a.size() != b.size())
        return qsizetype(a.width()) * a.height();
    qsizetype n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const quint32 *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const quint32 *>(b.constScanLine(y));
        const auto *pm = mask ? reinterpret_cast<const quint32 *>(mask->constScanLine(y)) : nullptr;
        for (int x = 0; x < a.width(); ++x)
            n += pa[x] != pb[x] && (!pm || pm[x] == 0);
    }
    return n;
}

// Counts in mask, per pixel, the times it differs between a and b.
void addToMask(QImage &mask, const QImage &a, const QImage &b)
{
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const quint32 *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const quint32 *>(b.constScanLine(y));
        auto *pm = reinterpret_cast<quint32 *>(mask.scanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (pa[x] != pb[x])
                ++pm[x];
    }
}

// Keeps in mask only what changed again and again (a caret's blink), not what settled once.
void keepRepeated(QImage &mask)
{
    for (int y = 0; y < mask.height(); ++y) {
        auto *pm = reinterpret_cast<quint32 *>(mask.scanLine(y));
        for (int x = 0; x < mask.width(); ++x)
            pm[x] = pm[x] >= 3 ? 1 : 0;
    }
}

// A caret blinks over a few hundred pixels; a page's content changes many more.
constexpr qsizetype kChange = 400;

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

qsizetype colouredPixels(const QImage &img);

// Samples the screen every `everyMs` until it has not changed (beyond `quiet` pixels) for
// `still` ms, and shows at least `coloured` pixels of strong colour; returns when it last
// changed, in ms after t0, and the settled frame. `from`: the frame before the action.
std::pair<double, QImage> settle(Clock::time_point t0, int still, int limitMs, qsizetype quiet = kChange,
                                 qsizetype coloured = 0, QImage from = {}, int everyMs = 100)
{
    QImage last = from.isNull() ? grab() : std::move(from);
    double changedAt = 0;
    Clock::time_point lastChange = Clock::now();
    for (;;) {
        pump(everyMs);
        const QImage now = grab();
        if (differing(now, last) > quiet) {
            changedAt = msSince(t0);
            lastChange = Clock::now();
            last = now;
        }
        if (msSince(lastChange) >= still && (coloured == 0 || colouredPixels(last) >= coloured))
            return {changedAt, last};
        if (msSince(t0) > limitMs)
            throw std::runtime_error("the screen never settled");
    }
}

// Pixels of strong colour: the calendar's bars, not its grey lines and white cells.
qsizetype colouredPixels(const QImage &img)
{
    qsizetype n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const auto *p = reinterpret_cast<const quint32 *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int r = qRed(p[x]), g = qGreen(p[x]), b = qBlue(p[x]);
            n += std::max({r, g, b}) - std::min({r, g, b}) > 80;
        }
    }
    return n;
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        throw std::runtime_error(
            ("failed: " + program + " " + args.join(' ') + ": " + p.readAllStandardError()).toStdString());
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

void xdo(const QStringList &args)
{
    run(QStringLiteral("xdotool"), args);
}

qint64 residentKib(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The sidebar's entries, top to bottom, at the window size below: every page the
// owner sees, the calendar first.
constexpr int kWidth = 1440, kHeight = 900;

std::vector<QPoint> pageEntries()
{
    // The sidebar lists its entries from y = 120, 48 px apart.
    std::vector<QPoint> out;
    for (int i = 0; i < 8; ++i)
        out.emplace_back(93, 120 + 48 * i);
    return out;
}

// One booked rental of the first cars the calendar lists (their rows are in view at this
// window size), starting in the days after today (in view): cancelling it takes its bar off
// the calendar, booking it again puts the bar back.
QString rentalInView(const kavlo::KavloStore &store)
{
    constexpr int kCarsInView = 8;
    const QDateTime now = QDateTime::currentDateTime();
    const auto cars = store.carsSorted();
    const auto &all = store.rentals().values();
    for (qsizetype c = 0; c < std::min<qsizetype>(kCarsInView, cars.size()); ++c) {
        for (const qsizetype i : store.rentals().positionsOfCar(cars[c]->id)) {
            const kavlo::Rental &r = all[i];
            if (r.status == QLatin1String("rezervuar") && r.start > now && r.start < now.addDays(5))
                return r.id;
        }
    }
    throw std::runtime_error("no booked rental in the first cars' rows");
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s KAVLO URL ANON_KEY EMAIL PASSWORD WORK_DIR\n", argv[0]);
        return 2;
    }
    const QString kavloBin = QString::fromLocal8Bit(argv[1]);
    const QString url = QString::fromLocal8Bit(argv[2]);
    const QString anon = QString::fromLocal8Bit(argv[3]);
    const QString email = QString::fromLocal8Bit(argv[4]);
    const QString password = QString::fromLocal8Bit(argv[5]);
    const QString work = QString::fromLocal8Bit(argv[6]);
    const bool shots = qEnvironmentVariableIsSet("KAVLO_BENCH_SHOTS");
    QProcess kavlo;
    try {
        // The colleague: a second client with the company loaded, to pick and save a rental.
        auto writerClient = std::make_unique<supa::Client>(QUrl(url), anon);
        kavlo::test::await(writerClient->auth()->initialize());
        kavlo::test::await(writerClient->auth()->signInWithPassword(email, password));
        const kavlo::AppSession session = kavlo::test::await(kavlo::loadSession(writerClient.get()));
        kavlo::AppConfig config;
        config.backendUrl = url;
        config.publishableKey = anon;
        kavlo::KavloStore writer(session, writerClient.get(), config);
        kavlo::test::await(writer.load());
        if (writer.error())
            std::rethrow_exception(writer.error());
        const QString rental = rentalInView(writer);

        for (const char *d : {"runtime", "config", "data", "cache", "home"})
            QDir().mkpath(work + "/" + d);
        QFile::setPermissions(work + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", work + "/runtime");
        env.insert("XDG_CONFIG_HOME", work + "/config");
        env.insert("XDG_DATA_HOME", work + "/data");
        env.insert("XDG_CACHE_HOME", work + "/cache");
        env.insert("HOME", work + "/home");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + work + "/no-bus");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("QT_SCALE_FACTOR");
        kavlo.setProcessEnvironment(env);
        kavlo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        kavlo.setStandardOutputFile(QProcess::nullDevice());
        kavlo.start(kavloBin, {});
        if (!kavlo.waitForStarted(10000))
            throw std::runtime_error("kavlo did not start");
        const qint64 pid = kavlo.processId();
        QString window;
        for (int i = 0; i < 300 && window.isEmpty(); ++i) {
            pump(100);
            QProcess p;
            p.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
            p.waitForFinished(5000);
            window =
                QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).value(0);
        }
        if (window.isEmpty())
            throw std::runtime_error("no window of kavlo");
        xdo({"windowsize", window, QString::number(kWidth), QString::number(kHeight)});
        xdo({"windowmove", window, "0", "0"});
        settle(Clock::now(), 1500, 60000);

        // The login page at this size: e-mail, password, Enter in the password field is "Hyr".
        xdo({"windowfocus", "--sync", window});
        xdo({"mousemove", "--sync", "1115", "365", "click", "1"});
        xdo({"type", "--delay", "5", email});
        xdo({"mousemove", "--sync", "1115", "432", "click", "1"});
        xdo({"type", "--delay", "5", password});
        pump(300);
        const auto signIn = Clock::now();
        xdo({"key", "Return"});
        // Done when the screen rests for three seconds with the calendar's bars: a loading
        // circle turns a few dozen pixels at a time, the bars are thousands. Sampled often:
        // at 0.1 s (and more while the server draws) the figure came up to 0.2 s late.
        const auto [painted, calendar] = settle(signIn, 3000, 600000, 30, 5000, {}, 20);
        const qsizetype coloured = colouredPixels(calendar);
        if (shots)
            calendar.save(work + "/after-sign-in.png");
        pump(1000);
        const qint64 rssSignIn = residentKib(pid);

        // What moves by itself (a caret, a clock) is left out of the comparison.
        // ARGB32: fill(0) is all zero bits (RGB32 would force the alpha bits on).
        QImage mask(calendar.size(), QImage::Format_ARGB32);
        mask.fill(0);
        QImage before = grab();
        for (int i = 0; i < 20; ++i) {
            pump(100);
            const QImage now = grab();
            addToMask(mask, before, now);
            before = now;
        }
        keepRepeated(mask);

        // The colleague cancels and books again the rental in view, in turn.
        std::vector<double> shown;
        bool cancelled = false;
        auto oneChange = [&](bool measure) {
            const QImage reference = grab();
            const auto t0 = Clock::now();
            cancelled = !cancelled;
            kavlo::test::await(writer.setRentalStatus(rental, cancelled ? QStringLiteral("anuluar")
                                                                        : QStringLiteral("rezervuar")));
            for (;;) {
                pump(10);
                const QImage now = grab();
                if (differing(now, reference, &mask) > 20)
                    break;
                if (msSince(t0) > 60000) {
                    if (shots)
                        now.save(work + "/change-not-shown.png");
                    throw std::runtime_error("the change never showed");
                }
            }
            if (measure)
                shown.push_back(msSince(t0));
            settle(Clock::now(), 1000, 120000);
        };
        for (int i = 0; i < 6; ++i)
            oneChange(true);

        // Every page, then back to the calendar.
        std::vector<double> pageMs;
        const std::vector<QPoint> entries = pageEntries();
        for (size_t i = 1; i <= entries.size(); ++i) {
            const QPoint at = entries[i % entries.size()];
            QImage before = grab();
            const auto t0 = Clock::now();
            xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
            const auto [ms, frame] = settle(t0, 1000, 120000, kChange, 0, std::move(before));
            pageMs.push_back(ms);
            if (shots)
                frame.save(work + QStringLiteral("/page-%1.png").arg(i));
        }
        pump(1000);
        const qint64 rssPages = residentKib(pid);
        for (int i = 0; i < 10; ++i)
            oneChange(false);
        pump(1000);
        const qint64 rssChanges = residentKib(pid);
        if (cancelled)
            kavlo::test::await(writer.setRentalStatus(rental, QStringLiteral("rezervuar")));

        std::printf("{\"signin_ms\": %.1f, \"coloured_pixels\": %lld, \"change_ms\": %.1f, \"changes_ms\": [",
                    painted, (long long)coloured, median(shown));
        for (size_t i = 0; i < shown.size(); ++i)
            std::printf("%s%.1f", i ? ", " : "", shown[i]);
        std::printf("], \"page_ms\": [");
        for (size_t i = 0; i < pageMs.size(); ++i)
            std::printf("%s%.1f", i ? ", " : "", pageMs[i]);
        std::printf("], \"rss_signin_kib\": %lld, \"rss_pages_kib\": %lld, \"rss_changes_kib\": %lld, "
                    "\"rentals\": %lld}\n",
                    (long long)rssSignIn, (long long)rssPages, (long long)rssChanges,
                    (long long)writer.rentals().size());
        writer.dispose();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "program benchmark: %s\n", e.what());
        kavlo.kill();
        kavlo.waitForFinished(5000);
        return 1;
    }
    kavlo.terminate();
    if (!kavlo.waitForFinished(10000)) {
        kavlo.kill();
        kavlo.waitForFinished(5000);
    }
    return 0;
}
