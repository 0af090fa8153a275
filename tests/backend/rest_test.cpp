/*
 * Sends HTTP requests to a live backend's REST interface and compares status, error code, headers
 * and body with what is expected, often reading the database directly afterwards to confirm the
 * effect. The classes cover reads, the exact JSON text of rows, writes, and calls of SQL
 * functions. Each class starts a RestWorld of its own, and its call method sends a request in the
 * name of a user, "service" or "anon", with names in braces replaced by ids. Cases within a class
 * share that database and run in the order they are declared, so a few rely on rows left by an
 * earlier one.
 */
#include "support/company_world.h"
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/rest_world.h"
#include "support/test_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace kavlo::test;

// Reads: select, filters, order, paging, counts and the single-object form.
class RestReads : public QObject {
    Q_OBJECT
    RestWorld w;
private slots:
    void initTestCase() { QVERIFY2(w.start(), qPrintable(w.error)); }

    // One table serves successes and refusals: a row with a code expects an error body, and a row
    // without one expects the plates in exactly this order. Plates are left out for refusals,
    // where they are not looked at.
    void read_answers_rows_and_codes_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");       // error code, or empty
        QTest::addColumn<QStringList>("plates"); // expected "plate" values in order, when no code

        // Turns plain literals into the Qt types of the columns above. Qt Test requires the
        // streamed types and their order to match the addColumn calls.
        const auto row = [](const char *name, const char *who, const char *path, int status, const char *code,
                            QStringList plates = {}) {
            QTest::newRow(name) << QString(who) << QString(path) << status << QString(code) << plates;
        };
        // There is no filter on the company, yet ownerA gets only company A's two cars.
        row("star, in creation order", "ownerA", "/rest/v1/cars?select=*&order=plate.asc", 200, "",
            {"AA 101 AA", "AA 102 AA"});
        // A plus in the query string stands for a blank, while the next row writes the blank as
        // %20; both must be understood.
        row("eq", "ownerA", "/rest/v1/cars?select=plate&plate=eq.AA+102+AA", 200, "", {"AA 102 AA"});
        row("neq", "ownerA", "/rest/v1/cars?select=plate&plate=neq.AA%20102%20AA", 200, "", {"AA 101 AA"});
        // The same column given twice means both conditions must hold. The car at 1000 falls out
        // because gt is strict, and the one at exactly 3000 stays because lte is not.
        row("gt and lte on one column", "service",
            "/rest/v1/cars?select=plate&km=gt.1000&km=lte.3000&order=km", 200, "",
            {"AA 102 AA", "BB 201 BB"});
        // %22 is a double quote. One element is quoted and the other is bare, though both contain
        // blanks, and both must match.
        row("in with quoted element", "service",
            "/rest/v1/cars?select=plate&plate=in.(%22AA%20101%20AA%22,BB%20201%20BB)&order=plate", 200, "",
            {"AA 101 AA", "BB 201 BB"});
        row("in over uuids", "service", "/rest/v1/cars?select=plate&id=in.({carA2},{carC1})&order=plate", 200,
            "", {"AA 102 AA", "CC 301 CC"});
        // The star takes the place of SQL's percent sign, which would need escaping in a URL.
        row("like with star", "service", "/rest/v1/cars?select=plate&plate=like.BB*", 200, "", {"BB 201 BB"});
        // The pattern is in capitals, so the match depends on ilike ignoring case.
        row("ilike", "service", "/rest/v1/cars?select=plate&make=ilike.*YOTA", 200, "", {"AA 102 AA"});
        row("is null", "service", "/rest/v1/cars?select=plate&year=is.null&company_id=eq.{companyB}", 200, "",
            {"BB 201 BB"});
        // Negation keeps the boundary: the car at exactly 3000 is not less than 3000, so it is
        // returned.
        row("not", "service", "/rest/v1/cars?select=plate&km=not.lt.3000&order=km.desc", 200, "",
            {"CC 301 CC", "BB 201 BB"});
        // One branch finds a car by km and the other by make, so a result with both plates shows
        // that the terms are joined by or.
        row("or tree", "service", "/rest/v1/cars?select=plate&or=(km.eq.1000,make.eq.Opel)&order=plate", 200,
            "", {"AA 101 AA", "CC 301 CC"});
        // The inner and keeps km from 2000 up to but not including 3000, which gives AA 102 AA and
        // drops the car at 3000. The second branch adds CC 301 CC by its quoted plate.
        row("nested and in or", "service",
            "/rest/v1/"
            "cars?select=plate&or=(and(km.gte.2000,km.lt.3000),plate.eq.%22CC%20301%20CC%22)&order=plate",
            200, "", {"AA 102 AA", "CC 301 CC"});
        // Filters on a key inside the data column. The result has no plate, so the list with one
        // empty string tells the case to check only that a single row came back.
        row("json path", "service", "/rest/v1/company_settings?select=company_id&data->>city=eq.Durr%C3%ABs",
            200, "", {""});
        // Companies come in descending order first, so the limit of two leaves company C's car and
        // then company B's.
        row("order several terms", "service",
            "/rest/v1/cars?select=plate&order=company_id.desc,km.asc&limit=2", 200, "",
            {"CC 301 CC", "BB 201 BB"});
        // PostgreSQL puts nulls first in a descending order. Without nullslast, BB 201 BB, whose
        // year is null, would take the only place.
        row("order nullsfirst", "service",
            "/rest/v1/cars?select=plate&order=year.desc.nullslast,plate.desc&limit=1", 200, "",
            {"CC 301 CC"});
        // Of the four plates in order, the offset skips AA 101 AA and the limit then ends the page
        // before CC 301 CC.
        row("limit and offset", "service", "/rest/v1/cars?select=plate&order=plate&limit=2&offset=1", 200, "",
            {"AA 102 AA", "BB 201 BB"});
        // An unknown table is answered with 404, whereas an unknown column of a known table gives
        // 400.
        row("unknown table", "ownerA", "/rest/v1/vehicles?select=*", 404, "PGRST205");
        // 42703 is PostgreSQL's own code for an undefined column. It is expected alike for select,
        // filter and order.
        row("unknown column in select", "ownerA", "/rest/v1/cars?select=plate,wings", 400, "42703");
        row("unknown column in filter", "ownerA", "/rest/v1/cars?wings=eq.2", 400, "42703");
        row("unknown column in order", "ownerA", "/rest/v1/cars?order=wings.desc", 400, "42703");
        // 22P02 is PostgreSQL's code for text that cannot be read as the column's type.
        row("bad uuid", "ownerA", "/rest/v1/cars?id=eq.not-a-uuid", 400, "22P02");
        // PGRST100 stands for a query string that cannot be parsed, so these rows concern the form
        // of the request and not the data.
        row("unknown operator", "ownerA", "/rest/v1/cars?km=about.5", 400, "PGRST100");
        row("bad order modifier", "ownerA", "/rest/v1/cars?order=km.sideways", 400, "PGRST100");
        row("bad limit", "ownerA", "/rest/v1/cars?limit=-1", 400, "PGRST100");
        // Parentheses after a name ask for rows of a related table, which is refused even though
        // rentals exists.
        row("embedding", "ownerA", "/rest/v1/cars?select=plate,rentals(id)", 400, "PGRST200");
        // The path is an ordinary one; what makes it fail is the Accept-Profile header that the
        // case adds for this row.
        row("other schema", "ownerA", "/rest/v1/cars?select=*", 406, "PGRST106");
    }
    void read_answers_rows_and_codes()
    {
        QFETCH(QString, who);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QStringList, plates);
        HeaderList extra;
        // The header hangs on the row's name. If the row were renamed here or there alone, the
        // request would go out without it and succeed with 200.
        if (QString(QTest::currentDataTag()) == "other schema")
            extra = {{"Accept-Profile", "storage"}};
        const auto r = w.call(who, "GET", path, {}, extra);
        QVERIFY2(r.status == status, r.body.constData());
        // Clients read message, details and hint from each error, so the keys must be present even
        // when a value is null.
        if (!code.isEmpty()) {
            QCOMPARE(r.code(), code);
            const auto o = r.json().object();
            QVERIFY(o.contains("message") && o.value("message").isString());
            QVERIFY(o.contains("details") && o.contains("hint"));
            return;
        }
        QVERIFY(r.header("Content-Type").startsWith("application/json"));
        // The list with one empty string marks results that have no plate column.
        if (plates == QStringList{""})
            QCOMPARE(r.json().array().size(), 1);
        else
            QCOMPARE(field(r.json(), "plate"), plates);
    }

    // Renames plate to label in the output, and filters by id although id is not selected.
    // QJsonObject returns its keys sorted, so the comparison says nothing about the order in the
    // body.
    void select_renames_and_limits_columns()
    {
        const auto r = w.call("ownerA", "GET", "/rest/v1/cars?select=label:plate,km&id=eq.{carA1}");
        QCOMPARE(r.status, 200);
        const auto o = r.json().array().at(0).toObject();
        QCOMPARE(o.keys(), (QStringList{"km", "label"}));
        QCOMPARE(o.value("label").toString(), QString("AA 101 AA"));
        QCOMPARE(o.value("km").toInt(), 1000);
    }

    // Content-Range reads first-last/total, counted from zero, with a star for a total that was
    // not asked for. The service role sees four cars, so a full read is 0-3.
    void content_range_and_counts_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<bool>("count");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::newRow("all, no count") << QByteArray("GET") << "/rest/v1/cars?select=id" << QByteArray()
                                       << false << 200 << QByteArray("0-3/*");
        QTest::newRow("page, no count") << QByteArray("GET") << "/rest/v1/cars?select=id&limit=2&offset=1"
                                        << QByteArray() << false << 200 << QByteArray("1-2/*");
        // Two of four rows with a known total make a partial answer, hence 206. The page above is
        // just as partial but has no count to show it, so it stays 200.
        QTest::newRow("page with count") << QByteArray("GET") << "/rest/v1/cars?select=id&limit=2"
                                         << QByteArray() << true << 206 << QByteArray("0-1/4");
        QTest::newRow("all with count") << QByteArray("GET") << "/rest/v1/cars?select=id" << QByteArray()
                                        << true << 200 << QByteArray("0-3/4");
        // The Range header includes both ends: 1-2 means the second and third rows, the same as
        // limit=2 with offset=1.
        QTest::newRow("range header") << QByteArray("GET") << "/rest/v1/cars?select=id" << QByteArray("1-2")
                                      << false << 200 << QByteArray("1-2/*");
        // With no rows there is no first or last position, so a star takes their place and the
        // total is 0.
        QTest::newRow("empty with count") << QByteArray("GET") << "/rest/v1/cars?select=id&km=gt.99999"
                                          << QByteArray() << true << 200 << QByteArray("*/0");
        // Clients that want only the count use HEAD: the header is the same as for GET, and the
        // body must be empty.
        QTest::newRow("head count") << QByteArray("HEAD") << "/rest/v1/cars?select=*" << QByteArray() << true
                                    << 200 << QByteArray("0-3/4");
    }
    void content_range_and_counts()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, range);
        QFETCH(bool, count);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        HeaderList extra;
        // Without this header the total is not computed and the answer shows a star instead.
        if (count)
            extra.append(qMakePair(QByteArray("Prefer"), QByteArray("count=exact")));
        if (!range.isEmpty())
            extra.append({"Range", range});
        const auto r = w.call("service", method, path, {}, extra);
        QCOMPARE(r.status, status);
        QCOMPARE(r.header("Content-Range"), contentRange);
        if (method == "HEAD")
            QVERIFY(r.body.isEmpty());
    }

    // The Accept header asks for one object instead of an array, which can be given only when
    // exactly one row matches. ownerA sees two cars, so a read without a filter is refused.
    void single_object_accept_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("details");
        QTest::newRow("one row") << "/rest/v1/cars?select=plate&id=eq.{carA1}" << 200 << "";
        QTest::newRow("no row") << "/rest/v1/cars?select=plate&id=eq.{missing}" << 406
                                << "The result contains 0 rows";
        QTest::newRow("two rows") << "/rest/v1/cars?select=plate" << 406 << "The result contains 2 rows";
    }
    // Both failures share one code and message; the number of rows found is told only in the
    // details.
    void single_object_accept()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, details);
        const auto r = w.call("ownerA", "GET", path, {}, {{"Accept", "application/vnd.pgrst.object+json"}});
        QCOMPARE(r.status, status);
        if (status == 200) {
            QVERIFY(r.header("Content-Type").startsWith("application/vnd.pgrst.object+json"));
            QCOMPARE(r.json().object().value("plate").toString(), QString("AA 101 AA"));
        } else {
            QCOMPARE(r.code(), QString("PGRST116"));
            QCOMPARE(r.json().object().value("message").toString(),
                     QString("Cannot coerce the result to a single JSON object"));
            QCOMPARE(r.json().object().value("details").toString(), details);
        }
    }

    // Pairs a text as stored with the same text as it is written in a URL.
    void values_keep_their_text_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plus is a blank") << "AB 1"
                                         << "AB+1";
        // A real plus has to be sent as %2B, because a bare one would be read as a blank.
        QTest::newRow("encoded plus") << "A+B"
                                      << "A%2BB";
        // Only the first dot, after eq, separates the operator. The comma, dot and apostrophe that
        // follow belong to the value and must not split it or break the SQL.
        QTest::newRow("comma and dots") << "O'Neil, Jr."
                                        << "O'Neil,+Jr.";
        // Letters beyond ASCII are sent as the bytes of their UTF-8 form, so %C3%87 is one letter
        // and not two.
        QTest::newRow("letters beyond ascii") << "Çelës ë"
                                              << "%C3%87el%C3%ABs+%C3%AB";
    }
    // The text is stored by SQL with parameters, so it does not pass through the URL decoding
    // under test. The row is found only if the filter decodes to exactly the same text.
    void values_keep_their_text()
    {
        QFETCH(QString, stored);
        QFETCH(QString, encoded);
        w.backend->db().query("update public.cars set notes = $1 where id = $2",
                              {stored, CompanyWorld::id("carA2")});
        const auto r = w.call("ownerA", "GET", "/rest/v1/cars?select=notes&notes=eq." + encoded);
        QCOMPARE(r.status, 200);
        QCOMPARE(field(r.json(), "notes"), QStringList{stored});
    }

    void reads_stop_at_the_row_cap()
    {
        // 1000 rows per request at most, as on the hosted service; the total is still counted.
        w.backend->db().query(CompanyWorld::expand(
            "insert into public.expenses (company_id, car_id, date, category, amount) "
            "select '{companyB}', '{carB1}', current_date, 'Goma', g from generate_series(1, 1005) g"));
        QVERIFY(w.backend->db().lastError().isEmpty());
        // The 1005 new rows join one expense that company B already has, which makes 1006 visible
        // to ownerB. The body stops at 1000 while the count goes on to the full number, so the
        // answer is 206.
        const auto r = w.call("ownerB", "GET", "/rest/v1/expenses?select=id&order=amount", {},
                              {{"Prefer", "count=exact"}});
        QCOMPARE(r.status, 206);
        QCOMPARE(r.json().array().size(), 1000);
        QCOMPARE(r.header("Content-Range"), QByteArray("0-999/1006"));
        // A limit above the cap is no error. Offset 1000 leaves 1006 - 1000 = 6 rows, at positions
        // 1000 to 1005, and a client can page on in this way.
        const auto asked = w.call("ownerB", "GET", "/rest/v1/expenses?select=id&limit=5000&offset=1000");
        QCOMPARE(asked.json().array().size(), 6);
        QCOMPARE(asked.header("Content-Range"), QByteArray("1000-1005/*"));
        // Takes the generated rows out again. This text does not go through expand, so the
        // company's id is written out.
        w.backend->db().query("delete from public.expenses where category = 'Goma' and amount > 0 and "
                              "company_id = 'c0000000-0000-4000-8000-00000000000b'");
    }
};
KAVLO_TEST(RestReads)

// A read's JSON is written by the server from rows as text: it must be byte for byte what
// json_agg gives for the same rows, whatever the database's time zone and date style.
class RestJsonForms : public QObject {
    Q_OBJECT
    RestWorld w;

    // Lets PostgreSQL write the expected JSON for the same rows. json_agg over no rows gives null,
    // which coalesce turns into the empty array that a read returns. The where text is put
    // straight after the table name, so it must start with a blank.
    QString aggregate(const QString &select, const QString &table, const QString &where = {})
    {
        return w.backend->db().scalar("select coalesce(json_agg(_r), '[]') from (select " + select +
                                      " from public." + table + where + " order by n) _r");
    }

private slots:
    // The rows are chosen for the values on which two JSON writers could differ: characters that
    // need escapes, number limits, infinities, dates before Christ and nulls.
    void initTestCase()
    {
        QVERIFY2(w.start(), qPrintable(w.error));
        auto &db = w.backend->db();
        // Every type the server writes itself; the second table has types it leaves to json_agg.
        db.query("create table public.json_forms (n int primary key, t text, v varchar(10), c char(4), "
                 "u uuid, i2 smallint, i8 bigint, num numeric, f4 real, f8 double precision, b boolean, "
                 "d date, ts timestamp, tz timestamptz, tz3 timestamptz(3), j json, jb jsonb)");
        db.query("create table public.json_forms_other (n int primary key, tags text[], span interval)");
        // The reads are made as the service role, which needs the right to select from tables
        // created here.
        db.query("grant select on public.json_forms, public.json_forms_other to service_role");
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
        // Backslashes pass through two readers: C++ halves them first, then the E'' string does so
        // again, so four in the source store one. Row 1 has escapes and extremes, row 2 empty
        // texts and BC dates, row 3 only nulls besides its key, and row 4 small numbers, a minus
        // zero and times from 1850.
        db.query(QString::fromUtf8(
            "insert into public.json_forms values "
            "(1, E'quote \" back \\\\ slash / tab \\t nl \\n cr \\r bs \\b ff \\f bell \\x07 us \\x1f "
            "del \\x7f \u00eb \U0001F600', 'a\"b', 'ab', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', -32768, "
            "-9223372036854775808, 'NaN', 'Infinity', '-Infinity', true, 'infinity', '-infinity', 'infinity', "
            "'-infinity', '{\"a\" : [1,  2 ], \"b\":\"x\"}', '{\"z\": \"\u00eb\", \"a\": [1, {\"b\": null}]}'), "
            "(2, '', '', '', null, 0, 1, 12.50, 1.5e-7, 1e300, false, '0044-03-15 BC', "
            "'2024-02-29 23:59:59.123456', '0044-03-15 12:00:00+00 BC', '2024-06-01 12:00:00.5+00', "
            "'[]', '\"text\"'), "
            "(3, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, "
            "null), "
            "(4, 'x', 'y', 'z', null, 7, 8, -0.001, -0, 0.1, true, '2024-01-01', '1850-06-01 00:00:00', "
            "'1850-06-01 12:00:00+00', '2024-03-31 01:30:00+00', 'null', '123.5')"));
        // The array has one element with a blank in it, which must be quoted, and the second row
        // has both columns null.
        db.query("insert into public.json_forms_other values (1, '{a,\"b c\"}', '1 day 02:00'), (2, null, null)");
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
    }

    // The time zone decides the offset written after a timestamptz, and the date style decides how
    // dates are spelled.
    void rows_read_as_json_agg_writes_them_data()
    {
        QTest::addColumn<QString>("timeZone");
        QTest::addColumn<QString>("dateStyle");
        QTest::newRow("UTC") << "UTC" << "ISO, MDY";
        QTest::newRow("half-hour offset") << "Asia/Kolkata" << "ISO, MDY";
        QTest::newRow("behind UTC, half-hour") << "America/St_Johns" << "ISO, DMY";
        // Local mean time before 1892: an offset with seconds.
        QTest::newRow("offset with seconds") << "Europe/Amsterdam" << "ISO, MDY";
        // Dates not written in the ISO style: the server leaves the JSON to PostgreSQL.
        QTest::newRow("SQL date style") << "Europe/Tirane" << "SQL, DMY";
    }
    // Sets the database's zone and style, restarts the backend, and then compares each answer with
    // PostgreSQL's own text for the same query.
    void rows_read_as_json_agg_writes_them()
    {
        QFETCH(QString, timeZone);
        QFETCH(QString, dateStyle);
        auto &db = w.backend->db();
        // Settings made by alter database apply only to sessions opened afterwards, so they take
        // effect through the restart below. They also outlast the data row, which is why each one
        // sets both.
        db.query("alter database \"" + db.name() + "\" set timezone = '" + timeZone + "'");
        db.query("alter database \"" + db.name() + "\" set datestyle = '" + dateStyle + "'");
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
        QVERIFY2(w.backend->restart(), qPrintable(w.backend->error())); // connections with the new settings

        // Each read pairs a request with the SQL that means the same, so label:t in the path
        // becomes t as label. No row has n above 9, which covers the empty array.
        const struct {
            const char *path, *select, *table, *where;
        } reads[] = {
            {"/rest/v1/json_forms?select=*&order=n", "*", "json_forms", ""},
            {"/rest/v1/json_forms?select=label:t,n,tz&order=n", "t as label, n, tz", "json_forms", ""},
            {"/rest/v1/json_forms?select=*&n=gt.9&order=n", "*", "json_forms", " where n > 9"},
            {"/rest/v1/json_forms_other?select=*&order=n", "*", "json_forms_other", ""},
        };
        for (const auto &read : reads) {
            const auto r = w.call("service", "GET", read.path);
            QCOMPARE(r.status, 200);
            // Compared as raw text and not as parsed JSON, so blanks, line breaks, key order and
            // the spelling of numbers count too.
            QCOMPARE(QString::fromUtf8(r.body), aggregate(read.select, read.table, read.where));
        }
        // A single object has no brackets around it. Taking element 0 of the aggregate gives the
        // text that json_agg wrote for that one row.
        const auto one = w.call("service", "GET", "/rest/v1/json_forms?select=*&n=eq.1", {},
                                {{"Accept", "application/vnd.pgrst.object+json"}});
        QCOMPARE(one.status, 200);
        QCOMPARE(QString::fromUtf8(one.body),
                 db.scalar("select (json_agg(_r) -> 0)::text from (select * from public.json_forms "
                           "where n = 1) _r"));
    }
};
KAVLO_TEST(RestJsonForms)

// Writes: insert, update, delete, upsert, with and without the representation.
class RestWrites : public QObject {
    Q_OBJECT
    RestWorld w;
private slots:
    void initTestCase() { QVERIFY2(w.start(), qPrintable(w.error)); }

    // Inserts a car, asks for it back as a single object, and then looks it up by the returned id
    // to show that the row was really stored.
    void insert_returns_what_was_stored()
    {
        const auto r =
            w.call("ownerA", "POST", "/rest/v1/cars?select=*",
                   R"({"company_id":"{companyA}","plate":"AA 900 ZZ","docs":{"leje":"2027-01-01"}})",
                   {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
        QVERIFY2(r.status == 201, r.body.constData());
        const auto o = r.json().object();
        QCOMPARE(o.value("plate").toString(), QString("AA 900 ZZ"));
        QCOMPARE(o.value("docs").toObject().value("leje").toString(), QString("2027-01-01"));
        // The body sends neither id nor created_at, so both must have been filled in by the
        // database and read back after the insert.
        QVERIFY(!o.value("id").toString().isEmpty());
        QVERIFY(!o.value("created_at").toString().isEmpty());
        QCOMPARE(w.scalar("select plate from public.cars where id = '" + o.value("id").toString() + "'"),
                 QString("AA 900 ZZ"));
    }

    // An array inserts several rows in one request. Without a Prefer header the answer is 201 with
    // no body, so the rows are counted by SQL.
    void insert_without_representation_is_empty()
    {
        const auto r = w.call(
            "ownerA", "POST", "/rest/v1/cars",
            R"([{"company_id":"{companyA}","plate":"AA 901 ZZ"},{"company_id":"{companyA}","plate":"AA 902 ZZ"}])");
        QCOMPARE(r.status, 201);
        QVERIFY(r.body.isEmpty());
        QCOMPARE(w.scalar("select count(*) from public.cars where plate in ('AA 901 ZZ', 'AA 902 ZZ')"),
                 QString("2"));
    }

    // The rows column holds the expected length of the returned array, or -1 where no
    // representation is asked for and the body must be empty.
    void update_and_delete_answer_as_asked_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("representation");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("rows");
        QTest::newRow("update with rows") << QByteArray("PATCH") << "/rest/v1/cars?id=eq.{carA2}&select=km"
                                          << QByteArray(R"({"km":2500})") << true << 200 << 1;
        QTest::newRow("update minimal") << QByteArray("PATCH") << "/rest/v1/cars?id=eq.{carA2}"
                                        << QByteArray(R"({"km":2600})") << false << 204 << -1;
        // A filter that matches nothing is not an error: the answer is 200 with an empty array,
        // and clients tell from its length that nothing was changed.
        QTest::newRow("update matching nothing")
            << QByteArray("PATCH") << "/rest/v1/cars?id=eq.{missing}&select=km" << QByteArray(R"({"km":1})")
            << true << 200 << 0;
        // Removes expenseA for good, so later cases of this class cannot count on it.
        QTest::newRow("delete with rows")
            << QByteArray("DELETE") << "/rest/v1/expenses?id=eq.{expenseA}&select=id" << QByteArray() << true
            << 200 << 1;
        // Aims at the car that the insert case above has left behind.
        QTest::newRow("delete minimal") << QByteArray("DELETE") << "/rest/v1/cars?plate=eq.AA%20901%20ZZ"
                                        << QByteArray() << false << 204 << -1;
    }
    // Sends the change as ownerA with or without the wish for a representation, and checks the
    // body by length or for being empty.
    void update_and_delete_answer_as_asked()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, representation);
        QFETCH(int, status);
        QFETCH(int, rows);
        HeaderList extra;
        if (representation)
            extra.append(qMakePair(QByteArray("Prefer"), QByteArray("return=representation")));
        const auto r = w.call("ownerA", method, path, body, extra);
        QVERIFY2(r.status == status, r.body.constData());
        if (rows >= 0)
            QCOMPARE(r.json().array().size(), rows);
        else
            QVERIFY(r.body.isEmpty());
    }

    // Only notes is sent, so km must keep its 1000. The earlier updates change carA2, which leaves
    // carA1 as it was built.
    void update_changes_only_named_columns()
    {
        QVERIFY(w.call("ownerA", "PATCH", "/rest/v1/cars?id=eq.{carA1}", R"({"notes":"pa ndryshim km"})")
                    .status == 204);
        QCOMPARE(w.scalar("select km || '|' || notes from public.cars where id = '{carA1}'"),
                 QString("1000|pa ndryshim km"));
        // updated_at moves although the body does not name it. "t" is PostgreSQL's text for true.
        QCOMPARE(w.scalar("select updated_at > created_at from public.cars where id = '{carA1}'"),
                 QString("t"));
    }

    // Both rows end with the same city, but for different reasons: merging writes it, and ignoring
    // must leave it as it was. The second row therefore needs the first to have run before it. One
    // Prefer list has a blank after its comma and the other has none, so both spellings are read.
    void upsert_merges_or_ignores_data()
    {
        QTest::addColumn<QByteArray>("prefer");
        QTest::addColumn<QString>("city");
        QTest::newRow("merge") << QByteArray("resolution=merge-duplicates, return=representation") << "Vlorë";
        QTest::newRow("ignore") << QByteArray("resolution=ignore-duplicates,return=representation")
                                << "Vlorë";
    }
    // The body sent depends on the mode: when duplicates are ignored it carries another city,
    // Korçë, which must not appear in the table.
    void upsert_merges_or_ignores()
    {
        QFETCH(QByteArray, prefer);
        QFETCH(QString, city);
        const bool merge = prefer.contains("merge");
        const auto r =
            w.call("ownerA", "POST", "/rest/v1/company_settings?on_conflict=company_id&select=data",
                   merge ? R"({"company_id":"{companyA}","data":{"city":"Vlorë"}})"
                         : R"({"company_id":"{companyA}","data":{"city":"Korçë"}})",
                   {{"Prefer", prefer}});
        QVERIFY2(r.status == 201, r.body.constData());
        QCOMPARE(
            w.scalar("select data->>'city' from public.company_settings where company_id = '{companyA}'"),
            city);
        // The conflict on company_id must end in one row, not a second one beside it.
        QCOMPARE(w.scalar("select count(*) from public.company_settings where company_id = '{companyA}'"),
                 QString("1"));
        // A row skipped as a duplicate is not part of the representation, so the array is empty
        // although the status is still 201.
        QCOMPARE(r.json().array().size(), merge ? 1 : 0);
    }

    // The codes of five characters are PostgreSQL's own error codes passed on, while those
    // starting with PGRST are given for requests refused by the REST layer.
    void refusals_carry_their_codes_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Company A already has its settings row, and without on_conflict a second one breaks the
        // unique key: 23505 with status 409.
        QTest::newRow("duplicate key") << "ownerA" << QByteArray("POST") << "/rest/v1/company_settings"
                                       << QByteArray(R"({"company_id":"{companyA}"})") << 409 << "23505";
        QTest::newRow("duplicate contract number")
            << "ownerA" << QByteArray("POST") << "/rest/v1/rentals"
            << QByteArray(R"({"company_id":"{companyA}","car_id":"{carA2}","contract_no":"2026/001",)"
                          R"("start_at":"2026-03-01T09:00:00Z","end_at":"2026-03-03T09:00:00Z"})")
            << 409 << "23505";
        // 23503 is a foreign key violation: a rental still points to the car. The booking that
        // makes this certain is added in the case itself.
        QTest::newRow("car still booked") << "ownerA" << QByteArray("DELETE") << "/rest/v1/cars?id=eq.{carA2}"
                                          << QByteArray() << 409 << "23503";
        // 23514 is a check constraint: the end on 3 March lies before the start on 5 March.
        QTest::newRow("ends before it starts")
            << "ownerA" << QByteArray("POST") << "/rest/v1/rentals"
            << QByteArray(R"({"company_id":"{companyA}","car_id":"{carA2}",)"
                          R"("start_at":"2026-03-05T09:00:00Z","end_at":"2026-03-03T09:00:00Z"})")
            << 400 << "23514";
        // The body leaves out start_at and end_at, so a required column stays null, which is
        // 23502.
        QTest::newRow("not null") << "ownerA" << QByteArray("POST") << "/rest/v1/rentals"
                                  << QByteArray(R"({"company_id":"{companyA}","car_id":"{carA2}"})") << 400
                                  << "23502";
        // An unknown column in a body has the code PGRST204, unlike one in a read's query string,
        // which gives 42703.
        QTest::newRow("unknown column")
            << "ownerA" << QByteArray("POST") << "/rest/v1/cars"
            << QByteArray(R"({"company_id":"{companyA}","wings":2})") << 400 << "PGRST204";
        QTest::newRow("unknown column in update")
            << "ownerA" << QByteArray("PATCH") << "/rest/v1/cars?id=eq.{carA1}"
            << QByteArray(R"({"wings":2})") << 400 << "PGRST204";
        QTest::newRow("invalid json") << "ownerA" << QByteArray("POST") << "/rest/v1/cars"
                                      << QByteArray(R"({"plate": )") << 400 << "PGRST102";
        // Valid JSON is not enough: an update needs one object with the columns to set, so an
        // array gets the same code as broken JSON.
        QTest::newRow("json but no object")
            << "ownerA" << QByteArray("PATCH") << "/rest/v1/cars?id=eq.{carA1}" << QByteArray("[1,2]") << 400
            << "PGRST102";
        // 42501 is PostgreSQL's code for insufficient privilege. staffA is signed in but may not
        // write for company B, hence 403.
        QTest::newRow("another company's row")
            << "staffA" << QByteArray("POST") << "/rest/v1/cars"
            << QByteArray(R"({"company_id":"{companyB}","plate":"X"})") << 403 << "42501";
        // The same code with another status: a caller without a user gets 401, which asks for a
        // sign-in, where a signed-in one gets 403.
        QTest::newRow("anonymous write")
            << "anon" << QByteArray("POST") << "/rest/v1/cars"
            << QByteArray(R"({"company_id":"{companyA}","plate":"X"})") << 401 << "42501";
        QTest::newRow("unsupported method")
            << "ownerA" << QByteArray("PUT") << "/rest/v1/cars" << QByteArray("{}") << 405 << "PGRST117";
    }
    // Checks status and code, and also that the cars table is the same before and after the
    // refused request.
    void refusals_carry_their_codes()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        // carA2 is booked: its delete is refused while the booking stands.
        w.backend->db().query(CompanyWorld::expand(
            "insert into public.rentals (company_id, car_id, contract_no, start_at, end_at, status) "
            "select '{companyA}', '{carA2}', '2026/777', now() + interval '1 day', now() + interval '3 "
            "days', "
            "'rezervuar' where not exists (select 1 from public.rentals where contract_no = '2026/777')"));
        // A digest over all cars as text shows a change in any row or column. Ordering by id keeps
        // it from depending on the order in which the rows are read.
        const QString before =
            w.scalar("select md5(string_agg(t::text, '' order by t.id)) from public.cars t");
        const auto r = w.call(who, method, path, body);
        QVERIFY2(r.status == status, r.body.constData());
        QCOMPARE(r.code(), code);
        QVERIFY(r.json().object().value("message").isString());
        // HTTP requires a 401 to name a way to authenticate in this header.
        if (status == 401)
            QVERIFY(!r.header("WWW-Authenticate").isEmpty());
        QCOMPARE(w.scalar("select md5(string_agg(t::text, '' order by t.id)) from public.cars t"), before);
    }

    // The filter matches several cars, so the update is carried out before it is clear that the
    // result is not a single object. The 406 must then undo it, which the count of 0 confirms.
    void single_object_write_of_many_rows_is_undone()
    {
        const auto r = w.call(
            "ownerA", "PATCH", "/rest/v1/cars?company_id=eq.{companyA}&select=id", R"({"color":"e kuqe"})",
            {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
        QCOMPARE(r.status, 406);
        QCOMPARE(r.code(), QString("PGRST116"));
        QCOMPARE(w.scalar("select count(*) from public.cars where color = 'e kuqe'"), QString("0"));
    }
};
KAVLO_TEST(RestWrites)

// Procedures: arguments, results of every shape, refusals.
class RestProcedures : public QObject {
    Q_OBJECT
    RestWorld w;
private slots:
    // Creates small functions for the different result shapes: a number with a default argument, a
    // table, void, and JSON built from an array and an object. The grant comes last because "all
    // functions" covers only those that exist when it runs.
    void initTestCase()
    {
        QVERIFY2(w.start(), qPrintable(w.error));
        // Made before the first request, so the catalogue reads them at once.
        for (const char *sql :
             {"create function public.t_add(a integer, b integer default 1) returns integer language sql as "
              "$$ select a + b $$",
              "create function public.t_squares(n integer) returns table(v integer, sq integer) language sql "
              "as "
              "$$ select g, g * g from generate_series(1, n) g $$",
              "create function public.t_noop() returns void language sql as $$ select $$",
              "create function public.t_echo(words text[], meta jsonb) returns jsonb language sql as "
              "$$ select jsonb_build_object('n', cardinality(words), 'first', words[1], 'meta', meta) $$",
              "grant execute on all functions in schema public to anon, authenticated, service_role"}) {
            // Checked after each statement, so a failure reports the error of the one that caused
            // it.
            w.backend->db().query(sql);
            QVERIFY2(w.backend->db().lastError().isEmpty(), qPrintable(w.backend->db().lastError()));
        }
    }

    // The expected column is read in four ways: as an error code when the status is 400 or more,
    // as the mark "[array]" when only the shape matters, as JSON to compare, or, when empty, as a
    // body that must be empty.
    void procedures_answer_by_shape_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected"); // compact JSON, or an error code
        QTest::newRow("scalar") << "ownerA" << QByteArray("POST") << "/rest/v1/rpc/t_add"
                                << QByteArray(R"({"a":2,"b":3})") << 200 << QByteArray("5");
        // b is left out and takes its default of 1, so 2 + 1 gives 3.
        QTest::newRow("default argument") << "ownerA" << QByteArray("POST") << "/rest/v1/rpc/t_add"
                                          << QByteArray(R"({"a":2})") << 200 << QByteArray("3");
        // With GET the arguments come from the query string, where 4 and 6 are text that has to be
        // turned into integers.
        QTest::newRow("get with arguments") << "anon" << QByteArray("GET") << "/rest/v1/rpc/t_add?a=4&b=6"
                                            << QByteArray() << 200 << QByteArray("10");
        // The keys are listed in another order than the function's columns. That does no harm, as
        // parsed values are compared.
        QTest::newRow("table result")
            << "ownerA" << QByteArray("POST") << "/rest/v1/rpc/t_squares" << QByteArray(R"({"n":3})") << 200
            << QByteArray(R"([{"sq":1,"v":1},{"sq":4,"v":2},{"sq":9,"v":3}])");
        // The query string works on the function's rows as on a table: v above 1 leaves 2 and 3,
        // the descending order puts 3 first, and only the squares 9 and 4 are returned.
        QTest::newRow("table result filtered and ordered")
            << "ownerA" << QByteArray("POST") << "/rest/v1/rpc/t_squares?v=gt.1&order=v.desc&select=sq"
            << QByteArray(R"({"n":3})") << 200 << QByteArray(R"([{"sq":9},{"sq":4}])");
        // The JSON list becomes a text array and the object is passed on as jsonb. PostgreSQL
        // arrays start at 1, so words[1] is the first word.
        QTest::newRow("array and json arguments")
            << "ownerA" << QByteArray("POST") << "/rest/v1/rpc/t_echo"
            << QByteArray(R"({"words":["një","dy"],"meta":{"k":[1]}})") << 200
            << QByteArray(R"({"first":"një","meta":{"k":[1]},"n":2})");
        QTest::newRow("void") << "ownerA" << QByteArray("POST") << "/rest/v1/rpc/t_noop" << QByteArray()
                              << 204 << QByteArray();
        QTest::newRow("unknown function") << "ownerA" << QByteArray("POST") << "/rest/v1/rpc/t_nothing"
                                          << QByteArray("{}") << 404 << QByteArray("PGRST202");
        // A function is looked up by its name together with the argument names, so an argument it
        // does not have gives the same 404 as an unknown function.
        QTest::newRow("unknown argument") << "ownerA" << QByteArray("POST") << "/rest/v1/rpc/t_add"
                                          << QByteArray(R"({"a":1,"c":2})") << 404 << QByteArray("PGRST202");
        // a has no default, so a call with b alone fits no function either.
        QTest::newRow("missing argument") << "ownerA" << QByteArray("POST") << "/rest/v1/rpc/t_add"
                                          << QByteArray(R"({"b":1})") << 404 << QByteArray("PGRST202");
        // The names fit here, so the function is found, and it is the conversion of the value to
        // an integer that fails, with 400 instead of 404.
        QTest::newRow("bad argument value") << "ownerA" << QByteArray("POST") << "/rest/v1/rpc/t_add"
                                            << QByteArray(R"({"a":"zwei"})") << 400 << QByteArray("22P02");
        QTest::newRow("invalid json") << "ownerA" << QByteArray("POST") << "/rest/v1/rpc/t_add"
                                      << QByteArray(R"({"a":)") << 400 << QByteArray("PGRST102");
        // The statistics depend on the data, so only an array with at least two entries is asked
        // for.
        QTest::newRow("stats for an administrator")
            << "admin" << QByteArray("POST") << "/rest/v1/rpc/admin_company_stats" << QByteArray() << 200
            << QByteArray("[array]");
        // The grant in initTestCase gives execute on the functions in public to signed-in users
        // too, so this refusal does not come from a missing execute right.
        QTest::newRow("stats refused to an owner")
            << "ownerA" << QByteArray("POST") << "/rest/v1/rpc/admin_company_stats" << QByteArray() << 403
            << QByteArray("42501");
        // The same refusal for a caller without a user has status 401, as with writes to tables.
        QTest::newRow("overview refused to anonymous")
            << "anon" << QByteArray("POST") << "/rest/v1/rpc/admin_users_overview" << QByteArray() << 401
            << QByteArray("42501");
    }
    // Sends the call and picks the check by status first, then by what the expected column holds.
    void procedures_answer_by_shape()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        const auto r = w.call(who, method, path, body);
        QVERIFY2(r.status == status, r.body.constData());
        if (status >= 400) {
            QCOMPARE(r.code().toUtf8(), expected);
        } else if (expected == "[array]") {
            QVERIFY(r.json().isArray());
            QVERIFY(r.json().array().size() >= 2);
        } else if (!expected.isEmpty()) {
            // QJsonDocument takes only an array or an object at the top level, and a function may
            // answer with a bare value such as 5. Brackets around both sides make [5], whose first
            // element is then compared.
            const auto got = QJsonDocument::fromJson("[" + r.body + "]").array().at(0);
            const auto want = QJsonDocument::fromJson("[" + expected + "]").array().at(0);
            QCOMPARE(got, want);
        } else {
            QVERIFY(r.body.isEmpty());
        }
    }
};
KAVLO_TEST(RestProcedures)

#include "rest_test.moc"
