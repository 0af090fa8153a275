/*
 * Checks the rules behind the rental form: price summary and total, document and age warnings,
 * moving the return after a new pickup, the text for conflicting bookings, the status shown in
 * lists and the filling of client fields from a scanned document. The functions under test get
 * their dates, including the current time, as arguments, so the rows can place events exactly on a
 * boundary. Most tests are tables in which a _data slot supplies inputs and expected texts.
 * Expected values are read by column name, either with QFETCH or with the local fetch helper.
 */
#include "support/kavlo_test.h"

#include "core/format.h"
#include "features/rentals/rental_rules.h"
#include "features/rentals/rental_status.h"

#include <QtTest>

#include <optional>

// Qt must know both structs as meta types before they can be columns of test data. The macro has
// to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(kavlo::rentalform::ScanFields)
Q_DECLARE_METATYPE(kavlo::ScannedDocument)

using namespace kavlo;
using namespace kavlo::rentalform;

namespace {
// A column of the current data row, where QFETCH's declaration does not fit.
template<class T>
T fetch(const char *name)
{
    // qData gives an untyped pointer into the current row and stops the test when T is not the
    // column's exact type, so the cast is only reached with a match. The value is copied out.
    return *static_cast<T *>(QTest::qData(name, qMetaTypeId<T>()));
}
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}
} // namespace

// What the rental form shows beside its fields, in Europe/Tirane.
class RentalFormRules : public QObject {
    Q_OBJECT
private slots:
    void summary_and_total_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("total");
        // 3 × 35 = 105, less 10 is 95. The summary shows the discount with the true minus sign
        // U+2212 and not the hyphen typed in the field.
        QTest::newRow("discount") << at(2025, 5, 14, 10) << at(2025, 5, 17, 10) << "35" << "-10"
                                  << QStringLiteral("3 ditë × 35 € \u2212 10 €") << "95 €";
        // A comma is the decimal mark in the input: "15,5" reads as 15.50, and 105 + 15.50 =
        // 120.50. Amounts with cents show two decimals, whole ones none.
        QTest::newRow("surcharge") << at(2025, 5, 14, 10) << at(2025, 5, 17, 10) << "35" << "15,5"
                                   << QStringLiteral("3 ditë × 35 € + 15,50 €") << "120,50 €";
        // An extra of zero, like an empty one, leaves no term in the summary.
        QTest::newRow("no extra") << at(2025, 5, 14, 10) << at(2025, 5, 17, 10) << "35" << "0"
                                  << QStringLiteral("3 ditë × 35 €") << "105 €";
        // A rental is charged for at least one day, even when start and end are equal.
        QTest::newRow("equal times are a day") << at(2025, 5, 14, 10) << at(2025, 5, 14, 10) << "35" << ""
                                               << QStringLiteral("1 ditë × 35 €") << "35 €";
        QTest::newRow("one hour is a day") << at(2025, 5, 14, 10) << at(2025, 5, 14, 11) << "35" << ""
                                           << QStringLiteral("1 ditë × 35 €") << "35 €";
        // Text that is no number counts as 0, so the form can still show a total while the price
        // is being typed.
        QTest::newRow("unreadable price is 0") << at(2025, 5, 14, 10) << at(2025, 5, 16, 10) << "abc" << ""
                                               << QStringLiteral("2 ditë × 0 €") << "0 €";
        // The dot groups thousands and the comma starts the decimals, so this is 1200.50. Reading
        // the dot as a decimal mark would give a far smaller price.
        QTest::newRow("grouped price") << at(2025, 5, 14, 10) << at(2025, 5, 15, 10) << "1.200,50" << ""
                                       << QStringLiteral("1 ditë × 1.200,50 €") << "1.200,50 €";
    }
    void summary_and_total()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QString, rate);
        QFETCH(QString, extra);
        // The same day count feeds the summary and the total, so the two lines cannot disagree
        // about the length.
        const qint64 days = rentalDays(start, end);
        QCOMPARE(summaryText(days, amountOf(rate), amountOf(extra), QStringLiteral("€")), fetch<QString>("summary"));
        QCOMPARE(money(rentalTotal(days, amountOf(rate), amountOf(extra)), QStringLiteral("€")),
                 fetch<QString>("total"));
    }

    void kasko_warning_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("carKnown");
        QTest::addColumn<QString>("kaskoDate");
        QTest::addColumn<QString>("warning");
        // A null string stands for "no warning". The test turns an empty optional into the same
        // value before comparing.
        const QString none;
        const QString noDate = QStringLiteral("Kjo makinë nuk ka datë kaskoje te dokumentet.");
        QTest::newRow("not ticked") << false << true << "" << none;
        // A car that cannot be found gets the same text as one without a kasko date, provided the
        // box is ticked.
        QTest::newRow("car gone") << true << false << "" << noDate;
        QTest::newRow("no date") << true << true << "" << noDate;
        // The return is on 17 May at 18:00. Cover that expires that day still counts as enough, as
        // only the dates are compared; the 16th is the first date that warns.
        QTest::newRow("on the return day") << true << true << "2025-05-17" << none;
        QTest::newRow("a day earlier") << true << true << "2025-05-16"
                                       << QStringLiteral("Kasko e kësaj makine skadon më 16.05.2025, para "
                                                         "përfundimit të qirasë.");
    }
    void kasko_warning()
    {
        QFETCH(bool, ticked);
        QFETCH(bool, carKnown);
        QFETCH(QString, kaskoDate);
        Car car;
        // Leaves the key out entirely when there is no date, so the row tests a missing entry and
        // not an empty one.
        if (!kaskoDate.isEmpty())
            car.docs.insert(QStringLiteral("kasko"), kaskoDate);
        const std::optional<QString> w = kaskoWarning(ticked, carKnown ? &car : nullptr, at(2025, 5, 17, 18));
        QCOMPARE(w.value_or(QString()), fetch<QString>("warning"));
    }

    // The car's documents that lapse before the return warn; the kasko only once.
    void car_doc_warnings_data()
    {
        QTest::addColumn<QString>("tpl");
        QTest::addColumn<QString>("kolaudim");
        QTest::addColumn<QString>("kaskoDate");
        QTest::addColumn<bool>("kaskoTicked");
        QTest::addColumn<QStringList>("warnings");
        // The rental runs 14–17 May 2025 and is written on 10 May.
        QTest::newRow("all valid past the return") << "2025-05-17"
                                                   << "2026-01-01"
                                                   << "2025-12-31" << false << QStringList{};
        QTest::newRow("no dates") << ""
                                  << ""
                                  << "" << false << QStringList{};
        // Expires after the 10th, when the rental is written, but before the return on the 17th,
        // so the text says that it will expire during the rental.
        QTest::newRow("TPL during the rental")
            << "2025-05-15"
            << ""
            << "" << false
            << QStringList{
                   "Siguracioni TPL i kësaj makine skadon më 15.05.2025, para përfundimit të qirasë."};
        // Already past on the 10th, so the wording changes to "has expired" and the return is not
        // mentioned.
        QTest::newRow("kolaudim already expired")
            << ""
            << "2025-04-30"
            << "" << false << QStringList{"Kolaudimi i kësaj makine ka skaduar më 30.04.2025."};
        QTest::newRow("kasko not ticked: the rental does not take it") << ""
                                                                       << ""
                                                                       << "2025-05-16" << false << QStringList{};
        QTest::newRow("kasko ticked: its own warning says it") << ""
                                                               << ""
                                                               << "2025-05-16" << true << QStringList{};
        // The order is fixed, TPL before kolaudim, and each line picks its own wording: 1 May is
        // past on the 10th, 16 May is still ahead.
        QTest::newRow("two, in order")
            << "2025-05-01"
            << "2025-05-16"
            << "" << false
            << QStringList{"Siguracioni TPL i kësaj makine ka skaduar më 01.05.2025.",
                           "Kolaudimi i kësaj makine skadon më 16.05.2025, para "
                           "përfundimit të qirasë."};
    }
    void car_doc_warnings()
    {
        Car car;
        // The same word names the test column and the key in the car's documents, so renaming one
        // means renaming the other.
        for (const char *key : {"tpl", "kolaudim"})
            if (const QString d = fetch<QString>(key); !d.isEmpty())
                car.docs.insert(QString::fromLatin1(key), d);
        if (const QString d = fetch<QString>("kaskoDate"); !d.isEmpty())
            car.docs.insert(QStringLiteral("kasko"), d);
        // The return comes first and the moment of writing second. Both are date-times, so
        // swapping them would compile and change the results.
        QCOMPARE(carDocWarnings(&car, fetch<bool>("kaskoTicked"), at(2025, 5, 17, 18), at(2025, 5, 10, 9)),
                 fetch<QStringList>("warnings"));
        // Without a car there is nothing to warn about, and the null pointer has to be accepted.
        QVERIFY(carDocWarnings(nullptr, false, at(2025, 5, 17, 18), at(2025, 5, 10, 9)).isEmpty());
    }

    void client_warnings_data()
    {
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QStringList>("warnings");
        const QDateTime june14 = at(2025, 6, 14, 10);
        const QString licence =
            QStringLiteral("Patenta e klientit skadon më 16.06.2025, para kthimit të makinës.");
        // The pickup on 14 June gives a return on the 17th, so a licence valid until the 16th is
        // one day short. One valid until the 17th passes.
        QTest::newRow("licence the day before the return") << "2025-06-16" << "" << june14 << QStringList{licence};
        QTest::newRow("licence on the return day") << "2025-06-17" << "" << june14 << QStringList{};
        // Age is taken on the pickup date and not on the return. Born on 15 June 2004, the client
        // is 20 on 14 June 2025 and turns 21 the next day, during the rental.
        QTest::newRow("20 the day before the birthday")
            << "" << "2004-06-15" << june14
            << QStringList{QStringLiteral("Klienti është 20 vjeç në datën e marrjes (kushtet e kontratës kërkojnë "
                                          "mbi 21 vjeç).")};
        // The limit includes the birthday itself: at 21 years exactly there is no warning.
        QTest::newRow("21 on the birthday") << "" << "2004-06-15" << at(2025, 6, 15, 10) << QStringList{};
        QTest::newRow("both, licence first")
            << "2025-06-16" << "2004-06-15" << june14
            << QStringList{licence, QStringLiteral("Klienti është 20 vjeç në datën e marrjes (kushtet e kontratës "
                                                   "kërkojnë mbi 21 vjeç).")};
        // A date that cannot be parsed, such as month 13 without a day, gives no warning instead
        // of a wrong one.
        QTest::newRow("unreadable dates") << "x" << "2004-13" << june14 << QStringList{};
    }
    void client_warnings()
    {
        QFETCH(QDateTime, start);
        // The return is three days later, in the evening.
        QCOMPARE(clientWarnings(fetch<QString>("expiry"), fetch<QString>("birth"), start,
                                QDateTime(start.date().addDays(3), QTime(18, 0))),
                 fetch<QStringList>("warnings"));
    }

    void return_after_a_new_pickup_data()
    {
        QTest::addColumn<QDateTime>("oldStart");
        QTest::addColumn<QDateTime>("oldEnd");
        QTest::addColumn<QDateTime>("newStart");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime s = at(2025, 5, 14, 10);
        // The length of the old rental is carried over to the new pickup: 20 May 9:00 plus 2 days
        // is 22 May 9:00.
        QTest::newRow("after the return, span 2 days")
            << s << s.addDays(2) << at(2025, 5, 20, 9) << at(2025, 5, 22, 9);
        // A span too short to be a rental, or a negative one as in the next row, is replaced by
        // one full day, so the new return lies after the new pickup.
        QTest::newRow("span of 30 s gives a day") << s << s.addSecs(30) << at(2025, 5, 20, 9) << at(2025, 5, 21, 9);
        QTest::newRow("negative span gives a day")
            << s << s.addSecs(-3600) << at(2025, 5, 20, 9) << at(2025, 5, 21, 9);
        // The new pickup falls exactly on the old return, 16 May 10:00, and the return moves on to
        // 18 May 10:00.
        QTest::newRow("on the return moves it") << s << s.addDays(2) << s.addDays(2) << s.addDays(4);
        // A 3-day rental stays 3 days, whichever way the pickup moves.
        QTest::newRow("a day later keeps the length") << s << s.addDays(3) << s.addDays(1) << s.addDays(4);
        QTest::newRow("earlier keeps the length")
            << s << s.addDays(3) << at(2025, 5, 12, 9) << at(2025, 5, 15, 9);
        // 5400 seconds are 1 h 30 min. The remainder beside the whole days is kept: 20 May 8:00
        // plus 2 days and 1:30 is 22 May 9:30.
        QTest::newRow("hours beside the days")
            << s << s.addDays(2).addSecs(5400) << at(2025, 5, 20, 8) << at(2025, 5, 22, 9, 30);
        // Over the spring change of the clocks (29 March 2026): the wall clock's hours stay.
        QTest::newRow("over a change of the clocks")
            << s << s.addDays(3) << at(2026, 3, 28, 10) << at(2026, 3, 31, 10);
    }
    void return_after_a_new_pickup()
    {
        QCOMPARE(returnAfterNewPickup(fetch<QDateTime>("oldStart"), fetch<QDateTime>("oldEnd"),
                                      fetch<QDateTime>("newStart")),
                 fetch<QDateTime>("expected"));
    }

    void car_entries_and_conflicts()
    {
        QCOMPARE(carEntryText(Car{.plate = "AA 123 BB", .make = "Toyota", .model = "Yaris"}),
                 QStringLiteral("AA 123 BB — Toyota Yaris"));
        // An empty make must leave no double space before the model, and a car in maintenance
        // carries a note after its name.
        QCOMPARE(carEntryText(Car{.plate = "AB 1", .make = "", .model = "Golf", .status = "mirembajtje"}),
                 QStringLiteral("AB 1 — Golf (në mirëmbajtje)"));

        Rental a{.start = at(2025, 5, 14, 10), .end = at(2025, 5, 17, 10)};
        a.client->name = QStringLiteral("Arta Kola");
        // No client name is set, so the conflict text falls back to the word "klient".
        Rental b{.start = at(2025, 5, 18, 9), .end = at(2025, 5, 19, 9)};
        // No conflicts give an empty text, without the introductory words.
        QCOMPARE(conflictText({}), QString());
        QCOMPARE(conflictText({a, b}),
                 QStringLiteral("Makina është e zënë: Arta Kola 14.05.2025–17.05.2025, klient 18.05.2025–19.05.2025."));
    }
};
KAVLO_TEST(RentalFormRules)

// A reservation whose pickup has passed without a hand-over shows as late for its pickup.
class RentalShownStatus : public QObject {
    Q_OBJECT
private slots:
    void late_for_pickup_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("startInHours"); // from now
        QTest::addColumn<bool>("handedOver");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("reserved, pickup ahead") << "rezervuar" << 2 << false << "rezervuar"
                                                << "Rezervuar";
        // The pickup was due at 11:00 and it is 12:00, so both the key and the label change. The
        // stored status stays "rezervuar"; this state exists only for display.
        QTest::newRow("reserved, pickup passed") << "rezervuar" << -1 << false << "pa-dorezuar"
                                                 << "Rezervuar · Pa dorëzuar";
        // A hand-over record is enough to stop the late mark, even though the status has not moved
        // on from reserved.
        QTest::newRow("reserved with a hand-over record") << "rezervuar" << -1 << true << "rezervuar"
                                                          << "Rezervuar";
        QTest::newRow("active") << "aktiv" << -1 << true << "aktiv"
                                << "Me qira";
        // Only reservations can be late for their pickup; a cancelled rental five hours past its
        // start keeps its own label.
        QTest::newRow("cancelled") << "anuluar" << -5 << false << "anuluar"
                                   << "Anuluar";
    }
    void late_for_pickup()
    {
        const QDateTime now = at(2025, 5, 14, 12);
        Rental r;
        r.status = fetch<QString>("status");
        r.start = now.addSecs(3600 * fetch<int>("startInHours"));
        r.end = now.addDays(3);
        if (fetch<bool>("handedOver"))
            r.checkout = RawJson(QJsonObject{{"km", 1000}});
        const ShownStatus shown = shownStatus(r, now);
        QCOMPARE(shown.key, fetch<QString>("key"));
        QCOMPARE(shown.label, fetch<QString>("label"));
        // The two functions must agree in each row, since one decides the label and the other
        // answers the same question as a yes or no.
        QCOMPARE(awaitsHandOver(r, now), shown.key == QLatin1String("pa-dorezuar"));
        if (awaitsHandOver(r, now))
            QVERIFY(shown.tone == KavloTone::amber);
    }
};
KAVLO_TEST(RentalShownStatus)

// What a document reading writes into the client fields, and the line it leaves.
class ScanIntoForm : public QObject {
    Q_OBJECT
private slots:
    void apply_data()
    {
        QTest::addColumn<ScanFields>("before");
        QTest::addColumn<ScannedDocument>("doc");
        QTest::addColumn<ScanFields>("after");
        QTest::addColumn<int>("changed");
        // The form starts with the document type preset to "ID", which matters for the counts of
        // changed fields below.
        const ScanFields empty{.idType = "ID"};
        const ScannedDocument card{.docType = "id", .name = "Arta Kola", .docNo = "I12345678A", .birth = "1990-04-02",
                                   .nationality = "Shqiptare", .address = "Rr. Kavajës 5"};
        ScannedDocument passport = card;
        passport.docType = "passport";
        // Filled by position, so the values follow the order of the struct's members. The two
        // empty strings are the licence number and its expiry.
        const ScanFields read{"Arta Kola", "I12345678A", "", "Shqiptare", "Rr. Kavajës 5", "ID", "1990-04-02", ""};
        ScanFields readPassport = read;
        readPassport.idType = "Pasaportë";
        // Name, number, nationality, address and birth date change, which makes 5. The type was
        // "ID" before and is not counted.
        QTest::newRow("identity card into an empty form") << empty << card << read << 5;
        QTest::newRow("passport changes the type too") << empty << passport << readPassport << 6;
        // Reading a document again must report 0, because the count is of values that differ and
        // not of values that were read.
        QTest::newRow("the same document twice") << read << card << read << 0;
        ScanFields spaced = read;
        spaced.name = "  Arta Kola ";
        // The comparison ignores outer spaces, but the field is left as typed and is not tidied
        // up.
        QTest::newRow("equal after trimming is no change") << spaced << card << spaced << 0;

        // The licence's own number is empty here and only the document number was read.
        const ScannedDocument licence{.docType = "licence", .name = "Arta Kola", .docNo = "AL123",
                                      .license = "", .licenseExpiry = "2031-01-09"};
        ScanFields bothNumbers{.name = "Arta Kola", .idNo = "AL123", .license = "AL123", .idType = "Patentë",
                               .licenseExpiry = "2031-01-09"};
        // With no document number in the form, AL123 goes into both number fields and the type
        // becomes "Patentë". With the expiry that makes 4 changes; the name is equal.
        QTest::newRow("licence into an empty number")
            << ScanFields{.name = "Arta Kola", .idType = "ID"} << licence << bothNumbers << 4;
        ScanFields withNumber{.name = "Arta Kola", .idNo = "I999", .idType = "ID"};
        ScanFields licenceOnly = withNumber;
        licenceOnly.license = "AL123";
        licenceOnly.licenseExpiry = "2031-01-09";
        // A document number already in the form is kept, together with its type, so a licence does
        // not displace an identity card. Only the licence number and its expiry are written.
        QTest::newRow("licence beside a document number") << withNumber << licence << licenceOnly << 2;
        ScannedDocument licenceOwnNumber = licence;
        licenceOwnNumber.license = "PAT-7";
        ScanFields own = licenceOnly;
        own.license = "PAT-7";
        // When the scan holds both, PAT-7 is preferred over the document number AL123 for the
        // licence field.
        QTest::newRow("the licence's own number first") << withNumber << licenceOwnNumber << own << 2;
        // Empty scan values do not clear what the form already holds.
        QTest::newRow("nothing read") << read << ScannedDocument{.docType = "id"} << read << 0;
    }
    void apply()
    {
        QFETCH(ScanFields, before);
        QFETCH(ScannedDocument, doc);
        ScanFields fields = before;
        // applyScan changes the fields in place and returns the count, so it has to run before the
        // fields are compared below.
        QCOMPARE(applyScan(fields, doc), fetch<int>("changed"));
        QCOMPARE(fields, fetch<ScanFields>("after"));
    }

    void result_line_data()
    {
        QTest::addColumn<QString>("docType");
        QTest::addColumn<int>("changed");
        QTest::addColumn<QString>("line");
        QTest::newRow("id") << "id" << 5 << "U lexua një ID — 5 fusha u plotësuan. Kontrolloji para se të ruash.";
        QTest::newRow("passport") << "passport" << 6
                                  << "U lexua një pasaportë — 6 fusha u plotësuan. Kontrolloji para se të ruash.";
        // The line uses the same word, "fusha", for one field as for several, so there is no
        // singular form to choose.
        QTest::newRow("licence") << "licence" << 1
                                 << "U lexua një patentë — 1 fusha u plotësuan. Kontrolloji para se të ruash.";
        // With no change the line gets another ending, which drops both the count and the request
        // to check the fields.
        QTest::newRow("id, nothing new") << "id" << 0 << "U lexua një ID, por pa të dhëna të reja.";
        QTest::newRow("passport, nothing new") << "passport" << 0 << "U lexua një pasaportë, por pa të dhëna të reja.";
        QTest::newRow("licence, nothing new") << "licence" << 0 << "U lexua një patentë, por pa të dhëna të reja.";
        // A kind outside the three known ones still gives a full sentence, naming it an unknown
        // document and not showing the raw word.
        QTest::newRow("other kind") << "visa" << 0 << "U lexua një dokument i panjohur, por pa të dhëna të reja.";
    }
    void result_line()
    {
        QFETCH(QString, docType);
        QFETCH(int, changed);
        QCOMPARE(scanResultLine(docType, changed), fetch<QString>("line"));
    }
};
KAVLO_TEST(ScanIntoForm)

#include "rental_rules_test.moc"
