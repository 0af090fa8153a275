/*
 * Subscribes channels on a running backend and checks which row changes their listeners hear, and
 * how a channel recovers when the backend restarts, freezes or issues new tokens. Every channel
 * comes from companyChannel(), which records its messages and states in a Heard; the tests then
 * cause a change and poll that record with the QTRY macros, which keep the event loop running
 * meanwhile. Tests that expect a message await joined() before they write. Those that disturb a
 * joined channel clear its states first, so an Errored found later belongs to the disturbance.
 */
#include "support/kavlo_test.h"
#include "supa_fixture.h"

#include <supa/realtime.h>

#include <csignal>

using kavlo::test::failureOf;
using kavlo::test::SupaWorld;
using supa::ChannelState;

namespace {

// Milliseconds a QTRY check may poll. It is an upper bound, not a delay: the check ends as soon as
// its condition holds. It leaves ample room above the times in quick(), the longest of which is
// 2000 ms.
const int kWait = 30000;

// What one channel's listeners heard.
struct Heard {
    QList<supa::BroadcastMessage> changes;
    QList<ChannelState> states;
};

// The store's channel: its company's private topic, every message sent to it.
supa::RealtimeChannel *companyChannel(supa::Client &client, const QString &company, Heard &heard,
                                      const QString &prefix = "company:", bool isPrivate = true)
{
    auto *ch = client.realtime()->channel(prefix + company, isPrivate);
    ch->onBroadcast("*", [&heard](const supa::BroadcastMessage &m) { heard.changes << m; });
    // The channel is its own context object, so the connection ends with it. States are kept as a
    // list because a short-lived one, such as Errored before a quick rejoin, could be gone by the
    // time a test looks at state().
    QObject::connect(ch, &supa::RealtimeChannel::stateChanged, ch,
                     [&heard](ChannelState s) { heard.states << s; });
    // Comes last, so that both listeners are in place before the join brings its first state or
    // message.
    ch->subscribe();
    return ch;
}

// A payload that is no object, or lacks the key, gives an empty string, so the caller's comparison
// fails instead of the lookup.
QString field(const supa::BroadcastMessage &m, const char *key)
{
    return m.payload.toObject().value(key).toString();
}

// Without an "ids" array the list is empty, and about() then passes the message over.
QStringList ids(const supa::BroadcastMessage &m)
{
    QStringList out;
    for (const auto &v : m.payload.toObject().value("ids").toArray())
        out << v.toString();
    return out;
}

// The messages that name the row: the world's own may still arrive while a test runs.
QList<supa::BroadcastMessage> about(const Heard &heard, const QString &id)
{
    // Built anew on every call, so a QTRY check sees messages that came in since its last look.
    // Arrival order is kept: after an insert, an update and a delete of one row, [0], [1] and [2]
    // are those three.
    QList<supa::BroadcastMessage> out;
    for (const auto &m : heard.changes)
        if (ids(m).contains(id))
            out << m;
    return out;
}

// Short times for heartbeat, join and retry, so that a test which has to sit through a failure and
// the recovery from it can finish within kWait.
supa::ClientOptions quick()
{
    supa::ClientOptions o;
    o.realtimeHeartbeat = std::chrono::milliseconds(500);
    o.realtimeJoinTimeout = std::chrono::milliseconds(2000);
    o.realtimeRetryFirst = std::chrono::milliseconds(100);
    o.realtimeRetryMax = std::chrono::milliseconds(1000);
    return o;
}

// Returns the id the service gave the new row, which the tests hand to about(). It blocks until
// the insert is answered; the message may come before or after that, hence the polling in the
// callers.
QString insertCar(supa::Client &client, const QString &company, const QString &plate)
{
    const QJsonObject row{{"company_id", company}, {"plate", plate}};
    return kavlo::test::await(client.from("cars").insert(row).select().single()).value("id").toString();
}

} // namespace

class SupaRealtime : public QObject {
    Q_OBJECT
private slots:
    void change_by_another_client_arrives()
    {
        SUPA_WORLD(world);
        auto listener = world.signedIn(kavlo::test::kOwnerA, quick());
        // A second client with another user, so whatever the listener hears has come by way of the
        // server.
        auto writer = world.signedIn(kavlo::test::kStaffA);
        const QString company = SupaWorld::id("companyA");
        Heard heard;
        auto *ch = companyChannel(*listener, company, heard);
        kavlo::test::await(ch->joined());

        const QString id = insertCar(*writer, company, "AA 900 AA");
        // A failed QTRY check leaves the test function, so the [0] below is reached only with an
        // element there.
        QTRY_COMPARE_WITH_TIMEOUT(about(heard, id).size(), 1, kWait);
        const auto inserted = about(heard, id)[0];
        QCOMPARE(inserted.event, QString("INSERT"));
        QCOMPARE(field(inserted, "table"), QString("cars"));
        QCOMPARE(field(inserted, "op"), QString("INSERT"));
        QCOMPARE(ids(inserted), QStringList{id});
        QVERIFY(!inserted.id.isEmpty());
        // The ids, and nothing of the row.
        QVERIFY(!inserted.payload.toObject().contains("plate"));

        // The other company's changes never arrive.
        const QString carB1 = SupaWorld::id("carB1");
        // Written straight to the database, since the writer belongs to the other company. It goes
        // before the update and delete of our own car: once those two have been heard, a stray
        // message about carB1 has had time to arrive too, and the zero at the end means something.
        world.backend.db().query("update cars set km = 1 where id = $1", {carB1});
        kavlo::test::await(writer->from("cars").update({{"km", 4200}}).eq("id", id).execute());
        QTRY_COMPARE_WITH_TIMEOUT(about(heard, id).size(), 2, kWait);
        QCOMPARE(field(about(heard, id)[1], "op"), QString("UPDATE"));

        kavlo::test::await(writer->from("cars").remove().eq("id", id).execute());
        QTRY_COMPARE_WITH_TIMEOUT(about(heard, id).size(), 3, kWait);
        QCOMPARE(field(about(heard, id)[2], "op"), QString("DELETE"));
        QCOMPARE(about(heard, carB1).size(), 0);
    }

    // Another company's topic, or one that names no company, is refused alike: the answer
    // does not tell whether the company exists.
    void private_join_to_another_topic_is_refused_alike()
    {
        SUPA_WORLD(world);
        auto listener = world.signedIn(kavlo::test::kOwnerA, quick());
        QStringList reasons;
        for (const QString &company : {SupaWorld::id("companyB"), QString("00000000-0000-4000-8000-00000000dead")}) {
            Heard heard;
            auto *ch = companyChannel(*listener, company, heard);
            const auto e = failureOf<supa::Error>(ch->joined());
            QVERIFY(e);
            // Each reason quotes its own topic, so the id is replaced by a fixed word; only then
            // can the two texts be compared with each other.
            reasons << ch->lastError().replace(company, "<company>");
            // Removed within the same pass of the loop, because the channel's listeners refer to
            // the heard that goes out of scope here.
            listener->realtime()->removeChannel(ch);
        }
        QCOMPARE(reasons[0], QString("Unauthorized: You do not have permissions to read from this Channel topic: "
                                     "company:<company>"));
        QCOMPARE(reasons[1], reasons[0]);
    }

    void removed_channel_hears_nothing_and_last_closes_socket()
    {
        SUPA_WORLD(world);
        auto listener = world.signedIn(kavlo::test::kOwnerA, quick());
        const QString company = SupaWorld::id("companyA");
        Heard kept, removed;
        auto *keep = companyChannel(*listener, company, kept);
        // One topic per channel and socket: the second is a public one, which hears no private message.
        auto *drop = companyChannel(*listener, company, removed, "other:", false);
        // Both joins are awaited, so the removal below acts on a joined channel and not on one
        // still joining.
        kavlo::test::await(keep->joined());
        kavlo::test::await(drop->joined());
        listener->realtime()->removeChannel(drop);

        const QString id = insertCar(*listener, company, "AA 901 AA");
        QTRY_COMPARE_WITH_TIMEOUT(about(kept, id).size(), 1, kWait);
        // Looked at only after the kept channel has heard the insert, which gives the message time
        // to come through the socket.
        QCOMPARE(removed.changes.size(), 0);
        QVERIFY(listener->realtime()->isConnected());

        listener->realtime()->removeChannel(keep);
        // A plain QVERIFY without polling: the socket must count as closed by the time
        // removeChannel() returns.
        QVERIFY(!listener->realtime()->isConnected());
    }

    void channel_returns_after_backend_restart()
    {
        SUPA_WORLD(world);
        auto listener = world.signedIn(kavlo::test::kOwnerA, quick());
        const QString company = SupaWorld::id("companyA");
        Heard heard;
        auto *ch = companyChannel(*listener, company, heard);
        kavlo::test::await(ch->joined());
        heard.states.clear();

        QVERIFY2(world.backend.restart(), qPrintable(world.backend.log()));
        // Errored has to be awaited before Joined. Straight after the restart, state() may still
        // hold the Joined of the old connection, and the next check would pass without any
        // reconnect.
        QTRY_VERIFY_WITH_TIMEOUT(heard.states.contains(ChannelState::Errored), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(ch->state(), ChannelState::Joined, kWait);

        // A fresh insert shows that the server delivers to the rejoined channel, which the state
        // alone would not prove.
        const QString id = insertCar(*listener, company, "AA 902 AA");
        QTRY_COMPARE_WITH_TIMEOUT(about(heard, id).size(), 1, kWait);
    }

    // A server that stops answering (frozen) is left for a new socket.
    void channel_returns_after_heartbeats_go_unanswered()
    {
        SUPA_WORLD(world);
        auto listener = world.signedIn(kavlo::test::kOwnerA, quick());
        const QString company = SupaWorld::id("companyA");
        Heard heard;
        auto *ch = companyChannel(*listener, company, heard);
        kavlo::test::await(ch->joined());
        heard.states.clear();

        // kill() takes 0 or a negative number as a group of processes, so the pid is checked
        // before a signal is sent.
        const pid_t pid = pid_t(world.backend.pid());
        QVERIFY(pid > 0);
        ::kill(pid, SIGSTOP);
        // A stopped process keeps its sockets open, so the client sees no disconnect and has to
        // conclude from the missing replies that the connection is dead.
        QTRY_VERIFY_WITH_TIMEOUT(heard.states.contains(ChannelState::Errored), kWait);
        ::kill(pid, SIGCONT);
        QTRY_COMPARE_WITH_TIMEOUT(ch->state(), ChannelState::Joined, kWait);

        const QString id = insertCar(*listener, company, "AA 903 AA");
        QTRY_COMPARE_WITH_TIMEOUT(about(heard, id).size(), 1, kWait);
    }

    // Nobody answers the subscription: it fails as a time-out, and joins once the server is back.
    void unanswered_subscription_times_out()
    {
        SUPA_WORLD(world);
        auto listener = world.signedIn(kavlo::test::kOwnerA, quick());
        const pid_t pid = pid_t(world.backend.pid());
        ::kill(pid, SIGSTOP);
        Heard heard;
        auto *ch = companyChannel(*listener, SupaWorld::id("companyA"), heard);
        // Only a TimeoutError is accepted here. The server is already stopped when the channel
        // subscribes, so the join has to run into the 2000 ms limit from quick().
        const auto e = failureOf<supa::TimeoutError>(ch->joined());
        ::kill(pid, SIGCONT);
        // Checked after SIGCONT, because a failing QVERIFY leaves the function and would otherwise
        // leave the backend stopped.
        QVERIFY(e);
        // The same channel joins by itself; subscribe() is not called a second time.
        QTRY_COMPARE_WITH_TIMEOUT(ch->state(), ChannelState::Joined, kWait);
    }

    // Refreshed tokens reach the channel, which stays joined and hears (the
    // client's clock makes each hour-long token end within seconds).
    void token_refresh_keeps_channel_joined()
    {
        SUPA_WORLD(world);
        supa::ClientOptions opts = quick();
        opts.refreshMargin = std::chrono::seconds(2);
        // The clock runs 3600 - 6 = 3594 seconds ahead. A token good for 3600 seconds therefore
        // seems to have 6 left when it is issued, and with a margin of 2 it is due for refresh
        // after about 4, so two refreshes fit well within kWait.
        opts.clock = [] { return QDateTime::currentSecsSinceEpoch() + 3600 - 6; };
        auto listener = world.signedIn(kavlo::test::kOwnerA, opts);
        const QString company = SupaWorld::id("companyA");
        Heard heard;
        auto *ch = companyChannel(*listener, company, heard);
        kavlo::test::await(ch->joined());
        heard.states.clear();
        int refreshes = 0;
        // Declared after the counter and so destroyed before it, which cuts the connection while
        // the counter that the lambda refers to still exists.
        QObject ctx;
        QObject::connect(listener->auth(), &supa::Auth::authStateChanged, &ctx, [&](const supa::AuthState &s) {
            refreshes += s.event == supa::AuthChangeEvent::TokenRefreshed;
        });
        // Two refreshes, so that a token which itself came from a refresh is replaced as well.
        QTRY_VERIFY_WITH_TIMEOUT(refreshes >= 2, kWait);

        const QString id = insertCar(*listener, company, "AA 904 AA");
        QTRY_COMPARE_WITH_TIMEOUT(about(heard, id).size(), 1, kWait);
        QCOMPARE(ch->state(), ChannelState::Joined);
        // The states were cleared after the join, so this rules out a channel that dropped and
        // came back between the refreshes.
        QVERIFY(!heard.states.contains(ChannelState::Errored));
    }
};
KAVLO_TEST(SupaRealtime)

#include "supa_realtime_test.moc"
