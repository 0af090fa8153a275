// The design system's gallery: renders every sheet at the default and the capped text scale.
#include "cars_sheet.h"
#include "sheet.h"

#include "theme/fonts.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

// Returns 2 when the output directory is missing, 1 as soon as an image cannot be saved, and 0
// otherwise.
int main(int argc, char **argv)
{
    // QApplication picks its platform plugin while it is constructed, so the variable has to be
    // set first. A value from the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: kavlo-gallery OUT_DIR [--dpr N] [--only NAME] [--scale S]\n");
        return 2;
    }
    const QString out = args.at(1);
    qreal dpr = 1;
    QString only;
    QList<double> scales{1.0, kavlo::maxTextScale};
    // Options are read as flag and value pairs: a flag without a value at the end is ignored, and
    // an unknown flag is skipped with its value.
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == "--dpr")
            dpr = args[i + 1].toDouble();
        else if (args[i] == "--only")
            only = args[i + 1];
        else if (args[i] == "--scale")
            scales = {args[i + 1].toDouble()};
    }
    kavlo::registerApplicationFonts();

    // Names must be unique across the lists, as each becomes a file name and a duplicate would
    // overwrite the earlier image.
    QList<gallery::SheetDef> defs = gallery::themeSheets() + gallery::widgetSheets() +
                                    gallery::carSheets() + gallery::dialogSheets();
    int written = 0;
    // Scale and theme are set before the sheets are built, and each pass builds them afresh.
    for (double scale : scales) {
        kavlo::setTextScale(scale);
        kavlo::applyKavloTheme(app);
        const QString dir = QStringLiteral("%1/scale-%2").arg(out, QString::number(scale, 'f', 1));
        QDir().mkpath(dir);
        for (const gallery::SheetDef &def : defs) {
            if (!only.isEmpty() && def.name != only)
                continue;
            gallery::Sheet sheet(def.title, def.note, def.width);
            def.build(sheet);
            QWidget *root = sheet.root();
            root->adjustSize();
            root->show();
            QCoreApplication::processEvents();
            // Focus and hover need a shown, laid-out window; the size is then adjusted again in
            // case a state changed it.
            sheet.applyStates();
            QCoreApplication::processEvents();
            root->adjustSize();
            QCoreApplication::processEvents();
            // The image is sized in device pixels but painted in logical ones: a 960 wide sheet at
            // ratio 2 gives 1920 pixels.
            QImage img(root->size() * dpr, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(dpr);
            img.fill(QColor(kavlo::KavloColors::page));
            root->render(&img);
            const QString file = QStringLiteral("%1/%2.png").arg(dir, def.name);
            if (!img.save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
            ++written;
            // Sheet does not delete its root; the samples are its children and go with it.
            delete root;
        }
    }
    QTextStream(stdout) << written << " sheets written to " << out << "\n";
    return 0;
}
