/*
 * Pins the values of the theme: the style of each text role, the fonts made from it, the text
 * scale and the width at which a layout counts as wide. The scale is shared state: setTextScale()
 * changes what later font() and linePixels() calls return. Each test therefore has to leave it at
 * 1.0 for the next one.
 */
#include "support/kavlo_test.h"

#include "theme/tokens.h"

#include <QtTest>

using namespace kavlo;

// The text styles and the wide-layout test are the values every screen is laid out with.
class ThemeTokens : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this after every row, not just after every slot, so a row that sets the scale
    // to 1.3 cannot affect the next.
    void cleanup() { setTextScale(1.0); }

    void textStyle_matches_table_data()
    {
        QTest::addColumn<TextRole>("role");
        QTest::addColumn<QString>("family");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<double>("spacing");
        // A factor of the font size, not pixels: title medium has 16.5 * 1.3 = 21.45 pixels per
        // line at scale 1.0.
        QTest::addColumn<double>("height");
        const QString sora = "Sora Tabular", dm = "DM Sans";
        QTest::newRow("display large") << TextRole::DisplayLarge << sora << 40.0 << 800 << -1.0 << 1.1;
        QTest::newRow("display medium") << TextRole::DisplayMedium << sora << 34.0 << 800 << -0.8 << 1.1;
        QTest::newRow("display small") << TextRole::DisplaySmall << sora << 28.0 << 800 << -0.7 << 1.15;
        QTest::newRow("headline large") << TextRole::HeadlineLarge << sora << 32.0 << 800 << -0.7 << 1.1;
        QTest::newRow("headline medium") << TextRole::HeadlineMedium << sora << 29.0 << 800 << -0.7 << 1.15;
        QTest::newRow("headline small") << TextRole::HeadlineSmall << sora << 24.0 << 800 << -0.6 << 1.2;
        QTest::newRow("title large") << TextRole::TitleLarge << sora << 20.0 << 700 << -0.4 << 1.25;
        QTest::newRow("title medium") << TextRole::TitleMedium << sora << 16.5 << 700 << -0.3 << 1.3;
        QTest::newRow("title small") << TextRole::TitleSmall << dm << 14.0 << 700 << 0.0 << 1.35;
        QTest::newRow("body large") << TextRole::BodyLarge << dm << 15.0 << 400 << 0.0 << 1.5;
        QTest::newRow("body medium") << TextRole::BodyMedium << dm << 14.0 << 400 << 0.0 << 1.5;
        QTest::newRow("body small") << TextRole::BodySmall << dm << 12.5 << 400 << 0.0 << 1.45;
        QTest::newRow("label large") << TextRole::LabelLarge << dm << 14.0 << 600 << 0.0 << 1.3;
        QTest::newRow("label medium") << TextRole::LabelMedium << dm << 12.0 << 600 << 0.0 << 1.3;
        QTest::newRow("label small") << TextRole::LabelSmall << dm << 11.0 << 700 << 0.6 << 1.3;
    }
    void textStyle_matches_table()
    {
        QFETCH(TextRole, role);
        QFETCH(QString, family);
        QFETCH(double, size);
        QFETCH(int, weight);
        QFETCH(double, spacing);
        QFETCH(double, height);
        const TextStyle s = textStyle(role);
        QCOMPARE(s.family, family);
        QCOMPARE(s.size, size);
        QCOMPARE(s.weight, weight);
        QCOMPARE(s.letterSpacing, spacing);
        QCOMPARE(s.lineHeight, height);
        // The colour is not a column because the styles of all the roles listed start from the
        // same one.
        QCOMPARE(s.color, QColor(0xFF0E1838));

        const QFont f = s.font();
        QCOMPARE(f.family(), family);
        QCOMPARE(int(f.weight()), weight);
        // The table has fractional sizes such as 16.5, while QFont takes pixel sizes only as whole
        // numbers, so the size is read back with fontPixels() and compared with a tolerance.
        QVERIFY(qAbs(fontPixels(f) - size) < 0.01);
    }

    void fonts_follow_text_scale_data()
    {
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("applied");
        QTest::newRow("default") << 1.0 << 1.0;
        QTest::newRow("larger") << 1.2 << 1.2;
        QTest::newRow("at the cap") << 1.3 << 1.3;
        // Requests above 1.3 are cut to 1.3. There is a cap but, as the next row shows, 0.9 is not
        // lifted to 1.0.
        QTest::newRow("above the cap") << 2.0 << 1.3;
        QTest::newRow("smaller is not raised") << 0.9 << 0.9;
    }
    void fonts_follow_text_scale()
    {
        QFETCH(double, requested);
        QFETCH(double, applied);
        // Has to come before the fonts are made, since they take the scale in force at that
        // moment.
        setTextScale(requested);
        QCOMPARE(textScale(), applied);
        const TextStyle s = textStyle(TextRole::TitleMedium);
        // For a request of 2.0 the scale is 1.3, so the font has 16.5 * 1.3 = 21.45 pixels.
        QVERIFY(qAbs(fontPixels(s.font()) - 16.5 * applied) < 0.01);
        // Letter spacing scales with the text, here to -0.39 at the cap. QFont keeps it in steps
        // of 1/64 pixel, hence the wider tolerance.
        QVERIFY2(qAbs(s.font().letterSpacing() - (-0.3 * applied)) < 0.02,
                 qPrintable(QString::number(s.font().letterSpacing())));
        // The line height takes the scale once: 16.5 * 1.3 * 1.3 = 27.885 pixels at the cap, where
        // the first 1.3 is the role's own factor.
        QVERIFY(qAbs(s.linePixels() - 16.5 * 1.3 * applied) < 0.01);
        // Dial labels opt out of the scale.
        QVERIFY(qAbs(fontPixels(kavloFont(family::text, 10, 700, 0, false)) - 10) < 0.01);
    }

    void isWide_starts_at_840_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("wide");
        // The limit itself counts as wide, and a fraction below it does not, so widths must not be
        // rounded before the test.
        QTest::newRow("839.9") << 839.9 << false;
        QTest::newRow("840") << 840.0 << true;
        QTest::newRow("400") << 400.0 << false;
        QTest::newRow("1400") << 1400.0 << true;
    }
    void isWide_starts_at_840()
    {
        QFETCH(double, width);
        QFETCH(bool, wide);
        QCOMPARE(isWide(width), wide);
    }
};
KAVLO_TEST(ThemeTokens)

#include "theme_tokens_test.moc"
