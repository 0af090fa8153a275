/*
 * Speaks the Phoenix channel protocol to a live backend and checks the shape of what comes back,
 * frame by frame. One long case walks a channel through its life, from join and heartbeat over row
 * changes to leaving, once per serializer version; the others cover refused joins, idle sockets
 * and a wrong key. They share the backend started in initTestCase, except for the idle socket
 * case, which starts its own with a short timeout.
 */
#include "support/company_world.h"
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/phoenix_socket.h"
#include "support/test_backend.h"

#include <QtTest>

#include <memory>

using kavlo::test::CompanyWorld;
using kavlo::test::PhoenixFrame;
using kavlo::test::PhoenixSocket;
using kavlo::test::TestBackend;

// The realtime socket as the official clients speak it, in both serializers: join replies,
// change events, heartbeats, leaving, and a silent socket being closed.
class RealtimeProtocol : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> m_backend;

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<TestBackend>();
        QVERIFY2(m_backend->ok(), qPrintable(m_backend->error()));
        const auto err = CompanyWorld::build(m_backend->db());
        QVERIFY2(err.isEmpty(), qPrintable(err));
        // Postgres Changes themselves, for a project that publishes its tables.
        QCOMPARE(CompanyWorld::publishTables(m_backend->db()), QString());
    }

    void cleanupTestCase() { m_backend.reset(); }

    // Each row runs the whole channel case once, with the version passed to the socket as its
    // serializer.
    void channel_speaksSerializer_data()
    {
        QTest::addColumn<QString>("vsn");
        QTest::newRow("1.0.0") << "1.0.0";
        QTest::newRow("2.0.0") << "2.0.0";
    }

    // The steps build on each other: the ids given in the join reply are the ones the later events
    // must name, and the leave uses the ref of that same join.
    void channel_speaksSerializer()
    {
        QFETCH(QString, vsn);
        const bool v1 = vsn == "1.0.0";
        PhoenixSocket s(m_backend->url(), m_backend->anonKey(), vsn);
        QVERIFY(s.open());
        // Three bindings chosen to tell matches apart: any event on company A's cars, deletes of
        // cars without a filter, and updates of another table that is never changed here.
        const QJsonArray bindings{
            QJsonObject{{"event", "*"},
                        {"schema", "public"},
                        {"table", "cars"},
                        {"filter", "company_id=eq." + CompanyWorld::id("companyA")}},
            QJsonObject{{"event", "DELETE"}, {"schema", "public"}, {"table", "cars"}},
            QJsonObject{{"event", "UPDATE"}, {"schema", "public"}, {"table", "rentals"}},
        };
        // Both data rows use the same backend, so the version in the topic keeps their channels
        // apart by name.
        const QString topic = "realtime:kavlo-" + vsn;
        const auto reply = s.join(topic, bindings,
                                  kavlo::test::userToken(CompanyWorld::id("ownerA"), m_backend->jwtSecret()));
        QVERIFY(reply);
        QCOMPARE(reply->payload["status"].toString(), QString("ok"));
        // Holds for 2.0.0 as well, whose frames are JSON arrays and have no keys; there the join
        // ref is checked by its value below.
        QCOMPARE(reply->hasJoinRefKey, false); // V1 server frames never carry join_ref
        QCOMPARE(reply->topic, topic);
        if (!v1)
            QCOMPARE(reply->joinRef, s.lastJoinRef());
        // The reply repeats the bindings in the order they were sent, each with an id added.
        // Clients pair them by position, so order and content are both compared.
        const auto echoed = reply->payload["response"].toObject()["postgres_changes"].toArray();
        QCOMPARE(echoed.size(), bindings.size());
        QList<qint64> ids;
        for (qsizetype i = 0; i < echoed.size(); ++i) {
            const auto e = echoed[i].toObject();
            // A key absent on both sides compares equal as undefined. The second and third
            // bindings have no filter, so the echo must leave it out too; a null would fail.
            for (const char *key : {"event", "schema", "table", "filter"})
                QCOMPARE(e.value(key), bindings[i].toObject().value(key));
            QVERIFY(e.value("id").isDouble());
            // toInteger gives 0 for a number with a fraction, so 1.5 would fail here; only whole
            // ids pass.
            QCOMPARE(e.value("id").toDouble(), double(e.value("id").toInteger()));
            ids << e.value("id").toInteger();
        }
        QVERIFY(ids[0] != ids[1] && ids[1] != ids[2]);

        // Heartbeats go to the topic "phoenix", not to a channel, and are answered there with the
        // same ref.
        const QString hb = s.push("phoenix", "heartbeat", {});
        const auto beat = s.waitReply(hb);
        QVERIFY(beat);
        QCOMPARE(beat->topic, QString("phoenix"));
        QCOMPARE(beat->payload["status"].toString(), QString("ok"));

        // An update, then a new car that is deleted: each event names the bindings it matches.
        auto &db = m_backend->db();
        db.query("update public.cars set km = 4321 where id = $1", {CompanyWorld::id("carA1")});
        const QString car =
            db.scalar("insert into public.cars (company_id, plate) values ($1, 'P 1') returning id",
                      {CompanyWorld::id("companyA")});
        db.query("delete from public.cars where id = $1", {car});
        // The delete is the last change made, so once it is seen the two earlier events should be
        // in the list as well.
        const auto del = s.waitFor([](const PhoenixFrame &f) {
            return f.event == "postgres_changes" && f.payload["data"]["type"].toString() == "DELETE";
        });
        QVERIFY(del);
        const auto events = s.frames("postgres_changes");
        QCOMPARE(events.size(), 3);
        const QStringList types = {"UPDATE", "INSERT", "DELETE"};
        // The update and the insert match the first binding. The delete matches only the second:
        // its old record holds just the id, so there is no company_id for the first binding's
        // filter to compare.
        const QList<qint64> expectedIds = {ids[0], ids[0], ids[1]};
        for (int i = 0; i < 3; ++i) {
            const auto &f = events[i];
            QCOMPARE(f.topic, topic);
            // Change events are sent by the server unasked, so they carry no ref of a client's
            // message.
            QVERIFY(f.joinRef.isEmpty() && f.ref.isEmpty());
            const auto data = f.payload["data"].toObject();
            QCOMPARE(data["type"].toString(), types[i]);
            QCOMPARE(f.payload["ids"].toArray(), QJsonArray{expectedIds[i]});
            QCOMPARE(data["schema"].toString(), QString("public"));
            QCOMPARE(data["table"].toString(), QString("cars"));
            QVERIFY(data["errors"].isNull());
            QVERIFY(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")
                        .match(data["commit_timestamp"].toString())
                        .hasMatch());
            QVERIFY(data["columns"].toArray().contains(QJsonObject{{"name", "km"}, {"type", "int4"}}));
            // An insert has only a new row, a delete only an old one, and an update has both. The
            // absent side must be missing as a key, not null.
            QCOMPARE(data.contains("record"), types[i] != "DELETE");
            QCOMPARE(data.contains("old_record"), types[i] != "INSERT");
        }
        QCOMPARE(events[0].payload["data"]["record"]["km"].toInteger(), 4321);
        // The old record has the primary key alone, without the earlier km.
        const QJsonObject oldKey{{"id", CompanyWorld::id("carA1")}};
        QCOMPARE(events[0].payload["data"]["old_record"].toObject(), oldKey);
        QCOMPARE(events[1].payload["data"]["record"]["plate"].toString(), QString("P 1"));
        const QJsonObject deletedKey{{"id", car}};
        QCOMPARE(events[2].payload["data"]["old_record"].toObject(), deletedKey);

        const QString leave = s.push(topic, "phx_leave", {}, s.lastJoinRef());
        const auto left = s.waitReply(leave);
        QVERIFY(left);
        QCOMPARE(left->payload["status"].toString(), QString("ok"));
        // The channel is gone after the leave, so the answer names the topic and not the malformed
        // token.
        const QString after =
            s.push(topic, "access_token", QJsonObject{{"access_token", "x"}}, s.lastJoinRef());
        const auto unmatched = s.waitReply(after);
        QVERIFY(unmatched);
        QCOMPARE(unmatched->payload["response"]["reason"].toString(), QString("unmatched topic"));
    }

    // The reasons are compared by their beginning only, so the wording that follows can differ.
    void join_refusesBadBindings_data()
    {
        QTest::addColumn<QJsonObject>("bindingMap");
        QTest::addColumn<QString>("reasonStart");
        QTest::newRow("unknown column")
            << QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "cars"}, {"filter", "nope=eq.1"}}
            << "UnableToSubscribeToPostgres: column \"nope\"";
        // company_id holds uuids and "x" is not one, so the value is refused at the join and not
        // when a change comes.
        QTest::newRow("value the column cannot hold") << QJsonObject{{"event", "*"},
                                                                     {"schema", "public"},
                                                                     {"table", "cars"},
                                                                     {"filter", "company_id=eq.x"}}
                                                      << "UnableToSubscribeToPostgres: invalid value";
        // The quotes would end an SQL identifier early if the name were pasted into a query. It
        // must be treated as one odd, unknown column name.
        QTest::newRow("column name with a quote") << QJsonObject{{"event", "*"},
                                                                 {"schema", "public"},
                                                                 {"table", "cars"},
                                                                 {"filter", "id\" is not null or \"id=eq.1"}}
                                                  << "UnableToSubscribeToPostgres: column";
        QTest::newRow("unknown operator") << QJsonObject{{"event", "*"},
                                                         {"schema", "public"},
                                                         {"table", "cars"},
                                                         {"filter", "km=between.1"}}
                                          << "UnableToSubscribeToPostgres: filter operator";
        QTest::newRow("unknown event") << QJsonObject{{"event", "TRUNCATE"}, {"schema", "public"}}
                                       << "UnableToSubscribeToPostgres: unknown event";
    }

    // Joins with a single bad binding and expects an error reply on a socket that goes on working.
    void join_refusesBadBindings()
    {
        QFETCH(QJsonObject, bindingMap);
        QFETCH(QString, reasonStart);
        PhoenixSocket s(m_backend->url(), m_backend->anonKey());
        QVERIFY(s.open());
        const auto reply = s.join("realtime:bad", QJsonArray{bindingMap},
                                  kavlo::test::userToken(CompanyWorld::id("ownerA"), m_backend->jwtSecret()));
        QVERIFY(reply);
        QCOMPARE(reply->payload["status"].toString(), QString("error"));
        const QString reason = reply->payload["response"]["reason"].toString();
        QVERIFY2(reason.startsWith(reasonStart), qPrintable(reason));
        QVERIFY(s.roundTrip()); // the socket itself stays usable
    }

    // Two sockets on the same backend differ only in their heartbeats, so a close of the silent
    // one can be put down to its silence.
    void silentSocket_isClosed()
    {
        // A backend of its own, because the short timeout would also cut off sockets of the other
        // cases.
        TestBackend backend({"--realtime-timeout=1"});
        QVERIFY2(backend.ok(), qPrintable(backend.error()));
        PhoenixSocket silent(backend.url(), backend.anonKey());
        PhoenixSocket beating(backend.url(), backend.anonKey());
        QVERIFY(silent.open());
        QVERIFY(beating.open());
        // Declared after the sockets and so destroyed before them, which keeps a late beat from
        // using a socket that is gone. It fires only while an event loop runs, as during the wait
        // for the disconnect.
        QTimer beat;
        connect(&beat, &QTimer::timeout, &beating, [&] { beating.push("phoenix", "heartbeat", {}); });
        beat.start(200);
        QVERIFY(silent.waitDisconnected(30000));
        QVERIFY(beating.isConnected());
        QVERIFY(beating.roundTrip());
    }

    // The result of open is left unchecked because the refusal may show during or after the
    // connect; the test asks only that the socket ends up closed.
    void wrongApiKey_isTurnedAway()
    {
        PhoenixSocket s(m_backend->url(), "not-a-key");
        s.open();
        QVERIFY(s.waitDisconnected(20000));
    }
};
KAVLO_TEST(RealtimeProtocol)

#include "realtime_protocol_test.moc"
