/*
 * Runs SQL on a test database under a chosen role and turns libpq results into SqlResult values.
 * An ActAs carries the role and the claims, and each run() uses its own connection and
 * transaction, so calls share no session state. Unless a commit is asked for, the changes are
 * rolled back. Failures to connect, set up or execute come back in the result and are not thrown.
 */
#include "act_as.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace kavlo::test {
namespace {
struct ConnDeleter {
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Only reads the result; the caller still owns and frees it.
SqlResult toResult(PGresult *res)
{
    SqlResult out;
    const auto st = PQresultStatus(res);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        // An error raised by libpq itself has no SQLSTATE, so the pointer can be null and a
        // placeholder is used.
        const char *state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        out.sqlstate = state ? QString::fromLatin1(state) : QString("?????");
        out.message = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
        return out;
    }
    out.affected = QString::fromLatin1(PQcmdTuples(res)).toInt();
    if (st == PGRES_TUPLES_OK) {
        out.hasRows = true;
        for (int f = 0; f < PQnfields(res); ++f)
            out.columns << QString::fromUtf8(PQfname(res, f));
        for (int r = 0; r < PQntuples(res); ++r) {
            QStringList fields;
            // SQL NULL and an empty text look the same in the joined row.
            for (int f = 0; f < PQnfields(res); ++f)
                fields << (PQgetisnull(res, r, f) ? QString() : QString::fromUtf8(PQgetvalue(res, r, f)));
            out.rows << fields.join('\t');
        }
    }
    return out;
}

SqlResult failure(const QString &message)
{
    SqlResult out;
    // The SQLSTATE for a connection exception, so callers handle it like a server error.
    out.sqlstate = "08000";
    out.message = message;
    return out;
}

Result execParams(PGconn *c, const QString &sql, const QStringList &params)
{
    std::vector<QByteArray> storage;
    std::vector<const char *> values;
    storage.reserve(params.size());
    for (const auto &p : params)
        storage.push_back(p.toUtf8());
    // The pointers lead into storage, so they are taken once it is complete, and it must live
    // until the call returns. A null QString becomes SQL NULL; an empty one stays an empty text.
    for (int i = 0; i < params.size(); ++i)
        values.push_back(params[i].isNull() ? nullptr : storage[i].constData());
    return Result(PQexecParams(c, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
}
} // namespace

// One string to compare: the SQLSTATE on error, else the first field of the first row, else the
// affected count. A row "7<tab>x" gives "7", an update of three rows "3".
QString SqlResult::outcome() const
{
    if (!ok())
        return sqlstate;
    if (hasRows)
        return rows.isEmpty() ? QString("") : rows.first().section('\t', 0, 0);
    return QString::number(affected);
}

ActAs::ActAs(TestDatabase &db, QString role, QString claims)
    : m_db(&db), m_role(std::move(role)), m_claims(std::move(claims))
{
}

ActAs ActAs::user(TestDatabase &db, const QString &userId, const QString &email)
{
    QJsonObject claims{
        {"sub", userId}, {"role", "authenticated"}, {"aud", "authenticated"}, {"email", email}};
    return ActAs(db, "authenticated",
                 QString::fromUtf8(QJsonDocument(claims).toJson(QJsonDocument::Compact)));
}

ActAs ActAs::anon(TestDatabase &db)
{
    return ActAs(db, "anon", R"({"role":"anon"})");
}

ActAs ActAs::serviceRole(TestDatabase &db)
{
    return ActAs(db, "service_role", R"({"role":"service_role"})");
}

SqlResult ActAs::run(const QString &sql, const QStringList &params, bool commit) const
{
    Conn c(PQconnectdb(m_db->conninfo().toUtf8().constData()));
    if (PQstatus(c.get()) != CONNECTION_OK)
        return failure(QString::fromUtf8(PQerrorMessage(c.get())));
    Result begin(PQexec(c.get(), "begin"));
    if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK)
        return toResult(begin.get());
    // The last argument, true, limits the settings to this transaction, which is why begin comes
    // first.
    Result setup =
        execParams(c.get(),
                   "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                   "set_config('realtime.topic', $3, true)",
                   {m_role, m_claims, m_topic});
    if (PQresultStatus(setup.get()) != PGRES_TUPLES_OK)
        return toResult(setup.get());
    Result res = execParams(c.get(), sql, params);
    SqlResult out = toResult(res.get());
    if (!out.ok() || !commit) {
        Result(PQexec(c.get(), "rollback"));
        return out;
    }
    // Deferred constraints are checked only now, so a statement that succeeded can still end in an
    // error here.
    Result done(PQexec(c.get(), "commit"));
    if (PQresultStatus(done.get()) != PGRES_COMMAND_OK)
        return toResult(done.get());
    return out;
}

SqlResult runScript(TestDatabase &db, const QString &script)
{
    Conn c(PQconnectdb(db.conninfo().toUtf8().constData()));
    if (PQstatus(c.get()) != CONNECTION_OK)
        return failure(QString::fromUtf8(PQerrorMessage(c.get())));
    Result(PQexec(c.get(), "set client_min_messages = warning"));
    // PQexec takes several statements at once, stops at the first error and returns only the last
    // result.
    Result res(PQexec(c.get(), script.toUtf8().constData()));
    return toResult(res.get());
}

} // namespace kavlo::test
