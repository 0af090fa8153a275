/*
 * Checks on a running backend which row changes reach a realtime subscriber, and which tokens may
 * join at all. A test joins a subject socket, then a probe with the service key, changes rows
 * directly in the database and lets finishAndSettle mark the end. That order matters: it makes an
 * empty event list mean that nothing was sent, not that nothing has arrived yet. The tests share
 * one backend, built and drained of old changes in initTestCase, and one round counter that keeps
 * their values apart.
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

namespace {
// Table and filter are left out of the object when empty, so a binding without a table covers the
// whole public schema. Filters may hold names in braces, such as {companyB}, which are expanded to
// ids here.
QJsonObject binding(const QString &event, const QString &table = {}, const QString &filter = {})
{
    QJsonObject b{{"event", event}, {"schema", "public"}};
    if (!table.isEmpty())
        b["table"] = table;
    if (!filter.isEmpty())
        b["filter"] = CompanyWorld::expand(filter);
    return b;
}

// One binding for each table that changeCompany writes to, all with the same filter, so the
// filter's column has to exist in all four.
QJsonArray everyTable(const QString &event, const QString &filter = {})
{
    QJsonArray a;
    for (const char *t : {"cars", "rentals", "expenses", "company_settings"})
        a.append(binding(event, t, filter));
    return a;
}

// Gives a failed check the payloads themselves, one per line, so the message shows which rows
// leaked.
QString eventsText(const QList<PhoenixFrame> &frames)
{
    QStringList out;
    for (const auto &f : frames)
        out << QJsonDocument(f.payload).toJson(QJsonDocument::Compact);
    return out.join('\n');
}
} // namespace

// What a realtime subscriber may hear is what its row rules let it read: nothing of another
// company, whatever it asks for, and nothing at all while it is blocked.
class RealtimeIsolation : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> m_backend;
    // Raised by both changeCompany and finishAndSettle and not reset between tests. In the first
    // isolation row changeCompany uses 1, and the marker that follows gets km 10002.
    int m_round = 0;

    // The service key is returned as it is, so expiresIn has no effect on it. Other names become a
    // user token signed with the backend's own secret.
    QString token(const QString &who, qint64 expiresIn = 3600) const
    {
        if (who == "service")
            return m_backend->serviceKey();
        return kavlo::test::userToken(CompanyWorld::id(who), m_backend->jwtSecret(), expiresIn);
    }

    // Every kind of change of every table, in the given company, as the superuser; in one
    // transaction the server can only judge the rows as the changes recorded them, since none
    // is left in the table by then.
    void changeCompany(const QString &company, bool oneTransaction = false)
    {
        // New ids on each call, so a round does not collide with the rows of the world or of
        // earlier rounds.
        const QString car = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString expense = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString rental = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString n = QString::number(++m_round);
        auto &db = m_backend->db();
        // The order follows the references: the car comes first because the expense and the rental
        // point to it, and it is deleted last. The settings row stays, so a later round for the
        // same company takes the conflict branch and updates it with the new number.
        const QList<QPair<QString, QStringList>> script = {
            {"insert into public.cars (id, company_id, plate) values ($1, $2, 'X ' || $3)",
             {car, company, n}},
            {"update public.cars set km = km + 1 where id = $1", {car}},
            {"insert into public.expenses (id, company_id, car_id, date, amount) values ($1, $2, $3, "
             "current_date, 1)",
             {expense, company, car}},
            {"update public.expenses set amount = 2 where id = $1", {expense}},
            {"insert into public.rentals (id, company_id, car_id, contract_no, start_at, end_at, status) "
             "values ($1, $2, $3, 'R-' || $4, now() - interval '3 days', now() - interval '1 day', "
             "'perfunduar')",
             {rental, company, car, n}},
            {"update public.rentals set notes = 'n' || $2 where id = $1", {rental, n}},
            {"insert into public.company_settings (company_id, data) values ($1, '{}') "
             "on conflict (company_id) do update set data = jsonb_build_object('round', $2::text)",
             {company, n}},
            {"delete from public.rentals where id = $1", {rental}},
            {"delete from public.expenses where id = $1", {expense}},
            {"delete from public.cars where id = $1", {car}},
        };
        if (!oneTransaction) {
            for (const auto &[sql, params] : script) {
                db.query(sql, params);
                // QVERIFY2 returns from the function it stands in, so a failed statement ends this
                // helper and marks the test failed, but the calling test goes on.
                QVERIFY2(db.lastError().isEmpty(), qPrintable(sql + ": " + db.lastError()));
            }
            return;
        }
        // A DO block runs in one transaction but takes no parameters: the values (ids and
        // numbers made above) go in as literals.
        QString block = "do $block$ begin\n";
        // Taken by value, since the statement text is rewritten in place.
        for (auto [sql, params] : script) {
            // Counts down so that "$1" could not match the start of "$10", should a statement ever
            // get that many values. In round 7, 'R-' || $4 becomes 'R-' || '7'. The quoting relies
            // on the values being UUIDs and numbers, which hold no quote characters.
            for (qsizetype i = params.size(); i > 0; --i)
                sql.replace("$" + QString::number(i), "'" + params[i - 1] + "'");
            block += sql + ";\n";
        }
        // The $block$ tag quotes the body, so the single quotes inside the statements need no
        // doubling.
        block += "end $block$";
        db.query(block);
        QVERIFY2(db.lastError().isEmpty(), qPrintable(block + ": " + db.lastError()));
    }

    // A marker change in company A, heard by a probe that joined after the subject: changes
    // are offered to sockets in the order they joined, so once the probe heard it the subject
    // has been offered everything before it; the subject's own heartbeat reply then arrives
    // after anything the server sent it.
    void finishAndSettle(PhoenixSocket &probe, PhoenixSocket &subject)
    {
        // A km of its own for each marker. The probe also hears the car update made by
        // changeCompany, so the event type alone would not tell it that the marker has come.
        const QString km = QString::number(10000 + (++m_round));
        m_backend->db().query("update public.cars set km = $1 where id = $2",
                              {km, CompanyWorld::id("carA2")});
        const auto heard = probe.waitFor([&](const PhoenixFrame &f) {
            return f.event == "postgres_changes" &&
                   f.payload["data"]["record"]["km"].toInteger() == km.toLongLong();
        });
        QVERIFY2(heard, "the probe never heard the marker");
        QVERIFY(subject.roundTrip());
    }

    // The socket is opened with the anon key, and who the subscriber is comes from the token sent
    // with the join. Null means that the socket did not open or the join was not answered with
    // "ok", so callers check the pointer before they use it.
    std::unique_ptr<PhoenixSocket> joined(const QString &who, const QJsonArray &bindings)
    {
        auto s = std::make_unique<PhoenixSocket>(m_backend->url(), m_backend->anonKey());
        if (!s->open())
            return nullptr;
        const auto reply = s->join("realtime:kavlo-test", bindings, token(who));
        if (!reply || reply->payload["status"].toString() != "ok")
            return nullptr;
        return s;
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<TestBackend>();
        QVERIFY2(m_backend->ok(), qPrintable(m_backend->error()));
        const auto err = CompanyWorld::build(m_backend->db());
        QVERIFY2(err.isEmpty(), qPrintable(err));
        // Postgres Changes themselves, for a project that publishes its tables.
        QCOMPARE(CompanyWorld::publishTables(m_backend->db()), QString());
        // Changes are offered in order: once a probe hears a marker made after the world was
        // built, the world's own inserts are behind us and no later subscriber can hear them.
        auto probe = joined("service", QJsonArray{binding("UPDATE", "cars")});
        QVERIFY(probe);
        // Setting km to itself leaves the data as it was, but Postgres still writes a new row
        // version, and that is enough to publish a change.
        m_backend->db().query("update public.cars set km = km where id = $1", {CompanyWorld::id("carA2")});
        QVERIFY(probe->waitFor([](const PhoenixFrame &f) { return f.event == "postgres_changes"; }));
    }

    void cleanupTestCase() { m_backend.reset(); }

    // hearsMarker tells whether the bindings match the marker, an update of carA2 in company A.
    // Where it is false the expected count is zero, so those rows do not show by themselves that
    // the subscription works.
    void subscriber_hearsNothingOfAnotherCompany_data()
    {
        QTest::addColumn<QJsonArray>("bindings");
        QTest::addColumn<bool>("hearsMarker"); // the subscription works at all: it hears its own company
        QTest::addColumn<bool>("oneTransaction");
        // Six subscriptions, each with separate statements and again in one transaction, make
        // twelve rows; the suffix keeps their names distinct.
        for (const bool one : {false, true}) {
            const QString how = one ? ", in one transaction" : "";
            QTest::addRow("every table, no filter%s", qPrintable(how))
                << QJsonArray{binding("*")} << true << one;
            QTest::addRow("each table, no filter%s", qPrintable(how)) << everyTable("*") << true << one;
            QTest::addRow("filtered on the other company%s", qPrintable(how))
                << everyTable("*", "company_id=eq.{companyB}") << false << one;
            QTest::addRow("filtered on own company%s", qPrintable(how))
                << everyTable("*", "company_id=eq.{companyA}") << true << one;
            QTest::addRow("filtered on the other company's car%s", qPrintable(how))
                << QJsonArray{binding("*", "cars", "id=eq.{carB1}"),
                              binding("*", "rentals", "car_id=eq.{carB1}")}
                << false << one;
            // The marker is an update, so none is expected here. What could leak are the three
            // deletes that each round makes in company B.
            QTest::addRow("deletes without a filter%s", qPrintable(how))
                << everyTable("DELETE") << false << one;
        }
    }

    void subscriber_hearsNothingOfAnotherCompany()
    {
        QFETCH(QJsonArray, bindings);
        QFETCH(bool, hearsMarker);
        QFETCH(bool, oneTransaction);
        // The subject has to join before the probe: finishAndSettle takes the probe's hearing the
        // marker as proof that the subject was already offered everything before it.
        auto subject = joined("ownerA", bindings);
        QVERIFY(subject);
        auto probe = joined("service", QJsonArray{binding("UPDATE", "cars")});
        QVERIFY(probe);

        changeCompany(CompanyWorld::id("companyB"), oneTransaction);
        finishAndSettle(*probe, *subject);

        const auto events = subject->frames("postgres_changes");
        // changeCompany runs ten statements in company B and none of them may show up. The marker
        // counts once even with four bindings, since only the one for cars matches it.
        QCOMPARE(events.size(), hearsMarker ? 1 : 0);
        for (const auto &e : events)
            QCOMPARE(e.payload["data"]["record"]["id"].toString(), CompanyWorld::id("carA2"));
    }

    // The company is the one whose rows are changed and filtered on. The blocked staff member and
    // the suspended owner are tested on their own company, the other two on company A.
    void blockedSubscriber_hearsNothing_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("company");
        QTest::newRow("blocked staff") << "blockedA"
                                       << "companyA";
        QTest::newRow("owner of a suspended company") << "ownerC"
                                                      << "companyC";
        QTest::newRow("account without a company") << "loner"
                                                   << "companyA";
        QTest::newRow("no account: the anon key") << "anon"
                                                  << "companyA";
    }

    void blockedSubscriber_hearsNothing()
    {
        QFETCH(QString, who);
        QFETCH(QString, company);
        // Asks both ways at once: four bindings filtered on the company and one for the whole
        // schema, so neither form can let a row through unnoticed.
        QJsonArray bindings = everyTable("*", "company_id=eq.{" + company + "}");
        bindings.append(binding("*"));
        // Joined by hand instead of through joined(), because the anon case sends the anon key
        // itself and token() would try to make a user token for that name.
        auto subject = std::make_unique<PhoenixSocket>(m_backend->url(), m_backend->anonKey());
        QVERIFY(subject->open());
        const auto reply =
            subject->join("realtime:kavlo-test", bindings, who == "anon" ? m_backend->anonKey() : token(who));
        QVERIFY(reply);
        // A blocked account is still allowed to join; what the test checks is that no row reaches
        // it afterwards. A refused join would make the empty list below prove nothing.
        QCOMPARE(reply->payload["status"].toString(), QString("ok"));
        auto probe = joined("service", QJsonArray{binding("UPDATE", "cars")});
        QVERIFY(probe);

        changeCompany(CompanyWorld::id(company));
        // The marker is a change in company A, so the subject must stay silent on that one as
        // well.
        finishAndSettle(*probe, *subject);

        const auto events = subject->frames("postgres_changes");
        QVERIFY2(events.isEmpty(), qPrintable(eventsText(events)));
    }

    void join_refusedForBadTokens_data()
    {
        // Read once when the rows are built. The expired token is 30 seconds past its end then and
        // older by the time it is sent, so its pattern accepts any number of seconds.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QString owner = CompanyWorld::id("ownerA");
        QTest::addColumn<QJsonObject>("claims");
        QTest::addColumn<QString>("signedWith"); // empty: the backend's secret
        QTest::addColumn<QString>("reason");     // a pattern
        QTest::newRow("expired") << QJsonObject{{"sub", owner}, {"role", "authenticated"}, {"exp", now - 30}}
                                 << QString() << "^InvalidJWTToken: Token has expired \\d+ seconds ago$";
        QTest::newRow("signed with another secret")
            << QJsonObject{{"sub", owner}, {"role", "authenticated"}, {"exp", now + 600}}
            << "another-secret-another-secret-another-secret"
            << "^JwtSignatureError: Failed to validate JWT signature$";
        // This row and the next each leave out one of the two required claims and expect the same
        // reason, which names both.
        QTest::newRow("no exp") << QJsonObject{{"sub", owner}, {"role", "authenticated"}} << QString()
                                << "^InvalidJWTToken: Fields `role` and `exp` are required in JWT$";
        QTest::newRow("no role") << QJsonObject{{"sub", owner}, {"exp", now + 600}} << QString()
                                 << "^InvalidJWTToken: Fields `role` and `exp` are required in JWT$";
        // Properly signed and not expired, so the role is the one thing left to refuse. Only the
        // start of the reason is fixed.
        QTest::newRow("a database superuser's role")
            << QJsonObject{{"sub", owner}, {"role", "postgres"}, {"exp", now + 600}} << QString()
            << "^Unauthorized: ";
    }

    void join_refusedForBadTokens()
    {
        QFETCH(QJsonObject, claims);
        QFETCH(QString, signedWith);
        QFETCH(QString, reason);
        // An empty signedWith picks the backend's secret, so in those rows the signature is valid
        // and the claims must be what fails.
        const QString tok =
            kavlo::test::signToken(claims, signedWith.isEmpty() ? m_backend->jwtSecret() : signedWith);
        PhoenixSocket s(m_backend->url(), m_backend->anonKey());
        QVERIFY(s.open());
        const auto reply = s.join("realtime:kavlo-test", everyTable("*"), tok);
        QVERIFY(reply);
        QCOMPARE(reply->payload["status"].toString(), QString("error"));
        const QString got = reply->payload["response"]["reason"].toString();
        // match() finds the pattern anywhere in the text, so the rows carry their own ^ and, where
        // the whole reason is known, $.
        QVERIFY2(QRegularExpression(reason).match(got).hasMatch(), qPrintable(got));
    }

    void tokenExpiring_closesJoinedChannel()
    {
        PhoenixSocket s(m_backend->url(), m_backend->anonKey());
        QVERIFY(s.open());
        // The token is made after the socket is open, so connecting uses up none of its two
        // seconds; the join has to be accepted within them.
        const auto reply = s.join("realtime:kavlo-test", everyTable("*"), token("ownerA", 2));
        QVERIFY(reply);
        QCOMPARE(reply->payload["status"].toString(), QString("ok"));
        const auto closed = s.waitFor([&](const PhoenixFrame &f) { return f.event == "phx_close"; }, 30000);
        QVERIFY(closed);
        // The join reference ties the close to this very join.
        QCOMPARE(closed->joinRef, s.lastJoinRef());
        const auto system = s.waitFor([](const PhoenixFrame &f) {
            return f.event == "system" && f.payload["status"].toString() == "error";
        });
        QVERIFY(system);
        QVERIFY(system->payload["message"].toString().startsWith("Token has expired"));

        // The owner could read this row while the channel was open, so a channel that went on
        // delivering would show it.
        m_backend->db().query("update public.cars set km = km + 1 where id = $1",
                              {CompanyWorld::id("carA1")});
        auto probe = joined("service", QJsonArray{binding("UPDATE", "cars")});
        QVERIFY(probe);
        // Needs a heartbeat reply on the same socket, so it also shows that the connection
        // outlives the closed channel. After that the empty list covers both the change to carA1
        // and the marker.
        finishAndSettle(*probe, s);
        QVERIFY(s.frames("postgres_changes").isEmpty());
    }
};
KAVLO_TEST(RealtimeIsolation)

#include "realtime_isolation_test.moc"
