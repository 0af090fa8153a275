/*
 * Checks the bundled fonts through Qt's resource system: each listed file must load and register
 * its family, no asset may be WOFF, and the licence texts must be present. The first check is
 * data-driven, so a bad font fails under its own row name.
 */
#include "support/kavlo_test.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QtTest>

// Every font file the application ships is in its resources and registers the family
// the theme asks for.
class FontAssets : public QObject {
    Q_OBJECT
private slots:
    // Five weights times four families plus four single files give 24 rows. Paths are relative to
    // :/assets/fonts/ and lack the .ttf ending, so the icon fonts climb out with "../".
    void registers_expected_family_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("family");
        const QStringList weights{"Regular", "Medium", "SemiBold", "Bold", "ExtraBold"};
        for (const auto &w : weights) {
            QTest::newRow(qPrintable("DMSans-" + w)) << "ui/DMSans-" + w << "DM Sans";
            QTest::newRow(qPrintable("Sora-" + w)) << "ui/Sora-" + w << "Sora";
            QTest::newRow(qPrintable("SoraTabular-" + w)) << "ui/SoraTabular-" + w << "Sora Tabular";
            QTest::newRow(qPrintable("Barlow-" + w)) << "ui/BarlowSemiCondensed-" + w << "Barlow Semi Condensed";
        }
        QTest::newRow("Liberation-Regular") << "LiberationSans-Regular" << "Liberation Sans";
        QTest::newRow("Liberation-Bold") << "LiberationSans-Bold" << "Liberation Sans";
        QTest::newRow("icons") << "../icons/material-icons" << "Material Icons";
        QTest::newRow("icons-outlined") << "../icons/material-icons-outlined" << "Material Icons Outlined";
    }
    void registers_expected_family()
    {
        QFETCH(QString, file);
        QFETCH(QString, family);
        const int id = QFontDatabase::addApplicationFont(":/assets/fonts/" + file + ".ttf");
        // addApplicationFont() returns -1 when the file is missing or cannot be loaded.
        QVERIFY2(id >= 0, qPrintable(file));
        QVERIFY(QFontDatabase::applicationFontFamilies(id).contains(family));
    }
    // Qt on Windows reads application fonts through GDI or a FreeType without Brotli:
    // only plain TrueType/OpenType loads everywhere, so no WOFF of either kind ships.
    void every_bundled_font_is_plain_sfnt()
    {
        QStringList fonts;
        QDirIterator it(":/assets", QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray tag = f.read(4);
            // Tests content as well as name, so a WOFF file renamed to .ttf is still caught.
            if (tag == "wOFF" || tag == "wOF2" || path.endsWith(".woff") || path.endsWith(".woff2"))
                QFAIL(qPrintable(path + " is WOFF"));
            if (path.endsWith(".ttf") || path.endsWith(".otf")) {
                // The explicit length 4 matters: the literal begins with a NUL, so without it the
                // array would be empty.
                QVERIFY2(tag == QByteArray("\0\1\0\0", 4) || tag == "OTTO" || tag == "true", qPrintable(path));
                fonts << path;
            }
        }
        // Proves the walk reached the icon fonts; an empty resource tree would otherwise pass.
        QVERIFY(fonts.contains(":/assets/icons/material-icons.ttf"));
        QVERIFY(fonts.contains(":/assets/icons/material-icons-outlined.ttf"));
    }
    void licence_texts_are_bundled()
    {
        for (const char *path : {":/assets/fonts/ui/OFL.txt", ":/assets/fonts/LICENSE-LiberationSans.txt",
                                 ":/assets/icons/LICENSE-MaterialIcons.txt"}) {
            QFile f(path);
            // The size check rejects an empty or stub file that merely has the right name.
            QVERIFY2(f.open(QIODevice::ReadOnly) && f.size() > 1000, path);
        }
    }
};
KAVLO_TEST(FontAssets)

#include "font_assets_test.moc"
