/*
 * Typed car details go through the catalogue lookup, the text normaliser and the colour lookup,
 * and the results are compared with fixed rows and colours. Slots ending in _data fill a table,
 * and Qt Test runs the slot of the same name once per table row, reading the columns back with
 * QFETCH. Further checks walk the catalogue, rule and alias tables directly, because a lookup can
 * only land on rows that exist and agree with each other. The last class loads the pictures those
 * rows name and samples their pixels.
 */
#include "support/kavlo_test.h"

#include "widgets/car_art.h"
#include "widgets/car_catalog.h"

#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace kavlo;

// Free-text make and model to a catalogue row: aliases, model codes, siblings and typos.
class CarCatalogResolve : public QObject {
    Q_OBJECT
private slots:
    void resolves_make_and_model_data()
    {
        // The values streamed into a row fill the columns in the order they are added here, so a
        // new column needs a value at the same place in each row below. An empty brand stands for
        // "not recognised".
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("expected");
        // The model text of the fallback row, which the lookup returns whenever it finds no brand.
        const QString none = QStringLiteral("Model i panjohur");
        // No brand recognised.
        QTest::newRow("empty") << ""
                               << ""
                               << "" << none;
        QTest::newRow("fiat unknown brand") << "Fiat"
                                            << "Punto"
                                            << "" << none;
        QTest::newRow("skoda unknown brand") << "Škoda"
                                             << "Octavia"
                                             << "" << none;
        // A three-letter make gets no typo tolerance, and the model given beside it does not bring
        // in a brand either.
        QTest::newRow("short make never fuzzy") << "Opl"
                                                << "Astra"
                                                << "" << none;
        // Compared letter by letter, "hynudai" differs from "hyundai" in two places, the swapped n
        // and u. That is over the limit of one for a seven-letter alias, so no brand is found.
        QTest::newRow("seven-letter alias allows one") << "Hynudai"
                                                       << "Tucson"
                                                       << "" << none;
        // Exact patterns on the normalised model.
        QTest::newRow("model code c220d") << "Mercedes-Benz"
                                          << "C 220 d"
                                          << "Mercedes-Benz"
                                          << "C-Class";
        QTest::newRow("german class name") << "MERCEDES-BENZ"
                                           << "c-Klasse"
                                           << "Mercedes-Benz"
                                           << "C-Class";
        // The brand has to come off the front first. Row patterns are anchored at the start, so a
        // pattern meant for "320d" could not match "bmw320d".
        QTest::newRow("alias cut off the model") << "BMW"
                                                 << "BMW 320d"
                                                 << "BMW"
                                                 << "3 Series";
        QTest::newRow("vw with generation") << "VW"
                                            << "Golf 7"
                                            << "Volkswagen"
                                            << "Golf";
        // The bare digit has to reach the same row as the full name, although the row itself is
        // called Mazda2.
        QTest::newRow("mazda digit only") << "Mazda"
                                          << "2"
                                          << "Mazda"
                                          << "Mazda2";
        // Normalised, this is "mazda2". Whether or not the brand is cut off the front, leaving
        // "2", the result has to be the same row as above.
        QTest::newRow("mazda repeated in model") << "Mazda"
                                                 << "Mazda 2"
                                                 << "Mazda"
                                                 << "Mazda2";
        QTest::newRow("mazda cx-5") << "Mazda"
                                    << "CX-5"
                                    << "Mazda"
                                    << "CX-5";
        // With an empty make, the brand is taken from the start of the model text and the
        // remainder, "x5", picks the row.
        QTest::newRow("brand only in model") << ""
                                             << "BMW X5"
                                             << "BMW"
                                             << "X5";
        // Siblings through the brand rules.
        QTest::newRow("cla is c-class") << "Mercedes"
                                        << "CLA 180"
                                        << "Mercedes-Benz"
                                        << "C-Class";
        QTest::newRow("gle is glc") << "Mercedes-Benz"
                                    << "GLE 350"
                                    << "Mercedes-Benz"
                                    << "GLC";
        // Normalised to "g63amg", so the rule has to cope with the engine number and the trim name
        // that follow the single letter.
        QTest::newRow("g 63 is glc") << "Mercedes-Benz"
                                     << "G 63 AMG"
                                     << "Mercedes-Benz"
                                     << "GLC";
        // "ioniq5" also begins with "ioniq", and the two go to different rows. A rule for the
        // plain name must therefore not catch this one first.
        QTest::newRow("ioniq 5 is tucson") << "Hyundai"
                                           << "Ioniq 5"
                                           << "Hyundai"
                                           << "Tucson";
        QTest::newRow("ioniq is i30") << "Hyundai"
                                      << "Ioniq"
                                      << "Hyundai"
                                      << "i30";
        // The same overlap as with Ioniq: "etrongt" begins with "etron", so the longer name has to
        // be told apart before the shorter one applies.
        QTest::newRow("e-tron gt is a6") << "Audi"
                                         << "e-tron GT"
                                         << "Audi"
                                         << "A6";
        QTest::newRow("e-tron is q5") << "Audi"
                                      << "e-tron"
                                      << "Audi"
                                      << "Q5";
        // Brand fallback: its first row.
        QTest::newRow("number only") << "Mercedes"
                                     << "200"
                                     << "Mercedes-Benz"
                                     << "A-Class";
        // A known brand with an unknown model still gives a car of that brand, not the "not
        // recognised" row.
        QTest::newRow("unknown model") << "Mercedes"
                                       << "Citan"
                                       << "Mercedes-Benz"
                                       << "A-Class";
        QTest::newRow("brand alone") << "Toyota"
                                     << ""
                                     << "Toyota"
                                     << "Yaris";
        // Make and model typed together in the make field.
        QTest::newRow("make holds model") << "Toyota Yaris"
                                          << ""
                                          << "Toyota"
                                          << "Yaris";
        QTest::newRow("make holds model code") << "BMW X5"
                                               << ""
                                               << "BMW"
                                               << "X5";
        // Misspellings.
        QTest::newRow("typo in make and model") << "Toyta"
                                                << "Corola"
                                                << "Toyota"
                                                << "Corolla";
        // One wrong letter in a ten-letter make, "o" for "e", is within the limit.
        QTest::newRow("typo in long make") << "Volkswagon"
                                           << "Passat"
                                           << "Volkswagen"
                                           << "Passat";
        // "hundai" lacks one letter of "hyundai", so the make passes. "tuscon" differs from
        // "tucson" in two places and is still accepted for the model, while a swap in the make was
        // refused above.
        QTest::newRow("swapped letters six-letter key") << "Hundai"
                                                        << "Tuscon"
                                                        << "Hyundai"
                                                        << "Tucson";
        QTest::newRow("one wrong letter") << "Kia"
                                          << "Sportaje"
                                          << "Kia"
                                          << "Sportage";
    }
    void resolves_make_and_model()
    {
        QFETCH(QString, make);
        QFETCH(QString, model);
        QFETCH(QString, brand);
        QFETCH(QString, expected);
        const CatalogMatch match = resolveCatalogCar(make, model);
        QCOMPARE(match.row.brand, brand);
        QCOMPARE(match.row.model, expected);
        // Without a brand, the match must still carry a usable picture, so the asset is checked as
        // well as the texts.
        if (brand.isEmpty())
            QCOMPARE(match.row.asset, QStringLiteral("assets/cars/default-car.webp"));
    }

    void normalises_text_data()
    {
        // Normalising lower-cases the text, folds accented letters to plain ones and drops
        // whatever is neither letter nor digit, blanks included. Different spellings of one name
        // then compare equal.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hyphenated brand") << "Mercedes-Benz"
                                          << "mercedesbenz";
        QTest::newRow("spaced model code") << "C 220 d"
                                           << "c220d";
        QTest::newRow("accents folded") << "Škoda Citroën"
                                        << "skodacitroen";
        // Text without a letter or digit becomes empty, so it ends up the same as a field left
        // blank.
        QTest::newRow("punctuation only") << " -/. "
                                          << "";
    }
    void normalises_text()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(normalizeCarText(text), expected);
    }

    // A typo in the tables would silently send cars to the wrong picture.
    void every_row_names_its_asset_by_number_brand_and_model()
    {
        const QList<CatalogCar> &rows = catalog();
        // 80 rows are 16 brands of five, which the counts after the loop confirm. Adding a brand
        // means changing these numbers too.
        QCOMPARE(rows.size(), 80);
        // The plus turns a whole run of other characters into a single hyphen, so "3 Series"
        // becomes "3-series".
        static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
        QHash<QString, int> perBrand;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const CatalogCar &row = rows[i];
            // The number is the row's position counted from one and padded to two digits, so index
            // 0 gives "01". Putting a row in the middle therefore shifts the expected file name of
            // each row after it. The number is filled in first, which leaves %2 and %3 for the
            // brand and model.
            const QString expected =
                QStringLiteral("assets/cars/%1-%2-%3.webp")
                    .arg(i + 1, 2, 10, QLatin1Char('0'))
                    .arg(row.brand.toLower().replace(other, "-"), row.model.toLower().replace(other, "-"));
            QCOMPARE(row.asset, expected);
            // An invalid expression matches nothing and raises no error, so a broken pattern would
            // otherwise go unnoticed.
            QVERIFY2(QRegularExpression(row.pattern).isValid(), qPrintable(row.pattern));
            // Without the anchor, a pattern could match in the middle of another model: a bare "5"
            // would also be found in "cx5".
            QVERIFY2(row.pattern.startsWith('^'), qPrintable(row.pattern));
            ++perBrand[row.brand];
        }
        QCOMPARE(perBrand.size(), 16);
        // The total and the number of brands could both be right with six rows in one brand and
        // four in another, so each brand is counted on its own.
        for (auto it = perBrand.cbegin(); it != perBrand.cend(); ++it)
            QVERIFY2(it.value() == 5, qPrintable(it.key()));
    }

    void every_rule_and_alias_leads_to_a_row()
    {
        // An empty model asks only whether the brand has a row at all. Otherwise both texts must
        // match exactly, including upper and lower case.
        auto hasRow = [](const QString &brand, const QString &model) {
            for (const CatalogCar &row : catalog()) {
                if (row.brand == brand && (model.isEmpty() || row.model == model))
                    return true;
            }
            return false;
        };
        // The fixed count makes a lost or added rule show up here; change it together with the
        // table.
        QCOMPARE(brandRules().size(), 70);
        for (const BrandRule &rule : brandRules()) {
            QVERIFY2(QRegularExpression(rule.pattern).isValid(), qPrintable(rule.pattern));
            // A rule names its target by text, so renaming a catalogue row without its rules would
            // leave them pointing at nothing.
            QVERIFY2(hasRow(rule.brand, rule.target), qPrintable(rule.brand + " " + rule.target));
        }
        QCOMPARE(brandAliases().size(), 19);
        for (const auto &[alias, brand] : brandAliases()) {
            // An alias must already be in normalised form. One written as "mercedes-benz" could
            // never equal typed text, which loses its hyphen and becomes "mercedesbenz".
            QCOMPARE(normalizeCarText(alias), alias);
            QVERIFY2(hasRow(brand, {}), qPrintable(alias));
        }
    }

    // Each row's own model name, typed as a user would, finds that row.
    void every_model_name_finds_its_own_row()
    {
        for (const CatalogCar &row : catalog()) {
            // This catches a row whose name is taken by another row's pattern. Assets are compared
            // because their numbers differ from row to row.
            const CatalogMatch match = resolveCatalogCar(row.brand, row.model);
            QVERIFY2(match.row.asset == row.asset,
                     qPrintable(row.brand + " " + row.model + " → " + match.row.model));
        }
    }
};
KAVLO_TEST(CarCatalogResolve)

// Colour words, Albanian and English, to the dot colour.
class CarPaint : public QObject {
    Q_OBJECT
private slots:
    void paints_colour_text_data()
    {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<uint>("expected");
        // Colours are 0xAARRGGBB with full alpha. The values must have the type uint, because Qt
        // Test checks each one against the column's type.
        const uint unknown = 0xFF97A8CC, gold = 0xFFD9B35B;
        QTest::newRow("albanian white") << "E bardhë" << 0xFFEEF1F8u;
        // Both colour words occur, so the order of the checks decides, and black has to win over
        // blue.
        QTest::newRow("black before blue") << "Blue-black" << 0xFF46506Fu;
        QTest::newRow("upper-case accent") << "E ZEZË" << 0xFF46506Fu;
        QTest::newRow("grey with finish") << "Gri metalik" << 0xFF9AA2B5u;
        QTest::newRow("silver") << "Argjendtë" << 0xFFC9D1E3u;
        QTest::newRow("blue albanian") << "Kaltër" << 0xFF4670F5u;
        QTest::newRow("red") << "E kuqe" << 0xFFE2574Cu;
        QTest::newRow("green") << "Jeshile" << 0xFF5E9B6Eu;
        QTest::newRow("yellow") << "E verdhë" << 0xFFF2C94Cu;
        QTest::newRow("orange") << "Portokalli" << 0xFFEBA449u;
        QTest::newRow("brown") << "Kafe" << 0xFF8A6246u;
        QTest::newRow("beige before gold") << "Bezhë gold" << 0xFFD8C7A6u;
        QTest::newRow("gold word") << "Gold" << gold;
        // Gold counts only as a word of its own. "Golden" contains it but gets the unknown colour.
        QTest::newRow("gold inside a word") << "Golden" << unknown;
        QTest::newRow("ari word") << "Ari" << gold;
        // A hyphen separates words, so "ari" stands alone here, unlike in "Arianna" below.
        QTest::newRow("ari in a phrase") << "ngjyrë-ari" << gold;
        QTest::newRow("ari inside a word") << "Arianna" << unknown;
        QTest::newRow("gold before violet") << "Vjollcë ari" << gold;
        QTest::newRow("violet") << "Vjollcë" << 0xFF8B6BD6u;
        QTest::newRow("empty") << "" << unknown;
        QTest::newRow("blanks") << "   " << unknown;
        QTest::newRow("unknown word") << "Bordo" << unknown;
    }
    void paints_colour_text()
    {
        QFETCH(QString, colour);
        QFETCH(uint, expected);
        // rgba() includes the alpha, so a colour with the right hue but some transparency fails
        // too.
        QCOMPARE(paintFor(colour).rgba(), QRgb(expected));
    }
};
KAVLO_TEST(CarPaint)

// The drawn pictures are in the resources, decode, and show something.
class CarPictures : public QObject {
    Q_OBJECT

    static QImage load(const QString &asset)
    {
        // The ":/" prefix reads from the resources built into the program, while the tables hold
        // the path without it.
        QImageReader reader(":/" + asset);
        QImage img = reader.read();
        // A missing or undecodable picture is passed on as a null image for the caller to report.
        // Others become 32-bit ARGB, the layout that measure() relies on when it reads the pixels.
        return img.isNull() ? img : img.convertToFormat(QImage::Format_ARGB32);
    }
    // Share of the picture that is clearly painted, and how many colours it uses.
    static void measure(const QImage &img, double *painted, int *colours)
    {
        qint64 count = 0;
        QSet<QRgb> seen;
        // Every second row and column is sampled, about a quarter of the pixels. For a 640 by 360
        // picture that is 320 × 180 = 57,600 samples.
        for (int y = 0; y < img.height(); y += 2) {
            const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < img.width(); x += 2) {
                // Faint and half-transparent pixels, with an alpha of 200 or less, count neither
                // as painted nor as colours.
                if (qAlpha(line[x]) > 200) {
                    ++count;
                    // The mask keeps the upper four bits of red, green and blue, so close shades
                    // count as one: 0xFF123456 becomes 0xFF103050. Compression noise then adds
                    // little to the count.
                    seen.insert(line[x] & 0xFFF0F0F0);
                }
            }
        }
        *painted = double(count) / ((img.width() / 2) * (img.height() / 2));
        *colours = int(seen.size());
    }

private slots:
    void car_picture_decodes_at_common_size_data()
    {
        QTest::addColumn<QString>("asset");
        // The default picture belongs to no catalogue row, so it is added by hand.
        QTest::newRow("default") << defaultCar().asset;
        for (const CatalogCar &row : catalog())
            QTest::newRow(qPrintable(row.asset)) << row.asset;
    }
    void car_picture_decodes_at_common_size()
    {
        QFETCH(QString, asset);
        const QImage img = load(asset);
        // This comes first because a null image has no size or pixels to check.
        QVERIFY2(!img.isNull(), qPrintable(asset));
        QCOMPARE(img.size(), QSize(640, 360));
        // Transparent around the car, so it sits on any tile.
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(img.pixel(639, 0)), 0);
        double painted = 0;
        int colours = 0;
        measure(img, &painted, &colours);
        // For the 57,600 samples this means between 6,912 and 40,320 painted ones. An almost empty
        // picture fails at the low end and a filled background at the high end.
        QVERIFY2(painted > 0.12 && painted < 0.7, qPrintable(QString::number(painted)));
        // These are colours after the coarse grouping in measure(), so a flat single-colour shape
        // does not pass.
        QVERIFY2(colours > 40, qPrintable(QString::number(colours)));
    }

    void brand_picture_decodes_data()
    {
        QTest::addColumn<QString>("asset");
        // The smallest allowed width divided by height; a wider picture passes too.
        QTest::addColumn<double>("aspect");
        QTest::newRow("mark") << "assets/brand/kavlo_mark.png" << 1.6;
        QTest::newRow("logo") << "assets/brand/kavlo_logo.png" << 3.0;
        QTest::newRow("hero") << "assets/brand/hero_sclass.png" << 2.0;
    }
    void brand_picture_decodes()
    {
        QFETCH(QString, asset);
        QFETCH(double, aspect);
        const QImage img = load(asset);
        QVERIFY2(!img.isNull(), qPrintable(asset));
        // Wide pictures: the mark fills a 1.6 : 1 tile, the lockup and the hero are wider.
        QVERIFY2(double(img.width()) / img.height() >= aspect, qPrintable(asset));
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        double painted = 0;
        int colours = 0;
        measure(img, &painted, &colours);
        // Only near-empty pictures are refused here. The colour count is fetched because measure()
        // writes both results, but no limit applies to it.
        QVERIFY2(painted > 0.05, qPrintable(QString::number(painted)));
    }
};
KAVLO_TEST(CarPictures)

#include "car_catalog_test.moc"
