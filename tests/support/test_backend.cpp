/*
 * Clones a private database from the run's template, starts a backend process on it and reads that
 * process's port and keys from its output. The database comes first, because its address goes on
 * the process's command line; if cloning failed, no process is started. Failures are kept as text
 * and an empty text means success, so a caller checks ok() after construction. Stopping ends the
 * process but leaves port, data folder and database in place, which lets a restart go on with the
 * same state. The destructor stops the process before the members go, so the database is dropped
 * after its user has ended.
 */
#include "test_backend.h"

#include <QCoreApplication>
#include <QThread>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <libpq-fe.h>

namespace kavlo::test {

namespace {
const char *kJwtSecretEnv = "KAVLO_TEST_JWT_SECRET";
constexpr const char *kDefaultSecret = "super-secret-jwt-token-with-at-least-32-characters-long";

// One libpq connection for the length of a scope. A failed connect also leaves an object that
// PQfinish has to free, so the destructor does not look at the status.
struct Conn {
    PGconn *c = nullptr;
    explicit Conn(const QString &conninfo) : c(PQconnectdb(conninfo.toUtf8().constData())) {}
    ~Conn() { PQfinish(c); }
    bool ok() const { return c && PQstatus(c) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(c)).trimmed(); }
};

// Runs one statement; rows come back tab-separated.
bool run(PGconn *c, const QString &sql, const QStringList &params, QStringList *rows, QString *err)
{
    // storage owns the UTF-8 bytes and values points into them, so the pointers are taken in a
    // second pass, once storage no longer grows. A null QString is sent as SQL NULL, an empty one
    // as empty text.
    std::vector<QByteArray> storage;
    std::vector<const char *> values;
    for (const auto &p : params) {
        storage.push_back(p.toUtf8());
    }
    for (int i = 0; i < params.size(); ++i)
        values.push_back(params[i].isNull() ? nullptr : storage[i].constData());
    // The server infers the parameter types, and results come back as text. PQexecParams takes a
    // single statement, so sql cannot hold several separated by semicolons.
    PGresult *res = PQexecParams(c, sql.toUtf8().constData(), int(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
    const auto st = PQresultStatus(res);
    const bool good = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    if (!good && err)
        *err = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
    // SQL NULL becomes an empty column: a row of 'a', NULL, 'b' reads "a\t\tb", the same as with
    // an empty text in the middle.
    if (good && rows) {
        for (int r = 0; r < PQntuples(res); ++r) {
            QStringList cols;
            for (int f = 0; f < PQnfields(res); ++f)
                cols << (PQgetisnull(res, r, f) ? QString() : QString::fromUtf8(PQgetvalue(res, r, f)));
            rows->append(cols.join('\t'));
        }
    }
    PQclear(res);
    return good;
}
} // namespace

PgCluster PgCluster::fromEnv()
{
    PgCluster pg;
    // Without the variable the name is empty and the open fails. The empty host returned then is
    // what TestDatabase takes for a missing fixture.
    QFile f(qEnvironmentVariable("KAVLO_PG_ENV"));
    if (!f.open(QIODevice::ReadOnly))
        return pg;
    for (const auto &line : QString::fromUtf8(f.readAll()).split('\n')) {
        // Split at the first '=' only, so a value may hold more of them. Lines without one are
        // skipped.
        const auto eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const auto k = line.left(eq), v = line.mid(eq + 1).trimmed();
        if (k == "KAVLO_PG_HOST") pg.host = v;
        else if (k == "KAVLO_PG_PORT") pg.port = v;
        else if (k == "KAVLO_PG_USER") pg.user = v;
        else if (k == "KAVLO_PG_TEMPLATE") pg.templateDb = v;
    }
    return pg;
}

QString PgCluster::conninfo(const QString &db) const
{
    return QString("host=%1 port=%2 user=%3 dbname=%4 connect_timeout=10").arg(host, port, user, db);
}

TestDatabase::TestDatabase() : m_pg(PgCluster::fromEnv())
{
    if (m_pg.host.isEmpty()) {
        m_error = "no PostgreSQL fixture (KAVLO_PG_ENV); run the test through ctest";
        return;
    }
    // The name is put into the SQL text, as an identifier cannot be a bound parameter. "t_" and 16
    // hex digits start with a letter and need no quoting.
    m_name = "t_" + QUuid::createUuid().toString(QUuid::Id128).left(16);
    Conn c(m_pg.conninfo("postgres"));
    if (!c.ok()) {
        m_error = c.error();
        return;
    }
    QString err;
    // A template being cloned elsewhere at the same moment makes CREATE DATABASE fail: retry.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Owned by the project owner's role, as a hosted project's database is.
        if (run(c.c, QString("create database %1 template %2 owner postgres").arg(m_name, m_pg.templateDb),
                {}, nullptr, &err)) {
            // Drops the message of an earlier failed attempt, which would otherwise make ok()
            // false. After 20 failures, about two seconds of pauses, the last message stays.
            err.clear();
            break;
        }
        QThread::msleep(100);
    }
    m_error = err;
}

TestDatabase::~TestDatabase()
{
    if (m_name.isEmpty() || m_pg.host.isEmpty())
        return;
    // The name is set even when cloning failed, hence "if exists". A database cannot be dropped
    // over a connection to itself, and "force" ends sessions still open on it.
    Conn c(m_pg.conninfo("postgres"));
    if (c.ok())
        run(c.c, QString("drop database if exists %1 with (force)").arg(m_name), {}, nullptr, nullptr);
}

QString TestDatabase::url() const
{
    return QString("postgresql://%1@%2:%3/%4").arg(m_pg.user, m_pg.host, m_pg.port, m_name);
}

QString TestDatabase::conninfo() const { return m_pg.conninfo(m_name); }

QStringList TestDatabase::query(const QString &sql, const QStringList &params)
{
    // Each call connects anew, so session settings and open transactions do not carry over to the
    // next.
    QStringList rows;
    m_lastError.clear();
    Conn c(conninfo());
    if (!c.ok()) {
        m_lastError = c.error();
        return rows;
    }
    run(c.c, sql, params, &rows, &m_lastError);
    return rows;
}

QString TestDatabase::scalar(const QString &sql, const QStringList &params)
{
    const auto rows = query(sql, params);
    // Empty for no row, for NULL and after a failure; lastError() tells the last one apart.
    return rows.isEmpty() ? QString() : rows.first().section('\t', 0, 0);
}

TestBackend::TestBackend(QStringList extraArgs) : m_extraArgs(std::move(extraArgs))
{
    if (!m_db.ok()) {
        m_error = m_db.error();
        return;
    }
    start();
}

TestBackend::~TestBackend() { stop(); }

QString TestBackend::jwtSecret() const
{
    const auto s = qEnvironmentVariable(kJwtSecretEnv);
    return s.isEmpty() ? QString(kDefaultSecret) : s;
}

QUrl TestBackend::url() const { return QUrl(QString("http://127.0.0.1:%1").arg(m_port)); }

bool TestBackend::start()
{
    m_error.clear();
    // The port is 0 at the first start, which leaves the choice to the system. Later starts pass
    // the port read from the output, so url() stays the same.
    m_proc = std::make_unique<QProcess>();
    m_proc->setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{"--port", QString::number(m_port), "--db", m_db.url(), "--data", m_dataDir.path(),
                     "--jwt-secret", jwtSecret(),
                     // every client here shares one address; a test that wants limits names them
                     "--rate-limit-auth", "0", "--rate-limit-mail", "0", "--rate-limit-mail-client", "0"};
    args += m_extraArgs;
    // make test-asan runs the suite against a sanitized build of the backend.
    const auto bin = qEnvironmentVariable("KAVLO_SANITIZED_BACKEND", qEnvironmentVariable("KAVLO_BACKEND_BIN"));
    m_proc->start(bin, args);
    if (!m_proc->waitForStarted(10000)) {
        m_error = "kavlo-backend did not start: " + bin;
        return false;
    }
    // The backend prints its address and keys once it accepts connections.
    static const QRegularExpression listening(R"(listening on http://[^:\s]+:(\d+))");
    // The public and the service key, in either key system.
    static const QRegularExpression anon(R"((?:anon|publishable) key: (\S+))");
    static const QRegularExpression service(R"((?:service_role|secret) key: (\S+))");
    QDeadlineTimer deadline(60000);
    QString out;
    while (!deadline.hasExpired()) {
        // A wait of 200 ms without output is normal while the process runs; the loop gives up
        // early only when it has ended.
        if (!m_proc->waitForReadyRead(200) && m_proc->state() != QProcess::Running)
            break;
        // The text is collected, as the address and the two keys may arrive in separate reads.
        out += QString::fromUtf8(m_proc->readAll());
        const auto m = listening.match(out);
        if (m.hasMatch() && anon.match(out).hasMatch() && service.match(out).hasMatch()) {
            m_port = m.captured(1).toInt();
            m_anonKey = anon.match(out).captured(1);
            m_serviceKey = service.match(out).captured(1);
            m_log = out;
            // Keep draining the output so the pipe never fills.
            QObject::connect(m_proc.get(), &QProcess::readyRead, m_proc.get(),
                             [this] { m_log += QString::fromUtf8(m_proc->readAll()); });
            return true;
        }
    }
    m_log = out;
    m_error = "kavlo-backend did not report its port:\n" + out;
    return false;
}

void TestBackend::stop()
{
    // A second stop, such as the destructor's after a test's own, changes nothing, and
    // stoppedCleanly() keeps its answer.
    if (!m_proc)
        return;
    m_stoppedCleanly = false;
    if (m_proc->state() != QProcess::NotRunning) {
        m_proc->terminate();
        // Ten seconds to end by itself, then it is killed. Death by a signal counts as CrashExit,
        // so it is not clean.
        if (m_proc->waitForFinished(10000)) {
            m_stoppedCleanly = m_proc->exitStatus() == QProcess::NormalExit && m_proc->exitCode() == 0;
        } else {
            m_proc->kill();
            m_proc->waitForFinished(5000);
        }
    }
    m_log += QString::fromUtf8(m_proc->readAll());
    m_proc.reset();
}

bool TestBackend::restart()
{
    // The log starts over with the new process, and the keys are read again from its output.
    stop();
    return start();
}

} // namespace kavlo::test
