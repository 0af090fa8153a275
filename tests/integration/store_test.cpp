/*
 * Runs KavloStore against a real backend and compares what it holds in memory with rows read
 * straight from the database. Each test builds its own world, signs in, loads the session and
 * opens a store on that client, then acts through the store, a second client or plain SQL. The
 * reload delay given to the store decides whether change notices may refresh it during the test or
 * whether only its own calls can. Where an answer has to be lost or come late, a HoldingProxy
 * stands between client and backend, or the backend process is frozen.
 */
#include "supa_fixture.h"
#include "support/holding_proxy.h"
#include "support/kavlo_test.h"

#include "core/app_config.h"
#include "core/photo_service.h"
#include "core/session.h"
#include "core/store.h"
#include "core/write_outcome.h"
#include "core/store_change.h"

#include <supa/errors.h>
#include <supa/realtime.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

using kavlo::KavloStore;
using kavlo::test::SupaWorld;

namespace {
// Upper limit in milliseconds for the QTRY waits. They end as soon as their condition holds, so a
// passing test does not spend this time.
const int kWait = 30000;

// Long enough that the echo of the store's own writes never reloads during a test.
const std::chrono::milliseconds kQuiet = std::chrono::minutes(10);

// The short default delay lets a change notice lead to a reload soon enough to wait for. Tests
// that count `changed` signals pass kQuiet instead, so that no reload adds a signal of its own.
kavlo::AppConfig quickConfig(const SupaWorld &world, std::chrono::milliseconds debounce = std::chrono::milliseconds(50))
{
    kavlo::AppConfig c;
    c.backendUrl = world.backend.url();
    c.publishableKey = world.backend.anonKey();
    c.reloadDebounce = debounce;
    return c;
}

// A signed-in client and the loaded store of its company.
struct Opened {
    // The order of the two members matters: the store works on a raw pointer to the client, and
    // members are destroyed in reverse order, so the store goes first.
    std::unique_ptr<supa::Client> client;
    std::unique_ptr<KavloStore> store;
};

// With `load` false the store is built but has read nothing, which the tests need that act before
// or during the first load.
Opened openStore(const SupaWorld &world, const QString &email = kavlo::test::kOwnerA, bool load = true,
                 std::chrono::milliseconds debounce = std::chrono::milliseconds(50))
{
    Opened o;
    o.client = world.signedIn(email);
    const kavlo::AppSession session = kavlo::test::await(kavlo::loadSession(o.client.get()));
    o.store = std::make_unique<KavloStore>(session, o.client.get(), quickConfig(world, debounce));
    if (load)
        kavlo::test::await(o.store->load());
    return o;
}

// Asks the database itself, past the store and its client, so a check cannot be satisfied by what
// the store merely remembers. The value comes as text, which is why counts are compared with "0"
// or "1".
QString sql1(SupaWorld &world, const QString &sql, const QStringList &params = {})
{
    return world.backend.db().scalar(sql, params);
}
} // namespace

// The session of each kind of account, read through the row rules.
class SessionLoad : public QObject {
    Q_OBJECT
private slots:
    // Two rows are easy to mix up. The blocked user still has a company and differs only in
    // status, while the administrator has the same "no-company" status as the user without one and
    // is told apart by isAdmin().
    void load_session_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("hasCompany");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("name");
        QTest::newRow("owner") << "owner.a@alfa.example" << false << true << "ok" << "Ana Alfa";
        QTest::newRow("staff") << "staff.a@alfa.example" << false << true << "ok" << "Sokol Alfa";
        QTest::newRow("blocked") << "blocked.a@alfa.example" << false << true << "user-inactive" << "Blerta Alfa";
        QTest::newRow("without company") << "loner@nowhere.example" << false << false << "no-company"
                                         << "Lulzim Vetëm";
        QTest::newRow("administrator") << "admin@operator.example" << true << false << "no-company" << "Ada Admin";
    }
    void load_session()
    {
        QFETCH(QString, email);
        QFETCH(bool, admin);
        QFETCH(bool, hasCompany);
        QFETCH(QString, status);
        QFETCH(QString, name);
        SUPA_WORLD(world);
        auto client = world.signedIn(email);
        const kavlo::AppSession s = kavlo::test::await(kavlo::loadSession(client.get()));
        QCOMPARE(s.isAdmin(), admin);
        QCOMPARE(s.company().has_value(), hasCompany);
        QCOMPARE(s.status(), status);
        QCOMPARE(s.fullName(), name);
        QCOMPARE(s.user().email, email);
        // company() is an optional, so it may be dereferenced only in the rows that expect a
        // company.
        if (hasCompany)
            QCOMPARE(s.company()->value("id").toString(), SupaWorld::id("companyA"));
    }

    void without_sign_in_fails()
    {
        SUPA_WORLD(world);
        auto client = world.client();
        // Initialisation is awaited first, so the failure that follows comes from having no
        // signed-in user and not from a client that is still starting.
        kavlo::test::await(client->auth()->initialize());
        QVERIFY(kavlo::test::failureOf<supa::AuthError>(kavlo::loadSession(client.get())));
    }
};
KAVLO_TEST(SessionLoad)

// Loading, realtime reloads and disposal against the real backend.
class StoreLoad : public QObject {
    Q_OBJECT
private slots:
    void loads_every_row_past_the_read_cap()
    {
        // One answer holds at most 40 rows. The company ends with 2 + 95 = 97 cars, so a single
        // read, or even two, would leave the list short.
        SUPA_WORLD(world, {"--max-rows=40"});
        // Each car gets its own second after now(), which puts all 95 behind the two arranged cars
        // and makes their order certain: i = 1 lands at index 2 and i = 95 at the end.
        world.backend.db().query("insert into cars (company_id, plate, km, created_at) "
                                 "select $1, 'ZZ ' || lpad(i::text, 3, '0'), i, now() + i * interval '1 second' "
                                 "from generate_series(1, 95) i",
                                 {SupaWorld::id("companyA")});
        Opened o = openStore(world);
        QVERIFY(!o.store->error());
        QVERIFY(o.store->loaded());
        QCOMPARE(o.store->cars().size(), 97);
        // Creation order: the two arranged cars, then the new ones in turn.
        QCOMPARE(o.store->cars().values().at(2)->plate, QString("ZZ 001"));
        QCOMPARE(o.store->cars().values().last()->plate, QString("ZZ 095"));
        QCOMPARE(o.store->rentals().size(), 1);
        QCOMPARE(o.store->expenses().size(), 1);
        QCOMPARE(o.store->settings().city, QString("Tiranë"));
        QCOMPARE(o.store->brandName(), QString("Alfa Rent"));
    }

    // A large table is read in spans of creation time at once; rows that share a created_at
    // on a span's edge still come once each, in the order of one read.
    void spans_keep_the_order_of_one_read_data()
    {
        // The integer division i / 3 * 3 gives three neighbouring rows the same second: i = 39, 40
        // and 41 all become 39. The 120 rows so share 40 different times, the last at 117 s.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("insert");
        QTest::newRow("rentals") << "rentals"
                                 << "insert into rentals (company_id, car_id, contract_no, start_at, end_at, "
                                    "created_at) select $1, $2, 'T/' || lpad(i::text, 3, '0'), now(), "
                                    "now() + interval '1 day', $3::timestamptz + (i / 3 * 3) * interval '1 second' "
                                    "from generate_series(0, 119) i";
        QTest::newRow("expenses") << "expenses"
                                  << "insert into expenses (company_id, car_id, date, category, amount, created_at) "
                                     "select $1, $2, '2026-01-05', 'Vaj', i, "
                                     "$3::timestamptz + (i / 3 * 3) * interval '1 second' "
                                     "from generate_series(0, 119) i";
    }
    void spans_keep_the_order_of_one_read()
    {
        QFETCH(QString, table);
        QFETCH(QString, insert);
        SUPA_WORLD(world, {"--max-rows=40"});
        const QString company = SupaWorld::id("companyA");
        // From the first row to the last 117 s: thirds end on 39 s and 78 s, where three rows meet.
        const QString first = QStringLiteral("2020-01-01 00:00:00+00");
        // The arranged row is moved to the start time as well, so it shares its created_at with
        // the first three new rows and the whole range begins exactly at `first`.
        world.backend.db().query("update " + table + " set created_at = $2 where company_id = $1", {company, first});
        world.backend.db().query(insert, {company, SupaWorld::id("carA1"), first});
        // The id settles the order among rows of equal time. The store has to use the same second
        // key, or the groups of three would come out in another order than here.
        const QString expected = sql1(world, "select string_agg(id::text, ',' order by created_at, id) from " + table +
                                                 " where company_id = $1",
                                      {company});
        Opened o = openStore(world);
        QVERIFY(!o.store->error());
        QStringList ids;
        if (table == QLatin1String("rentals"))
            for (const auto &r : o.store->rentals())
                ids << r->id;
        else
            for (const auto &e : o.store->expenses())
                ids << e->id;
        // One arranged row and 120 new ones. A row read twice at the edge of two spans, or skipped
        // there, changes this count before the order is even compared.
        QCOMPARE(ids.size(), 121);
        QCOMPARE(ids.join(QLatin1Char(',')), expected);
    }

    void unreadable_row_keeps_the_old_map_and_the_error()
    {
        SUPA_WORLD(world);
        Opened o = openStore(world);
        const QString rental = SupaWorld::id("rentalA");
        // The name is empty before the change. If the unreadable row got into the map, "Ilir"
        // would show up in its place, so the later check can tell the two apart.
        QCOMPARE(o.store->rentals().find(rental)->client->name, QString());
        // A client document list that is not a list cannot be read; the schema lets it by.
        world.backend.db().query("update rentals set client = '{\"name\": \"Ilir\", \"docs\": {\"id\": 5}}' "
                                 "where id = $1",
                                 {rental});
        // A valid change to another table goes into the same reload, to show that a failure on
        // rentals does not hold back the cars.
        world.backend.db().query("update cars set km = 5151 where id = $1", {SupaWorld::id("carA1")});
        QSignalSpy changed(o.store.get(), &KavloStore::changed);
        kavlo::test::await(o.store->reload());
        QVERIFY(o.store->error());
        // The reload gives one notification for everything, although one table failed and others
        // took new rows.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(o.store->rentals().size(), 1);
        QCOMPARE(o.store->rentals().find(rental)->client->name, QString());
        // The tables that were read whole are in force.
        QCOMPARE(o.store->cars().find(SupaWorld::id("carA1"))->km, qint64(5151));
        QCOMPARE(o.store->settings().city, QString("Tiranë"));
        QCOMPARE(o.client->realtime()->channels().size(), 1); // no second channel

        // Mended, the next load clears the error.
        world.backend.db().query("update rentals set client = client - 'docs' where id = $1", {rental});
        // The repair removed only the `docs` key, so the name written earlier is still in the row
        // and appears now that the row can be read.
        kavlo::test::await(o.store->reload());
        QVERIFY(!o.store->error());
        QCOMPARE(o.store->rentals().find(rental)->client->name, QString("Ilir"));
    }

    // Follows an insert, an update and a delete made by a second signed-in client. The store is
    // not asked to reload here: each change has to arrive through its realtime channel.
    void another_clients_changes_reach_the_store()
    {
        SUPA_WORLD(world);
        Opened o = openStore(world);
        auto *channel = o.client->realtime()->channels().value(0);
        // value(0) on an empty list gives a null pointer, so this check has to come before the
        // channel is used.
        QVERIFY(channel);
        QCOMPARE(channel->name(), "kavlo-" + SupaWorld::id("companyA"));
        // The other client starts only after the join, since a change made before it might bring
        // no notice to this channel.
        QTRY_COMPARE_WITH_TIMEOUT(channel->state(), supa::ChannelState::Joined, kWait);
        QSignalSpy changed(o.store.get(), &KavloStore::changed);
        auto other = world.signedIn(kavlo::test::kStaffA);
        const QString company = SupaWorld::id("companyA");

        const QJsonObject row = kavlo::test::await(
            other->from("cars").insert(QJsonObject{{"company_id", company}, {"plate", "AA 555 AA"}}).select().single());
        const QString id = row.value("id").toString();
        QTRY_VERIFY_WITH_TIMEOUT(o.store->cars().contains(id), kWait);
        // Not an exact count, because notices that fall into separate quiet periods can cause more
        // than one reload.
        QVERIFY(changed.size() >= 1);

        kavlo::test::await(other->from("cars").update(QJsonObject{{"km", 777}}).eq("id", id).execute());
        QTRY_COMPARE_WITH_TIMEOUT(o.store->cars().find(id)->km, qint64(777), kWait);

        // Taken after the update has arrived, so that the signals of the insert and the update are
        // already counted and the delete has to add to them.
        const int before = changed.size();
        kavlo::test::await(other->from("cars").remove().eq("id", id).execute());
        QTRY_VERIFY_WITH_TIMEOUT(!o.store->cars().contains(id), kWait);
        QVERIFY(changed.size() > before);

        // The steps above touched cars only. This one shows that the expenses table is listened to
        // as well.
        kavlo::test::await(other->from("expenses").remove().eq("id", SupaWorld::id("expenseA")).execute());
        QTRY_VERIFY_WITH_TIMEOUT(o.store->expenses().isEmpty(), kWait);
    }

    void store_survives_a_backend_restart()
    {
        SUPA_WORLD(world);
        Opened o = openStore(world);
        auto *channel = o.client->realtime()->channels().value(0);
        QTRY_COMPARE_WITH_TIMEOUT(channel->state(), supa::ChannelState::Joined, kWait);
        // Stops the backend service but not the database, which still takes the update made below
        // while the service is down.
        world.backend.stop();
        // The channel must be seen to drop first. Without this wait the backend could be back
        // before the client noticed, and there would be no rejoin to test.
        QTRY_VERIFY_WITH_TIMEOUT(channel->state() != supa::ChannelState::Joined, kWait);
        // Changed while nobody listened: the rejoin reloads the tables.
        world.backend.db().query("update cars set km = 4242 where id = $1", {SupaWorld::id("carA2")});
        QVERIFY2(world.backend.start(), qPrintable(world.backend.log()));
        // No notice exists for a change made during the outage, so 4242 can reach the store only
        // through a fresh read after the channel is back.
        QTRY_COMPARE_WITH_TIMEOUT(o.store->cars().find(SupaWorld::id("carA2"))->km, qint64(4242), kWait);
    }

    void disposed_store_is_left_alone()
    {
        SUPA_WORLD(world);
        Opened o = openStore(world);
        QSignalSpy changed(o.store.get(), &KavloStore::changed);
        // From here on reload() must still finish when awaited but change nothing: the car keeps
        // its 1000 km although the row now says 9, and no signal is sent.
        o.store->dispose();
        QVERIFY(o.client->realtime()->channels().isEmpty());
        world.backend.db().query("update cars set km = 9 where id = $1", {SupaWorld::id("carA1")});
        kavlo::test::await(o.store->reload());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(o.store->cars().find(SupaWorld::id("carA1"))->km, qint64(1000));
    }

    void dispose_during_load_subscribes_nothing()
    {
        SUPA_WORLD(world);
        // Opened without loading, so that the load below is the first one and there is no earlier
        // channel that could hide a wrong subscription.
        Opened o = openStore(world, kavlo::test::kOwnerA, false);
        QSignalSpy changed(o.store.get(), &KavloStore::changed);
        // The task is kept and not awaited yet, so dispose() runs while the load still waits for
        // its answers. Awaiting it afterwards shows that it ends without an error and without
        // filling the maps.
        auto load = o.store->load();
        o.store->dispose();
        kavlo::test::await(std::move(load));
        QVERIFY(!o.store->loaded());
        QVERIFY(o.store->cars().isEmpty());
        QCOMPARE(changed.size(), 0);
        QVERIFY(o.client->realtime()->channels().isEmpty());
        // Deleting the store with a load in flight is safe too.
        auto again = std::make_unique<KavloStore>(o.store->session(), o.client.get(), quickConfig(world));
        auto pending = again->load();
        // The pending task outlives the store it was started on. When it resumes it may not touch
        // the object, and it may not leave a channel on the client, which lives on.
        again.reset();
        kavlo::test::await(std::move(pending));
        QVERIFY(o.client->realtime()->channels().isEmpty());
    }
};
KAVLO_TEST(StoreLoad)

// Writes: backend, then memory, then one notification.
class StoreWrites : public QObject {
    Q_OBJECT
private slots:
    void save_and_delete_car()
    {
        SUPA_WORLD(world);
        // With kQuiet the echo of these writes causes no reload, so the signal counts below belong
        // to the store's own calls: one for the insert, one for the edit and one for the delete
        // make three.
        Opened o = openStore(world, kavlo::test::kOwnerA, true, kQuiet);
        QSignalSpy changed(o.store.get(), &KavloStore::changed);
        // The car carries no id. The record that saveCar returns has the one it was stored under,
        // and the later edit and delete depend on it.
        kavlo::Car car{.companyId = SupaWorld::id("companyA"), .plate = "AA 300 AA", .km = 10};
        const kavlo::Car saved = kavlo::test::await(o.store->saveCar(car, true));
        QVERIFY(!saved.id.isEmpty());
        QCOMPARE(o.store->cars().values().last()->id, saved.id); // appended
        QCOMPARE(changed.size(), 1);
        kavlo::Car edit = saved;
        edit.plate = "AA 301 AA";
        kavlo::test::await(o.store->saveCar(edit, false));
        QCOMPARE(sql1(world, "select plate from cars where id = $1", {saved.id}), QString("AA 301 AA"));
        // Last in the list again: an edit replaces the car at its place and does not add a second
        // entry.
        QCOMPARE(o.store->cars().values().last()->plate, QString("AA 301 AA"));

        kavlo::test::await(o.store->deleteCar(saved.id));
        QVERIFY(!o.store->cars().contains(saved.id));
        QCOMPARE(sql1(world, "select count(*) from cars where id = $1", {saved.id}), QString("0"));
        QCOMPARE(changed.size(), 3);

        // A car that a running rental names is refused, and memory keeps it.
        world.backend.db().query("update rentals set status = 'aktiv' where id = $1", {SupaWorld::id("rentalA")});
        // It is the 'aktiv' status that blocks this delete. In delete_car_drops_its_expenses the
        // same car goes, because there its rental is finished.
        try {
            kavlo::test::await(o.store->deleteCar(SupaWorld::id("carA1")));
            QFAIL("deleted a car that rentals refer to");
        } catch (const supa::PostgrestError &e) {
            // The exception keeps the backend's error. friendlyError() turns it into the sentence
            // shown to the user, so callers can rethrow the original and word it late.
            QCOMPARE(kavlo::friendlyError(e),
                     QString("Nuk fshihet: ka të dhëna të lidhura (p.sh. qira për këtë makinë)."));
        }
        // Memory may change only after the backend has agreed. A store that removed the car first
        // would show a list that no longer matches the table.
        QVERIFY(o.store->cars().contains(SupaWorld::id("carA1")));
    }

    // Uploads four files, writes their paths into a rental and a car, and deletes both records.
    // The files of a record must go after the record itself, and trouble with them must not turn a
    // finished delete into a failure.
    void deletes_remove_the_records_files_afterwards()
    {
        SUPA_WORLD(world);
        Opened o = openStore(world, kavlo::test::kOwnerA, true, kQuiet);
        const QString rental = SupaWorld::id("rentalA"), car = SupaWorld::id("carA2");
        auto &photos = o.store->photos();
        // The path that upload() returns serves twice: the rows below refer to the file by it, and
        // `stored` looks it up as the object's name.
        auto up = [&](const QByteArray &bytes, const QString &folder) {
            return kavlo::test::await(photos.upload(bytes, folder));
        };
        const QString out = up("a", "rentals/" + rental + "/checkout");
        const QString in = up("bb", "rentals/" + rental + "/checkin");
        const QString id = up("ccc", "rentals/" + rental + "/client/id");
        const QString doc = up("dddd", "cars/" + car + "/docs/insurance");
        // A hand-over whose marks do not read still gives up its photos.
        world.backend.db().query(
            "update rentals set checkout = jsonb_build_object('photos', jsonb_build_array($2::text), "
            "'marks', '{}'::jsonb), "
            "checkin = jsonb_build_object('photos', jsonb_build_array($3::text)), "
            "client = jsonb_build_object('docs', jsonb_build_object('id', "
            "jsonb_build_array(jsonb_build_object('path', $4::text, 'type', 'image')))) where id = $1",
            {rental, out, in, id});
        // The document belongs to carA2, which is not the car of this rental. It must therefore
        // still be there after the rental is deleted, which `stored(doc)` checks.
        world.backend.db().query("update cars set doc_files = jsonb_build_object('insurance', "
                                 "jsonb_build_array(jsonb_build_object('path', $2::text, 'type', 'image'))) "
                                 "where id = $1",
                                 {car, doc});
        // The rows were changed by SQL and kQuiet holds back any reload, so the store learns of
        // the paths only through this call. The missing error shows that the odd `marks` value did
        // not stop the read.
        kavlo::test::await(o.store->reload());
        QVERIFY(!o.store->error());
        auto stored = [&](const QString &path) {
            return sql1(world, "select count(*) from storage.objects where name = $1", {path}) == "1";
        };

        kavlo::test::await(o.store->deleteRental(rental));
        QVERIFY(!o.store->rentals().contains(rental));
        QVERIFY(!stored(out));
        QVERIFY(!stored(in));
        QVERIFY(!stored(id));
        // Guards against a removal that reaches too far: only files named by the deleted rental
        // may go.
        QVERIFY(stored(doc));

        // A removal that fails leaves the delete done.
        world.backend.db().query("create function refuse_object_delete() returns trigger language plpgsql as "
                                 "$$ begin raise exception 'kept'; end $$");
        // From now on any delete on the storage table raises an exception, so the car's file
        // cannot be removed. deleteCar() must still return normally.
        world.backend.db().query("create trigger refuse_removal before delete on storage.objects "
                                 "for each row execute function refuse_object_delete()");
        kavlo::test::await(o.store->deleteCar(car));
        QVERIFY(!o.store->cars().contains(car));
        QCOMPARE(sql1(world, "select count(*) from cars where id = $1", {car}), QString("0"));
        // The trigger really did prevent the removal. Without this check the test would also pass
        // if no file had been refused.
        QVERIFY(stored(doc));
    }

    void delete_car_drops_its_expenses()
    {
        SUPA_WORLD(world);
        Opened o = openStore(world);
        // The arranged expense belongs to carA1, so the list must be empty straight after the
        // delete, with no wait for a reload.
        kavlo::test::await(o.store->deleteCar(SupaWorld::id("carA1")));
        QVERIFY(o.store->expenses().isEmpty());
        QVERIFY(o.store->rentals().contains(SupaWorld::id("rentalA"))); // its finished rental stays
    }

    // A check-out only moves a reserved rental to active; it does not reopen one that is finished
    // or cancelled. A check-in finishes an active rental and also a reserved one that was never
    // checked out, but a cancelled rental stays cancelled.
    void inspection_status_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("out reserved") << "checkout" << "rezervuar" << "aktiv";
        QTest::newRow("out active") << "checkout" << "aktiv" << "aktiv";
        QTest::newRow("out finished") << "checkout" << "perfunduar" << "perfunduar";
        QTest::newRow("out cancelled") << "checkout" << "anuluar" << "anuluar";
        QTest::newRow("in active") << "checkin" << "aktiv" << "perfunduar";
        QTest::newRow("in reserved") << "checkin" << "rezervuar" << "perfunduar";
        QTest::newRow("in cancelled") << "checkin" << "anuluar" << "anuluar";
    }
    void inspection_status()
    {
        QFETCH(QString, kind);
        QFETCH(QString, before);
        QFETCH(QString, after);
        SUPA_WORLD(world);
        const QString rental = SupaWorld::id("rentalA");
        // The status is set before the store opens, because saveInspection() is to start from a
        // rental the store has loaded in that state.
        world.backend.db().query("update rentals set status = $2 where id = $1", {rental, before});
        Opened o = openStore(world);
        // 500 km is below the 1000 km the car already has. The inspection keeps its own figure,
        // but the car's must not go down.
        kavlo::Inspection insp{.at = QDateTime::currentDateTime(), .km = 500, .photos = {"p/1.jpg"}};
        const auto r = kavlo::test::await(o.store->saveInspection(rental, kind, insp));
        QCOMPARE(r.record.status, after);
        QVERIFY(!r.kmError);
        QCOMPARE(o.store->rentals().find(rental)->status, after);
        QCOMPARE(sql1(world, "select status from rentals where id = $1", {rental}), after);
        // `kind` is also the name of the column. A column cannot be passed as a query parameter,
        // so it is put into the text, while the id stays a parameter.
        QCOMPARE(sql1(world, QString("select %1->>'km' from rentals where id = $1").arg(kind), {rental}), QString("500"));
        QCOMPARE(o.store->cars().find(SupaWorld::id("carA1"))->km, qint64(1000)); // 500 is not a raise
    }

    void inspection_raises_the_cars_km()
    {
        SUPA_WORLD(world);
        Opened o = openStore(world);
        // 1500 is above the car's 1000 km, so this save has to write two rows: the rental with its
        // check-in and the car with the new km.
        kavlo::Inspection insp{.at = QDateTime::currentDateTime(), .km = 1500};
        kavlo::test::await(o.store->saveInspection(SupaWorld::id("rentalA"), "checkin", insp));
        QCOMPARE(o.store->cars().find(SupaWorld::id("carA1"))->km, qint64(1500));
        QCOMPARE(sql1(world, "select km from cars where id = $1", {SupaWorld::id("carA1")}), QString("1500"));
        // An id that no rental in the store has makes the save fail with a plain runtime_error,
        // not with an error from the backend.
        QVERIFY(kavlo::test::failureOf<std::runtime_error>(
            o.store->saveInspection("00000000-0000-0000-0000-000000000000", "checkin", insp)));
    }

    // Saving an expense with km takes two writes, the expense and then the car. If the second
    // fails, the first stands: the record is returned as saved and the failure is put in kmError,
    // which a caller has to look at because nothing is thrown.
    void failed_km_write_keeps_the_stored_expense()
    {
        SUPA_WORLD(world);
        // The rule limits only the car's km. The expense with 250000 is accepted by its own table,
        // and raising the car to that figure is refused.
        world.backend.db().query("alter table cars add constraint km_cap check (km < 100000)");
        Opened o = openStore(world, kavlo::test::kOwnerA, true, kQuiet);
        QSignalSpy changed(o.store.get(), &KavloStore::changed);
        kavlo::Expense e{.companyId = SupaWorld::id("companyA"), .carId = SupaWorld::id("carA2"),
                         .category = "Vaj", .date = "2026-01-10", .amount = 40, .km = 250000};
        const auto r = kavlo::test::await(o.store->saveExpense(e, true));
        QVERIFY(!r.record.id.isEmpty());
        QVERIFY(r.kmError);
        QCOMPARE(kavlo::friendlyError(r.kmError), QString("Të dhënat nuk janë të vlefshme (kontrolloni datat)."));
        QVERIFY(o.store->expenses().contains(r.record.id));
        // The stored expense is announced once, and the refused km adds no second signal.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(o.store->cars().find(SupaWorld::id("carA2"))->km, qint64(2000)); // not raised
        QCOMPARE(sql1(world, "select count(*) from expenses where id = $1", {r.record.id}), QString("1"));

        // A km within the rule raises memory and backend.
        e.km = 2500;
        // `e` still has no id, since the first one went into r.record, so this stores a second
        // expense. Its 2500 km is above the car's 2000 and below the cap, so both writes succeed.
        const auto ok = kavlo::test::await(o.store->saveExpense(e, true));
        QVERIFY(!ok.kmError);
        QCOMPARE(o.store->cars().find(SupaWorld::id("carA2"))->km, qint64(2500));
        kavlo::test::await(o.store->deleteExpense(ok.record.id));
        QVERIFY(!o.store->expenses().contains(ok.record.id));
    }

    // The alert count is remembered per revision: it must never answer from maps a load
    // has already replaced, at any turn of the event loop while the tables arrive.
    void alert_count_follows_every_table_a_load_reads()
    {
        SUPA_WORLD(world);
        Opened o = openStore(world, kavlo::test::kOwnerA, true, kQuiet);
        // Asking once before the load makes the store remember a count, which is what could become
        // out of date while the new tables come in.
        const qint64 before = o.store->alertCount();
        // Gives every car of the company a date three days ahead, so the right count after the
        // load is higher than `before`.
        world.backend.db().query("update cars set docs = jsonb_build_object('tpl', to_char(now() + interval '3 days', "
                                 "'YYYY-MM-DD')) where company_id = $1",
                                 {SupaWorld::id("companyA")});
        // `stale` counts the looks at which the remembered number differed from a fresh
        // calculation. Both counters are declared before the timer, so they outlive it and the
        // references in its handler stay valid.
        int stale = 0, looks = 0;
        QTimer watch;
        // A zero interval fires whenever the event loop has nothing else waiting, so the handler
        // gets to look between the arrivals of the separate tables.
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, this, [&] {
            ++looks;
            const auto &data = o.store->data();
            // The comparison is a bool added as 0 or 1. The right side calculates from the data as
            // it is at this moment, with the store's own clock, so that only the maps can make a
            // difference.
            stale += o.store->alertCount() != kavlo::alertCount(data, o.store->clock().now());
        });
        watch.start();
        kavlo::test::await(o.store->load());
        watch.stop();
        // If the timer had never fired, `stale` would be 0 without having proved anything.
        QVERIFY(looks > 0);
        QCOMPARE(stale, 0);
        // Shows that the loaded dates really change the count. With an unchanged number, an old
        // answer could not be told from a new one.
        QVERIFY(o.store->alertCount() > before);
    }

    // The first insert fails because the number is taken. The store then reads the rentals to find
    // another number, and the second insert is refused too. The save fails, but the rows read in
    // between have to be kept and announced.
    void failed_number_retry_still_shows_the_rentals_it_read()
    {
        SUPA_WORLD(world);
        Opened o = openStore(world, kavlo::test::kOwnerA, true, kQuiet);
        world.backend.db().query("insert into rentals (company_id, car_id, contract_no, start_at, end_at) "
                                 "values ($1, $2, $3, now(), now() + interval '1 day')",
                                 {SupaWorld::id("companyA"), SupaWorld::id("carA2"), o.store->nextContractNo()});
        // Every new number is taken: the retry fails as well.
        world.backend.db().query("create function refuse_rental() returns trigger language plpgsql as "
                                 "$$ begin raise unique_violation using message = 'taken'; end $$");
        // Created after the other user's rental is inserted, because the trigger would refuse that
        // row as well.
        world.backend.db().query("create trigger refuse_rental before insert on rentals "
                                 "for each row execute function refuse_rental()");
        // Noted just before the save, so that the higher revision and the single signal can only
        // come from the read between the two attempts.
        const quint64 revision = o.store->data().revision;
        QSignalSpy changed(o.store.get(), &KavloStore::changed);
        // nextContractNo() counts from the rentals in memory, and kQuiet keeps the other user's
        // row out of them. It therefore gives the number that has just been taken.
        kavlo::Rental fresh{.companyId = SupaWorld::id("companyA"), .carId = SupaWorld::id("carA2"),
                            .contractNo = o.store->nextContractNo(), .start = QDateTime::currentDateTime(),
                            .end = QDateTime::currentDateTime().addDays(2)};
        QVERIFY(kavlo::test::failureOf<supa::PostgrestError>(o.store->saveRental(fresh, true)));
        // The arranged rental and the other user's. The refused one must not be in the map.
        QCOMPARE(o.store->rentals().size(), 2); // with the row the other user added
        QVERIFY(o.store->data().revision > revision);
        QCOMPARE(changed.count(), 1);
    }

    void rental_edit_keeps_inspections_and_duplicate_number_retries()
    {
        SUPA_WORLD(world);
        Opened o = openStore(world);
        const QString rentalId = SupaWorld::id("rentalA");
        // Someone else hands the car back meanwhile.
        world.backend.db().query("update rentals set checkin = '{\"km\": 1200}' where id = $1", {rentalId});
        // A copy of what the store loaded before the check-in was written, so it knows nothing of
        // the 1200 km. If saving an edit sent the inspections along, it would wipe the check-in.
        kavlo::Rental edit = *o.store->rentals().find(rentalId);
        edit.notes = "ndryshuar";
        kavlo::test::await(o.store->saveRental(edit, false));
        QCOMPARE(sql1(world, "select checkin->>'km' from rentals where id = $1", {rentalId}), QString("1200"));
        QCOMPARE(sql1(world, "select notes from rentals where id = $1", {rentalId}), QString("ndryshuar"));

        // Another user took the next number after we loaded.
        const QString next = o.store->nextContractNo();
        // Takes the number behind the store's back, so the insert below collides on its first try.
        world.backend.db().query("insert into rentals (company_id, car_id, contract_no, start_at, end_at) "
                                 "values ($1, $2, $3, now(), now() + interval '1 day')",
                                 {SupaWorld::id("companyA"), SupaWorld::id("carA2"), next});
        kavlo::Rental fresh{.companyId = SupaWorld::id("companyA"), .carId = SupaWorld::id("carA2"),
                            .contractNo = next, .start = QDateTime::currentDateTime(),
                            .end = QDateTime::currentDateTime().addDays(2)};
        const kavlo::Rental saved = kavlo::test::await(o.store->saveRental(fresh, true));
        // The caller has to use the returned record: its number is not the one that was asked for.
        QVERIFY(saved.contractNo != next);
        // Three rentals: the arranged one, the other user's and the new one. The second is known
        // only because the store read the table again before its retry.
        QCOMPARE(o.store->rentals().size(), 3);
        QVERIFY(o.store->rentals().contains(saved.id));
    }

    // A store that has not loaded holds no settings from the backend, so a save at that point is
    // refused with a runtime_error and the stored city stays as it was. After load() the same
    // object saves normally.
    void settings_save_waits_for_a_read()
    {
        SUPA_WORLD(world);
        Opened o = openStore(world, kavlo::test::kOwnerA, false);
        kavlo::CompanySettings s;
        s.city = "Vlorë";
        QVERIFY(kavlo::test::failureOf<std::runtime_error>(o.store->saveSettings(s)));
        // Asked of the database, since the failure alone would not show whether something was
        // written before it.
        QCOMPARE(sql1(world, "select data->>'city' from company_settings where company_id = $1",
                      {SupaWorld::id("companyA")}),
                 QString("Tiranë"));
        kavlo::test::await(o.store->load());
        kavlo::test::await(o.store->saveSettings(s));
        QCOMPARE(o.store->settings().city, QString("Vlorë"));
        QCOMPARE(sql1(world, "select data->>'city' from company_settings where company_id = $1",
                      {SupaWorld::id("companyA")}),
                 QString("Vlorë"));
    }

    void refused_connection_is_no_internet()
    {
        SUPA_WORLD(world);
        Opened o = openStore(world);
        world.backend.stop();
        // Caught as std::exception because the wording is what counts here, whichever class a
        // refused connection arrives as.
        try {
            kavlo::test::await(o.store->setRentalStatus(SupaWorld::id("rentalA"), "anuluar"));
            QFAIL("a stopped backend answered");
        } catch (const std::exception &e) {
            QCOMPARE(kavlo::friendlyError(e), QString("Nuk ka lidhje me internetin."));
        }
        // The same store and client go on after the restart, with no new sign-in and no new load.
        QVERIFY(world.backend.start());
        kavlo::test::await(o.store->setRentalStatus(SupaWorld::id("rentalA"), "anuluar"));
        QCOMPARE(o.store->rentals().find(SupaWorld::id("rentalA"))->status, QString("anuluar"));
    }
};
KAVLO_TEST(StoreWrites)

using kavlo::test::HoldingProxy;

namespace {
// The wording for kavlo::UnknownWrite, which is neither a success nor a failure. It asks the user
// to look at the list before trying again.
const QString kUnknown =
    "Nuk dihet nëse u ruajt: lidhja me serverin u ndërpre. Kontrolloni listën para se ta provoni përsëri.";

// A store whose client gives up on a write after a second, on a read after `readLimit`.
Opened openImpatient(const SupaWorld &world, const QUrl &url, std::chrono::milliseconds readLimit)
{
    // The read limit decides how a lost write ends. At 30 s the follow-up read gets its answer and
    // settles the matter; at 3 s against a frozen backend it runs out as well, and the outcome
    // stays unknown.
    supa::ClientOptions options;
    options.urlScheme = QStringLiteral("kavlo");
    options.writeTimeout = std::chrono::seconds(1);
    options.requestTimeout = readLimit;
    Opened o;
    o.client = std::make_unique<supa::Client>(url, world.backend.anonKey(), options);
    kavlo::test::await(o.client->auth()->initialize());
    // Signs in by hand because the client needs its own address and time limits, and
    // world.signedIn() is given just an email.
    kavlo::test::await(o.client->auth()->signInWithPassword(kavlo::test::kOwnerA, kavlo::test::kPassword));
    const kavlo::AppSession session = kavlo::test::await(kavlo::loadSession(o.client.get()));
    // The client's requests go to `url`, which may be a proxy. kQuiet matters here: a reload after
    // a notice could put the row in memory and hide what the write itself did.
    o.store = std::make_unique<KavloStore>(session, o.client.get(), quickConfig(world, kQuiet));
    kavlo::test::await(o.store->load());
    return o;
}

// One save of each kind the forms make, always of the same record: `id` names a new one.
QCoro::Task<> saveOfKind(KavloStore *store, QString kind, QString id)
{
    // The task takes its strings by value, since a coroutine may resume after the caller's
    // temporaries are gone. `store` is a bare pointer and has to live until the task ends.
    const QString company = SupaWorld::id("companyA"), car = SupaWorld::id("carA1");
    if (kind == "new rental") {
        // The id, number and dates are fixed, so a second call sends the same rental again. The
        // sums agree with each other: 1 to 4 March is 3 days, at 30 a day 90.
        kavlo::Rental r{.id = id,
                        .companyId = company,
                        .carId = car,
                        .contractNo = "2026/900",
                        .start = QDateTime(QDate(2026, 3, 1), QTime(10, 0)),
                        .end = QDateTime(QDate(2026, 3, 4), QTime(10, 0)),
                        .rate = 30,
                        .total = 90,
                        .days = 3};
        r.client->name = "Arben Hoxha";
        auto saving = store->saveRental(r, true);
        co_await std::move(saving);
    } else if (kind == "new car") {
        const kavlo::Car c{.id = id, .companyId = company, .plate = "TR 777 KS", .make = "Fiat"};
        auto saving = store->saveCar(c, true);
        co_await std::move(saving);
    } else if (kind == "car edit") {
        // Edits start from a copy of the record in the map, so the car must be loaded. `id` plays
        // no part in this kind, nor in the inspection and the settings.
        kavlo::Car edit = *store->cars().find(car);
        edit.km = 86500;
        auto saving = store->saveCar(edit, false);
        co_await std::move(saving);
    } else if (kind == "new expense") {
        const kavlo::Expense e{.id = id,
                               .companyId = company,
                               .carId = car,
                               .category = "Goma",
                               .date = "2026-01-05",
                               .amount = 8500};
        auto saving = store->saveExpense(e, true);
        co_await std::move(saving);
    } else if (kind == "inspection") {
        kavlo::Inspection checkout{.at = QDateTime(QDate(2026, 1, 5), QTime(9, 30)), .km = 10, .fuel = 6};
        checkout.photos = {"companies/" + company + "/rentals/x/checkout/a.jpg"};
        auto saving = store->saveInspection(SupaWorld::id("rentalA"), "checkout", checkout);
        co_await std::move(saving);
    } else {
        // Reached by any kind not named above, so a misspelt name would save the settings.
        // Starting from the loaded settings keeps the fields that are not changed here.
        kavlo::CompanySettings settings = store->settings();
        settings.city = "Durrës";
        settings.deposit = 12500;
        auto saving = store->saveSettings(settings);
        co_await std::move(saving);
    }
}

// The rows that hold what saveOfKind wrote.
int storedOfKind(SupaWorld &world, const QString &kind)
{
    // New records are counted by their contents and not by id, so a repeat stored under another id
    // would show as 2. For edits the row exists anyway, and the query asks whether it has the new
    // value, which gives 0 or 1.
    auto count = [&world](const QString &sql, const QStringList &params = {}) {
        return world.backend.db().scalar(sql, params).toInt();
    };
    if (kind == "new rental")
        return count("select count(*) from rentals where client->>'name' = 'Arben Hoxha'");
    if (kind == "new car")
        return count("select count(*) from cars where plate = 'TR 777 KS'");
    if (kind == "new expense")
        return count("select count(*) from expenses where amount = 8500 and category = 'Goma'");
    if (kind == "car edit")
        return count("select count(*) from cars where id = $1 and km = 86500", {SupaWorld::id("carA1")});
    if (kind == "inspection")
        return count("select count(*) from rentals where id = $1 and (checkout->>'km')::int = 10",
                     {SupaWorld::id("rentalA")});
    return count("select count(*) from company_settings where company_id = $1 and data->>'city' = 'Durrës'",
                 {SupaWorld::id("companyA")});
}

// What the store holds of it.
bool inMemory(KavloStore *store, const QString &kind, const QString &id)
{
    // New records are looked up by the id the caller chose, which works only if the store keeps
    // that id. Edits are recognised by their new value, and the inspection by there being a
    // check-out at all.
    if (kind == "new rental")
        return store->rentals().contains(id);
    if (kind == "new car")
        return store->cars().contains(id);
    if (kind == "new expense")
        return store->expenses().contains(id);
    if (kind == "car edit")
        return store->cars().find(SupaWorld::id("carA1"))->km == 86500;
    if (kind == "inspection")
        return store->rentals().find(SupaWorld::id("rentalA"))->checkout.has_value();
    // Both changed fields must match, so settings taken over in part do not count.
    return store->settings().city == "Durrës" && store->settings().deposit == 12500;
}
} // namespace

// A write whose answer never comes: the store reads its row once to learn what happened,
// and a save repeated after an unknown outcome stores one row.
class StoreWritesWithoutAnswer : public QObject {
    Q_OBJECT
    static void kinds()
    {
        // Kept outside the slots so that Qt Test does not run it as a test. Each row pairs a kind
        // with the request that carries its write, which tells the proxy what to catch: an
        // inspection, for one, is a PATCH on rentals.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("write");
        QTest::newRow("new rental") << "new rental" << QByteArray("POST /rest/v1/rentals");
        QTest::newRow("new car") << "new car" << QByteArray("POST /rest/v1/cars");
        QTest::newRow("car edit") << "car edit" << QByteArray("PATCH /rest/v1/cars");
        QTest::newRow("new expense") << "new expense" << QByteArray("POST /rest/v1/expenses");
        QTest::newRow("inspection") << "inspection" << QByteArray("PATCH /rest/v1/rentals");
        QTest::newRow("settings") << "settings" << QByteArray("POST /rest/v1/company_settings");
    }

private slots:

    void stored_row_found_is_a_success_data() { kinds(); }
    void stored_row_found_is_a_success()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, write);
        SUPA_WORLD(world);
        // Declared before the store and its client, so it is destroyed after them and their
        // connections have somewhere to go until the end.
        HoldingProxy proxy(world.backend.port());
        Opened o = openImpatient(world, proxy.url(), std::chrono::seconds(30));
        QSignalSpy changed(o.store.get(), &KavloStore::changed);
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The backend stores the row; its answer never reaches the client.
        proxy.holdNext(write);
        // The write runs out after one second, and the store then reads the row. The proxy was
        // told to hold one request only, so this read passes, finds the row, and the save ends
        // without an exception.
        kavlo::test::await(saveOfKind(o.store.get(), kind, id));
        // Proves that the proxy did catch the write. Had the answer simply come through, the other
        // checks would pass as well.
        QVERIFY(proxy.heldBytes() > 0);
        QCOMPARE(storedOfKind(world, kind), 1);
        QVERIFY(inMemory(o.store.get(), kind, id));
        QVERIFY(changed.size() >= 1);
    }

    void write_that_never_arrived_fails_data() { kinds(); }
    void write_that_never_arrived_fails()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, write);
        SUPA_WORLD(world);
        HoldingProxy proxy(world.backend.port());
        Opened o = openImpatient(world, proxy.url(), std::chrono::seconds(30));
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Unlike a held answer, a swallowed request does not reach the backend. The follow-up read
        // then finds no such row, or the old values, and that makes the failure certain.
        proxy.swallowNext(write);
        try {
            kavlo::test::await(saveOfKind(o.store.get(), kind, id));
            // QFAIL records the failure and returns from the test, so it does not end up in the
            // handler below.
            QFAIL("a write the backend never saw succeeded");
        } catch (const supa::TimeoutError &e) {
            // Because the store knows that nothing was stored, it passes on the original timeout
            // and not UnknownWrite, and the user may simply try again.
            QCOMPARE(kavlo::friendlyError(e), QString("Gabim: The request timed out"));
        }
        // Confirms that the timeout came from the swallowed write and not from some other slow
        // request.
        QVERIFY(proxy.swallowed());
        QCOMPARE(storedOfKind(world, kind), 0);
        QVERIFY(!inMemory(o.store.get(), kind, id));
    }

    void unknown_outcome_then_saved_again_stores_once_data() { kinds(); }
    void unknown_outcome_then_saved_again_stores_once()
    {
        QFETCH(QString, kind);
        SUPA_WORLD(world);
        // Talks to the backend directly. Nothing has to be caught on the way here, since the whole
        // process is going to stop answering.
        Opened o = openImpatient(world, world.backend.url(), std::chrono::seconds(3));
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Declared outside the block because it is needed again after the backend has woken.
        std::optional<kavlo::UnknownWrite> unsure;
        {
            // While this object lives the backend accepts no work: the write runs out after 1 s
            // and the read that should settle it after 3 s. The end of the block ends the freeze.
            kavlo::test::FrozenBackend frozen(world.backend.pid());
            try {
                kavlo::test::await(saveOfKind(o.store.get(), kind, id));
                QFAIL("a frozen backend answered");
            } catch (const kavlo::UnknownWrite &e) {
                QCOMPARE(kavlo::friendlyError(e), kUnknown);
                // Copied, since the caught exception is gone once the handler ends.
                unsure = e;
            }
            QVERIFY(!inMemory(o.store.get(), kind, id));
            // An unknown write must not be shown as done: neither the lookup by kind nor
            // storeHoldsWrite() may find it yet.
            QVERIFY(!kavlo::storeHoldsWrite(*o.store, *unsure));
        }
        // The backend, woken, stores the write it had received; a later read brings the row
        // the write named, as it was sent.
        QTRY_COMPARE_WITH_TIMEOUT(storedOfKind(world, kind), 1, kWait);
        // With kQuiet no notice will bring the row in time, so the store has to be told to read.
        kavlo::test::await(o.store->reload());
        QVERIFY(kavlo::storeHoldsWrite(*o.store, *unsure));
        // The user's second try. It sends the same id, so it meets the row the first try left
        // behind, and must end as a success with still one row stored.
        kavlo::test::await(saveOfKind(o.store.get(), kind, id));
        QCOMPARE(storedOfKind(world, kind), 1);
        QVERIFY(inMemory(o.store.get(), kind, id));
    }
};
KAVLO_TEST(StoreWritesWithoutAnswer)

// A reload whose read began before a write of the store's own and answers after it must
// not put back what the write replaced.
class StoreReloadRace : public QObject {
    Q_OBJECT
private slots:
    void write_during_a_reload_outlives_it_data()
    {
        // `held` is the read of the table that the write changes. Holding another table's read
        // would let the reload finish its part before the write and miss the race.
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<QString>("write");
        QTest::newRow("new car") << QByteArray("GET /rest/v1/cars") << "new car";
        QTest::newRow("edited car") << QByteArray("GET /rest/v1/cars") << "edited car";
        QTest::newRow("deleted car") << QByteArray("GET /rest/v1/cars") << "deleted car";
        QTest::newRow("rental status") << QByteArray("GET /rest/v1/rentals") << "rental status";
        QTest::newRow("expense") << QByteArray("GET /rest/v1/expenses") << "expense";
        // Not a write: a later reload that answered first holds newer rows than the held one.
        QTest::newRow("later reload") << QByteArray("GET /rest/v1/cars") << "later reload";
    }
    void write_during_a_reload_outlives_it()
    {
        QFETCH(QByteArray, held);
        QFETCH(QString, write);
        SUPA_WORLD(world);
        HoldingProxy proxy(world.backend.port());
        // No time limits are set here, unlike in openImpatient: the held read is meant to wait
        // until it is released, not to be given up.
        supa::ClientOptions options;
        options.urlScheme = QStringLiteral("kavlo");
        auto client = std::make_unique<supa::Client>(proxy.url(), world.backend.anonKey(), options);
        kavlo::test::await(client->auth()->initialize());
        kavlo::test::await(client->auth()->signInWithPassword(kavlo::test::kOwnerA, kavlo::test::kPassword));
        const kavlo::AppSession session = kavlo::test::await(kavlo::loadSession(client.get()));
        auto store = std::make_unique<KavloStore>(session, client.get(), quickConfig(world, kQuiet));
        kavlo::test::await(store->load());
        const QString company = SupaWorld::id("companyA");
        const QString carA1 = SupaWorld::id("carA1");

        // Set only after the first load, which would otherwise run into the hold with its own read
        // of this table.
        proxy.holdNext(held);
        // Started but not awaited, as it cannot finish before the release. It moves on whenever
        // the event loop turns in the waits below.
        auto reload = store->reload();
        // The held read has been answered from the rows as they were before the write.
        QTRY_VERIFY_WITH_TIMEOUT(proxy.heldBytes() > 0, kWait);
        QString newId;
        // The held answer is now older than the store. For the edited car it still says 1000 km
        // while memory goes to 5555, and for the new car it lacks the row altogether.
        if (write == "new car") {
            newId = kavlo::test::await(store->saveCar({.companyId = company, .plate = "AA 900 AA"}, true)).id;
        } else if (write == "edited car") {
            kavlo::Car edit = *store->cars().find(carA1);
            edit.km = 5555;
            kavlo::test::await(store->saveCar(edit, false));
        } else if (write == "deleted car") {
            kavlo::test::await(store->deleteCar(SupaWorld::id("carA2")));
        } else if (write == "rental status") {
            kavlo::test::await(store->setRentalStatus(SupaWorld::id("rentalA"), "anuluar"));
        } else if (write == "expense") {
            newId = kavlo::test::await(store->saveExpense({.companyId = company, .carId = carA1,
                                                           .category = "Vaj", .date = "2026-01-05", .amount = 40},
                                                          true))
                        .record.id;
        } else {
            // Changed by SQL, so no write of the store marks its map as newer. The second reload
            // passes the proxy, which holds one request only, and brings 7777 before the first one
            // is answered.
            world.backend.db().query("update cars set km = 7777 where id = $1", {carA1});
            kavlo::test::await(store->reload());
        }
        // Releasing only after the write is complete gives the order under test: the old answer
        // arrives last.
        proxy.release();
        kavlo::test::await(std::move(reload));

        // An answer that came too late is dropped quietly; it does not count as a failed load.
        QVERIFY(!store->error());
        if (write == "new car")
            QVERIFY(store->cars().contains(newId));
        else if (write == "edited car")
            QCOMPARE(store->cars().find(carA1)->km, qint64(5555));
        else if (write == "deleted car")
            QVERIFY(!store->cars().contains(SupaWorld::id("carA2")));
        else if (write == "rental status")
            QCOMPARE(store->rentals().find(SupaWorld::id("rentalA"))->status, QString("anuluar"));
        else if (write == "expense")
            QVERIFY(store->expenses().contains(newId));
        else
            QCOMPARE(store->cars().find(carA1)->km, qint64(7777));
        // Ends the store while its client and the proxy are still there.
        store.reset();
    }
};
KAVLO_TEST(StoreReloadRace)

namespace {
// A fixed id, so that the SQL which inserts the row and the set of ids expected afterwards can
// both name it.
const QString kNewRow = QStringLiteral("ad000000-0000-4000-8000-000000000001");

// The ids of each table in order, for a failure message.
QString rowsOf(const KavloStore &store)
{
    // The last four characters are enough to tell the few rows of a test apart, and they keep the
    // message readable.
    QStringList out;
    auto ids = [&](const auto &map) {
        QStringList list;
        for (const auto &r : map)
            list << r->id.right(4);
        return list.join(QLatin1Char(' '));
    };
    out << "cars: " + ids(store.cars()) << "rentals: " + ids(store.rentals())
        << "expenses: " + ids(store.expenses());
    return out.join(QStringLiteral("; "));
}

// Compares the lists position by position, so the same rows in another order count as different.
// The settings have to agree too.
bool sameRows(const KavloStore &a, const KavloStore &b)
{
    if (a.cars().values() != b.cars().values() || a.rentals().values() != b.rentals().values() ||
        a.expenses().values() != b.expenses().values() || !(a.settings() == b.settings()))
        return false;
    // The lookup by car is kept beside the lists and can go wrong on its own, for example when a
    // rental moves to another car. Both stores hold the same cars at this point, so it is enough
    // to go through one of them.
    for (const auto &car : b.cars()) {
        if (a.rentals().positionsOfCar(car->id) != b.rentals().positionsOfCar(car->id) ||
            a.expenses().positionsOfCar(car->id) != b.expenses().positionsOfCar(car->id))
            return false;
    }
    return true;
}
} // namespace

// After change notices the store reads only the rows they name; it then holds what a
// read of the whole table gives, row for row and in the same order.
class StoreNamedReads : public QObject {
    Q_OBJECT
private slots:
    // The first cases have to be settled by reading the named rows alone. The ones with `byId`
    // false cannot be, and must fall back to reading the whole table; their list of ids is not
    // compared.
    void named_rows_end_as_a_whole_read_data()
    {
        QTest::addColumn<QStringList>("heard"); // statements whose notices reach the store
        QTest::addColumn<int>("notices");
        QTest::addColumn<QStringList>("then"); // run after those notices, before the store reads
        QTest::addColumn<bool>("byId");        // the store read by id, not the whole table
        QTest::addColumn<QStringList>("changed");
        // Names in braces, such as {rentalA}, are replaced by the arranged ids when the case runs,
        // both in the SQL and in the expected ids.
        const QString n = kNewRow;
        QTest::newRow("insert")
            << QStringList{"insert into rentals (id, company_id, car_id, contract_no, start_at, "
                           "end_at) values ('" +
                           n +
                           "', '{companyA}', '{carA2}', '2026/002', "
                           "now() + interval '1 day', now() + interval '3 days')"}
            << 1 << QStringList{} << true << QStringList{n};
        QTest::newRow("update") << QStringList{"update rentals set notes = 'Vonesë' where id = '{rentalA}'"}
                                << 1 << QStringList{} << true << QStringList{"{rentalA}"};
        // The rental keeps its place in the list while its car changes, so what this case tests is
        // the lookup by car.
        QTest::newRow("rental moved to another car")
            << QStringList{"update rentals set car_id = '{carA2}' where id = '{rentalA}'"} << 1
            << QStringList{} << true << QStringList{"{rentalA}"};
        // A deleted row cannot be read any more, yet its id still belongs among the changed ones.
        QTest::newRow("delete") << QStringList{"delete from expenses where id = '{expenseA}'"} << 1
                                << QStringList{} << true << QStringList{"{expenseA}"};
        // Three statements in one quiet period have to be handled together: one id to drop, one to
        // append and one to replace, all in the same table.
        QTest::newRow("last car goes, one comes, one changes")
            << QStringList{"delete from cars where id in ('{carA2}')",
                           "insert into cars (id, company_id, plate) values ('" + n +
                               "', '{companyA}', 'AA 900 AA')",
                           "update cars set km = 1100 where id = '{carA1}'"}
            << 3 << QStringList{} << true << QStringList{"{carA2}", n, "{carA1}"};
        // Waits for one notice and not three, as the first two statements touch the other company.
        // The set of ids must then hold carA1 alone, whatever else was heard.
        QTest::newRow("another company's change")
            << QStringList{"update rentals set notes = 'B' where id = '{rentalB}'",
                           "delete from expenses where id = '{expenseB}'",
                           "update cars set km = 1500 where id = '{carA1}'"}
            << 1 << QStringList{} << true << QStringList{"{carA1}"};
        // The notice speaks of an update, but by the time the store reads, the car belongs to the
        // other company and is not returned. A named row that does not come back makes the store
        // read the whole table.
        QTest::newRow("row the rules stop showing")
            << QStringList{"update cars set km = 2500 where id = '{carA2}'"} << 1
            << QStringList{"update cars set company_id = '{companyB}' where id = '{carA2}'"} << false
            << QStringList{};
        // By its creation time this car belongs before the others. Appending it would break the
        // order, so its place has to come from a whole read.
        QTest::newRow("new row older than the last")
            << QStringList{"insert into cars (id, company_id, plate, created_at) values ('" + n +
                           "', '{companyA}', 'AA 900 AA', now() - interval '1 year')"}
            << 1 << QStringList{} << false << QStringList{};
        // One row more than a thousand, so the store stops collecting ids and reads the table
        // once.
        QTest::newRow("more than a thousand rows")
            << QStringList{"insert into expenses (company_id, car_id, date, category, amount) "
                           "select '{companyA}', '{carA1}', current_date, 'Goma', i from generate_series(1, "
                           "1001) i"}
            << 1001 << QStringList{} << false << QStringList{};
    }
    void named_rows_end_as_a_whole_read()
    {
        QFETCH(QStringList, heard);
        QFETCH(int, notices);
        QFETCH(QStringList, then);
        QFETCH(bool, byId);
        QFETCH(QStringList, changed);
        SUPA_WORLD(world);
        // One quiet period covers every statement of a case.
        Opened o = openStore(world, kavlo::test::kOwnerA, true, std::chrono::milliseconds(1500));
        // The store's channel must be joined before the statements run, or their notices would
        // pass it by.
        auto *channel = o.client->realtime()->channels().value(0);
        QTRY_COMPARE_WITH_TIMEOUT(channel->state(), supa::ChannelState::Joined, kWait);
        // A second channel of the same user hears what the store hears, from the same fan-out.
        int heardNotices = 0;
        // The store does not show when a notice has arrived, only when it has read. This channel
        // makes the arrival visible, so the test can act between the two.
        supa::RealtimeChannel *probe = o.client->realtime()->channel(QStringLiteral("probe"));
        for (const char *table : {"cars", "rentals", "expenses"})
            probe->onPostgresChanges(
                {QStringLiteral("*"), QStringLiteral("public"), QString::fromLatin1(table), {}},
                [&heardNotices](const supa::PostgresChange &) { ++heardNotices; });
        probe->subscribe();
        QTRY_COMPARE_WITH_TIMEOUT(probe->state(), supa::ChannelState::Joined, kWait);
        // Created after both joins, so that it counts only signals from here on.
        QSignalSpy notified(o.store.get(), &KavloStore::changed);

        for (const QString &sql : heard)
            world.backend.db().query(kavlo::test::CompanyWorld::expand(sql));
        QTRY_VERIFY_WITH_TIMEOUT(heardNotices >= notices, kWait);
        // Has to run inside the store's quiet period of 1500 ms, after the notices and before the
        // read they lead to. That is how a row can change between being named and being read.
        for (const QString &sql : then)
            world.backend.db().query(kavlo::test::CompanyWorld::expand(sql));
        // The yardstick: a second store that reads every table after the last statement.
        Opened whole = openStore(world);
        // Waits for the first store to announce its read, since in some cases its lists could
        // match before lastChange() has been renewed.
        QTRY_VERIFY_WITH_TIMEOUT(notified.size() > 0, kWait);
        QTRY_VERIFY2_WITH_TIMEOUT(sameRows(*o.store, *whole.store),
                                  qPrintable(rowsOf(*o.store) + "\nwhole read: " + rowsOf(*whole.store)),
                                  kWait);
        // Says how the store came to its present rows: `all` for a whole read, otherwise the ids
        // it asked for.
        const kavlo::StoreChange &last = kavlo::lastChange(*o.store);
        QCOMPARE(!last.all, byId);
        // Ties the record to the rows compared above, so that a description of an earlier change
        // would not pass.
        QCOMPARE(last.revision, o.store->data().revision);
        if (byId) {
            QSet<QString> expected;
            for (const QString &id : changed)
                expected.insert(kavlo::test::CompanyWorld::expand(id));
            // Compared as sets, because the order in which the notices came does not matter.
            QCOMPARE(last.ids, expected);
        }
        // The handler counts into a local variable that is destroyed before the client in `o`, so
        // the channel has to go first.
        o.client->realtime()->removeChannel(probe);
    }
};
KAVLO_TEST(StoreNamedReads)

#include "store_test.moc"
