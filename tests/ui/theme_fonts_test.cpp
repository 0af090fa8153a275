/*
 * Checks the theme against the fonts that Qt really resolves and measures, not against the names
 * and sizes that were asked for. initTestCase registers the bundled fonts once, before the other
 * slots, and a slot whose name ends in _data feeds rows to the test of the same name. The text
 * scale is shared state outside the class, so cleanup puts it back after every row.
 */
#include "support/kavlo_test.h"

#include "theme/fonts.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QtTest>

using namespace kavlo;

// The families the theme hands out resolve to the bundled fonts, headings keep their digits
// one width, and the theme follows the text scale.
class ThemeFonts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(registerApplicationFonts()); }
    void cleanup() { setTextScale(1.0); }

    void families_resolve_to_bundled_fonts_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("text") << QString(family::text);
        QTest::newRow("heading") << QString(family::heading);
        QTest::newRow("figure") << QString(family::figure);
        QTest::newRow("plate") << QString(family::plate);
        QTest::newRow("icons") << QString(family::icons);
        QTest::newRow("outlined icons") << QString(family::iconsOutlined);
    }
    void families_resolve_to_bundled_fonts()
    {
        QFETCH(QString, family);
        // QFontInfo reports the font Qt matched, while QFont::family() would only repeat the
        // request. If a family were missing, Qt would substitute another and the names would
        // differ.
        QCOMPARE(QFontInfo(kavloFont(family, 14, 700)).family(), family);
    }

    void heading_digits_keep_their_width_data()
    {
        QTest::addColumn<TextRole>("role");
        QTest::newRow("display large") << TextRole::DisplayLarge;
        QTest::newRow("headline small") << TextRole::HeadlineSmall;
        QTest::newRow("title large") << TextRole::TitleLarge;
        QTest::newRow("title medium") << TextRole::TitleMedium;
    }
    void heading_digits_keep_their_width()
    {
        QFETCH(TextRole, role);
        const QFontMetricsF fm(textStyle(role).font());
        // In proportional digits 1 is usually much narrower than 8, so near-equal runs point to
        // tabular digits.
        const double one = fm.horizontalAdvance(QStringLiteral("111")),
                     eight = fm.horizontalAdvance(QStringLiteral("888"));
        QVERIFY2(qAbs(one - eight) < 0.01, qPrintable(QString("%1 vs %2").arg(one).arg(eight)));
    }

    void key_figures_use_proportional_digits()
    {
        const QFontMetricsF fm(kavloFont(family::figure, 30, 700));
        // The gap must exceed a whole unit, so a rounding difference can't satisfy the check.
        QVERIFY(fm.horizontalAdvance(QStringLiteral("111")) <
                fm.horizontalAdvance(QStringLiteral("888")) - 1);
    }

    void theme_follows_text_scale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("default") << 1.0;
        QTest::newRow("capped") << 1.3;
    }
    void theme_follows_text_scale()
    {
        QFETCH(double, scale);
        // The scale must be set before the theme is built: at 1.3 the 14 pixel body becomes 18.2.
        setTextScale(scale);
        const KavloTheme t = buildKavloTheme();
        QVERIFY(qAbs(fontPixels(t.font) - 14 * scale) < 0.01);
        QCOMPARE(t.font.family(), QString("DM Sans"));
        // The sheet's field text is the body size at this scale.
        const QString body = QString::number(kavloFont(family::text, 14, 400).pointSizeF(), 'f', 2);
        QVERIFY(t.styleSheet.contains(QStringLiteral("font-size: %1pt").arg(body)));
        QCOMPARE(t.palette.color(QPalette::Window), QColor(0xFFF2F5FC));
        QCOMPARE(t.palette.color(QPalette::Text), QColor(0xFF0E1838));
        QCOMPARE(t.palette.color(QPalette::PlaceholderText), QColor(0xFF7A85A6));
    }
};
KAVLO_TEST(ThemeFonts)

#include "theme_fonts_test.moc"
