/*
 * Pins how stored rows turn into records, which JSON text records turn into, and the rules
 * computed from them. Reading is forgiving about numbers and flags, which fall back to defaults,
 * but throws RowReadError when required fields or the shape of nested data are wrong. Writing is
 * compared byte for byte and then read back. Rows carry UTC while records hold local time, and the
 * expected values need a local zone two hours ahead of UTC in June: 08:00Z reads as 10:00.
 */
#include "support/kavlo_test.h"

#include "models/car.h"
#include "models/company_settings.h"
#include "models/doc_type.h"
#include "models/expense.h"
#include "models/inspection.h"
#include "models/rental.h"
#include "models/row_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace kavlo;

namespace {
// A fixture that does not parse stops the run at once. Otherwise it would turn into an empty
// object and look like a row with missing fields.
QJsonObject obj(const char *json)
{
    QJsonParseError err;
    const auto doc = QJsonDocument::fromJson(QByteArray(json), &err);
    if (err.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", json);
    return doc.object();
}
// Built without a zone, so the result is in local time and its UTC form depends on the zone the
// tests run in.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}
// Holds just enough for a rental to be readable, with the two times in different spellings of UTC.
// Other tests cut off the closing brace and append more fields, so the text has to end with it.
const char *kRentalRow = R"({"id":"r1","company_id":"k1","car_id":"c1","start_at":"2024-06-01T08:00:00Z",
    "end_at":"2024-06-03T08:00:00.000+00:00"})";
} // namespace

class RecordReading : public QObject {
    Q_OBJECT
private slots:
    // A row without fuel or gear reads as empty text, while a car made in code starts with
    // "Benzinë" and "Manual". Missing data is thus not shown as if someone had entered it. Status
    // differs: it falls back to "aktiv" on reading.
    void car_minimal_row_takes_defaults()
    {
        const Car c = Car::fromRow(obj(R"({"id":"c1","company_id":"k1"})"));
        QCOMPARE(c.plate, QString());
        QCOMPARE(c.fuel, QString());
        QCOMPARE(c.gear, QString());
        QCOMPARE(c.status, QString("aktiv"));
        QCOMPARE(c.km, 0);
        QCOMPARE(c.rate, 0.0);
        QVERIFY(!c.year && !c.seats);
        QVERIFY(c.docs.isEmpty() && c.docFiles.isEmpty());
        const Car fresh{.id = "", .companyId = "k1"};
        QCOMPARE(fresh.fuel, QString("Benzinë"));
        QCOMPARE(fresh.gear, QString("Manual"));
    }

    // Whole numbers are taken from JSON numbers and from text. A fraction is not cut down but
    // counts as unreadable, and the field falls back: kilometres to 0, year to none.
    void car_fields_read_by_rule_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<qint64>("km");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("year"); // -1: none
        QTest::newRow("numbers") << QByteArray(R"("km":12500,"rate":45.5,"year":2019)") << qint64(12500)
                                 << 45.5 << qint64(2019);
        QTest::newRow("text numbers") << QByteArray(R"("km":"12500","rate":"45.5","year":"2019")")
                                      << qint64(12500) << 45.5 << qint64(2019);
        // 12500.5 gives 0, not 12500.
        QTest::newRow("real km") << QByteArray(R"("km":12500.5)") << qint64(0) << 0.0 << qint64(-1);
        QTest::newRow("real text km")
            << QByteArray(R"("km":"12500.5","year":"2019.5")") << qint64(0) << 0.0 << qint64(-1);
        QTest::newRow("nulls") << QByteArray(R"("km":null,"rate":null,"year":null)") << qint64(0) << 0.0
                               << qint64(-1);
        // Text is read with a decimal point only; with a comma the whole value is dropped, so the
        // rate is 0 and not 45.
        QTest::newRow("rate with comma") << QByteArray(R"("rate":"45,5")") << qint64(0) << 0.0 << qint64(-1);
    }
    // Each row is a piece of JSON without braces, put behind the two ids that a car cannot be read
    // without.
    void car_fields_read_by_rule()
    {
        QFETCH(QByteArray, row);
        const Car c =
            Car::fromRow(obj(QByteArray(R"({"id":"c1","company_id":"k1",)" + row + "}").constData()));
        // QTEST looks the column up by name and takes it as the type of the first argument, so
        // column types must be those of the members.
        QTEST(c.km, "km");
        QTEST(c.rate, "rate");
        QFETCH(qint64, year);
        QCOMPARE(c.year.value_or(-1), year);
    }

    // Empty and null dates are dropped, so a key in docs means that there is a value. A number is
    // kept as text, and the keys come back sorted and not in the row's order.
    void car_docs_drop_empty_entries()
    {
        const Car c = Car::fromRow(obj(R"({"id":"c1","company_id":"k1",
            "docs":{"tpl":"2024-09-01","kasko":"","taksa":null,"leje":20250101},
            "doc_files":{"tpl":[{"path":"a.pdf","type":"pdf"}]}})"));
        QCOMPARE(c.docs.keys(), QStringList({"leje", "tpl"}));
        QCOMPARE(c.docs.value("tpl"), QString("2024-09-01"));
        QCOMPARE(c.docs.value("leje"), QString("20250101"));
        // Files are kept as JSON, with the list still inside.
        QCOMPARE(c.docFiles.value("tpl").toArray().size(), 1);
    }

    // These rows mark where forgiving ends. Missing ids and times, a number in a text column, and
    // nested data of the wrong shape must throw, so that no record is built from a row that was
    // misunderstood.
    void unreadable_rows_fail_data()
    {
        // The kind chooses the reader; "inspection-value" passes the document's array as a value.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("row");
        QTest::newRow("car without id") << "car" << QByteArray(R"({"company_id":"k1"})");
        QTest::newRow("car id a number") << "car" << QByteArray(R"({"id":5,"company_id":"k1"})");
        // A text column of a row accepts text only, unlike the fields inside a client, where
        // numbers are turned into text.
        QTest::newRow("car plate a number")
            << "car" << QByteArray(R"({"id":"c1","company_id":"k1","plate":5})");
        QTest::newRow("car docs a list") << "car" << QByteArray(R"({"id":"c1","company_id":"k1","docs":[]})");
        QTest::newRow("car doc_files text")
            << "car" << QByteArray(R"({"id":"c1","company_id":"k1","doc_files":"x"})");
        QTest::newRow("rental without start")
            << "rental"
            << QByteArray(R"({"id":"r1","company_id":"k1","car_id":"c1","end_at":"2024-06-03T08:00:00Z"})");
        // An empty time is as bad as a missing or unreadable one, because a rental has no default
        // period to fall back to.
        QTest::newRow("rental empty end")
            << "rental" << QByteArray(R"({"id":"r1","company_id":"k1","car_id":"c1",
                                                "start_at":"2024-06-01T08:00:00Z","end_at":""})");
        QTest::newRow("rental unreadable end")
            << "rental" << QByteArray(R"({"id":"r1","company_id":"k1","car_id":"c1",
                                                "start_at":"2024-06-01T08:00:00Z","end_at":"soon"})");
        QTest::newRow("rental client text")
            << "rental" << QByteArray(R"({"id":"r1","company_id":"k1","car_id":"c1",
                                                "start_at":"2024-06-01","end_at":"2024-06-02","client":"Ana"})");
        QTest::newRow("rental checkout a list")
            << "rental" << QByteArray(R"({"id":"r1","company_id":"k1","car_id":"c1",
                                                "start_at":"2024-06-01","end_at":"2024-06-02","checkout":[]})");
        // Each group in the client's docs must be a list of objects. A bare path inside the list
        // fails here, and a single object in place of the list fails in the next row.
        QTest::newRow("rental client file not an object")
            << "rental" << QByteArray(R"({"id":"r1","company_id":"k1","car_id":"c1","start_at":"2024-06-01",
                        "end_at":"2024-06-02","client":{"name":"Ana","docs":{"id":["a.jpg"]}}})");
        QTest::newRow("rental client group not a list")
            << "rental" << QByteArray(R"({"id":"r1","company_id":"k1","car_id":"c1","start_at":"2024-06-01",
                        "end_at":"2024-06-02","client":{"docs":{"id":{"path":"a.jpg"}}}})");
        // A missing status gets a default, but one of the wrong type throws.
        QTest::newRow("rental status a number")
            << "rental" << QByteArray(R"({"id":"r1","company_id":"k1","car_id":"c1",
                                                "start_at":"2024-06-01","end_at":"2024-06-02","status":1})");
        QTest::newRow("expense without car") << "expense" << QByteArray(R"({"id":"e1","company_id":"k1"})");
        QTest::newRow("expense files an object")
            << "expense" << QByteArray(R"({"id":"e1","company_id":"k1","car_id":"c1","files":{}})");
        QTest::newRow("expense category a number")
            << "expense" << QByteArray(R"({"id":"e1","company_id":"k1","car_id":"c1","category":3})");
        QTest::newRow("inspection marks an object") << "inspection" << QByteArray(R"({"marks":{}})");
        QTest::newRow("inspection mark a number") << "inspection" << QByteArray(R"({"marks":[1]})");
        // The record as a whole has the wrong type here, which differs from no record at all: that
        // one reads as a fresh inspection.
        QTest::newRow("inspection a list") << "inspection-value" << QByteArray("[1]");
    }
    void unreadable_rows_fail()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, row);
        const QJsonDocument doc = QJsonDocument::fromJson(row);
        // Without this check a typo in a fixture would give an empty object, and the row would
        // pass for the wrong reason because its ids are missing.
        QVERIFY2(!doc.isNull(), row.constData());
        const QJsonObject o = doc.object();
        // The final branch hands over the array itself. Calling object() on such a document gives
        // an empty object, which would read as an inspection full of defaults and not throw.
        if (kind == "car")
            QVERIFY_THROWS_EXCEPTION(RowReadError, Car::fromRow(o));
        else if (kind == "rental")
            QVERIFY_THROWS_EXCEPTION(RowReadError, Rental::fromRow(o));
        else if (kind == "expense")
            QVERIFY_THROWS_EXCEPTION(RowReadError, Expense::fromRow(o));
        else if (kind == "inspection")
            QVERIFY_THROWS_EXCEPTION(RowReadError, Inspection::fromJson(o, QDateTime::currentDateTime()));
        else
            QVERIFY_THROWS_EXCEPTION(
                RowReadError, Inspection::fromJson(QJsonValue(doc.array()), QDateTime::currentDateTime()));
    }

    // Absent inspections and creation time stay empty, while status and days get values: a booking
    // of one day.
    void rental_minimal_row_takes_defaults()
    {
        const Rental r = Rental::fromRow(obj(kRentalRow));
        QCOMPARE(r.status, QString("rezervuar"));
        QCOMPARE(r.days, 1);
        QCOMPARE(r.kasko, false);
        QCOMPARE(r.contractNo, QString());
        QVERIFY(!r.checkout && !r.checkin && !r.createdAt);
        QCOMPARE(r.start, local(2024, 6, 1, 10));
        // Two QDateTime values are equal when they mean the same moment, so the comparison above
        // would also accept a time left in UTC. This one makes sure that it was converted.
        QCOMPARE(r.start.timeSpec(), Qt::LocalTime);
        QCOMPARE(r.end, local(2024, 6, 3, 10));
        // A rental without client data holds an empty client.
        QCOMPARE(r.client, Client());
    }

    // A flag is true for the JSON value true and nothing else; the text "true" and the number 1
    // both read as false. Days fall back to 1 when they cannot be read.
    void rental_fields_read_by_rule_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("kasko");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<double>("total");
        QTest::newRow("flag true") << QByteArray(R"("kasko":true,"days":3,"total":300)") << true << qint64(3)
                                   << 300.0;
        QTest::newRow("flag as text") << QByteArray(R"("kasko":"true")") << false << qint64(1) << 0.0;
        QTest::newRow("flag as number") << QByteArray(R"("kasko":1)") << false << qint64(1) << 0.0;
        QTest::newRow("days as text")
            << QByteArray(R"("days":"4","total":"120.5")") << false << qint64(4) << 120.5;
        // 2.5 is neither cut to 2 nor rounded to 3; it counts as unreadable and gives the default.
        QTest::newRow("days real") << QByteArray(R"("days":2.5)") << false << qint64(1) << 0.0;
        QTest::newRow("days null") << QByteArray(R"("days":null)") << false << qint64(1) << 0.0;
        // Zero is a readable number and is kept. The default is for missing or unreadable values,
        // not a lower limit.
        QTest::newRow("days zero") << QByteArray(R"("days":0)") << false << qint64(0) << 0.0;
    }
    void rental_fields_read_by_rule()
    {
        QFETCH(QByteArray, extra);
        QByteArray row(kRentalRow);
        // Takes the closing brace off the base row, so the extra fields can follow after a comma.
        row.chop(1);
        const Rental r = Rental::fromRow(obj((row + "," + extra + "}").constData()));
        QTEST(r.kasko, "kasko");
        QTEST(r.days, "days");
        QTEST(r.total, "total");
    }

    // Inspections stay in the rental as the JSON they came as, and a null one counts as not made.
    void rental_keeps_inspections_and_creation()
    {
        QByteArray row(kRentalRow);
        row.chop(1);
        row +=
            R"(,"checkout":{"km":100,"zzz":"kept"},"checkin":null,"created_at":"2024-05-30T12:00:00.123456+00:00"})";
        const Rental r = Rental::fromRow(obj(row.constData()));
        QVERIFY(r.checkout && !r.checkin);
        // A key unknown to the program survives, because the object is not taken apart when the
        // rental is read.
        QCOMPARE(r.checkout->value("zzz").toString(), QString("kept"));
        QVERIFY(r.createdAt);
        // The row gives six decimals of a second but QDateTime holds milliseconds, so .123456
        // becomes 123. Comparing in UTC keeps this line independent of the local zone.
        QCOMPARE(r.createdAt->toUTC(), QDateTime(QDate(2024, 5, 30), QTime(12, 0, 0, 123), Qt::UTC));
    }

    // Client fields accept any simple value: 12345 becomes "12345", true becomes "true" and null
    // becomes empty.
    void client_reads_any_as_text()
    {
        const Client c = Client::fromJson(obj(R"({"name":"Ana","idNo":12345,"phone":null,"license":true,
            "birth":"1990-01-02","docs":{"license":[{"path":"l.jpg","type":"image"}],"id":null}})"));
        QCOMPARE(c.name, QString("Ana"));
        QCOMPARE(c.idNo, QString("12345"));
        QCOMPARE(c.phone, QString());
        QCOMPARE(c.license, QString("true"));
        QCOMPARE(c.files("license").size(), 1);
        // A null group of files reads as an empty list and does not throw, unlike a group holding
        // the wrong type.
        QCOMPARE(c.files("id").size(), 0);
        QCOMPARE(Client::fromJson(QJsonValue()), Client());
    }

    // Fuel is held within 0 to 8 eighths. Missing fuel means a full tank, so 8 appears both for 12
    // and for no value.
    void inspection_reads_by_rule_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("fuel");
        QTest::addColumn<qint64>("km");
        QTest::addColumn<QStringList>("photos");
        QTest::newRow("fuel above") << QByteArray(R"({"fuel":12})") << 8 << qint64(0) << QStringList();
        QTest::newRow("fuel below") << QByteArray(R"({"fuel":-3})") << 0 << qint64(0) << QStringList();
        QTest::newRow("fuel missing") << QByteArray(R"({"km":"4500"})") << 8 << qint64(4500) << QStringList();
        QTest::newRow("fuel text") << QByteArray(R"({"fuel":"3"})") << 3 << qint64(0) << QStringList();
        // A photo may be a bare path or an object with a path. Entries without a usable path, here
        // {"x":1}, 7 and a null path, are skipped without failing the record.
        QTest::newRow("photos mixed") << QByteArray(R"({"fuel":5,"photos":["a.jpg",{"path":"b.jpg"},{"x":1},7,
            {"path":null}]})") << 5 << qint64(0)
                                      << QStringList{"a.jpg", "b.jpg"};
    }
    void inspection_reads_by_rule()
    {
        QFETCH(QByteArray, json);
        const QDateTime now = local(2024, 6, 1, 9);
        const Inspection in = Inspection::fromJson(QJsonDocument::fromJson(json).object(), now);
        QTEST(in.fuel, "fuel");
        QTEST(in.km, "km");
        QTEST(in.photos, "photos");
        // None of the rows has a time, so the moment passed in is used.
        QCOMPARE(in.at, now);
    }

    // No record at all reads like a newly made one, which lets callers treat a missing inspection
    // and an empty one alike.
    void inspection_of_none_is_fresh()
    {
        const QDateTime now = local(2024, 6, 1, 9);
        const Inspection in = Inspection::fromJson(QJsonValue(), now);
        QCOMPARE(in, (Inspection{.at = now}));
        QCOMPARE(in.fuel, 8);
    }

    // The position may be text, and the note may be a number.
    void mark_reads_defaults()
    {
        const DamageMark m = DamageMark::fromJson(obj(R"({"x":"10.5","y":20,"note":5})"));
        QCOMPARE(m.x, 10.5);
        QCOMPARE(m.y, 20.0);
        QCOMPARE(m.type, QString("Gërvishtje"));
        QCOMPARE(m.note, QString("5"));
        // The default type is for a missing key. An empty text that is present stays empty.
        QCOMPARE(DamageMark::fromJson(obj(R"({"type":""})")).type, QString());
    }

    // The date is plain text to this reader, so the number 20240301 is kept as its digits.
    void expense_reads_by_rule()
    {
        const Expense e = Expense::fromRow(obj(R"({"id":"e1","company_id":"k1","car_id":"c1","date":20240301,
            "amount":"80.5","km":"12000","next_km":12000.5,"files":[{"path":"x.pdf"}]})"));
        QCOMPARE(e.date, QString("20240301"));
        QCOMPARE(e.amount, 80.5);
        QCOMPARE(e.km, std::optional<qint64>(12000));
        // Kilometres are optional on an expense, so the fraction 12000.5 leaves none, where a
        // car's kilometres would become 0.
        QVERIFY(!e.nextKm);
        QCOMPARE(e.files.size(), 1);
        QCOMPARE(e.category, QString());
    }

    // One column of variants serves several types; the field name tells settings_read_by_rule()
    // which member to compare and how to convert.
    void settings_read_by_rule_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("empty deposit") << QByteArray("{}") << "deposit" << QVariant(200.0);
        QTest::newRow("empty alertDays") << QByteArray("{}") << "alertDays" << QVariant(qint64(30));
        // Days are held within 1 to 365, so 0 becomes 1 and 400 becomes 365. A value that cannot
        // be read takes the default 30 instead.
        QTest::newRow("alertDays 0") << QByteArray(R"({"alertDays":0})") << "alertDays"
                                     << QVariant(qint64(1));
        QTest::newRow("alertDays 400")
            << QByteArray(R"({"alertDays":"400"})") << "alertDays" << QVariant(qint64(365));
        QTest::newRow("alertDays real")
            << QByteArray(R"({"alertDays":12.5})") << "alertDays" << QVariant(qint64(30));
        // Blanks around a number in text are ignored.
        QTest::newRow("alertDays text")
            << QByteArray(R"({"alertDays":" 14 "})") << "alertDays" << QVariant(qint64(14));
        // Unreadable text gives a deposit of 0, while a missing or null one gives the default of
        // 200. A change to the fallback must keep these two cases apart.
        QTest::newRow("deposit abc") << QByteArray(R"({"deposit":"abc"})") << "deposit" << QVariant(0.0);
        QTest::newRow("deposit null") << QByteArray(R"({"deposit":null})") << "deposit" << QVariant(200.0);
        QTest::newRow("deposit text") << QByteArray(R"({"deposit":"150.5"})") << "deposit" << QVariant(150.5);
        // Empty and null fall back to the euro sign, but a single blank counts as a value and is
        // kept.
        QTest::newRow("currency empty") << QByteArray(R"({"currency":""})") << "currency" << QVariant("€");
        QTest::newRow("currency blank") << QByteArray(R"({"currency":" "})") << "currency" << QVariant(" ");
        QTest::newRow("currency null") << QByteArray(R"({"currency":null})") << "currency" << QVariant("€");
        QTest::newRow("phone number") << QByteArray(R"({"phone":355})") << "phone" << QVariant("355");
        QTest::newRow("terms empty") << QByteArray(R"({"terms":""})") << "terms"
                                     << QVariant(CompanySettings::defaultTerms());
        // In the raw string \n is JSON's own escape, so the reader has to turn it into the real
        // line break on the right.
        QTest::newRow("termsEn set") << QByteArray(R"({"termsEn":"A\nB"})") << "termsEn" << QVariant("A\nB");
    }
    void settings_read_by_rule()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        const CompanySettings s = CompanySettings::fromJson(QJsonDocument::fromJson(json).object());
        // The last branch takes any other name as termsEn, so a new field in the table needs its
        // own branch here.
        if (field == "deposit")
            QCOMPARE(s.deposit, value.toDouble());
        else if (field == "alertDays")
            QCOMPARE(s.alertDays, value.toLongLong());
        else if (field == "currency")
            QCOMPARE(s.currency, value.toString());
        else if (field == "phone")
            QCOMPARE(s.phone, value.toString());
        else if (field == "terms")
            QCOMPARE(s.terms, value.toString());
        else
            QCOMPARE(s.termsEn, value.toString());
    }

    // The contract prints these word for word: every line is compared.
    void settings_defaults()
    {
        // Settings made in code and settings read from nothing must be equal, or a company without
        // saved settings would behave differently depending on the path.
        const CompanySettings s;
        QCOMPARE(CompanySettings::fromJson(QJsonValue()), s);
        // The terms are one text with a line break between clauses, so no clause may contain a
        // break itself. The seventh clause gives 3 hours for a late return, the same tolerance
        // lateLine states, so the two have to change together.
        const QStringList terms{
            "Qiramarrësi duhet të jetë mbi 21 vjeç dhe të ketë patentë të vlefshme me të paktën 2 vjet përvojë.",
            "Automjeti përdoret vetëm brenda territorit të Republikës së Shqipërisë; dalja jashtë vendit lejohet vetëm me autorizim me shkrim nga qiradhënësi.",
            "Automjeti kthehet me të njëjtin nivel karburanti si në dorëzim; mungesa faturohet sipas çmimit të tregut plus shërbimin.",
            "Qiramarrësi mban përgjegjësi për çdo dëmtim, humbje ose vjedhje të automjetit gjatë periudhës së qirasë deri në vlerën e depozitës (franshizës), përveç rasteve të mbuluara nga siguracioni.",
            "Gjobat, taksat rrugore dhe shkeljet e qarkullimit gjatë periudhës së qirasë janë përgjegjësi e qiramarrësit.",
            "Dëmtimi i pjesës së jashtme të automjetit dhe i gomave gjatë periudhës së qirasë paguhet nga qiramarrësi.",
            "Kthimi i automjetit deri në 3 orë pas orës së caktuar nuk ka kosto shtesë; vonesa mbi 3 orë faturohet si një ditë e plotë qiraje.",
            "Ndalohet nënqiradhënia, përdorimi për transport pasagjerësh me pagesë, garash, tërheqje apo drejtimi nga persona të paautorizuar.",
            "Depozita kthehet plotësisht pas kontrollit të automjetit në kthim, nëse nuk ka dëmtime, mungesa apo detyrime të tjera.",
            "Qiradhënësi nuk mban përgjegjësi për sendet personale të harruara në automjet."};
        // The clauses follow the order of the Albanian list, so a change to one language usually
        // needs its partner at the same position.
        const QStringList termsEn{
            "The lessee must be over 21 years old and hold a valid driving licence with at least 2 years of driving experience.",
            "The vehicle may be used only within the territory of the Republic of Albania; leaving the country is allowed only with the lessor's written authorisation.",
            "The vehicle must be returned with the same fuel level as at delivery; any shortfall is charged at the market price plus a service fee.",
            "The lessee is liable for any damage, loss or theft of the vehicle during the rental period up to the amount of the deposit (excess), except for cases covered by insurance.",
            "Fines, road tolls and traffic violations during the rental period are the responsibility of the lessee.",
            "Damage to the exterior of the vehicle and to the tyres during the rental period is paid by the lessee.",
            "Returning the vehicle up to 3 hours after the agreed time incurs no extra charge; a delay of more than 3 hours is charged as one full rental day.",
            "Subletting, use for paid passenger transport, racing, towing, or driving by unauthorised persons is prohibited.",
            "The deposit is refunded in full after the vehicle is inspected on return, provided there is no damage, shortage or other outstanding obligation.",
            "The lessor is not responsible for personal belongings left in the vehicle."};
        QCOMPARE(s.terms.split('\n'), terms);
        QCOMPARE(s.termsEn.split('\n'), termsEn);
    }
};
KAVLO_TEST(RecordReading)

class RecordWriting : public QObject {
    Q_OBJECT
private slots:
    // Compares the exact bytes, so the order of keys counts as well as the values. A QJsonObject
    // would sort its keys, which is why rows are built as OrderedJson.
    void car_row_text()
    {
        Car c{.id = "c1", .companyId = "k1", .plate = "AA123BC", .make = "VW", .model = "Golf"};
        c.year = 2019;
        c.km = 12500;
        c.rate = 45.5;
        c.docs.insert("tpl", "2024-09-01");
        // Unset fields are still written: empty text for the colour, null for the seats and an
        // empty object for the files.
        QCOMPARE(c.toRow().toText(),
                 QByteArray(R"({"company_id":"k1","plate":"AA123BC","make":"VW","model":"Golf","year":2019,)"
                            R"("color":"","seats":null,"fuel":"Benzinë","gear":"Manual","status":"aktiv",)"
                            R"("km":12500,"rate":45.5,"vin":"","docs":{"tpl":"2024-09-01"},"doc_files":{},)"
                            R"("notes":""})"));
        // The id is not part of the written row, and reading fails without one, so withId() adds
        // it before the car is read back.
        QVERIFY(!c.toRow().contains("id"));
        QCOMPARE(Car::fromRow(withId(c.toRow(), "c1")), c);
    }

    // Local times leave as UTC with milliseconds: 10:30 in June is written as 08:30:00.000Z.
    void rental_row_text()
    {
        Rental r{.id = "r1",
                 .companyId = "k1",
                 .carId = "c1",
                 .contractNo = "2024/001",
                 .start = local(2024, 6, 1, 10),
                 .end = local(2024, 6, 3, 10, 30)};
        r.client->name = "Ana";
        r.rate = 40;
        r.total = 80;
        r.days = 2;
        r.checkout = QJsonObject{{"km", 100}};
        r.createdAt = local(2024, 5, 1);
        const OrderedJson row = r.toRow();
        // Amounts without a fraction are written as 40 and 80, with no decimals. The missing
        // return is an explicit null, and the client has its docs object even with no files.
        QCOMPARE(
            row.toText(),
            QByteArray(R"({"company_id":"k1","car_id":"c1","contract_no":"2024/001",)"
                       R"("start_at":"2024-06-01T08:00:00.000Z","end_at":"2024-06-03T08:30:00.000Z",)"
                       R"("pickup_place":"","return_place":"","client":{"name":"Ana","idNo":"","license":"",)"
                       R"("phone":"","email":"","nationality":"","birth":"","address":"","docs":{}},)"
                       R"("rate":40,"extra":0,"days":2,"total":80,"deposit":0,"paid":0,"kasko":false,)"
                       R"("status":"rezervuar","notes":"","checkout":{"km":100},"checkin":null})"));
        QVERIFY(!row.contains("id") && !row.contains("created_at"));
        Rental back = Rental::fromRow(withId(row, "r1"));
        // The creation time is never sent, so it is empty after reading back. It is put back by
        // hand so that the final comparison can cover the whole record.
        QCOMPARE(back.createdAt, std::nullopt);
        back.createdAt = r.createdAt;
        QCOMPARE(back, r);
    }

    // The type of identity document and the licence's expiry appear only when they are set, while
    // the other text fields are written even when empty. A group of files appears only when it
    // holds files.
    void client_json_text_data()
    {
        QTest::addColumn<QString>("idType");
        QTest::addColumn<QString>("licenseExpiry");
        QTest::addColumn<bool>("idFiles");
        QTest::addColumn<bool>("licenseFiles");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("licence files only")
            << ""
            << "" << false << true
            << QByteArray(R"({"name":"Ana","idNo":"","license":"L1","phone":"","email":"","nationality":"",)"
                          R"("birth":"","address":"","docs":{"license":[{"path":"l.jpg","type":"image"}]}})");
        QTest::newRow("no files")
            << ""
            << "" << false << false
            << QByteArray(R"({"name":"Ana","idNo":"","license":"L1","phone":"","email":"","nationality":"",)"
                          R"("birth":"","address":"","docs":{}})");
        // With both optional fields set, each has its fixed place among the others: idType before
        // idNo, licenseExpiry after license.
        QTest::newRow("everything")
            << "Pasaportë"
            << "2030-01-01" << true << true
            << QByteArray(R"({"name":"Ana","idType":"Pasaportë","idNo":"","license":"L1",)"
                          R"("licenseExpiry":"2030-01-01","phone":"","email":"","nationality":"","birth":"",)"
                          R"("address":"","docs":{"license":[{"path":"l.jpg","type":"image"}],)"
                          R"("id":[{"path":"i.jpg","type":"image"}]}})");
    }
    void client_json_text()
    {
        QFETCH(QString, idType);
        QFETCH(QString, licenseExpiry);
        QFETCH(bool, idFiles);
        QFETCH(bool, licenseFiles);
        Client c{.name = "Ana", .license = "L1", .idType = idType, .licenseExpiry = licenseExpiry};
        // Setting an empty list must leave no trace of the group, as the row without files expects
        // "docs":{}.
        c.setFiles("license", licenseFiles
                                  ? QList<QJsonObject>{QJsonObject{{"path", "l.jpg"}, {"type", "image"}}}
                                  : QList<QJsonObject>{});
        c.setFiles("id", idFiles ? QList<QJsonObject>{QJsonObject{{"path", "i.jpg"}, {"type", "image"}}}
                                 : QList<QJsonObject>{});
        QTEST(c.toJson().toText(), "text");
    }

    // Mark positions are written as whole numbers, and bare photo paths become objects.
    void inspection_json_text()
    {
        Inspection in{.at = local(2024, 6, 1, 10), .km = 45210, .fuel = 6};
        // Halves are rounded away from zero: 10.5 becomes 11, -10.5 becomes -11 and 0.5 becomes 1,
        // while 99.49 goes down to 99.
        in.marks = {DamageMark{10.5, 99.49, "Gërvishtje", ""}, DamageMark{-10.5, 0.5, "Goditje", "derë"}};
        in.photos = {"a.jpg", "b.jpg"};
        in.staff = "Blerta";
        in.accepted = true;
        QCOMPARE(
            in.toJson().toText(),
            QByteArray(R"({"at":"2024-06-01T08:00:00.000Z","km":45210,"fuel":6,"marks":[)"
                       R"({"x":11,"y":99,"type":"Gërvishtje","note":""},{"x":-11,"y":1,"type":"Goditje",)"
                       R"("note":"derë"}],"photos":[{"path":"a.jpg"},{"path":"b.jpg"}],"notes":"",)"
                       R"("staff":"Blerta","accepted":true})"));
        // The fallback time is invalid on purpose, so an equal time afterwards must have come from
        // the JSON.
        Inspection back = Inspection::fromJson(in.toJson().toObject(), QDateTime());
        QCOMPARE(back.marks[0].x, 11.0);
        // Rounding loses the fractions, so the original marks are put back before the whole
        // records are compared.
        back.marks = in.marks;
        QCOMPARE(back, in);
    }

    // Both forms of a photo end up in the object form, so saving an old record converts it.
    // Entries that reading skipped are gone from what is written.
    void photos_read_in_either_form_write_as_objects()
    {
        const auto in = Inspection::fromJson(
            QJsonDocument::fromJson(R"({"photos":["a.jpg",{"path":"b.jpg"},{"x":1},7]})").object(),
            local(2024, 1, 1));
        QCOMPARE(jsonText(in.toJson().value("photos")), QByteArray(R"([{"path":"a.jpg"},{"path":"b.jpg"}])"));
    }

    // Unset kilometres are written as null and not as 0, so reading back gives none again and the
    // comparison holds.
    void expense_row_text()
    {
        Expense e{.id = "e1", .companyId = "k1", .carId = "c1", .category = "Servis", .date = "2024-03-01"};
        e.amount = 80.25;
        e.nextKm = 60000;
        QCOMPARE(e.toRow().toText(),
                 QByteArray(R"({"company_id":"k1","car_id":"c1","date":"2024-03-01","category":"Servis",)"
                            R"("description":"","amount":80.25,"km":null,"next_km":60000,"files":[]})"));
        QCOMPARE(Expense::fromRow(withId(e.toRow(), "e1")), e);
    }

    // Defaults are written out like chosen values: the 30 days and the deposit of 200 are in the
    // text although nobody set them here.
    void settings_json_text()
    {
        CompanySettings s;
        s.tradeName = "Auto Ana";
        s.terms = "T1\nT2";
        s.termsEn = "E1";
        QCOMPARE(s.toJson().toText(),
                 QByteArray(R"({"tradeName":"Auto Ana","company":"","nipt":"","address":"","city":"",)"
                            R"("phone":"","email":"","currency":"€","alertDays":30,"deposit":200,)"
                            R"("terms":"T1\nT2","termsEn":"E1"})"));
        QCOMPARE(CompanySettings::fromJson(s.toJson().toObject()), s);
    }

    // The text we send is valid JSON holding exactly the object, whatever the texts hold.
    void written_text_parses_back_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QJsonObject>("object");
        // Mixes what needs escaping, quotes, a backslash, a line break and a tab, with letters
        // outside ASCII and a character that takes two UTF-16 units.
        const QString tricky = QString::fromUtf8("\"Ëmi\" \\ a/b\n\t\u00e7 \U0001F600");
        Car c{.id = "c1", .companyId = "k1", .notes = tricky};
        // The sum is not exactly 0.3 but 0.30000000000000004. Written with fewer digits it would
        // read back as a different number and the objects would not be equal.
        c.rate = 0.1 + 0.2;
        c.docFiles = QJsonObject{{"tpl", QJsonArray{QJsonObject{{"path", tricky}, {"type", "pdf"}}}}};
        // Text and object come from the same record by separate calls, so the test fails if the
        // two outputs ever disagree.
        QTest::newRow("car") << c.toRow().toText() << c.toRow().toObject();
        Rental r{.id = "r1",
                 .companyId = "k1",
                 .carId = "c1",
                 .notes = tricky,
                 .start = local(2024, 1, 1),
                 .end = local(2024, 1, 2)};
        r.client->name = tricky;
        r.client->setFiles("id", {QJsonObject{{"path", "x"}}});
        // An inspection inside a rental is passed on as stored JSON, so its texts need the same
        // escaping at a deeper level.
        r.checkin = QJsonObject{{"notes", tricky}};
        QTest::newRow("rental") << r.toRow().toText() << r.toRow().toObject();
        CompanySettings s;
        s.terms = tricky;
        QTest::newRow("settings") << s.toJson().toText() << s.toJson().toObject();
        Inspection in{.at = local(2024, 1, 1), .notes = tricky};
        in.marks = {DamageMark{1, 2, tricky, tricky}};
        QTest::newRow("inspection") << in.toJson().toText() << in.toJson().toObject();
    }
    void written_text_parses_back()
    {
        QFETCH(QByteArray, text);
        QFETCH(QJsonObject, object);
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
        // The parse result comes first, because a failed parse gives an empty object and a
        // misleading difference.
        QCOMPARE(err.error, QJsonParseError::NoError);
        QCOMPARE(doc.object(), object);
    }

    // Covers both groups of files, each alone and joined by idDocs(), since losing the group names
    // would mix licence files with identity files.
    void client_round_trip_keeps_files()
    {
        Client c{.name = "Ana", .idNo = "J1", .phone = "069", .idType = "ID", .licenseExpiry = "2030-01-01"};
        c.setFiles("id", {QJsonObject{{"path", "i.jpg"}, {"type", "image"}}});
        c.setFiles("license", {QJsonObject{{"path", "l.pdf"}, {"type", "pdf"}}});
        const Client back = Client::fromJson(c.toJson().toObject());
        QCOMPARE(back.files("id"), c.files("id"));
        QCOMPARE(back.files("license"), c.files("license"));
        QCOMPARE(back.idDocs(), c.idDocs());
        QCOMPARE(back.toJson().toObject(), c.toJson().toObject());
    }

private:
    // Stands in for the id a stored row carries: toRow() leaves it out and fromRow() requires it.
    // It is not a slot, so Qt Test does not run it as a test.
    static QJsonObject withId(const OrderedJson &row, const QString &id)
    {
        QJsonObject o = row.toObject();
        o.insert("id", id);
        return o;
    }
};
KAVLO_TEST(RecordWriting)

class RecordRules : public QObject {
    Q_OBJECT
private slots:
    // Only an active rental past its end turns into "vonese". A booking that was never picked up
    // and a finished rental keep their stored status however old they are.
    void effStatus_only_active_turns_late_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("endOffsetSecs");
        QTest::addColumn<QString>("eff");
        QTest::newRow("active, ended a minute ago") << "aktiv" << -60 << "vonese";
        // The end itself is still on time; the change needs the end to lie strictly before now.
        QTest::newRow("active, ends now") << "aktiv" << 0 << "aktiv";
        QTest::newRow("active, ends later") << "aktiv" << 60 << "aktiv";
        QTest::newRow("booked, ended") << "rezervuar" << -60 << "rezervuar";
        QTest::newRow("returned") << "perfunduar" << -60 << "perfunduar";
    }
    void effStatus_only_active_turns_late()
    {
        QFETCH(QString, status);
        QFETCH(int, endOffsetSecs);
        // The current time is passed in and fixed, so the result does not depend on when the tests
        // run.
        const QDateTime now = local(2024, 6, 1, 12);
        Rental r{.status = status, .start = now.addDays(-2), .end = now.addSecs(endOffsetSecs)};
        QTEST(r.effStatus(now), "eff");
        // Blocking goes by the stored status, not the effective one, so a late rental still blocks
        // its car.
        QCOMPARE(r.isBlocking(), status == "aktiv" || status == "rezervuar");
    }

    // A rental covers its start but not its end, so one ending at 12:00 and another starting at
    // 12:00 can follow each other on the same car.
    void overlaps_is_half_open_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<bool>("overlaps");
        QTest::newRow("touching after") << local(2024, 6, 1, 12) << local(2024, 6, 1, 14) << false;
        QTest::newRow("a minute inside") << local(2024, 6, 1, 11, 59) << local(2024, 6, 1, 14) << true;
        QTest::newRow("touching before") << local(2024, 6, 1, 8) << local(2024, 6, 1, 10) << false;
        // Neither end of this period lies inside the rental, so a test of the period's end points
        // alone would miss the overlap.
        QTest::newRow("around") << local(2024, 6, 1, 8) << local(2024, 6, 1, 14) << true;
        QTest::newRow("inside") << local(2024, 6, 1, 10, 30) << local(2024, 6, 1, 11) << true;
    }
    void overlaps_is_half_open()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        // The rental runs from 10:00 to 12:00; the rows are periods held against it.
        const Rental r{.start = local(2024, 6, 1, 10), .end = local(2024, 6, 1, 12)};
        QTEST(r.overlaps(from, to), "overlaps");
    }

    void label_trims()
    {
        // Make and model are joined with a blank, which must not remain when one of them is empty.
        // The extra brackets keep the comma between the fields from splitting the macro's
        // arguments.
        QCOMPARE((Car{.make = "", .model = "Golf"}).label(), QString("Golf"));
        QCOMPARE((Car{.make = "VW", .model = "Golf"}).label(), QString("VW Golf"));
        QCOMPARE(Car().label(), QString());
        QVERIFY((Car{.status = "mirembajtje"}).inMaintenance());
        QVERIFY(!Car().inMaintenance());
    }

    // Query and car are compared without regard to case, accents and blanks, over the fields
    // joined together.
    void matchesQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("match");
        // A query of blanks filters nothing, just like an empty one.
        QTest::newRow("blanks") << "   " << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("plate with blank") << "aa 123" << true;
        QTest::newRow("plate case") << "aa123bc" << true;
        // The match starts in the model, "Golf", and runs on into the colour, "E zezë", so the
        // order in which fields are joined matters.
        QTest::newRow("across fields") << "golf e zez" << true;
        QTest::newRow("folded colour") << "ZEZE" << true;
        // Needs both the accent of "Škoda" removed and no gap between make and model.
        QTest::newRow("make and model joined") << "skodaoctavia" << true;
        QTest::newRow("model") << "octa" << true;
        // Something was typed, yet nothing in it can be searched for. That must find no car, and
        // must not be taken for an empty query that matches everything.
        QTest::newRow("punctuation only") << "--" << false;
        QTest::newRow("other") << "bmw" << false;
    }
    void matchesQuery()
    {
        QFETCH(QString, query);
        const Car c{.plate = "AA123BC", .make = "Škoda", .model = "Octavia Golf", .color = "E zezë"};
        QTEST(c.matchesQuery(query), "match");
    }

    // idDocs() joins the identity files and then the licence files, whichever was set first, and
    // leaves other groups out: 2 + 1 = 3.
    void client_file_lists()
    {
        Client c;
        c.setFiles("license", {QJsonObject{{"path", "l1.jpg"}}});
        // The first entry has a number as its path and the second has none, which docPaths() has
        // to tell apart.
        c.setFiles("other", {QJsonObject{{"path", 7}}, QJsonObject{{"type", "pdf"}}});
        c.setFiles("id", {QJsonObject{{"path", "i1.jpg"}}, QJsonObject{{"path", "i2.jpg"}}});
        const auto ids = c.idDocs();
        QCOMPARE(ids.size(), 3);
        QCOMPARE(ids[0].value("path").toString(), QString("i1.jpg"));
        QCOMPARE(ids[2].value("path").toString(), QString("l1.jpg"));
        // Paths come from each group, in the order the groups were set here. The number 7 becomes
        // text, and the entry without a path is skipped.
        QCOMPARE(c.docPaths(), QStringList({"l1.jpg", "7", "i1.jpg", "i2.jpg"}));
        QVERIFY(Client().idDocs().isEmpty());
    }

    // The order of the types is checked along with the keys, so a new type has to be added here at
    // its place.
    void doc_types_in_order()
    {
        QStringList keys;
        for (const auto &t : docTypes())
            keys << t.key;
        QCOMPARE(keys, QStringList({"tpl", "kasko", "kolaudim", "taksa", "leje"}));
        QCOMPARE(docTypeByKey("leje")->label, QString("Leja e qarkullimit"));
        QCOMPARE(docTypeByKey("tpl")->shortLabel, QString("TPL"));
        // An unknown key gives an empty result, so callers with keys from stored data have to test
        // it before use.
        QVERIFY(!docTypeByKey("x"));
    }
};
KAVLO_TEST(RecordRules)

#include "models_test.moc"
