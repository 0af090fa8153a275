#pragma once
// Runs SQL against a test database the way kavlo-backend runs a request: one transaction,
// with the API role and the caller's JWT claims set locally, so the row rules decide.
//   ActAs staff = ActAs::user(db, staffId);
//   SqlResult r = staff.run("update cars set km = $1 where id = $2", {"5000", carId});
//   QCOMPARE(r.outcome(), QString("1"));
#include "test_backend.h"

#include <QString>
#include <QStringList>

namespace kavlo::test {

struct SqlResult {
    QString sqlstate; // empty when the statement succeeded
    QString message;
    QStringList columns;
    QStringList rows; // fields separated by tabs, null as empty
    int affected = 0;
    bool hasRows = false;

    bool ok() const { return sqlstate.isEmpty(); }
    // The SQLSTATE of a failure, else the first field of a query's first row ("" when it
    // has none), else the number of rows a command touched.
    QString outcome() const;
};

class ActAs {
public:
    static ActAs user(TestDatabase &db, const QString &userId, const QString &email = {});
    static ActAs anon(TestDatabase &db);
    static ActAs serviceRole(TestDatabase &db);

    // Commits when the statement succeeded, unless told to roll back.
    SqlResult run(const QString &sql, const QStringList &params = {}, bool commit = true) const;
    SqlResult tryRun(const QString &sql, const QStringList &params = {}) const
    {
        return run(sql, params, false);
    }

    QString role() const { return m_role; }
    QString claims() const { return m_claims; }
    // The same caller with realtime.topic() naming topic, as the realtime service asks the
    // row rules of realtime.messages at a private join.
    ActAs onTopic(const QString &topic) const
    {
        ActAs a = *this;
        a.m_topic = topic;
        return a;
    }

private:
    ActAs(TestDatabase &db, QString role, QString claims);
    TestDatabase *m_db;
    QString m_role, m_claims, m_topic;
};

// A whole script as the superuser, the way the server loads a seed file (one simple-query
// call, several statements); the result is that of the last statement.
SqlResult runScript(TestDatabase &db, const QString &script);

} // namespace kavlo::test
