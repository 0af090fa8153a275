/*
 * Checks a loaded store against a running backend seeded with the demo company: first that it
 * holds the same rows in the same order, then that it follows writes it did not make itself. Each
 * test builds its own backend, signs in an owner, loads the store and waits until the realtime
 * channel is joined before it writes anything. Rows are compared as two id lists, one read by SQL
 * and one taken from the store. The second test also stops the backend, changes rows meanwhile and
 * expects the same store to catch up after the restart.
 */
#include "support/await.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include "core/app_config.h"
#include "core/session.h"
#include "core/store.h"

#include <supa/auth.h>
#include <supa/client.h>
#include <supa/realtime.h>

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using kavlo::KavloStore;

namespace {
// Milliseconds allowed for each polled wait. The QTRY macros return as soon as their condition
// holds, so a large limit costs time only when a test fails.
const int kWait = 30000;
const QString kCompany = QStringLiteral("c0000000-0000-4000-8000-000000000001");
const QString kOwner = QStringLiteral("arben.hoxha@shqiponja-rent.example");
const QString kStaff = QStringLiteral("elona.krasniqi@shqiponja-rent.example");

// The backend with the demo company, as `make run` starts it.
struct Demo {
    // Each test declares its Demo first, so the clients and stores made from it are destroyed
    // before the backend is.
    kavlo::test::TestBackend backend{{"--seed=demo"}};

    // The caller owns the client. A store made by loadedStore is given only the raw pointer, so
    // declare the client before the store to have it destroyed after it.
    std::unique_ptr<supa::Client> signedIn(const QString &email, const QString &password)
    {
        auto c = std::make_unique<supa::Client>(backend.url(), backend.anonKey());
        kavlo::test::await(c->auth()->initialize());
        kavlo::test::await(c->auth()->signInWithPassword(email, password));
        return c;
    }
    std::unique_ptr<KavloStore> loadedStore(supa::Client *client)
    {
        kavlo::AppConfig config;
        config.backendUrl = backend.url();
        config.publishableKey = backend.anonKey();
        // Kept at 50 ms so that the polled waits are not spent on the debounce.
        config.reloadDebounce = std::chrono::milliseconds(50);
        // The session is read through the client, so the client must be signed in already. The
        // store is handed out only after load() has finished.
        const kavlo::AppSession session = kavlo::test::await(kavlo::loadSession(client));
        auto store = std::make_unique<KavloStore>(session, client, config);
        kavlo::test::await(store->load());
        return store;
    }
    // The company's ids of a table in creation order, as the backend holds them.
    QStringList ids(const QString &table)
    {
        // string_agg gives null over no rows, which coalesce turns into an empty string. The id
        // breaks ties between rows with the same created_at, so the order is stable. A table name
        // cannot be a bound parameter and is joined into the text: pass fixed names only.
        const QString list = backend.db().scalar(
            "select coalesce(string_agg(id::text, ',' order by created_at, id), '') from " + table +
                " where company_id = $1",
            {kCompany});
        // Splitting an empty string would give a list with one empty entry, not an empty list.
        return list.isEmpty() ? QStringList() : list.split(',');
    }
};

// Keeps the map's own order, so a comparison with Demo::ids checks the order of the rows as well
// as which rows are there.
template <class T> QStringList idsOf(const kavlo::IdMap<T> &map)
{
    QStringList out;
    for (const T &record : map.values())
        out << record.id;
    return out;
}
} // namespace

// The demo company in a store: every row, kept current, through a backend restart.
class DemoCompanyStore : public QObject {
    Q_OBJECT
private slots:
    void holds_every_row_and_follows_another_client()
    {
        Demo demo;
        QVERIFY2(demo.backend.ok(), qPrintable(demo.backend.error()));
        auto owner = demo.signedIn(kOwner, "Pronari-2026");
        auto store = demo.loadedStore(owner.get());
        QVERIFY(store->loaded());
        QVERIFY(!store->error());
        // Without these three checks an empty seed would pass, as two empty lists compare equal.
        QVERIFY(!demo.ids("cars").isEmpty());
        QVERIFY(!demo.ids("rentals").isEmpty());
        QVERIFY(!demo.ids("expenses").isEmpty());
        QCOMPARE(idsOf(store->cars()), demo.ids("cars"));
        QCOMPARE(idsOf(store->rentals()), demo.ids("rentals"));
        QCOMPARE(idsOf(store->expenses()), demo.ids("expenses"));
        QCOMPARE(store->brandName(), QString("Shqiponja Rent a Car"));
        QCOMPARE(store->settings().city, QString("Tiranë"));

        // value(0) gives null when the client has no channel. The test opens none itself, so this
        // is the one that came with loading the store.
        auto *channel = owner->realtime()->channels().value(0);
        QVERIFY(channel);
        // A change written before the join could go unheard, and the waits below would then time
        // out.
        QTRY_COMPARE_WITH_TIMEOUT(channel->state(), supa::ChannelState::Joined, kWait);
        QSignalSpy changed(store.get(), &KavloStore::changed);
        auto staff = demo.signedIn(kStaff, "Stafi-2026");

        // An expense the staff adds, changes and deletes.
        const QString car = store->cars().values().first()->id;
        // The backend makes the id, so the inserted row is read back to learn it.
        const QJsonObject row = kavlo::test::await(staff->from("expenses")
                                                       .insert(QJsonObject{{"company_id", kCompany},
                                                                           {"car_id", car},
                                                                           {"date", "2026-03-01"},
                                                                           {"category", "Lavazh"},
                                                                           {"amount", 15}})
                                                       .select()
                                                       .single());
        const QString id = row.value("id").toString();
        // The insert went through the staff's client, so the owner's store can learn of it only
        // from the backend.
        QTRY_VERIFY_WITH_TIMEOUT(store->expenses().contains(id), kWait);
        QCOMPARE(idsOf(store->expenses()), demo.ids("expenses"));
        QVERIFY(changed.size() >= 1);

        auto raise = staff->from("expenses").update(QJsonObject{{"amount", 25}}).eq("id", id).execute();
        kavlo::test::await(std::move(raise));
        // The wait above proved that the row is in the store, which is why find() can be
        // dereferenced on each poll.
        QTRY_COMPARE_WITH_TIMEOUT(store->expenses().find(id)->amount, 25.0, kWait);

        // A seeded car's change, then a seeded expense's delete.
        auto km = staff->from("cars").update(QJsonObject{{"km", 123456}}).eq("id", car).execute();
        kavlo::test::await(std::move(km));
        QTRY_COMPARE_WITH_TIMEOUT(store->cars().find(car)->km, qint64(123456), kWait);

        const QString seeded = demo.ids("expenses").first();
        // The signal count before the delete, so that signals from the earlier changes do not
        // satisfy the check after it.
        const int before = int(changed.size());
        auto drop = staff->from("expenses").remove().eq("id", seeded).execute();
        kavlo::test::await(std::move(drop));
        QTRY_VERIFY_WITH_TIMEOUT(!store->expenses().contains(seeded), kWait);
        QVERIFY(changed.size() > before);
        QCOMPARE(idsOf(store->expenses()), demo.ids("expenses"));

        // The settings row follows too.
        demo.backend.db().query("update company_settings set data = data || '{\"tradeName\": \"Shqiponja\"}' "
                                "where company_id = $1",
                                {kCompany});
        // The jsonb || in the update replaces the tradeName key and leaves the other settings as
        // they were.
        QTRY_COMPARE_WITH_TIMEOUT(store->brandName(), QString("Shqiponja"), kWait);
    }

    void keeps_listening_after_the_backend_restarts()
    {
        Demo demo;
        QVERIFY2(demo.backend.ok(), qPrintable(demo.backend.error()));
        auto owner = demo.signedIn(kOwner, "Pronari-2026");
        auto store = demo.loadedStore(owner.get());
        auto *channel = owner->realtime()->channels().value(0);
        QVERIFY(channel);
        // The insert below is made straight in the database, so the channel has to be listening by
        // then.
        QTRY_COMPARE_WITH_TIMEOUT(channel->state(), supa::ChannelState::Joined, kWait);
        // Not a seeded row: a restart seeds again and would bring that back.
        const QString expense = demo.backend.db().scalar(
            "insert into expenses (company_id, car_id, date, category, amount) "
            "select $1, id, '2026-03-02', 'Parkim', 5 from cars where company_id = $1 limit 1 returning id",
            {kCompany});
        // Proves that the store was following before the outage, and puts the row there whose
        // removal is checked after it.
        QTRY_VERIFY_WITH_TIMEOUT(store->expenses().contains(expense), kWait);

        demo.backend.stop();
        // The changes below must fall into the outage, so wait until the client has noticed that
        // the connection is gone.
        QTRY_VERIFY_WITH_TIMEOUT(channel->state() != supa::ChannelState::Joined, kWait);
        // Changed while nobody listened: the rejoin reloads every table.
        const QString rental = demo.ids("rentals").first();
        // The database still answers after stop(), which lets rows change while the channel is
        // down.
        demo.backend.db().query("update rentals set notes = 'gjatë ndërprerjes' where id = $1", {rental});
        demo.backend.db().query("delete from expenses where id = $1", {expense});
        // Client and store are kept, not rebuilt, so the backend has to come back at the URL they
        // already use.
        QVERIFY2(demo.backend.start(), qPrintable(demo.backend.log()));
        QTRY_COMPARE_WITH_TIMEOUT(store->rentals().find(rental)->notes, QString("gjatë ndërprerjes"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!store->expenses().contains(expense), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(channel->state(), supa::ChannelState::Joined, kWait);
        // The rejoin has to reuse the channel. A second one beside it would mean that
        // subscriptions pile up with each outage.
        QCOMPARE(owner->realtime()->channels().size(), 1);

        // And the channel carries later changes again.
        auto staff = demo.signedIn(kStaff, "Stafi-2026");
        const QString car = demo.ids("cars").last();
        auto km = staff->from("cars").update(QJsonObject{{"km", 99999}}).eq("id", car).execute();
        kavlo::test::await(std::move(km));
        QTRY_COMPARE_WITH_TIMEOUT(store->cars().find(car)->km, qint64(99999), kWait);
        // The outage must leave no error behind in the store once it has caught up.
        QVERIFY(!store->error());
    }
};
KAVLO_TEST(DemoCompanyStore)

#include "demo_store_test.moc"
