/*
 * Checks that PageReader, which turns a page of JSON text into rentals or expenses, gives the same
 * rows as a plain path that parses the page with QJsonDocument and calls fromRow on each object.
 * Pages are pasted together from small pieces of text, read both ways and compared: by value when
 * they can be read, by the key in the error when they cannot. The remaining tests look at what
 * such a comparison cannot show, namely which rentals hold the same client object, what a change
 * to one copy touches, and the exact text written back.
 */
#include "support/kavlo_test.h"

#include "models/inspection.h"
#include "models/row_pages.h"
#include "models/row_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <thread>
#include <vector>

using namespace kavlo;

namespace {
// Members without the outer braces, so that rentalRow can splice them between the id and the extra
// ones. The two times use different offsets: the end, 08:00 at +02:00, is 06:00 in UTC.
const char *kBase = R"("company_id":"k1","car_id":"c1","start_at":"2024-06-01T08:00:00Z","end_at":"2024-06-03T08:00:00+02:00")";

QByteArray rentalRow(const QByteArray &id, const QByteArray &more)
{
    // Both arguments go in as raw JSON, with no escaping. The comma is added only when there is
    // something after it, since a trailing comma would make the whole page unparsable.
    return "{\"id\":\"" + id + "\"," + kBase + (more.isEmpty() ? "" : "," + more) + "}";
}

QList<Rental> plainRentals(const QByteArray &page)
{
    // Text that does not parse gives a null document and so an empty list here, without an error.
    // A comparison with this reader therefore means something only for pages that are valid JSON.
    QList<Rental> out;
    for (const QJsonValue &row : QJsonDocument::fromJson(page).array())
        out << Rental::fromRow(row.toObject());
    return out;
}

QList<Expense> plainExpenses(const QByteArray &page)
{
    QList<Expense> out;
    for (const QJsonValue &row : QJsonDocument::fromJson(page).array())
        out << Expense::fromRow(row.toObject());
    return out;
}

// The failing key of a read, or "" when it succeeded.
template <class Read> QString failure(Read read)
{
    // Only RowReadError is turned into a key; another exception passes through and fails the test.
    // An error with an empty key would look like success, so the expected keys are non-empty.
    try {
        read();
    } catch (const RowReadError &e) {
        return e.key();
    }
    return {};
}
} // namespace

class RowPages : public QObject {
    Q_OBJECT
private slots:
    void rentals_read_as_the_plain_reader_reads_them_data()
    {
        QTest::addColumn<QByteArray>("more");
        QTest::newRow("minimal") << QByteArray();
        // Value kinds are mixed on purpose: total is a text while rate is a number, paid is null,
        // and "unknown" is a key outside the usual set. The notes carry escaped quotes and a line
        // break, which have to be unescaped on reading.
        QTest::newRow("every field") << QByteArray(
            R"("contract_no":"2024/001","pickup_place":"Tiranë","return_place":"Durrës","status":"aktiv",)"
            "\"notes\":\"ç \\\"quoted\\\" \\n line\","
            R"("rate":45.5,"extra":-5,"total":"131","deposit":200,"paid":null,)"
            R"("days":3,"kasko":true,"created_at":"2024-05-30T12:00:00.123456+00:00",)"
            R"("checkout":{"km":100,"zzz":"kept","marks":[{"x":1.5,"y":2}]},"checkin":null,"unknown":[1,2])");
        // Kinds that do not fit their field. The test fixes no particular result for them, only
        // that both readers settle on the same one.
        QTest::newRow("loose values") << QByteArray(
            R"("days":"12","rate":"abc","kasko":"true","created_at":"","paid":true,"extra":[1])");
        // The same kind of number in three spellings: 12.0 is whole despite its point, and 1e3 is
        // 1000.
        QTest::newRow("whole and real numbers") << QByteArray(R"("days":12.0,"rate":7,"total":1e3)");
        QTest::newRow("client of every kind") << QByteArray(
            R"("client":{"name":"Ana Hoxha","idNo":12345,"license":true,"phone":null,"email":{"b":1,"a":[2]},)"
            R"("nationality":"Shqiptare","birth":"1990-01-02","address":"Rruga 1","idType":"ID",)"
            R"("licenseExpiry":"2030-01-01","docs":{"id":[{"path":"a.jpg","type":"image"}],"license":null}})");
        QTest::newRow("client without docs") << QByteArray(R"("client":{"name":"Ana"})");
        QTest::newRow("client null") << QByteArray(R"("client":null)");
    }
    void rentals_read_as_the_plain_reader_reads_them()
    {
        QFETCH(QByteArray, more);
        // The client is repeated in the second row, so the reader also goes through the case of a
        // client it has just met.
        const QByteArray page = "[" + rentalRow("r1", more) + "," + rentalRow("r2", more) + "]";
        PageReader reader;
        const QList<Rental> fast = reader.rentals(page);
        const QList<Rental> plain = plainRentals(page);
        // A failed QCOMPARE leaves the function, so the indexing below never runs on a shorter
        // list.
        QCOMPARE(fast.size(), 2);
        QVERIFY(fast == plain);
        // What is written back is the same row.
        QCOMPARE(QJsonDocument::fromJson(fast[0].toRow().toText()).object(), plain[0].toRow().toObject());
    }

    // Clients alike but for a value's kind or a file are different clients.
    void clients_told_apart_by_their_whole_content()
    {
        // The first and last are equal; the second differs from them only in idNo being a number,
        // the third and fourth only in having a file, each with its own path. A lookup by name, or
        // by text values alone, would mix them up.
        const QList<QByteArray> clients{
            R"({"name":"Ana","idNo":"5"})",
            R"({"name":"Ana","idNo":5})",
            R"({"name":"Ana","idNo":"5","docs":{"id":[{"path":"a.jpg"}]}})",
            R"({"name":"Ana","idNo":"5","docs":{"id":[{"path":"b.jpg"}]}})",
            R"({"name":"Ana","idNo":"5"})",
        };
        QByteArray page = "[";
        for (qsizetype i = 0; i < clients.size(); ++i)
            page += (i ? "," : "") + rentalRow("r" + QByteArray::number(i), "\"client\":" + clients[i]);
        page += "]";
        PageReader reader;
        const QList<Rental> fast = reader.rentals(page);
        QVERIFY(fast == plainRentals(page));
        // Says outright which file belongs to which row, where a mix-up of the two clients would
        // show first.
        QCOMPARE(fast[2].client->docPaths(), QStringList{"a.jpg"});
        QCOMPARE(fast[3].client->docPaths(), QStringList{"b.jpg"});
        // A later page meets the same client again.
        const QList<Rental> again = reader.rentals("[" + rentalRow("r9", "\"client\":" + clients[3]) + "]");
        QCOMPARE(again[0].client, fast[3].client);
    }

    // A table is read in parts on threads of their own: a client met in several parts, even
    // at the same moment, is still held once.
    void readers_sharing_a_pool_hold_each_client_once()
    {
        // Client names repeat every 40 rows, so each one comes 75 times in a part and 225 times
        // over the three. Row ids run on across parts: part 1 starts at r3000.
        constexpr int kParts = 3, kRows = 3000, kClients = 40;
        std::vector<QByteArray> pages(kParts);
        for (int p = 0; p < kParts; ++p) {
            pages[size_t(p)] = "[";
            for (int i = 0; i < kRows; ++i)
                pages[size_t(p)] += (i ? "," : "") +
                                    rentalRow("r" + QByteArray::number(p * kRows + i),
                                              "\"client\":{\"name\":\"Klient " + QByteArray::number(i % kClients) + "\"}");
            pages[size_t(p)] += "]";
        }
        // The pool is the one thing the readers have in common; each thread builds its own
        // PageReader on it.
        const auto pool = PageReader::newClientPool();
        // Sized before the threads start and not resized after, so each thread can write its own
        // slot without a lock.
        std::vector<QList<Rental>> read(kParts);
        std::vector<std::thread> threads;
        // The part number is captured by value because the loop changes it while earlier threads
        // run. The rest is captured by reference and outlives the threads, which are joined below.
        for (int p = 0; p < kParts; ++p)
            threads.emplace_back([&, p] {
                PageReader reader(pool);
                read[size_t(p)] = reader.rentals(pages[size_t(p)]);
            });
        // Joined before the first check: a failed check returns early, and destroying a thread
        // that is still joinable ends the program.
        for (std::thread &t : threads)
            t.join();
        QHash<QString, const Client *> held;
        for (int p = 0; p < kParts; ++p) {
            QVERIFY(read[size_t(p)] == plainRentals(pages[size_t(p)]));
            for (const Rental &r : read[size_t(p)]) {
                // A name not seen before gets a null pointer from operator[], which marks the
                // first meeting. The reference is used up before the next lookup, which could move
                // the entries.
                const Client *&first = held[r.client->name];
                if (!first)
                    first = r.client.address();
                QCOMPARE(r.client.address(), first);
            }
        }
        // Together with the address check, 40 names mean 40 client objects for 9000 rentals.
        QCOMPARE(held.size(), kClients);
    }

    // Rentals of one client share it; a form's copy of one that changes the client, or its
    // files, leaves the others (the store's records) as they were read.
    void a_changed_client_leaves_the_rentals_sharing_it_alone()
    {
        const QByteArray client = R"("client":{"name":"Ana","phone":"069","docs":{"id":[{"path":"a.jpg"}]}})";
        PageReader reader;
        const QList<Rental> read = reader.rentals("[" + rentalRow("r1", client) + "," + rentalRow("r2", client) + "]");
        // Without this check the test would prove nothing: if the two rentals had separate clients
        // from the start, the edit below could not reach the other one.
        QCOMPARE(read[0].client.address(), read[1].client.address());
        Rental edited = read[1];
        edited.client->phone = "068";
        // An empty list clears the group. Files are checked apart from the phone because a copied
        // client could still share its nested file lists.
        edited.client->setFiles("id", {});
        QCOMPARE(edited.client->phone, QString("068"));
        QVERIFY(edited.client->idDocs().isEmpty());
        // Covers r2 as well, the very rental the edited copy was made from.
        for (const Rental &r : read) {
            QCOMPARE(r.client->phone, QString("069"));
            QCOMPARE(r.client->docPaths(), QStringList{"a.jpg"});
        }
        QVERIFY(!(edited == read[1]));
        // A client set whole is that rental's own too.
        Rental other = read[0];
        other.client = Client{.name = "Besa"};
        QCOMPARE(read[0].client->name, QString("Ana"));
        QCOMPARE(other.client->name, QString("Besa"));
    }

    // Inspections and file groups keep the stored text: key order and unknown keys.
    void nested_json_written_back_as_stored()
    {
        // The keys are deliberately out of alphabetical order. QJsonObject keeps its keys sorted,
        // so a trip through it would put "at" first and "zeta" last.
        const QByteArray checkout = R"({"zeta":1,"at":"2024-06-01T08:00:00Z","km":100,"extra":{"b":[1,2],"a":null}})";
        const QByteArray client =
            R"({"name":"Ana","docs":{"license":[{"type":"image","path":"l.jpg","size":5}],"id":[{"path":"i.jpg"}]}})";
        // The same object with spaces after colons and commas. The compact form above is expected
        // back, so spacing may go while order and unknown keys stay.
        const QByteArray spaced = R"({"zeta": 1, "at": "2024-06-01T08:00:00Z", "km": 100, "extra": {"b": [1, 2], "a": null}})";
        PageReader reader;
        const QList<Rental> rows = reader.rentals(
            "[" + rentalRow("r1", "\"checkout\": " + spaced + ", \"client\": " + client) + "]");
        // Compared as text, since parsing it again would lose the key order under test.
        const QByteArray written = rows[0].toRow().toText();
        QVERIFY2(written.contains("\"checkout\":" + checkout), written.constData());
        QVERIFY2(written.contains(R"("docs":{"license":[{"type":"image","path":"l.jpg","size":5}],"id":[{"path":"i.jpg"}]})"),
                 written.constData());
        QCOMPARE(Inspection::fromJson(rows[0].checkout, QDateTime()).km, 100);
        // One file comes from "id" and one from "license": idDocs covers both groups.
        QCOMPARE(rows[0].client->idDocs().size(), 2);
    }

    void expenses_read_as_the_plain_reader_reads_them()
    {
        // The first row is ordinary, the second has a number for its date, texts for amount and km
        // and a fraction for next_km, and the third has nothing but its three ids.
        const QByteArray page = R"([{"id":"e1","company_id":"k1","car_id":"c1","date":"2024-06-01","amount":12.5,)"
                                R"("km":1000,"next_km":null,"files":[]},)"
                                R"({"id":"e2","company_id":"k1","car_id":"c1","date":20240601,"amount":"7",)"
                                R"("km":"12","next_km":1.5,"files":[{"path":"f.pdf","size":3}],"category":"Goma"},)"
                                R"({"id":"e3","company_id":"k1","car_id":"c1"}])";
        PageReader reader;
        const QList<Expense> fast = reader.expenses(page);
        QVERIFY(fast == plainExpenses(page));
        QCOMPARE(fast[1].files.size(), 1);
        QVERIFY(fast[0].files.isEmpty());
        // The files are written back as they were read.
        QCOMPARE(QJsonDocument::fromJson(fast[1].toRow().toText()).object().value("files").toArray(),
                 QJsonDocument::fromJson(R"([{"path":"f.pdf","size":3}])").array());
    }

    void unreadable_rows_fail_as_the_plain_reader_fails_data()
    {
        // The key column is the name the error must carry. Faults inside the client are named from
        // "docs" down, as in "docs.id", without "client" in front.
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("key");
        QTest::newRow("no id") << QByteArray(R"({"company_id":"k1","car_id":"c1","start_at":"2024-06-01","end_at":"2024-06-02"})") << "id";
        QTest::newRow("status a number") << rentalRow("r1", R"("status":1)") << "status";
        QTest::newRow("no start") << QByteArray(R"({"id":"r1","company_id":"k1","car_id":"c1","end_at":"2024-06-02"})") << "start_at";
        QTest::newRow("client text") << rentalRow("r1", R"("client":"Ana")") << "client";
        QTest::newRow("checkout a list") << rentalRow("r1", R"("checkout":[])") << "checkout";
        QTest::newRow("docs a list") << rentalRow("r1", R"("client":{"docs":[]})") << "docs";
        QTest::newRow("group not a list") << rentalRow("r1", R"("client":{"docs":{"id":{"path":"a"}}})") << "docs.id";
        QTest::newRow("file not an object") << rentalRow("r1", R"("client":{"docs":{"id":["a.jpg"]}})") << "docs.id";
    }
    void unreadable_rows_fail_as_the_plain_reader_fails()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, key);
        // A good row goes first, so the fault sits in the second one and the rows already read
        // must not come back as a result.
        const QByteArray page = "[" + rentalRow("r0", "") + "," + row + "]";
        PageReader reader;
        QCOMPARE(failure([&] { plainRentals(page); }), key);
        QCOMPARE(failure([&] { reader.rentals(page); }), key);
    }

    // A cut or garbled answer fails the read instead of giving an empty table.
    void a_page_that_is_not_a_list_of_rows_fails()
    {
        // In turn: text cut off midway, valid JSON that is an object, a list whose element is no
        // row, and no bytes at all. The plain reader is no model here, as it gives an empty list
        // for text that does not parse.
        for (const QByteArray page : {QByteArray("[{\"id\":"), QByteArray("{}"), QByteArray("[1]"), QByteArray("")}) {
            PageReader reader;
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, reader.rentals(page));
        }
    }
};
KAVLO_TEST(RowPages)

#include "row_pages_test.moc"
