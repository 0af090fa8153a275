/*
 * Runs a live backend against a prepared database and checks how row changes spread to websocket
 * subscribers under load. Sockets join channels first, the rows are then changed by SQL, and the
 * postgres_changes frames each socket has collected are counted and compared. One backend and one
 * set of rows, built in initTestCase, serve the whole class, so values written by one case are
 * still there for the next. The order of the cases matters for the address limit, which counts
 * open sockets.
 */
#include "support/company_world.h"
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/phoenix_socket.h"
#include "support/test_backend.h"

#include <QSet>
#include <QtTest>

#include <libpq-fe.h>

#include <memory>
#include <vector>

using kavlo::test::CompanyWorld;
using kavlo::test::PhoenixFrame;
using kavlo::test::PhoenixSocket;
using kavlo::test::TestBackend;

namespace {
// Makes one entry of a join's postgres_changes list. An empty filter leaves the key out
// altogether, which is how an unfiltered subscription is asked for; otherwise names in braces such
// as {carA1} are replaced by their ids.
QJsonObject binding(const QString &event, const QString &table, const QString &filter = {})
{
    QJsonObject b{{"event", event}, {"schema", "public"}, {"table", table}};
    if (!filter.isEmpty())
        b["filter"] = CompanyWorld::expand(filter);
    return b;
}
} // namespace

// Many changes, many subscribers: every change reaches each subscriber that may see it, once,
// however many arrive together; one company's backlog and many idle channels hold up nobody.
class RealtimeFanout : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> m_b;

    QString token(const QString &who) const
    {
        return kavlo::test::userToken(CompanyWorld::id(who), m_b->jwtSecret());
    }
    // Opens a socket and joins one channel, and hands the socket back only after the server has
    // answered the join with "ok". A failed connect, a missing reply and a refusal all give
    // nullptr, so callers must check the pointer before they use it. The name "anon" joins with
    // the anon key itself instead of a user token.
    std::unique_ptr<PhoenixSocket> joined(const QString &who, const QJsonArray &bindings,
                                          const QString &topic = "realtime:fanout")
    {
        auto s = std::make_unique<PhoenixSocket>(m_b->url(), m_b->anonKey());
        if (!s->open())
            return nullptr;
        const auto reply = s->join(topic, bindings, who == "anon" ? m_b->anonKey() : token(who));
        if (!reply || reply->payload["status"].toString() != "ok")
            return nullptr;
        return s;
    }

private slots:
    // CompanyWorld's two calls return an error text that is empty on success, hence the comparison
    // with an empty QString. A failure here makes Qt Test skip the cases.
    void initTestCase()
    {
        m_b = std::make_unique<TestBackend>();
        QVERIFY2(m_b->ok(), qPrintable(m_b->error()));
        QCOMPARE(CompanyWorld::build(m_b->db()), QString());
        QCOMPARE(CompanyWorld::publishTables(m_b->db()), QString());
    }

    // First: no socket of another case still counts against the address.
    void sockets_per_address_are_capped_and_many_anonymous_channels_hold_up_nobody()
    {
        // This subscriber joins before the crowd arrives; its one update at the end is the measure
        // of whether the crowd slows delivery.
        auto b = joined("ownerB", {binding("UPDATE", "cars")});
        QVERIFY(b);
        std::vector<std::unique_ptr<PhoenixSocket>> crowd;
        for (int i = 0; i < 99; ++i) { // with b: the address's hundred
            auto s = std::make_unique<PhoenixSocket>(m_b->url(), m_b->anonKey());
            QVERIFY(s->open());
            crowd.push_back(std::move(s));
        }
        // 20 sockets with 100 channels each give 2000 idle subscriptions. The joins are pushed
        // without waiting for replies, so they reach the server as a burst.
        for (int i = 0; i < 20; ++i)
            for (int c = 0; c < 100; ++c) {
                // A fresh random uuid matches no car, so each channel has a filter of its own and
                // must stay silent.
                const QString filter = "id=eq." + QUuid::createUuid().toString(QUuid::WithoutBraces);
                crowd[size_t(i)]->push("realtime:crowd" + QString::number(c), "phx_join",
                                       QJsonObject{{"config", QJsonObject{{"postgres_changes",
                                                                           QJsonArray{binding("*", "cars", filter)}}}},
                                                   {"access_token", m_b->anonKey()}});
            }
        // A round trip on each busy socket, after its 100 joins, shows that it is still being
        // answered before the limit and the delivery are tested.
        for (int i = 0; i < 20; ++i)
            QVERIFY(crowd[size_t(i)]->roundTrip());
        PhoenixSocket extra(m_b->url(), m_b->anonKey());
        // The result of open is not checked, since the connection may or may not be seen as open
        // before the close arrives. The disconnect is what counts.
        extra.open(0); // closed by the server at once
        QVERIFY(extra.waitDisconnected(20000));

        m_b->db().query("update public.cars set km = 4242 where id = $1", {CompanyWorld::id("carB1")});
        QVERIFY(b->waitFor([](const PhoenixFrame &f) {
            return f.event == "postgres_changes" && f.payload["data"]["record"]["km"].toInteger() == 4242;
        }, 30000));
        // Checked after b has its frame, so the change has been through the server by then.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(crowd[size_t(i)]->frames("postgres_changes").size(), 0);
    }

    void a_large_insert_arrives_whole_and_holds_up_no_other_company()
    {
        // Two readers of company A, one filtered and one not, must both get the whole insert,
        // while company B's owner listens to another table.
        auto a = joined("ownerA", {binding("INSERT", "expenses", "company_id=eq.{companyA}")});
        auto staff = joined("staffA", {binding("*", "expenses")});
        auto b = joined("ownerB", {binding("UPDATE", "cars")});
        QVERIFY(a && staff && b);
        // One statement writes 3000 rows whose amounts run from 1 to 3000, so each row can be told
        // apart by its amount.
        m_b->db().query(CompanyWorld::expand(
            "insert into public.expenses (company_id, car_id, date, amount) "
            "select '{companyA}', '{carA1}', current_date, n from generate_series(1, 3000) n"));
        QVERIFY(m_b->db().lastError().isEmpty());
        // Written right after the big insert, so this change has company A's backlog ahead of it.
        m_b->db().query("update public.cars set km = 777 where id = $1", {CompanyWorld::id("carB1")});
        QVERIFY(b->waitFor([](const PhoenixFrame &f) {
            return f.event == "postgres_changes" && f.payload["data"]["record"]["km"].toInteger() == 777;
        }, 60000));
        QTRY_COMPARE_WITH_TIMEOUT(a->frames("postgres_changes").size(), 3000, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(staff->frames("postgres_changes").size(), 3000, 120000);
        // The count alone would not notice one row lost and another sent twice: that is still 3000
        // frames, but only 2999 different amounts.
        QSet<int> amounts;
        for (const auto &f : a->frames("postgres_changes"))
            amounts.insert(f.payload["data"]["record"]["amount"].toInt());
        QCOMPARE(amounts.size(), 3000);
        QVERIFY(b->roundTrip());
        QCOMPARE(b->frames("postgres_changes").size(), 1); // nothing of company A
    }

    // The update touches carA1 and carA2, which makes two changes. For "both", carA1 matches its
    // first and second bindings and carA2 its second and third: two frames with two ids each, not
    // four frames.
    void each_binding_that_matches_is_named_once_per_change()
    {
        // Two subscribers of one company with the same claims share one question; their
        // filters are still each their own.
        auto both = joined("ownerA", {binding("UPDATE", "cars", "id=eq.{carA1}"), binding("UPDATE", "cars"),
                                      binding("UPDATE", "cars", "id=eq.{carA2}")});
        auto one = joined("ownerA", {binding("UPDATE", "cars", "id=eq.{carA2}")});
        // The filter's value in another spelling of the same uuid is the same filter.
        auto upper = joined("staffA", {binding("UPDATE", "cars", "id=eq." + CompanyWorld::id("carA2").toUpper())});
        QVERIFY(both && one && upper);
        m_b->db().query("update public.cars set km = km + 1 where company_id = $1", {CompanyWorld::id("companyA")});
        QTRY_COMPARE_WITH_TIMEOUT(both->frames("postgres_changes").size(), 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(one->frames("postgres_changes").size(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(upper->frames("postgres_changes").size(), 1, 30000);
        // The waits above end as soon as the count is reached. The round trip gives a surplus
        // frame time to arrive before the count is taken again.
        QVERIFY(both->roundTrip() && one->roundTrip());
        QCOMPARE(both->frames("postgres_changes").size(), 2);
        for (const auto &f : both->frames("postgres_changes"))
            QCOMPARE(f.payload["ids"].toArray().size(), 2); // its own filter and the unfiltered one
        const QJsonObject data = one->frames("postgres_changes").first().payload.value("data").toObject();
        QCOMPARE(data.value("record").toObject().value("id").toString(), CompanyWorld::id("carA2"));
    }

    // A writer's transaction takes its change's number when it writes, and may commit only after
    // a channel has joined: the channel then hears that change, and none committed before.
    void a_change_committed_after_the_join_arrives_though_written_before()
    {
        // A separate libpq connection is needed because its transaction stays open across the
        // join, while the shared connection commits on its own.
        std::unique_ptr<PGconn, decltype(&PQfinish)> writer(
            PQconnectdb(m_b->db().conninfo().toUtf8().constData()), &PQfinish);
        QCOMPARE(PQstatus(writer.get()), CONNECTION_OK);
        // PGRES_COMMAND_OK is the status of statements that return no rows, which fits begin,
        // update and commit; a select would count as failed here.
        const auto exec = [&](const QString &sql) {
            std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(writer.get(), sql.toUtf8().constData()),
                                                            &PQclear);
            return PQresultStatus(r.get()) == PGRES_COMMAND_OK;
        };
        // Committed before the join, so 6100 must not be heard.
        m_b->db().query("update public.cars set km = 6100 where id = $1", {CompanyWorld::id("carA2")});
        QVERIFY(exec("begin"));
        QVERIFY(exec(CompanyWorld::expand("update public.cars set km = 6200 where id = '{carA1}'")));
        auto s = joined("ownerA", {binding("UPDATE", "cars", "company_id=eq.{companyA}")});
        QVERIFY(s);
        QVERIFY(exec("commit"));
        // A marker: once 6300 has arrived, the list of what was heard can be judged without
        // waiting for a fixed time.
        m_b->db().query("update public.cars set km = 6300 where id = $1", {CompanyWorld::id("carA2")});
        QVERIFY(s->waitFor([](const PhoenixFrame &f) {
            return f.event == "postgres_changes" && f.payload["data"]["record"]["km"].toInteger() == 6300;
        }));
        QList<qint64> heard;
        for (const auto &f : s->frames("postgres_changes"))
            heard.append(f.payload["data"]["record"]["km"].toInteger());
        // An exact list checks three things at once: 6100 is absent, 6200 is not lost, and the
        // order is that of the commits.
        QCOMPARE(heard, (QList<qint64>{6200, 6300}));
    }

    void channels_per_socket_are_capped()
    {
        PhoenixSocket s(m_b->url(), m_b->anonKey());
        QVERIFY(s.open());
        // Joins without bindings are enough to fill the limit, as it counts channels and not
        // subscriptions.
        for (int i = 0; i < 100; ++i) {
            const auto r = s.join("realtime:c" + QString::number(i), {}, m_b->anonKey());
            QVERIFY(r && r->payload["status"].toString() == "ok");
        }
        // The 101st topic gets an error reply and not a disconnect, so the channels already joined
        // live on.
        const auto refused = s.join("realtime:one-more", {}, m_b->anonKey());
        QVERIFY(refused);
        QCOMPARE(refused->payload["status"].toString(), QString("error"));
        QCOMPARE(refused->payload["response"]["reason"].toString(),
                 QString("ChannelRateLimitReached: Too many channels"));
        // c7 is among the hundred, so joining it again adds no channel and must pass even at the
        // limit.
        const auto again = s.join("realtime:c7", {}, m_b->anonKey()); // joining anew still works
        QVERIFY(again && again->payload["status"].toString() == "ok");
    }

};
KAVLO_TEST(RealtimeFanout)

#include "realtime_fanout_test.moc"
