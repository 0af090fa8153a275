// Draws the application's car pictures and brand images into a folder of the build tree:
//   kavlo-art --cars cars.txt --font Sora-ExtraBold.ttf --out DIR
// DIR/assets/cars/<name>.webp for each line of cars.txt, DIR/assets/brand/*.png (kavlo_icon.png
// is the square application icon).
#include "brand_painter.h"
#include "car_painter.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageWriter>
#include <QTextStream>
#include <QtConcurrent>

#include <cstdio>

namespace {

// One picture still to be made. draw holds only the recipe, so main can queue the whole list
// cheaply and the pixels exist just while save() runs. A quality of -1 leaves the writer's own
// default in place, as the PNG jobs do.
struct Job {
    QString path;
    std::function<QImage()> draw;
    QByteArray format;
    int quality = -1;
};

// Runs on a worker thread, where painting on a QImage is allowed. error is written only on
// failure, with the path in front, since messages from several jobs end up in one list.
bool save(const Job &job, QString *error)
{
    const QImage img = job.draw();
    QImageWriter writer(job.path, job.format);
    if (job.quality >= 0)
        writer.setQuality(job.quality);
    if (!writer.write(img)) {
        *error = job.path + ": " + writer.errorString();
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The font database and text drawing need a live application object, so this comes before
    // both.
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({"cars", "Catalogue picture list.", "file"});
    cli.addOption({"font", "Font file of the word mark.", "file"});
    cli.addOption({"out", "Output folder.", "dir"});
    cli.process(app);
    auto fail = [](const QString &why) {
        std::fprintf(stderr, "kavlo-art: %s\n", qPrintable(why));
        return 1;
    };
    if (!cli.isSet("cars") || !cli.isSet("out"))
        return fail("--cars and --out are required");
    if (!QImageWriter::supportedImageFormats().contains("webp"))
        return fail("Qt has no WebP writer; install the Qt image formats plugins");

    QString family = QStringLiteral("Sans Serif");
    if (cli.isSet("font")) {
        const int id = QFontDatabase::addApplicationFont(cli.value("font"));
        if (id < 0)
            return fail("cannot load font " + cli.value("font"));
        // A font file can hold several families; the first one wins, and the fallback name stays
        // if the list is empty.
        family = QFontDatabase::applicationFontFamilies(id).value(0, family);
    }

    const QDir out(cli.value("out"));
    if (!out.mkpath("assets/cars") || !out.mkpath("assets/brand"))
        return fail("cannot create " + out.path());

    QList<Job> jobs;
    QFile list(cli.value("cars"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail("cannot read " + list.fileName());
    QTextStream in(&list);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Counted before blank and # lines are skipped, so the number in an error matches the line
        // an editor shows.
        ++lineNo;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        kavlo::art::CarSpec spec;
        // The field count is tested first, which keeps f[1] and f[2] in range. A trailing note is
        // not accepted: "a b c # note" splits into five fields and stops the run before any
        // picture is drawn.
        if (f.size() != 3 || !kavlo::art::parseStyle(f[1], &spec.style) ||
            !kavlo::art::parseSize(f[2], &spec.size))
            return fail(
                QStringLiteral("%1:%2: expected <name> <style> <size>").arg(list.fileName()).arg(lineNo));
        jobs.append({out.filePath("assets/cars/" + f[0] + ".webp"),
                     [spec] { return kavlo::art::renderCatalogPicture(spec); }, "webp", 70});
    }
    jobs.append(
        {out.filePath("assets/brand/kavlo_mark.png"), [] { return kavlo::art::renderMark(); }, "png"});
    jobs.append({out.filePath("assets/brand/kavlo_icon.png"), [] { return kavlo::art::renderAppIcon(256); }, "png"});
    jobs.append({out.filePath("assets/brand/kavlo_logo.png"),
                 [family] { return kavlo::art::renderLogo(family); }, "png"});
    jobs.append(
        {out.filePath("assets/brand/hero_sclass.png"), [] { return kavlo::art::renderHero(); }, "png"});

    QMutex lock;
    QStringList errors;
    // Blocks until every job has finished, so errors can be read below without the lock. Drawing
    // and writing happen outside the lock, which covers just the append. A failed job does not
    // stop the others, but it does turn the exit code into 1.
    QtConcurrent::blockingMap(jobs, [&](const Job &job) {
        QString error;
        if (!save(job, &error)) {
            QMutexLocker guard(&lock);
            errors << error;
        }
    });
    for (const QString &e : errors)
        std::fprintf(stderr, "kavlo-art: %s\n", qPrintable(e));
    return errors.isEmpty() ? 0 : 1;
}
