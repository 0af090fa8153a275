#include "support/act_as.h"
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

namespace {
QJsonArray distinctFilters(int from, int count)
{
    QJsonArray a;
    for (int n = from; n < from + count; ++n)
        a.append(QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "cars"}, {"filter", QString("km=neq.%1").arg(n)}});
    return a;
}

QJsonArray companyCars(const QString &company)
{
    return {QJsonObject{{"event", "*"},
                        {"schema", "public"},
                        {"table", "cars"},
                        {"filter", CompanyWorld::expand("company_id=eq.{" + company + "}")}}};
}

// The company tables published (for Postgres Changes) unless told otherwise.
std::unique_ptr<TestBackend> worldBackend(const QStringList &args = {}, bool publish = true)
{
    auto b = std::make_unique<TestBackend>(args);
    if (b->ok() && CompanyWorld::build(b->db()).isEmpty() && publish)
        CompanyWorld::publishTables(b->db());
    return b;
}
} // namespace

// Postgres Changes that one account cannot take from everyone: a role that no policy lets read
// is never judged, one audience's distinct filters are capped, and judging holds no row lock.
class RealtimeFilterLoad : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> m_b;

    QString token(const QString &who, const TestBackend &b) const
    {
        return kavlo::test::userToken(CompanyWorld::id(who), b.jwtSecret());
    }

private slots:
    void initTestCase()
    {
        m_b = worldBackend();
        QVERIFY2(m_b->ok(), qPrintable(m_b->error()));
    }

    // Anonymous sockets with many distinct filters: anon reads no company table, so nothing of
    // theirs is judged, and past one channel's worth their joins are refused; a company's own
    // change still reaches its subscriber.
    void anonymous_filters_hold_up_no_company()
    {
        std::vector<std::unique_ptr<PhoenixSocket>> crowd;
        int accepted = 0, refused = 0;
        for (int s = 0; s < 2; ++s) {
            crowd.push_back(std::make_unique<PhoenixSocket>(m_b->url(), m_b->anonKey()));
            QVERIFY(crowd.back()->open());
            for (int c = 0; c < 20; ++c) {
                const auto r = crowd.back()->join(QString("realtime:filters-%1-%2").arg(s).arg(c),
                                                  distinctFilters((s * 100 + c) * 100, 100), m_b->anonKey());
                QVERIFY(r);
                (r->payload["status"].toString() == "ok" ? accepted : refused)++;
            }
        }
        QCOMPARE(accepted, 1);
        QCOMPARE(refused, 39);
        const auto refusal = crowd.back()->frames("phx_reply").last().payload["response"].toObject()["reason"];
        QCOMPARE(refusal.toString(), QString("UnableToSubscribeToPostgres: too many distinct filters for one user"));

        PhoenixSocket owner(m_b->url(), m_b->anonKey());
        QVERIFY(owner.open());
        QCOMPARE(owner.join("realtime:own", companyCars("companyB"), token("ownerB", *m_b))->payload["status"].toString(),
                 QString("ok"));
        m_b->db().query("update public.cars set km = 31337 where id = $1", {CompanyWorld::id("carB1")});
        QVERIFY(owner.waitFor(
            [](const PhoenixFrame &f) {
                return f.event == "postgres_changes" && f.payload["data"]["record"]["km"].toInteger() == 31337;
            },
            60000));
        for (const auto &s : crowd) {
            QVERIFY(s->roundTrip());
            QCOMPARE(s->frames("postgres_changes").size(), 0);
        }
    }

    // One signed-in account spreading distinct filters over channels and sockets gets one
    // channel's worth; eq filters, however many, are not counted.
    void one_accounts_distinct_filters_are_capped()
    {
        const QString t = token("staffA", *m_b);
        PhoenixSocket first(m_b->url(), m_b->anonKey()), second(m_b->url(), m_b->anonKey());
        QVERIFY(first.open() && second.open());
        QCOMPARE(first.join("realtime:a", distinctFilters(0, 60), t)->payload["status"].toString(), QString("ok"));
        QCOMPARE(second.join("realtime:b", distinctFilters(60, 40), t)->payload["status"].toString(), QString("ok"));
        QCOMPARE(second.join("realtime:c", distinctFilters(100, 1), t)->payload["status"].toString(), QString("error"));
        // The same filters again add nothing; nor do eq filters.
        QCOMPARE(first.join("realtime:d", distinctFilters(0, 100), t)->payload["status"].toString(), QString("ok"));
        QCOMPARE(first.join("realtime:e", companyCars("companyA"), t)->payload["status"].toString(), QString("ok"));
        // Another account has its own.
        QCOMPARE(second.join("realtime:f", distinctFilters(500, 100), token("ownerA", *m_b))->payload["status"].toString(),
                 QString("ok"));
    }

    // A policy that takes its time: while an audience is judged, a writer of the same row does
    // not wait for it.
    void judging_holds_no_lock_on_the_row()
    {
        auto b = worldBackend();
        QVERIFY2(b->ok(), qPrintable(b->error()));
        // Slow for the subscriber's questions only; restrictive, so that it is always asked.
        b->db().query(CompanyWorld::expand("create function public.slow_rule() returns boolean language plpgsql as "
                                           "$$ begin if auth.uid() = '{ownerA}' then perform pg_sleep(6); end if; "
                                           "return true; end $$"));
        b->db().query("create policy cars_slowly on public.cars as restrictive for select to authenticated "
                      "using (public.slow_rule())");
        QVERIFY2(b->db().lastError().isEmpty(), qPrintable(b->db().lastError()));
        PhoenixSocket owner(b->url(), b->anonKey());
        QVERIFY(owner.open());
        QCOMPARE(owner.join("realtime:own", companyCars("companyA"), token("ownerA", *b))->payload["status"].toString(),
                 QString("ok"));
        b->db().query("update public.cars set km = 4001 where id = $1", {CompanyWorld::id("carA1")});
        QTest::qWait(1500); // the judge is asking the slow policy by now
        const auto writer = kavlo::test::ActAs::user(b->db(), CompanyWorld::id("staffA"));
        const auto r = writer.run("update public.cars set km = 4002 where id = $1 and "
                                  "set_config('lock_timeout', '1s', true) is not null",
                                  {CompanyWorld::id("carA1")});
        QCOMPARE(r.outcome(), QString("1"));
        QVERIFY2(owner.waitFor(
                     [](const PhoenixFrame &f) { return f.payload["data"]["record"]["km"].toInteger() == 4002; }, 60000),
                 qPrintable(b->log()));
        // Each change arrives with the row as it left it.
        QList<qint64> kms;
        for (const auto &f : owner.frames("postgres_changes"))
            kms << f.payload["data"]["record"]["km"].toInteger();
        QCOMPARE(kms, (QList<qint64>{4001, 4002}));
    }
};
KAVLO_TEST(RealtimeFilterLoad)

// Companies that keep writing take turns with everyone else: after each batch of one company's
// changes, or of one topic's messages, the longest-waiting one is next. One worker and small
// batches make the order plain on one socket that hears everything.
class RealtimeTurns : public QObject {
    Q_OBJECT

private slots:
    void a_flood_of_changes_waits_its_turn()
    {
        auto b = worldBackend({"--realtime-workers", "1", "--realtime-batch", "50", "--realtime-pause", "20"});
        QVERIFY2(b->ok(), qPrintable(b->error()));
        PhoenixSocket all(b->url(), b->anonKey());
        QVERIFY(all.open());
        const QJsonArray bindings{QJsonObject{{"event", "INSERT"}, {"schema", "public"}, {"table", "expenses"}},
                                  QJsonObject{{"event", "UPDATE"}, {"schema", "public"}, {"table", "cars"}}};
        QCOMPARE(all.join("realtime:all", bindings, b->serviceKey())->payload["status"].toString(), QString("ok"));
        b->db().query(CompanyWorld::expand("insert into public.expenses (company_id, car_id, date, amount) "
                                           "select '{companyA}', '{carA1}', current_date, n from generate_series(1, 3000) n"));
        b->db().query("update public.cars set km = 5150 where id = $1", {CompanyWorld::id("carB1")});
        QTRY_COMPARE_WITH_TIMEOUT(all.frames("postgres_changes").size(), 3001, 180000);
        const auto frames = all.frames("postgres_changes");
        qsizetype victim = -1;
        for (qsizetype i = 0; i < frames.size(); ++i)
            if (frames[i].payload["data"]["table"].toString() == "cars")
                victim = i;
        // Behind a few batches of A's (B's change came a moment later), not behind all of them.
        QVERIFY2(victim >= 0 && frames.size() - 1 - victim >= 200, qPrintable(QString::number(victim)));
    }

    void a_flood_of_messages_waits_its_turn()
    {
        auto b = worldBackend({"--realtime-workers", "1", "--realtime-batch", "10", "--realtime-pause", "20"}, false);
        QVERIFY2(b->ok(), qPrintable(b->error()));
        PhoenixSocket all(b->url(), b->anonKey());
        QVERIFY(all.open());
        const QString admin = kavlo::test::userToken(CompanyWorld::id("admin"), b->jwtSecret());
        for (const char *company : {"companyA", "companyB"}) {
            const QJsonObject payload{{"config", QJsonObject{{"private", true}}}, {"access_token", admin}};
            const QString ref = all.push(CompanyWorld::expand(QString("realtime:company:{%1}").arg(company)), "phx_join", payload);
            QCOMPARE(all.waitReply(ref)->payload["status"].toString(), QString("ok"));
        }
        // 1000 statements, 1000 messages, in one transaction.
        b->db().query(CompanyWorld::expand("do $$ begin for n in 1..1000 loop "
                                           "update public.cars set km = n where id = '{carA1}'; end loop; end $$"));
        b->db().query("update public.cars set km = 5150 where id = $1", {CompanyWorld::id("carB1")});
        // The updates' messages (the world's own inserts may still be on their way).
        const auto updates = [&all] {
            QList<PhoenixFrame> out;
            for (const auto &f : all.frames("broadcast"))
                if (f.payload["event"].toString() == "UPDATE")
                    out << f;
            return out;
        };
        QTRY_COMPARE_WITH_TIMEOUT(updates().size(), 1001, 180000);
        const auto frames = updates();
        qsizetype victim = -1;
        for (qsizetype i = 0; i < frames.size(); ++i)
            if (frames[i].topic == CompanyWorld::expand("realtime:company:{companyB}"))
                victim = i;
        QVERIFY2(victim >= 0 && frames.size() - 1 - victim >= 100, qPrintable(QString::number(victim)));
    }
};
KAVLO_TEST(RealtimeTurns)

#include "realtime_load_test.moc"
