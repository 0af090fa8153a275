/*
 * Runs the client's query builder against a running backend: filtered reads, writes, refusals, a
 * procedure call and reads that span several pages. Each test signs in, builds a chain from from()
 * or rpc(), and awaits the call that ends it; failureOf() takes such a chain where an error is
 * expected. Rows are often prepared and checked through world.backend.db(), which goes around the
 * client, so a test can compare what the client reported with what is stored. Expected counts
 * include the rows the world starts with: two cars and one expense for company A.
 */
#include "support/kavlo_test.h"
#include "supa_fixture.h"

#include <QJsonArray>
#include <QJsonObject>

using kavlo::test::failureOf;
using kavlo::test::SupaWorld;

namespace {
// Keeps the order of the rows, which the sorting checks depend on; a row without a plate gives an
// empty string.
QStringList plates(const QJsonArray &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.toObject().value("plate").toString();
    return out;
}
} // namespace

// Every table operation the store relies on, against the real REST interface and row rules.
class SupaTables : public QObject {
    Q_OBJECT
private slots:
    void reads_filter_order_and_limit()
    {
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kOwnerA);
        const QString company = SupaWorld::id("companyA");
        // A car without a year sorts last under the default descending order.
        world.backend.db().query("insert into cars (company_id, plate, year) values ($1, 'AA 103 AA', null),"
                                 "($1, 'AA 104 AA', 2020), ($1, 'AA 105 AA', 2018)",
                                 {company});

        // No direction is given, so this relies on order() sorting downwards by default.
        const QJsonArray byYear =
            kavlo::test::await(client->from("cars").select().eq("company_id", company).order("year").rows());
        QStringList got = plates(byYear);
        // Only the two newest and the last are named; the world's own two cars lie between them,
        // and their order is left open.
        QCOMPARE(got.mid(0, 2), (QStringList{"AA 104 AA", "AA 105 AA"}));
        QCOMPARE(got.last(), QString("AA 103 AA")); // nulls last

        // range() counts from 0 and includes both ends. The plates in rising order are 101, 102,
        // 103, 104 and 105, so 1 to 2 picks 102 and 103.
        const QJsonArray ascending = kavlo::test::await(
            client->from("cars").select("plate").order("plate", {.ascending = true}).range(1, 2).rows());
        QCOMPARE(plates(ascending), (QStringList{"AA 102 AA", "AA 103 AA"}));
        QCOMPARE(ascending.first().toObject().keys(), QStringList{"plate"});

        // Row rules keep the other company out even without a filter.
        const QJsonArray all = kavlo::test::await(client->from("cars").select().rows());
        for (const auto &row : all)
            QCOMPARE(row.toObject().value("company_id").toString(), company);
        // The world's two cars and the three added above. The count also keeps the loop from
        // passing on an empty answer.
        QCOMPARE(all.size(), 5);

        const QJsonArray limited = kavlo::test::await(client->from("cars").select().limit(2).rows());
        QCOMPARE(limited.size(), 2);
    }

    void single_and_maybe_single()
    {
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kOwnerA);
        // single() demands exactly one row and gives it as an object, not as an array of one.
        const QJsonObject car =
            kavlo::test::await(client->from("cars").select().eq("id", SupaWorld::id("carA1")).single());
        QCOMPARE(car.value("plate").toString(), QString("AA 101 AA"));

        // The row rules hide the foreign car, so the read finds no row and fails for that reason:
        // the status is 406, not a 403 that would admit the car exists.
        const auto none = failureOf<supa::PostgrestError>(
            client->from("cars").select().eq("id", SupaWorld::id("carB1")).single()); // another company's
        QVERIFY(none);
        QCOMPARE(none->code(), QString("PGRST116"));
        QCOMPARE(none->status(), 406);

        // The owner is not among the admins. With maybeSingle() no row is an ordinary answer, an
        // empty optional, where single() would fail.
        const auto maybeNone =
            kavlo::test::await(client->from("admins").select().eq("user_id", SupaWorld::id("ownerA")).maybeSingle());
        QVERIFY(!maybeNone);
        const auto maybeOne = kavlo::test::await(
            client->from("profiles").select().eq("id", SupaWorld::id("ownerA")).maybeSingle());
        QVERIFY(maybeOne);
        QCOMPARE(maybeOne->value("role").toString(), QString("owner"));

        // Without a filter both of the company's cars match. maybeSingle() forgives a missing row
        // but not a second one, and reports it with the same code as single().
        const auto many = failureOf<supa::PostgrestError>(client->from("cars").select().maybeSingle());
        QVERIFY(many);
        QCOMPARE(many->code(), QString("PGRST116"));
    }

    void writes_return_stored_rows()
    {
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kOwnerA);
        const QString company = SupaWorld::id("companyA");

        // The plate has letters outside ASCII, so the comparison below fails if the text is not
        // kept intact on its way to the service and back.
        const QJsonObject inserted = kavlo::test::await(
            client->from("cars")
                .insert(QJsonObject{{"company_id", company}, {"plate", QString::fromUtf8("ÇË 1 Škoda")}, {"km", 10}})
                .select()
                .single());
        // Not sent with the insert: the id is made on the service's side, and select() is what
        // brings it back.
        const QString id = inserted.value("id").toString();
        QVERIFY(!id.isEmpty());
        QVERIFY(!inserted.value("created_at").toString().isEmpty()); // the service's
        QCOMPARE(inserted.value("plate").toString(), QString::fromUtf8("ÇË 1 Škoda"));

        const QJsonObject updated =
            kavlo::test::await(client->from("cars").update({{"km", 12500}}).eq("id", id).select().single());
        QCOMPARE(updated.value("km").toInt(), 12500);
        // scalar() gives text, so the number is compared as a string.
        QCOMPARE(world.backend.db().scalar("select km from cars where id = $1", {id}), QString("12500"));

        // Without select() a write returns nothing but still happens.
        const auto minimal = kavlo::test::await(client->from("cars").update({{"km", 13000}}).eq("id", id).execute());
        QVERIFY(minimal.data.isUndefined());
        QCOMPARE(world.backend.db().scalar("select km from cars where id = $1", {id}), QString("13000"));

        // With select() a delete hands back the rows it removed, so their number can be checked
        // after they are gone.
        const QJsonArray deleted = kavlo::test::await(client->from("cars").remove().eq("id", id).select().rows());
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(world.backend.db().scalar("select count(*) from cars where id = $1", {id}), QString("0"));

        // The settings row is upserted by its company.
        const QJsonObject first = kavlo::test::await(
            client->from("company_settings")
                .upsert(QJsonObject{{"company_id", company}, {"data", QJsonObject{{"alertDays", 45}}}}, "company_id")
                .select()
                .single());
        QCOMPARE(first.value("data").toObject().value("alertDays").toInt(), 45);
        QCOMPARE(world.backend.db().scalar("select count(*) from company_settings where company_id = $1", {company}),
                 QString("1"));
        // The ->> operator takes the JSON value out as text, hence "45" and not a number.
        QCOMPARE(world.backend.db().scalar("select data->>'alertDays' from company_settings where company_id = $1",
                                           {company}),
                 QString("45"));
    }

    void refusals_keep_code_and_texts_data()
    {
        // Code and status are both listed because neither follows from the other: 23503 and 23505
        // share status 409, while 23514 comes with 400. The code 23503 appears twice, for the two
        // ways to break one reference: removing the car a rental points to, and adding a rental
        // that points to no car.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("status");
        QTest::newRow("another company's row: not allowed") << "foreign-insert" << "42501" << 403;
        QTest::newRow("car still booked: still referred to") << "referenced-delete" << "23503" << 409;
        QTest::newRow("rental without its car") << "missing-car" << "23503" << 409;
        QTest::newRow("contract number twice: duplicate") << "duplicate" << "23505" << 409;
        QTest::newRow("return before pickup: failed check") << "check" << "23514" << 400;
    }
    void refusals_keep_code_and_texts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, code);
        QFETCH(int, status);
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kOwnerA);
        const QString company = SupaWorld::id("companyA");
        const QString carA1 = SupaWorld::id("carA1");
        // Builds a rental that is valid unless the caller spoils one argument, so each case breaks
        // just the rule it is named after.
        auto rental = [&](const QString &car, const QString &no, const QString &start, const QString &end) {
            return QJsonObject{{"company_id", company}, {"car_id", car}, {"contract_no", no},
                               {"start_at", start}, {"end_at", end}, {"status", "rezervuar"}};
        };
        // Stays empty when the call succeeds or the kind matches no branch, so a mistyped kind
        // fails at QVERIFY(e) and does not pass unnoticed.
        std::optional<supa::PostgrestError> e;
        if (kind == "foreign-insert") {
            e = failureOf<supa::PostgrestError>(
                client->from("cars").insert(QJsonObject{{"company_id", SupaWorld::id("companyB")}}).select().rows());
        } else if (kind == "referenced-delete") {
            // The booking has to be stored before the delete, as it is what makes the database
            // hold on to the car.
            kavlo::test::await(client->from("rentals")
                               .insert(rental(carA1, "2026/009", "2030-01-01T09:00:00Z", "2030-01-03T09:00:00Z"))
                               .execute());
            e = failureOf<supa::PostgrestError>(client->from("cars").remove().eq("id", carA1).execute());
        } else if (kind == "missing-car") {
            e = failureOf<supa::PostgrestError>(
                client->from("rentals")
                    .insert(rental(SupaWorld::id("missing"), "2026/010", "2030-01-01T09:00:00Z", "2030-01-03T09:00:00Z"))
                    .execute());
        } else if (kind == "duplicate") {
            // The car and the dates are fine; the contract number 2026/001 is already taken by a
            // rental of the world's own.
            e = failureOf<supa::PostgrestError>(
                client->from("rentals")
                    .insert(rental(carA1, "2026/001", "2030-01-01T09:00:00Z", "2030-01-03T09:00:00Z"))
                    .execute());
        } else if (kind == "check") {
            // Start and end are swapped: pickup on 3 January, return on 1 January.
            e = failureOf<supa::PostgrestError>(
                client->from("rentals")
                    .insert(rental(carA1, "2026/011", "2030-01-03T09:00:00Z", "2030-01-01T09:00:00Z"))
                    .execute());
        }
        QVERIFY(e);
        QCOMPARE(e->code(), code);
        QCOMPARE(e->status(), status);
        QVERIFY(!e->message().isEmpty());
        // PostgreSQL leaves key values out of a duplicate's details on tables with row rules.
        if (code == "23503")
            QVERIFY2(e->details().contains("Key ("), qPrintable(e->details()));
    }

    void rpc_calls_a_procedure()
    {
        SUPA_WORLD(world);
        auto admin = world.signedIn("admin@operator.example");
        // The procedure takes no arguments, and a list is all that is asked of its result; the
        // figures in it are not compared.
        const auto stats = kavlo::test::await(admin->rpc("admin_company_stats").execute());
        QVERIFY2(stats.data.isArray(), qPrintable(QJsonDocument(stats.data.toArray()).toJson()));
        // Others are refused by the procedure itself.
        auto owner = world.signedIn(kavlo::test::kOwnerA);
        const auto refused = failureOf<supa::PostgrestError>(owner->rpc("admin_company_stats").execute());
        QVERIFY(refused);
        // Which code the procedure raises is left open, as long as the error carries one.
        QVERIFY(!refused->code().isEmpty());
    }

    // More rows than one page, with rows added and removed while the pages are read.
    void select_all_reads_every_row_data()
    {
        // "expected" is the number of rows in the database after the change. The start is 2300 + 1
        // = 2301; one more or one less gives 2302 or 2300. "delete many" takes the amounts 1 to
        // 600 and the world's own expense, which falls in that range: 2301 - 601 = 1700.
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing changes") << "" << 2301;
        QTest::newRow("a row added during the read") << "insert" << 2302;
        QTest::newRow("a row removed during the read") << "delete" << 2300;
        // The next page comes back short before the page expected to be the last.
        QTest::newRow("many rows removed during the read") << "delete many" << 1700; // the world's own goes too
        // Told after the second page, while the pages after it are already asked for.
        QTest::newRow("a row added with pages in flight") << "insert late" << 2302;
        QTest::newRow("a row removed with pages in flight") << "delete late" << 2300;
    }
    void select_all_reads_every_row()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, expected);
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kOwnerA);
        const QString company = SupaWorld::id("companyA");
        // A reference to the world's own connection, used both here and inside the callback.
        auto &db = world.backend.db();
        // 2300 expenses besides the one the world has, created in a known order.
        db.query("insert into expenses (company_id, car_id, date, amount, created_at) "
                 "select $1, $2, current_date, n, now() + n * interval '1 second' from generate_series(1, 2300) n",
                 {company, SupaWorld::id("carA1")});
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
        // The amount equals the place in the creation order, so this is the oldest of the
        // generated rows and lies on the first page.
        const QString first = db.scalar("select id from expenses where amount = 1");
        // Queries afresh on each call. The list is held in a variable so that begin() and end()
        // belong to the same object.
        auto idsInDb = [&] {
            const QStringList rows = db.query("select id from expenses where company_id = $1", {company});
            return QSet<QString>(rows.begin(), rows.end());
        };
        const QSet<QString> before = idsInDb();

        bool changed = false;
        // selectAll() calls this with the number of rows read so far, and the change is made from
        // inside it, between pages. With pages of 1000 the plain cases act once the first page is
        // in, the late ones once the second is.
        auto onPage = [&](qsizetype readSoFar) {
            const bool late = meanwhile.endsWith(" late");
            if (changed || meanwhile.isEmpty() || readSoFar < (late ? 2000 : 1000))
                return;
            // Set before the query, so that later pages do not repeat the change.
            changed = true;
            // The added row is dated an hour ahead, later than the last generated one at 2300
            // seconds (a little over 38 minutes). It sorts at the very end, behind all pages
            // already read, so the read can still reach it.
            if (meanwhile.startsWith("insert"))
                db.query("insert into expenses (company_id, car_id, date, amount, created_at) "
                         "values ($1, $2, current_date, 99999, now() + interval '1 hour')",
                         {company, SupaWorld::id("carA1")});
            else if (meanwhile == "delete many")
                db.query("delete from expenses where company_id = $1 and amount between 1 and 600", {company});
            else
                db.query("delete from expenses where id = $1", {first}); // already read: shifts later pages
        };
        // created_at is fetched along with the ids because the loop below checks the order by it.
        const QJsonArray rows = kavlo::test::await(
            client->from("expenses").select("id,amount,created_at").eq("company_id", company).selectAll(1000, onPage));
        QSet<QString> ids;
        QString lastCreated;
        for (const auto &r : rows) {
            const auto o = r.toObject();
            ids.insert(o.value("id").toString());
            // Compared as text: the timestamps put the larger units first, so text order follows
            // time. Equal values are allowed.
            QVERIFY(o.value("created_at").toString() >= lastCreated); // creation order
            lastCreated = o.value("created_at").toString();
        }
        // A set drops repeats, so it comes out smaller than the list if a row was read twice.
        QCOMPARE(ids.size(), rows.size()); // no row twice
        // Confirms that the change was really made; if the callback had not run, the comparison
        // below could pass without testing anything.
        QCOMPARE(idsInDb().size(), expected);
        // The rows as they are now; a page in flight may also have been answered before the
        // change, and then every row is as it was before it.
        const bool asBefore = meanwhile.endsWith(" late") && ids == before;
        QVERIFY2(ids == idsInDb() || asBefore, qPrintable(QString::number(rows.size())));
    }

    // Rows stored by one statement share their created_at: the pages go on by id among them.
    void select_all_reads_rows_created_together()
    {
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kOwnerA);
        const QString company = SupaWorld::id("companyA");
        auto &db = world.backend.db();
        // No created_at is given, so the 2500 rows get one common value. With pages of 1000 both
        // page breaks fall inside this group, where the time alone cannot tell which rows have
        // been read.
        db.query("insert into expenses (company_id, car_id, date, amount) "
                 "select $1, $2, current_date, n from generate_series(1, 2500) n",
                 {company, SupaWorld::id("carA1")});
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
        const QJsonArray rows = kavlo::test::await(
            client->from("expenses").select().eq("company_id", company).selectAll(1000));
        QSet<QString> ids;
        for (const auto &r : rows)
            ids.insert(r.toObject().value("id").toString());
        // 2500 and the world's own. The count alone would miss one row read twice in place of
        // another, so the ids are also checked for repeats and then against the database.
        QCOMPARE(rows.size(), 2501);
        QCOMPARE(ids.size(), rows.size());
        const QStringList inDb = db.query("select id from expenses where company_id = $1", {company});
        QCOMPARE(ids, QSet<QString>(inDb.begin(), inDb.end()));
    }

    // The service caps a read; selectAll goes on past a page shorter than asked for.
    void select_all_passes_the_service_cap()
    {
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kOwnerA);
        const QString company = SupaWorld::id("companyA");
        world.backend.db().query("insert into expenses (company_id, car_id, date, amount) "
                                 "select $1, $2, current_date, n from generate_series(1, 1500) n",
                                 {company, SupaWorld::id("carA1")});
        // The same filter without selectAll() shows that the cap is in force, and that the full
        // count below has to come from several requests.
        const QJsonArray plain =
            kavlo::test::await(client->from("expenses").select("id").eq("company_id", company).rows());
        QCOMPARE(plain.size(), 1000); // what one request gets
        // Asks for 5000 at a time but gets 1000 at most. Taking a page shorter than 5000 for the
        // end would stop after the first; going on brings the other 501, 1501 with the world's own
        // expense.
        const QJsonArray all = kavlo::test::await(
            client->from("expenses").select("id").eq("company_id", company).selectAll(5000));
        QCOMPARE(all.size(), 1501);
    }
};
KAVLO_TEST(SupaTables)

#include "supa_tables_test.moc"
