/*
 * Checks what the query builder produces and how a paged read moves on. The first class chains
 * builder calls on one shared client and compares the finished query text or HTTP method, which
 * needs no request. The second class sends real requests to a local server that holds each one
 * until the test answers it, and collects the rows of all pages.
 */
#include "support/await.h"
#include "support/held_server.h"
#include "support/kavlo_test.h"

#include <supa/client.h>

#include <QJsonArray>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

// What the query builder puts on the wire; the service reads exactly this.
class SupaQueryString : public QObject {
    Q_OBJECT
    supa::Client m_client{QUrl("http://127.0.0.1:1"), "key"};

private slots:
    void builds_expected_query_data()
    {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");
        // Each call starts a new builder, so rows do not inherit filters from one another.
        // Parameters appear in the order in which the calls first set them.
        auto q = [this](const char *table) { return m_client.from(table); };
        // select() without columns asks for *, which is sent encoded as %2A.
        QTest::newRow("order defaults to descending, nulls last")
            << q("cars").select().order("created_at").queryString()
            << QByteArray("select=%2A&order=created_at.desc.nullslast");
        QTest::newRow("ascending, nulls first")
            << q("cars").order("plate", {.ascending = true, .nullsFirst = true}).queryString()
            << QByteArray("order=plate.asc.nullsfirst");
        // A second order() extends the existing parameter; the comma between the terms is sent as
        // %2C. Filters behave differently, as the row with two filters on one column shows.
        QTest::newRow("several order terms join in one parameter")
            << q("cars").order("a").order("b", {.ascending = true}).queryString()
            << QByteArray("order=a.desc.nullslast%2Cb.asc.nullslast");
        // The comma needs no quotes because eq takes a single value. & would start a new parameter
        // and + could be read as a blank, so both have to be encoded.
        QTest::newRow("eq keeps value verbatim, encoded")
            << q("cars").eq("name", "O'Neil, Jr. & co+1").queryString()
            << QByteArray("name=eq.O%27Neil%2C%20Jr.%20%26%20co%2B1");
        QTest::newRow("non-ascii value percent-encoded as UTF-8")
            << q("cars").eq("plate", QString::fromUtf8("Škoda ë")).queryString()
            << QByteArray("plate=eq.%C5%A0koda%20%C3%AB");
        QTest::newRow("two filters on one column both kept")
            << q("rentals").gte("km", 10).lt("km", 20).queryString() << QByteArray("km=gte.10&km=lt.20");
        // An empty QVariant stands for null, and the boolean is written as a word, not as 1.
        QTest::newRow("booleans and null")
            << q("profiles").eq("active", true).is("company_id", QVariant()).queryString()
            << QByteArray("active=eq.true&company_id=is.null");
        // QUuid writes braces by default, so the builder has to leave them out.
        QTest::newRow("uuid without braces")
            << q("cars").eq("id", QUuid("{6f1c1f0e-3f5b-4a43-9b0e-1d2c3b4a5f60}")).queryString()
            << QByteArray("id=eq.6f1c1f0e-3f5b-4a43-9b0e-1d2c3b4a5f60");
        // Both ends of the range are included: 20 to 29 gives offset 20 and a limit of 29 - 20 + 1
        // = 10.
        QTest::newRow("range is offset and limit")
            << q("cars").range(20, 29).queryString() << QByteArray("offset=20&limit=10");
        QTest::newRow("limit replaces an earlier limit")
            << q("cars").limit(5).limit(7).queryString() << QByteArray("limit=7");
        // Blanks around names and commas go, while the one inside the quoted name "a b" stays as
        // %20.
        QTest::newRow("select strips blanks outside quotes")
            << q("cars").select(" id, plate , \"a b\"").queryString()
            << QByteArray("select=id%2Cplate%2C%22a%20b%22");
        QTest::newRow("upsert names its conflict columns")
            << q("company_settings")
                   .upsert(QJsonObject{{"company_id", "x"}}, "company_id")
                   .select()
                   .queryString()
            << QByteArray("on_conflict=company_id&select=%2A");
        // Text is quoted so that the comma in x,y does not split it into two values; the number 7
        // stays bare. Inside quotes a"b\c becomes a\"b\\c, and then the whole list is
        // percent-encoded.
        QTest::newRow("in quotes text and escapes quotes and backslashes")
            << q("cars").in("plate", {QString("AA 1"), 7, QString("a\"b\\c"), QString("x,y")}).queryString()
            << QByteArray("plate=in.%28%22AA%201%22%2C7%2C%22a%5C%22b%5C%5Cc%22%2C%22x%2Cy%22%29");
    }
    void builds_expected_query()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        QCOMPARE(built, expected);
    }

    void write_methods_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("read") << m_client.from("t").select().method() << QByteArray("GET");
        QTest::newRow("insert") << m_client.from("t").insert(QJsonObject{}).method() << QByteArray("POST");
        QTest::newRow("upsert") << m_client.from("t").upsert(QJsonObject{}).method() << QByteArray("POST");
        // Only the method is read from the builder here, so the update and the delete below never
        // run.
        QTest::newRow("update") << m_client.from("t").update({}).eq("id", 1).method() << QByteArray("PATCH");
        QTest::newRow("delete") << m_client.from("t").remove().eq("id", 1).method() << QByteArray("DELETE");
        // A function call uses POST even when it has no arguments.
        QTest::newRow("rpc") << m_client.rpc("admin_company_stats").method() << QByteArray("POST");
    }
    void write_methods()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, expected);
        QCOMPARE(method, expected);
    }
};
KAVLO_TEST(SupaQueryString)

// A paged read against a service that answers by offset only and does not take the key a
// page is asked after: the same rows would come back for ever.
class SupaPagedRead : public QObject {
    Q_OBJECT

private slots:
    void read_goes_on_by_offset_where_the_key_is_not_taken()
    {
        kavlo::test::HeldServer server;
        supa::Client client(server.url(), "anon");
        // The pages hold two rows, then one. The rows a and b share one created_at, so the time
        // alone could not tell where the next page starts.
        const QByteArray rows[] = {R"([{"id": "a", "created_at": "2024-01-01T00:00:00+00:00"},
                                       {"id": "b", "created_at": "2024-01-01T00:00:00+00:00"}])",
                                   R"([{"id": "c", "created_at": "2024-01-02T00:00:00+00:00"}])"};
        int answered = 0;
        QTimer answering;
        // Runs while await() spins the event loop and answers each newly held request once. The
        // counter lives outside the lambda, so a request answered on one tick is not answered
        // again on the next.
        QObject::connect(&answering, &QTimer::timeout, [&] {
            for (; answered < server.held(); ++answered) {
                const QUrlQuery query(QUrl(QString::fromLatin1(server.path(answered))).query());
                // A request without an offset reads as 0 and gets the first page again, whatever
                // other filter it carries. A reader that relied on its key alone would therefore
                // collect a and b repeatedly.
                const int offset = query.queryItemValue("offset").toInt();
                // Past ten requests nothing more: a read that never ends shows as rows twice.
                const bool more = answered < 10;
                server.answer(answered, !more         ? QByteArray("[]")
                                        : offset == 0 ? rows[0]
                                        : offset == 2 ? rows[1]
                                                      : QByteArray("[]"));
            }
        });
        // The timer has to run before the read is awaited, as await() returns only once the pages
        // have been answered.
        answering.start(5);
        // With a page size of 2, the first answer is full and calls for another request at offset
        // 2, which brings c. Other offsets get an empty list.
        const QJsonArray all = kavlo::test::await(client.from("cars").select().selectAll(2));
        QStringList ids;
        for (const auto &row : all)
            ids << row.toObject().value("id").toString();
        QCOMPARE(ids, (QStringList{"a", "b", "c"}));
    }
};
KAVLO_TEST(SupaPagedRead)

#include "supa_query_test.moc"
