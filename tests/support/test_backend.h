#pragma once
// A private kavlo-backend for one test: its own database cloned from the
// migrated template of the run's PostgreSQL, its own port, its own data folder.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <vector>

namespace kavlo::test {

// The run's PostgreSQL, as the pg fixture describes it.
struct PgCluster {
    QString host, port, user, templateDb;
    static PgCluster fromEnv(); // QFAIL-friendly: empty host when the fixture is missing
    QString conninfo(const QString &db) const;
};

// A database of its own, dropped when this goes.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString name() const { return m_name; }
    QString url() const; // postgresql://user@host:port/name
    QString conninfo() const;

    // As the superuser, bypassing row rules: for arranging and checking data.
    // Returns the rows as tab-separated text lines; error() tells what failed.
    QStringList query(const QString &sql, const QStringList &params = {});
    QString scalar(const QString &sql, const QStringList &params = {});
    QString lastError() const { return m_lastError; }

private:
    PgCluster m_pg;
    QString m_name, m_error, m_lastError;
};

class TestBackend {
public:
    // extraArgs are passed to kavlo-backend as they are, e.g. {"--confirm-signup=false"}.
    explicit TestBackend(QStringList extraArgs = {});
    ~TestBackend();
    TestBackend(const TestBackend &) = delete;
    TestBackend &operator=(const TestBackend &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    QUrl url() const; // http://127.0.0.1:<port>
    int port() const { return m_port; }
    // The public and the service key: anon and service_role, or publishable and secret
    // (--api-keys new).
    QString anonKey() const { return m_anonKey; }
    QString serviceKey() const { return m_serviceKey; }
    QString jwtSecret() const;
    QString dataDir() const { return m_dataDir.path(); }
    TestDatabase &db() { return m_db; }

    // Stops the process (SIGTERM) and starts it again on the same port and data.
    bool restart();
    void stop();
    bool start();
    QString log() const { return m_log; }
    // After stop(): whether the process ended by itself with status 0 within the wait.
    bool stoppedCleanly() const { return m_stoppedCleanly; }
    // The running process, for tests that freeze it (SIGSTOP) to play a server that stops answering.
    qint64 pid() const { return m_proc ? m_proc->processId() : 0; }

private:
    QStringList m_extraArgs;
    TestDatabase m_db;
    QTemporaryDir m_dataDir;
    std::unique_ptr<QProcess> m_proc;
    int m_port = 0;
    bool m_stoppedCleanly = false;
    QString m_anonKey, m_serviceKey, m_error, m_log;
};

} // namespace kavlo::test
