/*
 * Checks the parts of the report page one by one, from period labels and chart geometry to CSV
 * cells, and then a whole exported file. The small tests pass plain values to free functions,
 * while the meter test shows a real widget and the table test measures fonts, so both need a GUI
 * application. wholeFile() takes the full path: records go into a StoreData, the report functions
 * derive figures from it, reportCsv() turns them into bytes, and strictRead() takes those apart
 * again. That reader shares no code with the exporter, so a quoting mistake shows as a wrong
 * number of fields.
 */
#include "support/kavlo_test.h"

#include "features/reports/report_blocks.h"
#include "features/reports/report_csv.h"
#include "features/reports/reports_page.h"
#include "features/reports/revenue_chart.h"
#include "theme/tokens.h"

#include <QtTest>

using namespace kavlo;

namespace {

// Local midnight. Two of these make a period whose end is not part of it: 1 March to 1 April is
// the whole of March.
QDateTime day(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)); }

// Only the values matter to the tests that use these bars; "x" and the empty strings are fillers.
QList<ChartBar> bars(const QList<double> &values)
{
    QList<ChartBar> out;
    for (double v : values)
        out.append({v, QStringLiteral("x"), QString(), QString()});
    return out;
}

// Splits a file on ";" the strict way: quotes hold separators and doubled quotes.
QList<QStringList> strictRead(const QString &text)
{
    QList<QStringList> lines;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, two quotes mean one: the first is kept and the extra step skips the
            // second. This case must come before the closing quote below, which would otherwise
            // end the field at the first of the pair.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(';')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            // Only \r\n ends a line. A lone \r or \n outside quotes stays in the field, so a file
            // with bare \n line ends would come back as one long line.
            fields << field;
            lines << fields;
            fields.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Nothing follows the last field, so it is added here. A blank line therefore reads as one
    // empty field, which wholeFile() uses to find its sections, and a text ending in \r\n gives
    // one such line more.
    fields << field;
    lines << fields;
    return lines;
}

} // namespace

class ReportPieces : public QObject {
    Q_OBJECT
private slots:
    void periodLabels_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QString>("label");
        QTest::newRow("month") << "muaji" << 2025 << 3 << day(2025, 3, 1) << day(2025, 4, 1) << "mars 2025";
        QTest::newRow("year") << "viti" << 2025 << 3 << day(2025, 1, 1) << day(2026, 1, 1) << "Viti 2025";
        // The label names the last day covered, so 5 to 6 March gives the 5th twice. The step back
        // must be a calendar day: in a zone that moves its clock on 30 March, 24 hours before
        // midnight of the 31st is 23:00 on the 29th.
        QTest::newRow("one day") << "periudha" << 2025 << 3 << day(2025, 3, 5) << day(2025, 3, 6)
                                 << "05.03.2025 – 05.03.2025";
        // Across the spring clock change: the last day is the calendar day before the end.
        QTest::newRow("clock change") << "periudha" << 2025 << 3 << day(2025, 3, 1) << day(2025, 3, 31)
                                      << "01.03.2025 – 30.03.2025";
        // Year and month are passed as 2025 and 3 here too, but the label must come from the start
        // and end alone.
        QTest::newRow("all") << "gjitha" << 2025 << 3 << day(2024, 12, 30) << day(2025, 1, 2)
                             << "30.12.2024 – 01.01.2025";
    }
    void periodLabels()
    {
        QFETCH(QString, mode);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QString, label);
        QCOMPARE(reportPeriodLabel(mode, year, month, ReportPeriod{start, end}), label);
    }

    // The maximum is the first multiple of the step that reaches the largest value: 1234 with a
    // step of 250 needs five steps, 1250. A largest value of 0 still gives a maximum of 1, so the
    // axis never has zero height.
    void chartScales_data()
    {
        QTest::addColumn<double>("largest");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("maximum");
        QTest::newRow("0") << 0.0 << 1.0 << 1.0;
        QTest::newRow("7") << 7.0 << 2.0 << 8.0;
        QTest::newRow("99") << 99.0 << 20.0 << 100.0;
        QTest::newRow("1234") << 1234.0 << 250.0 << 1250.0;
        QTest::newRow("5000") << 5000.0 << 1000.0 << 5000.0;
        // Just above 5000 the step of 1000 is kept and a sixth one added. At 5000.4 the step has
        // changed to 2000, and three of them reach the same 6000.
        QTest::newRow("5000.05") << 5000.05 << 1000.0 << 6000.0;
        QTest::newRow("5000.4") << 5000.4 << 2000.0 << 6000.0;
        QTest::newRow("26000") << 26000.0 << 10000.0 << 30000.0;
    }
    void chartScales()
    {
        QFETCH(double, largest);
        QFETCH(double, step);
        QFETCH(double, maximum);
        // The value under test sits between a negative bar and an empty one, so neither the first
        // nor the last bar can pass for the largest.
        const ChartScale s = chartScale(bars({-5, largest, 0}));
        QCOMPARE(s.step, step);
        QCOMPARE(s.max, maximum);
    }

    void axisLabels()
    {
        // From 1000 on, the label counts thousands with at most one decimal: 1250 is 1.25 and
        // rounds up to "1,3k", while 1000 and 25000 show no decimal.
        const QList<std::pair<double, QString>> cases{{0, "0"},       {250, "250"},   {1000, "1k"},
                                                      {1250, "1,3k"}, {2500, "2,5k"}, {12500, "12,5k"},
                                                      {25000, "25k"}};
        for (const auto &[v, text] : cases)
            QCOMPARE(chartAxisLabel(v), text);
    }

    // The plot loses 44 on the left and 6 on the right, so 650 leaves 600 and each of twelve bars
    // gets 50. At 94 the pointer is 50 in, which is already bar 1. The right edge at 644 would
    // give 12 and is held at 11, and with no bars there is no slot width to divide by.
    void barUnderPointer()
    {
        // 650 wide, twelve bars: slots of 50 from x 44 to 644.
        QCOMPARE(chartIndexAt(43.9, 650, 12), std::nullopt);
        QCOMPARE(chartIndexAt(44, 650, 12), std::optional<int>(0));
        QCOMPARE(chartIndexAt(94, 650, 12), std::optional<int>(1));
        QCOMPARE(chartIndexAt(644, 650, 12), std::optional<int>(11)); // clamped
        QCOMPARE(chartIndexAt(644.1, 650, 12), std::nullopt);
        QCOMPARE(chartIndexAt(300, 650, 0), std::nullopt);
    }

    void tooltipPlacement()
    {
        const QSizeF box(100, 50);
        const QList<ChartBar> zeros = bars(QList<double>(12, 0));
        // First bars open to the right of the bar, last ones to its left, the middle centred.
        const QRectF first = chartTooltipRect(0, zeros, 650, 260, box);
        // The box starts 12 before the bar's centre line and runs right; the last one mirrors this
        // and ends 12 beyond its own. That keeps the boxes of the outer bars from hanging over the
        // edges.
        QCOMPARE(first.left(), chartBarX(0, 12, 650) - 12);
        const QRectF last = chartTooltipRect(11, zeros, 650, 260, box);
        QCOMPARE(last.right(), chartBarX(11, 12, 650) + 12);
        const QRectF middle = chartTooltipRect(6, zeros, 650, 260, box);
        QCOMPARE(middle.center().x(), chartBarX(6, 12, 650));
        // All zeros: the box stands on the baseline less 10, 40 above the bottom.
        QCOMPARE(first.bottom(), 260.0 - 40);
        // A bar at the axis maximum: 10 above its top, never above 0.
        const QRectF tall = chartTooltipRect(3, bars({0, 0, 0, 500}), 650, 260, box);
        QCOMPARE(tall.bottom(), 28.0 - 10);
    }

    // One painted list holds the meters: each bar fills its fraction of the width, clamped
    // to 0..1, over the light track.
    void meter_bars_fill_their_clamped_fraction()
    {
        // Besides plain fractions, the list has one above 1, one below 0 and a NaN, which must
        // paint as full, empty and empty.
        const QList<double> fractions{0.5, 1.4, 0.0, -0.2, std::nan(""), 0.25};
        QList<MeterRow> rows;
        for (double f : fractions)
            rows.append({"AA 101 AA", "Fiat Panda", "50,0%", f});
        MetersCard card("Shfrytëzimi sipas makinës", rows);
        // The width is set first, and the height then follows the card's own hint. Showing it and
        // running the events lets the layout settle before the list is measured.
        card.resize(500, 10);
        card.resize(500, card.sizeHint().height());
        card.show();
        QCoreApplication::processEvents();
        auto *list = card.findChild<QWidget *>("meterList");
        QVERIFY(list);
        // Rows are separated by 14 with no gap after the last, hence the 14 added before dividing.
        // The check below fails if the division left a remainder.
        const int step = (list->height() + 14) / int(rows.size());
        QCOMPARE(list->height(), int(rows.size()) * step - 14);
        const QImage image = list->grab().toImage();
        const QRgb track = 0xFFDDE5FB;
        for (int i = 0; i < rows.size(); ++i) {
            const int y = i * step + step - 14 - 4; // the middle of the bar
            // std::clamp returns NaN for NaN, and comparing with it is always false, which would
            // make the test expect a full bar; so it becomes 0 first.
            const double f = std::isfinite(fractions[i]) ? std::clamp(fractions[i], 0.0, 1.0) : 0.0;
            // The four points stay clear of every bar's end, so blended edge pixels are not read.
            // For 0.5 the first two must be filled and the last two show the track; for 0.25 only
            // the first is filled.
            for (const double at : {0.1, 0.4, 0.6, 0.9}) {
                const QRgb pixel = image.pixel(int(at * list->width()), y);
                QVERIFY2((pixel == track) == (at > f), qPrintable(QStringLiteral("row %1 at %2").arg(i).arg(at)));
            }
        }
        // Without rows the card must not create the list at all.
        QVERIFY(!MetersCard("Bosh", {}).findChild<QWidget *>("meterList"));
    }

    // A table measures only the texts that can widen a column; each column must still be
    // as wide as its widest text (cells: 12.5, the first column in weight 600) and 4 of
    // padding on each side, or its heading.
    void table_columns_fit_their_widest_text()
    {
        // Counting characters is not enough to find the widest text: ten letters i can be narrower
        // than "WAVE". Two-line cells count by their wider line, not by both together.
        const QList<QStringList> rows{{"Fiat Panda\nAA 101 AA", "iiiiiiiiii", "1.234.567 €"},
                                      {"VW Golf\nWWW 2", "WAVE", "—"},
                                      {"Ŝkoda", "ÆØÅ ëç", "日本語テキスト"},
                                      {"A", "11", "0,0%"},
                                      {"Ferrari Testarossa\nBB", "W", "99,9%"}};
        const QStringList columns{"Automjeti", "Qira", "Pesha"};
        // A table without rows gives the widths of the headings alone, which are the least each
        // column may have.
        QList<double> expected = ReportTable({columns, {}, std::nullopt, {}}).columnWidths();
        for (int c = 0; c < columns.size(); ++c) {
            TextStyle style;
            style.family = "DMSans";
            style.size = 12.5;
            style.weight = c == 0 ? 600 : 400;
            const QFontMetricsF fm(style.font());
            for (const QStringList &row : rows)
                for (const QString &line : row[c].split('\n'))
                    expected[c] = std::max(expected[c], std::ceil(fm.horizontalAdvance(line)) + 8);
        }
        // The widest text may come early or late, so the same rows are measured in both orders and
        // must give the same widths.
        QList<QStringList> reversed(rows.rbegin(), rows.rend());
        QCOMPARE(ReportTable({columns, rows, std::nullopt, {}}).columnWidths(), expected);
        QCOMPARE(ReportTable({columns, reversed, std::nullopt, {}}).columnWidths(), expected);
    }

    void numberCells()
    {
        // Numbers carry one or two decimals, a comma and no thousands separator: 3 gives "3,0" and
        // 1234.567 gives "1234,57". A small negative that rounds to zero loses its sign, and 1e9
        // is written out without an exponent.
        const QList<std::pair<double, QString>> cases{{3, "3,0"},          {2025, "2025,0"}, {37.5, "37,5"},
                                                      {1234.567, "1234,57"}, {0.005, "0,01"},  {-0.004, "0,0"},
                                                      {-2.5, "-2,5"},      {1e9, "1000000000,0"}};
        for (const auto &[v, text] : cases)
            QCOMPARE(csvCell(v), text);
    }

    void textCells()
    {
        // A semicolon, a quote, \r or \n puts the cell in quotes; a comma does not. Texts starting
        // with =, @, + or a tab, or with a minus, get an apostrophe so that a spreadsheet does not
        // take them for formulas, except a phone number or a lone "-". The apostrophe goes inside
        // the quotes, as the last case shows.
        const QList<std::pair<QString, QString>> cases{
            {"Goma", "Goma"},
            {"a;b", "\"a;b\""},
            {"say \"hi\"", "\"say \"\"hi\"\"\""},
            {"two\nlines", "\"two\nlines\""},
            {"lone\rreturn", "\"lone\rreturn\""},
            {"a,b", "a,b"},
            {"=SUM(A1)", "'=SUM(A1)"},
            {"@cmd", "'@cmd"},
            {"+355 69 204 5566", "+355 69 204 5566"},
            {"-", "-"},
            {"-2+3", "'-2+3"},
            {"+A1", "'+A1"},
            {"\tx", "'\tx"},
            {"=a;b", "\"'=a;b\""},
        };
        for (const auto &[in, out] : cases)
            QCOMPARE(csvCell(in), out);
    }

    void fileNames()
    {
        // Each run of characters other than ASCII letters and digits becomes a single hyphen: ë
        // turns into one, and so does the dash with its two spaces.
        QCOMPARE(reportFileName("mars 2025"), QStringLiteral("Raport-kavlo-mars-2025.csv"));
        QCOMPARE(reportFileName("nëntor 2025"), QStringLiteral("Raport-kavlo-n-ntor-2025.csv"));
        QCOMPARE(reportFileName("01.03.2025 – 31.03.2025"), QStringLiteral("Raport-kavlo-01-03-2025-31-03-2025.csv"));
    }

    // A small company: two cars, a rental across two months, a cancelled one, an expense
    // without category, eleven clients, one named with ";" and a quote.
    void wholeFile()
    {
        StoreData data;
        data.cars.put(Car{.id = "c1", .plate = "AA 101 AA", .make = "Fiat", .model = "Panda"});
        data.cars.put(Car{.id = "c2", .plate = "BB 202 BB", .make = "VW", .model = "Golf"});
        // Stores one rental directly in data. The total follows from days and rate, and the phone
        // ends in the last two digits of the id, so each client gets a number of their own.
        auto rental = [&data](const QString &id, const QString &car, QDateTime start, int days, double rate,
                              const QString &name, const QString &status = "perfunduar") {
            Rental r;
            r.id = id;
            r.carId = car;
            r.start = start.addSecs(10 * 3600);
            r.end = r.start.addDays(days);
            r.days = days;
            r.rate = rate;
            r.total = days * rate;
            r.status = status;
            r.client->name = name;
            r.client->phone = "+355 69 000 00" + id.right(2);
            r.client->nationality = "Shqipëri";
            data.rentals.put(r);
        };
        rental("r01", "c1", day(2025, 3, 30), 4, 40, "Ana \"Lala\"; Hoxha");
        rental("r02", "c2", day(2025, 3, 10), 2, 50, "Gent", "anuluar");
        for (int i = 3; i <= 12; ++i)
            rental(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')), "c2", day(2025, 3, i), 1, 30,
                   QStringLiteral("Klient %1").arg(i));
        // The empty category must come out under "Tjetër" further down.
        data.expenses.put(Expense{.id = "e1", .carId = "c1", .category = "", .date = "2025-03-15", .amount = 12.5});
        const ReportPeriod range{day(2025, 3, 1), day(2025, 4, 1)};
        ReportExport e;
        e.company = "Shqiponja sh.p.k.";
        e.currency = "€";
        // The report comes first, since the year matrix and the year totals below take their cars
        // from it.
        e.report = computeReport(data, range.start, range.end, "all");
        e.clients = computeClientReport(data, range.start, range.end, "all");
        e.periodLabel = "mars 2025";
        const YearMatrix m = yearMatrix(data, 2025, e.report.cars);
        e.months = monthTotals(m, 2025, e.report.cars.size());
        e.shownYear = 2025;
        e.years = yearTotals(data, e.report.cars);
        const QByteArray bytes = reportCsv(e);
        // The file opens with the UTF-8 byte order mark. Its three bytes are cut off below, or the
        // first field would not equal its expected text.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(!bytes.endsWith("\r\n"));
        const QString text = QString::fromUtf8(bytes.mid(3));
        const QList<QStringList> lines = strictRead(text);

        // Head and totals.
        QCOMPARE(lines[0], (QStringList{"Raport i kavlës", "mars 2025"}));
        QCOMPARE(lines[1], (QStringList{"Kompania", "Shqiponja sh.p.k."}));
        QCOMPARE(lines[2], (QStringList{"Monedha", "€"}));
        QCOMPARE(lines[3], QStringList{QString()});
        // r01 has two days in March (30, 31) of its four; ten one-day rentals of 30.
        QCOMPARE(lines[4], (QStringList{"Të ardhura", "380,0"}));
        QCOMPARE(lines[5], (QStringList{"Shpenzime", "12,5"}));
        QCOMPARE(lines[6], (QStringList{"Fitimi bruto", "367,5"}));
        QCOMPARE(lines[7], (QStringList{"Ditë pune", "12"}));
        QCOMPARE(lines[8], (QStringList{"Ditë të mundshme", "62"}));

        // Every section keeps its field count on every line.
        const QHash<QString, int> widths{{"Sipas automjetit", 12}, {"Shpenzimet sipas shërbimit", 3},
                                         {"Sipas muajve, 2025", 7}, {"Krahasimi i viteve", 6},
                                         {"Raporti i klientëve", 2}, {"Klientët", 8}};
        QString section;
        int seen = 0;
        for (int i = 11; i < lines.size(); ++i) {
            // A blank line starts a section and the next line is its title; both are skipped here,
            // so the check below sees headings and data rows only. A line before the first blank
            // one would fail, since an empty section name has a width of 0.
            if (lines[i] == QStringList{QString()}) {
                section = lines.value(i + 1).value(0);
                QVERIFY2(widths.contains(section), qPrintable(section));
                ++seen;
                ++i;
                continue;
            }
            QCOMPARE(lines[i].size(), widths.value(section));
        }
        // Without this count a section that is missing altogether would go unnoticed.
        QCOMPARE(seen, 6);
        QVERIFY(text.contains("\r\n\"Ana \"\"Lala\"\"; Hoxha\";Shqipëri;"));
        QVERIFY(text.contains("\r\nTjetër;1;12,5"));
        // March holds eleven rentals and twelve days. The other two days of r01 fall to April,
        // where the same rental is counted again.
        QVERIFY(text.contains("\r\nmars;11;12;"));
        QVERIFY(text.contains("\r\nprill;1;2;"));
        // Counts and the year are whole numbers; only amounts and shares carry decimals.
        QVERIFY(QRegularExpression("\r\n2025;\\d+;\\d+;\\d+,\\d+;").match(text).hasMatch());
        QVERIFY(text.contains("\r\nKlientë në periudhë;11\r\n"));
        // Eleven client rows, the last line without a line end.
        QVERIFY(text.endsWith("I ri;1;1;30,0;7,89"));
    }
};

KAVLO_TEST(ReportPieces)
#include "report_pieces_test.moc"
