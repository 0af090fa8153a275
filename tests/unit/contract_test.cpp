/*
 * Builds rental contracts as real PDFs and reads their text back, so wording, amounts and page
 * breaks are checked in the finished document. A Fixture holds the inputs, the setup of a DocCase
 * changes them, and buildAndProbe turns the result into a PdfProbe that the slots search. The text
 * tables, labels, file names and drawing geometry are checked directly, without building a PDF.
 * The font assets are static state of ContractPdf, so a test that swaps them has to put them back
 * for later builds.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/kavlo_test.h"
#include "support/pdf_probe.h"

#include "core/format.h"
#include "features/contract/contract_drawings.h"
#include "features/contract/contract_pdf.h"
#include "features/contract/contract_texts.h"

#include <QJsonArray>
#include <QtTest>

#include <QCoro/QCoroTask>

#include <functional>

using namespace kavlo;
using kavlo::test::FakeClock;
using kavlo::test::PdfProbe;

namespace {

// No zone is passed, so QDateTime takes the local zone of the machine. Leaving out hour and minute
// gives midnight.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

// The amounts fit together: 3 days × 40 make 120, which is also the total, so no discount,
// surcharge or residual row appears. With 50 paid, 70 remain. The price cases below break this
// balance on purpose, so changing a number here changes their expected rows too.
Rental sampleRental()
{
    Rental r;
    r.id = "r1";
    r.carId = "c1";
    r.contractNo = "2025/007";
    r.pickupPlace = "Aeroporti i Rinasit";
    r.returnPlace = "Zyra Tiranë";
    r.status = "rezervuar";
    r.start = local(2025, 3, 5, 9, 0);
    // Same clock time as the start, which makes exactly the three days set below.
    r.end = local(2025, 3, 8, 9, 0);
    r.days = 3;
    r.rate = 40;
    r.total = 120;
    r.paid = 50;
    r.deposit = 200;
    // Differs from the date of fixedClock, so the issue date on the document shows which of the
    // two was used.
    r.createdAt = local(2025, 3, 1, 12, 0);
    // The expiry is ISO text, printed as 31.05.2027. A text in another form, such as 31/05/2027,
    // comes out as a dash, which one of the cases checks.
    r.client = Client{.name = "Arben Krasniqi",
                      .idNo = "I12345678K",
                      .license = "AB123456",
                      .phone = "+355 69 123 4567",
                      .nationality = "Shqiptare",
                      .idType = "Letërnjoftim",
                      .licenseExpiry = "2027-05-31"};
    return r;
}

Car sampleCar()
{
    // Fuel and gear are held as Albanian words. The English case expects them translated, as "Fuel
    // Diesel, Automatic".
    return Car{.id = "c1", .plate = "AA 123 BB", .make = "Toyota", .model = "Yaris", .color = "E bardhë",
               .fuel = "Naftë", .gear = "Automatik", .year = 2021};
}

// Trade name and company name differ so that a mix-up shows: the lessor's name row expects the
// company, the PDF author the trade name. Terms are left unset here, and the cases about them fill
// them in.
CompanySettings sampleSettings()
{
    CompanySettings s;
    s.tradeName = "Kavlo Rent";
    s.company = "Kavlo Rent shpk";
    s.nipt = "L12345678A";
    s.address = "Rruga e Durrësit 10";
    s.city = "Tiranë";
    s.phone = "+355 4 222 333";
    s.email = "info@kavlo.al";
    return s;
}

// Makes the JSON of one inspection, used for both hand-over and return. Each mark depends on its
// index alone: three marks lie at (40,80), (70,140) and (100,200), and the first two equal those
// of an inspection with two marks. That is how a return can repeat the old damage and add exactly
// one new mark.
QJsonObject inspectionJson(const QDateTime &at, qint64 km, int fuel, int marks, const QString &notes = {})
{
    QJsonArray list;
    // The type is picked by index modulo 4, so a fifth mark would start again at the first word.
    static const QStringList types{"Gërvishtje", "Gropë (dent)", "Thyerje", "Tjetër"};
    for (int i = 0; i < marks; ++i)
        list.append(QJsonObject{{"x", 40 + 30 * i}, {"y", 80 + 60 * i}, {"type", types[i % types.size()]},
                                {"note", i == 0 ? "parakolp" : ""}});
    return QJsonObject{{"at", toIso(at)}, {"km", km}, {"fuel", fuel}, {"marks", list}, {"notes", notes}};
}

// The inputs of one document, with defaults that build a complete Albanian contract without KASKO.
// The car is optional because the rental may outlive it; resetting it gives the rows with dashes.
struct Fixture {
    Rental rental = sampleRental();
    std::optional<Car> car = sampleCar();
    CompanySettings settings = sampleSettings();
    QString lang = "sq";
    bool kasko = false;
};

// One row of the document test: setup changes a fresh Fixture, and the other members say what the
// PDF must show. The strings are matched as substrings, so a label followed by its value, such as
// "Targa AA 123 BB", also proves that the two stand next to each other.
struct DocCase {
    const char *name;
    std::function<void(Fixture &)> setup;
    QStringList present;      // in the flattened text of every page together
    QStringList absent;
    int pages = 0;            // 0: not checked
    // Page number counted from 1, and a text that page must hold. This catches a section that slid
    // to another page, which the joined text of the whole document can't show.
    QList<std::pair<int, QString>> onPage{};
};

// The clock is static, so the returned reference stays valid until the program ends, however long
// a ContractPdf lives.
const FakeClock &fixedClock()
{
    static const FakeClock clock(local(2025, 4, 2, 15, 30));
    return clock;
}

// pdftotext sometimes drops the blank before a narrow currency sign.
QString amounts(QString text)
{
    // The blank is optional in the pattern, so "40€" and "40 €" both become "40 €" and the
    // expected strings need one spelling. Apply this to any probed text before looking for an
    // amount in it.
    static const QRegularExpression beforeCurrency(QStringLiteral("(\\d) ?€"));
    return text.replace(beforeCurrency, QStringLiteral("\\1 €"));
}

// Passes the fixture through the real build and reads the bytes back. A PDF that could not be read
// is reported in the probe's ok and error, so look at those before trusting a search for absent
// text: an empty text lacks everything.
PdfProbe buildAndProbe(const Fixture &f)
{
    const ContractPdf pdf(f.rental, f.car, f.settings, f.lang, f.kasko, fixedClock());
    const QByteArray bytes = kavlo::test::await(pdf.build());
    return kavlo::test::probePdf(bytes);
}

QString longNotes()
{
    QStringList lines;
    for (int i = 1; i <= 120; ++i)
        lines << QString("Rreshti %1 i shënimeve për qiranë.").arg(i);
    return lines.join('\n');
}

// Static, because documents_data names its rows from this list and documents looks the case up
// again by index. Both must see the same order.
const QList<DocCase> &docCases()
{
    // The values follow the member order of DocCase: name, setup, present, absent, pages, onPage.
    // Leaving out the last two means that page count and placement are not checked.
    static const QList<DocCase> cases{
        {"albanian head and pages", [](Fixture &) {},
         {"Kavlo Rent", "NIPT L12345678A, Rruga e Durrësit 10, Tiranë, +355 4 222 333, info@kavlo.al",
          "Nr. 2025/007", "Lëshuar më 01.03.2025", "KONTRATË QIRAJE AUTOMJETI",
          "Lidhur ndërmjet palëve të mëposhtme", "Qiradhënësi", "Qiramarrësi", "Emri Kavlo Rent shpk",
          "Nr. i ID-së I12345678K", "Patenta AB123456, deri 31.05.2027", "Kombësia Shqiptare",
          "Automjeti Toyota Yaris", "Targa AA 123 BB", "Viti 2021", "Karburanti Naftë, Automatik",
          "Marrja 05.03.2025 09:00", "Vendi Aeroporti i Rinasit", "Kthimi 08.03.2025 09:00",
          "Kohëzgjatja 3 ditë", "Çmimi dhe pagesa", "3 ditë × 40 € 120 €", "Gjithsej 120 €", "Paguar 50 €",
          "Mbetet për t'u paguar 70 €", "Depozita 200 €", "Sigurimi Pa KASKO (vetëm TPL)", "Kushtet e qirasë",
          "Kontrata 2025/007 — faqja 1 nga 2", "Kontrata 2025/007 — faqja 2 nga 2"},
         {"Sigurimi KASKO", "Të tjera", "Gjendja në dorëzim"},
         2,
         {{2, "Kushtet e qirasë"}, {1, "Qiradhënësi"}, {2, "Qiradhënësi"}}},
        {"english document", [](Fixture &f) { f.lang = "en"; },
         {"No. 2025/007", "Issued on 01.03.2025", "VEHICLE RENTAL AGREEMENT", "Lessor", "Lessee",
          "Fuel Diesel, Automatic", "3 days × 40 € 120 €", "Balance due 70 €",
          "Insurance Without KASKO (third-party only)", "Rental terms and conditions",
          "Agreement 2025/007 — page 1 of 2", "Agreement 2025/007 — page 2 of 2"},
         {"Kontrata 2025/007", "Naftë"},
         2},
        {"discount with no residual",
         [](Fixture &f) {
             // 120 − 20 is exactly the total of 100, so nothing is left over for a residual row.
             f.rental.extra = -20;
             f.rental.total = 100;
         },
         {"3 ditë × 40 € 120 €", "Zbritja −20 €", "Gjithsej 100 €"},
         {"Sigurimi KASKO", "Të tjera", "Shtesa"}},
        {"surcharge", [](Fixture &f) { f.rental.extra = 15; f.rental.total = 135; }, {"Shtesa 15 €"}, {"Zbritja"}},
        {"residual of 0.004 prints nothing",
         [](Fixture &f) {
             // The residual is 120.004 − 120 = 0.004, less than half a cent, so no row is printed
             // for it even with KASKO on. The total is no longer a whole number, which is why it
             // shows as 120,00.
             f.rental.total = 120.004;
             f.kasko = true;
         },
         {"Gjithsej 120,00 €"},
         {"Sigurimi KASKO 0", "Të tjera", "Zbritja"}},
        {"residual of 0.005 with kasko",
         [](Fixture &f) {
             // Half a cent is the smallest residual tested that gets a row, printed as 0,01. With
             // KASKO on it is labelled as the insurance; the next case has the same amount without
             // KASKO and expects "Të tjera".
             f.rental.total = 120.005;
             f.kasko = true;
         },
         {"Sigurimi KASKO 0,01 €", "Sigurimi Me KASKO (sigurim i plotë)"},
         {"Të tjera"}},
        {"residual of 0.005 without kasko", [](Fixture &f) { f.rental.total = 120.005; },
         {"Të tjera 0,01 €", "Sigurimi Pa KASKO (vetëm TPL)"},
         {"Sigurimi KASKO"}},
        {"residual of minus 5 is a second discount",
         [](Fixture &f) {
             // 120 − 20 leaves 100, but the total is 95. The residual of −5 is negative, so it is
             // printed as a discount of its own beside the −20 instead of being merged with it.
             f.rental.extra = -20;
             f.rental.total = 95;
         },
         {"Zbritja −20 €", "Zbritja −5 €", "Gjithsej 95 €"},
         {}},
        {"paid above the total leaves nothing", [](Fixture &f) { f.rental.paid = 150; },
         {"Paguar 150 €", "Mbetet për t'u paguar 0 €"},
         {"−30"}},
        {"hand-over only",
         [](Fixture &f) { f.rental.checkout = inspectionJson(local(2025, 3, 5, 9, 10), 45210, 6, 2, "Xham i pastër"); },
         {"Gjendja në dorëzim", "Data dhe ora 05.03.2025 09:10", "Kilometrazhi 45.210 km", "Karburanti 3/4",
          "Dëmtimet", "1. Gërvishtje, parakolp", "2. Gropë (dent)", "Xham i pastër", "Para", "Prapa"},
         {"Gjendja në kthim", "(e re)", "Pa dëmtime"},
         2,
         {{1, "Gjendja në dorëzim"}, {2, "Kushtet e qirasë"}}},
        {"return adds three to two marks",
         [](Fixture &f) {
             // Fuel is given in eighths: 8 prints as "Plot" and 4 as 1/2. The return holds one
             // mark more than the hand-over, so the third alone is tagged as new.
             f.rental.checkout = inspectionJson(local(2025, 3, 5, 9, 10), 45210, 8, 2);
             f.rental.checkin = inspectionJson(local(2025, 3, 8, 8, 50), 45900, 4, 3);
         },
         {"Gjendja në kthim", "Karburanti Plot", "Karburanti 1/2", "3. Thyerje (e re)", "Kilometrazhi 45.900 km"},
         {},
         0,
         {{2, "Gjendja në kthim"}, {1, "Gjendja në dorëzim"}}},
        {"return in english", [](Fixture &f) {
             // Damage types are translated, but the note "parakolp" was typed by a user and stays
             // as it is.
             f.lang = "en";
             f.rental.checkout = inspectionJson(local(2025, 3, 5, 9, 10), 45210, 8, 2);
             f.rental.checkin = inspectionJson(local(2025, 3, 8, 8, 50), 45900, 8, 3);
         },
         {"Condition at return", "Fuel level Full", "1. Scratch, parakolp", "3. Crack / break (new)", "Front", "Rear"},
         {"(e re)", "Plot"}},
        {"hand-over without marks, return with two",
         [](Fixture &f) {
             // With no marks at hand-over, the return's marks are listed without the "new" tag,
             // although neither was there before.
             f.rental.checkout = inspectionJson(local(2025, 3, 5, 9, 10), 45210, 8, 0);
             f.rental.checkin = inspectionJson(local(2025, 3, 8, 8, 50), 45900, 8, 2);
         },
         {"Pa dëmtime të shënuara.", "1. Gërvishtje, parakolp", "2. Gropë (dent)"},
         {"(e re)"}},
        {"return with the same marks lists none new",
         [](Fixture &f) {
             // Equal mark counts on both sides, so nothing may be tagged as new.
             f.rental.checkout = inspectionJson(local(2025, 3, 5, 9, 10), 45210, 8, 2);
             f.rental.checkin = inspectionJson(local(2025, 3, 8, 8, 50), 45900, 8, 2);
         },
         {"Gjendja në kthim"},
         {"(e re)", "3. Thyerje"}},
        {"return without hand-over prints no return",
         [](Fixture &f) { f.rental.checkin = inspectionJson(local(2025, 3, 8, 8, 50), 45900, 8, 2); },
         {"Kushtet e qirasë"},
         {"Gjendja në kthim", "Gjendja në dorëzim"},
         2,
         {{2, "Kushtet e qirasë"}}},
        {"licence as identity with its own number",
         [](Fixture &f) {
             // The blanks around the number must not matter: trimmed, it equals the licence
             // number, so the licence row covers both and no separate identity row is printed.
             f.rental.client->idType = "Patentë";
             f.rental.client->idNo = " AB123456 ";
         },
         {"Patenta AB123456"},
         {"Patenta (dokumenti)", "Nr. i ID-së"}},
        {"licence as identity with another number",
         [](Fixture &f) {
             // The number differs from the licence number AB123456, so dropping the identity row
             // would lose it. It gets its own row, labelled as a document.
             f.rental.client->idType = "Patentë";
             f.rental.client->idNo = "ZZ999";
         },
         {"Patenta (dokumenti) ZZ999"},
         {}},
        {"passport", [](Fixture &f) { f.rental.client->idType = "Pasaportë"; }, {"Pasaporta I12345678K"}, {}},
        {"licence without expiry and unreadable expiry",
         [](Fixture &f) { f.rental.client->licenseExpiry = "31/05/2027"; },
         {"Patenta AB123456, deri —"},
         {}},
        {"empty company data",
         [](Fixture &f) { f.settings = CompanySettings(); },
         {"Emri i biznesit", "Plotëso të dhënat e biznesit te Cilësimet", "NIPT —", "Adresa —", "Telefoni —"},
         {"Email"}},
        {"deleted car", [](Fixture &f) { f.car.reset(); },
         {"Automjeti —", "Targa —", "Viti —", "Ngjyra —", "Karburanti —"},
         {"Toyota"}},
        {"empty number", [](Fixture &f) { f.rental.contractNo.clear(); },
         {"Nr. —", "Kontrata — — faqja 1 nga 2"},
         {}},
        {"no creation time takes the clock's date", [](Fixture &f) { f.rental.createdAt.reset(); },
         {"Lëshuar më 02.04.2025"},
         {}},
        {"terms split at line feeds", [](Fixture &f) { f.settings.terms = "a\n\n  b  \n"; },
         {"1. a", "2. b"},
         {"3. "},
         2},
        {"english terms", [](Fixture &f) {
             // The English document takes its terms from termsEn. One line there makes one
             // numbered term, so a "2." anywhere would mean that other terms were mixed in.
             f.lang = "en";
             f.settings.termsEn = "Only english term";
         },
         {"1. Only english term"},
         {"2."}},
        {"notes longer than a page are printed whole",
         [](Fixture &f) { f.rental.notes = longNotes(); },
         {"Shënime", "Rreshti 1 i shënimeve", "Rreshti 60 i shënimeve", "Rreshti 120 i shënimeve për qiranë."},
         {},
         0,
         {{2, "Shënime"}}},
    };
    return cases;
}

} // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data fills the table for the
// slot without that ending, which then runs once per row.
class ContractTextTables : public QObject {
    Q_OBJECT
private slots:
    // The languages must agree in keys and in their order, since the lists are compared element by
    // element. The set has the same size as the list only if no key occurs twice. Adding a text
    // means adding it to both tables and raising 56 here.
    void both_languages_hold_the_same_keys()
    {
        const QStringList sq = ContractTexts::albanian().keys();
        QCOMPARE(sq.size(), 56);
        QCOMPARE(ContractTexts::english().keys(), sq);
        QCOMPARE(QSet<QString>(sq.begin(), sq.end()).size(), 56);
        for (const QString &key : sq) {
            // The lookup takes a C string, and the temporary from toLatin1 lives until the end of
            // the statement. Keys must therefore stay within Latin-1.
            QVERIFY2(!ContractTexts::albanian()[key.toLatin1().constData()].isEmpty(), qPrintable(key));
            QVERIFY2(!ContractTexts::english()[key.toLatin1().constData()].isEmpty(), qPrintable(key));
        }
        QCOMPARE(contractWords().size(), 14);
    }

    // A word without a translation comes back unchanged, as "Gaz" does in both languages. The
    // language code is matched exactly, so "EN" and "de" both give Albanian.
    void words_and_language_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("shown");
        QTest::newRow("diesel en") << "en" << "Naftë" << "Diesel";
        QTest::newRow("diesel sq") << "sq" << "Naftë" << "Naftë";
        QTest::newRow("unknown en") << "en" << "Gaz" << "Gaz";
        QTest::newRow("unknown sq") << "sq" << "Gaz" << "Gaz";
        QTest::newRow("full en") << "en" << "Plot" << "Full";
        QTest::newRow("eighths en") << "en" << "3/8" << "3/8";
        QTest::newRow("upper EN is albanian") << "EN" << "Naftë" << "Naftë";
        QTest::newRow("de is albanian") << "de" << "Plot" << "Plot";
        QTest::newRow("damage en") << "en" << "Njollë / pisllëk" << "Stain / dirt";
    }
    void words_and_language()
    {
        QFETCH(QString, lang);
        QFETCH(QString, word);
        QFETCH(QString, shown);
        // No car and empty settings are enough, because w() and t() are asked for words and no
        // document is built.
        const ContractPdf pdf(sampleRental(), std::nullopt, CompanySettings(), lang, false, fixedClock());
        QCOMPARE(pdf.w(word), shown);
        QCOMPARE(pdf.t()["doc"], lang == "en" ? QString("Vehicle rental agreement") : QString("Kontratë qiraje automjeti"));
    }

    // Levels are eighths, and the half is shortened: 3 gives 3/8 but 4 gives 1/2. Values outside 0
    // to 8 are pulled to the nearer end, so −1 reads as empty and 12 as full.
    void fuel_labels_clamp()
    {
        QCOMPARE(fuelLabel(-1), QString("0"));
        QCOMPARE(fuelLabel(3), QString("3/8"));
        QCOMPARE(fuelLabel(4), QString("1/2"));
        QCOMPARE(fuelLabel(8), QString("Plot"));
        QCOMPARE(fuelLabel(12), QString("Plot"));
    }

    // Each refused character becomes one dash and runs are not merged: the five characters after
    // the 4 in the Windows row give five dashes. Letters such as ë and ç stay.
    void file_name_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("year and sequence") << "2025/007" << "Kontrata-2025-007.pdf";
        QTest::newRow("empty") << "" << "Kontrata-.pdf";
        // A number written by another client: on Windows ':' would name an NTFS stream and '\\'
        // a folder, and the others are refused.
        QTest::newRow("characters Windows refuses") << "K:12\\3<4>|\"?*" << "Kontrata-K-12-3-4-----.pdf";
        QTest::newRow("control characters") << QStringLiteral("a\tb\nc") << "Kontrata-a-b-c.pdf";
        QTest::newRow("letters of any script stay") << "Nr.ë/ç" << "Kontrata-Nr.ë-ç.pdf";
    }
    void file_name()
    {
        QFETCH(QString, number);
        QFETCH(QString, name);
        Rental r = sampleRental();
        r.contractNo = number;
        // The language is English here, yet the expected names begin with "Kontrata": the file
        // name doesn't follow the language of the document.
        QCOMPARE(ContractPdf(r, std::nullopt, CompanySettings(), "en", false, fixedClock()).fileName(), name);
    }
};
KAVLO_TEST(ContractTextTables)

class ContractDrawingRules : public QObject {
    Q_OBJECT
private slots:
    void marks_map_onto_the_car_data()
    {
        QTest::addColumn<QPointF>("mark");
        QTest::addColumn<QPointF>("onCar");
        // The mapping moves x by −10 and stretches y by 79/78 from the front edge, where 34
        // becomes 14. For the centre, 229 − 34 = 195, and 195 × 79/78 + 14 = 211.5. At the rear,
        // 424 becomes 14 + 395 = 409.
        QTest::newRow("centre") << QPointF(110, 229) << QPointF(100, 14 + 195 * 79.0 / 78.0);
        QTest::newRow("front") << QPointF(110, 34) << QPointF(100, 14);
        QTest::newRow("rear corner") << QPointF(220, 424) << QPointF(210, 409);
    }
    void marks_map_onto_the_car()
    {
        QFETCH(QPointF, mark);
        QFETCH(QPointF, onCar);
        const QPointF got = contract::markOnCar(mark.x(), mark.y());
        QVERIFY2(std::abs(got.x() - onCar.x()) < 1e-9 && std::abs(got.y() - onCar.y()) < 1e-9,
                 qPrintable(QString("%1,%2").arg(got.x()).arg(got.y())));
        // Checks the centre against a number worked out by hand, apart from the formula in the
        // table.
        if (mark == QPointF(110, 229))
            QVERIFY(std::abs(got.y() - 211.5) < 0.05);
    }

    // The fraction is the level divided by 8, held between 0 and 1. An empty gauge has no fill
    // colour. The low-fuel colour includes the quarter itself, so 2 still gets it and 3 is the
    // first level with the normal one.
    void gauge_rules_data()
    {
        QTest::addColumn<int>("fuel");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("fill"); // "" none
        QTest::newRow("below empty") << -1 << 0.0 << "";
        QTest::newRow("empty") << 0 << 0.0 << "";
        QTest::newRow("one eighth") << 1 << 0.125 << "#b26a00";
        QTest::newRow("a quarter") << 2 << 0.25 << "#b26a00";
        QTest::newRow("three eighths") << 3 << 0.375 << "#1b1f27";
        QTest::newRow("full") << 8 << 1.0 << "#1b1f27";
        QTest::newRow("above full") << 12 << 1.0 << "#1b1f27";
    }
    void gauge_rules()
    {
        QFETCH(int, fuel);
        QFETCH(double, fraction);
        QFETCH(QString, fill);
        const double f = contract::fuelFraction(fuel);
        QCOMPARE(f, fraction);
        const auto colour = contract::gaugeFillColor(f);
        // A gauge without fill gives a null QString here, which compares equal to the empty text
        // of the row.
        QCOMPARE(colour ? colour->name() : QString(), fill);
        // The needle: left end when empty, top at a half, right end when full.
        const QPointF tip = contract::needleTip(f);
        // The hub is at (60,60) and the needle is 34 long. y grows downwards, so the sine is
        // subtracted: 0 gives (26,60), a half gives (60,26) and 1 gives (94,60).
        const QPointF expected(60 - 34 * std::cos(f * M_PI), 60 - 34 * std::sin(f * M_PI));
        QVERIFY(std::abs(tip.x() - expected.x()) < 1e-9 && std::abs(tip.y() - expected.y()) < 1e-9);
    }

    // The same half circle as the needle's, at radius 46: its ends lie at 60 − 46 = 14 and 60 + 46
    // = 106, its top at 14.
    void gauge_ends()
    {
        QVERIFY(std::abs(contract::gaugePoint(0, 46).x() - 14) < 1e-9);
        QVERIFY(std::abs(contract::gaugePoint(1, 46).x() - 106) < 1e-9);
        QVERIFY(std::abs(contract::gaugePoint(0.5, 46).y() - 14) < 1e-9);
    }
};
KAVLO_TEST(ContractDrawingRules)

class ContractDocument : public QObject {
    Q_OBJECT
private slots:
    // The table carries just the index, as a DocCase with its std::function would otherwise have
    // to be registered as a meta type for QFETCH.
    void documents_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < docCases().size(); ++i)
            QTest::newRow(docCases()[i].name) << i;
    }
    void documents()
    {
        QFETCH(int, index);
        const DocCase &c = docCases()[index];
        // A fresh Fixture for each row, so a change made by one case can't reach the next.
        Fixture f;
        c.setup(f);
        const PdfProbe probe = buildAndProbe(f);
        // Must come before the searches: on an unreadable PDF the checks for absent strings would
        // pass for no reason.
        QVERIFY2(probe.ok, qPrintable(probe.error));
        const QString all = amounts(probe.flatAll());
        for (const QString &s : c.present)
            QVERIFY2(all.contains(s), qPrintable("missing: " + s + "\n" + all));
        for (const QString &s : c.absent)
            QVERIFY2(!all.contains(s), qPrintable("unexpected: " + s + "\n" + all));
        if (c.pages)
            QCOMPARE(probe.pages, c.pages);
        for (const auto &[page, s] : c.onPage)
            QVERIFY2(amounts(probe.flat(page)).contains(s), qPrintable(QString("page %1 lacks %2").arg(page).arg(s)));
        // Every page carries the signature lines.
        for (int p = 1; p <= probe.pages; ++p)
            QVERIFY2(probe.flat(p).contains(f.lang == "en" ? "Lessee" : "Qiramarrësi"), qPrintable(QString::number(p)));
    }

    // Two documents that differ in the KASKO flag alone are compared line by line. The total of
    // 150 leaves a residual of 30 over the 120 for the days, so the price row changes its label as
    // well as the insurance row its text.
    void kasko_changes_only_its_two_rows()
    {
        Fixture off;
        off.rental.total = 150;
        Fixture on = off;
        on.kasko = true;
        const QStringList a = amounts(buildAndProbe(off).flatAll()).split('\n');
        const QStringList b = amounts(buildAndProbe(on).flatAll()).split('\n');
        // The line counts must match first; one extra line would shift the rest and make each
        // later pair look changed.
        QCOMPARE(a.size(), b.size());
        QStringList changed;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                changed << a[i].trimmed() + " | " + b[i].trimmed();
        QCOMPARE(changed, QStringList({"Të tjera 30 € | Sigurimi KASKO 30 €",
                                       "Sigurimi Pa KASKO (vetëm TPL) | Sigurimi Me KASKO (sigurim i plotë)"}));
    }

    void information_and_embedded_fonts()
    {
        const PdfProbe probe = buildAndProbe(Fixture());
        QVERIFY2(probe.ok, qPrintable(probe.error));
        QVERIFY2(probe.info.contains(QRegularExpression("Title:\\s+Kontratë qiraje automjeti 2025/007")),
                 qPrintable(probe.info));
        // The line feed right after the name matters: the longer company name starts with the same
        // words and would match without it.
        QVERIFY2(probe.info.contains(QRegularExpression("Author:\\s+Kavlo Rent\n")), qPrintable(probe.info));
        QVERIFY2(probe.info.contains("A4"), qPrintable(probe.info));
        // Both faces embedded, the bold one a real bold font.
        const QStringList fontLines = probe.fonts.split('\n').filter("LiberationSans");
        // The regular face is followed by a blank in the font list and the bold one by "-Bold", so
        // the two patterns can't match each other's line. Exactly one line each means that neither
        // face is in the file twice.
        QVERIFY2(fontLines.filter(QRegularExpression("LiberationSans\\s")).size() == 1, qPrintable(probe.fonts));
        QVERIFY2(fontLines.filter(QRegularExpression("LiberationSans-Bold\\s")).size() == 1, qPrintable(probe.fonts));
        for (const QString &line : fontLines)
            QVERIFY2(line.contains(QRegularExpression("\\syes\\s")), qPrintable(line));
    }

    // A build has to finish before the ids are read. Qt gives −1 for a font it could not register.
    // Both files belong to one family, so the name can't tell regular from bold and two different
    // ids are needed to prove that both were loaded.
    void fonts_are_registered_from_the_assets()
    {
        kavlo::test::await(ContractPdf(sampleRental(), sampleCar(), sampleSettings(), "sq", false, fixedClock()).build());
        QVERIFY(ContractPdf::fontsLoaded());
        const auto [regular, bold] = ContractPdf::fontIds();
        QVERIFY(regular >= 0 && bold >= 0 && regular != bold);
        QCOMPARE(QFontDatabase::applicationFontFamilies(regular), QStringList("Liberation Sans"));
        QCOMPARE(QFontDatabase::applicationFontFamilies(bold), QStringList("Liberation Sans"));
    }

    void a_missing_font_fails_until_it_is_there()
    {
        const QString regular = ":/assets/fonts/LiberationSans-Regular.ttf";
        const QString bold = ":/assets/fonts/LiberationSans-Bold.ttf";
        // Earlier slots may have loaded the fonts already, so setting new paths also has to drop
        // that state; otherwise the build below would succeed with the old faces.
        ContractPdf::setFontAssets(regular, ":/assets/fonts/missing-Bold.ttf");
        const ContractPdf pdf(sampleRental(), sampleCar(), sampleSettings(), "sq", false, fixedClock());
        bool failed = false;
        // The failure has to travel out of the awaited build as a std::exception whose text names
        // the missing file. Any other message leaves failed at false.
        try {
            kavlo::test::await(pdf.build());
        } catch (const std::exception &e) {
            failed = QString::fromUtf8(e.what()).contains("missing-Bold.ttf");
        }
        QVERIFY(failed);
        QVERIFY(!ContractPdf::fontsLoaded());

        // Puts the real paths back, which later builds in this process depend on. The same pdf
        // object is built again, so a failed attempt must not be remembered by it.
        ContractPdf::setFontAssets(regular, bold);
        const QByteArray bytes = kavlo::test::await(pdf.build());
        QVERIFY(bytes.startsWith("%PDF"));
        QVERIFY(ContractPdf::fontsLoaded());
    }
};
KAVLO_TEST(ContractDocument)

#include "contract_test.moc"
