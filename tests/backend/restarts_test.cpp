/*
 * Tests that the backend keeps answering, and keeps its data, when the database or the backend
 * itself is cut off, frozen, killed or restarted. Tests that must find or signal the PostgreSQL
 * processes use PrivateBackend, which starts the binary, reads port and key from its output and
 * locates the cluster on disk; the others use TestBackend and its database handle. The usual path
 * is to start, do one request that works, disturb the processes, then check status codes, timing
 * and stored rows. A failed QVERIFY or QCOMPARE leaves its test function at once, so frozen
 * processes and leftover folders need care about order.
 */
#include "support/auth_calls.h"
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>

using namespace kavlo::test;

namespace {

// A backend with its own private cluster in a data folder of its own (no --db).
struct PrivateBackend {
    // Stays the same across several calls of start(), which is what lets a test start a second
    // backend on the data of the first. The folder is deleted after the destructor's body has run,
    // so clusterDir() can still resolve it there.
    QTemporaryDir data;
    // Null until start() is called, and replaced by each further call.
    std::unique_ptr<QProcess> proc;
    // port and serviceKey are read out of output, which is also the message shown when a start
    // fails.
    QString port, serviceKey, output;

    // Returns true once both the port and the service key have been printed. Port 0 lets the
    // system pick a free one, so a second start may listen elsewhere and url() must be asked
    // again.
    bool start(const QStringList &extra = {})
    {
        proc = std::make_unique<QProcess>();
        proc->setProcessChannelMode(QProcess::MergedChannels);
        proc->start(qEnvironmentVariable("KAVLO_BACKEND_BIN"), QStringList{"--port", "0", "--data", data.path()} + extra);
        if (!proc->waitForStarted(10000))
            return false;
        output.clear();
        // Up to two minutes, since a first start has a whole cluster to create. The loop also ends
        // when the process exits early, and the empty matches below then make start() return
        // false.
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired() && proc->state() == QProcess::Running) {
            proc->waitForReadyRead(200);
            output += QString::fromUtf8(proc->readAll());
            // The newline after the key shows that its line is complete. If a read ended in the
            // middle of the key, stopping there would capture a cut-off key. The "listening on"
            // line has to be printed by then as well, because nothing is read after this.
            if (output.contains("service_role key: ") && output.section("service_role key: ", 1).contains('\n'))
                break;
        }
        port = QRegularExpression(R"(listening on http://127.0.0.1:(\d+))").match(output).captured(1);
        serviceKey = QRegularExpression(R"(service_role key: (\S+))").match(output).captured(1);
        return !port.isEmpty() && !serviceKey.isEmpty();
    }
    QUrl url() const { return QUrl("http://127.0.0.1:" + port); }
    // Sends a JSON request with the service key. The Prefer header asks for the written rows in
    // the reply.
    HttpReply call(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        HttpClient http(url());
        auto h = authHeaders(serviceKey);
        h << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"))
          << qMakePair(QByteArray("Prefer"), QByteArray("return=representation"));
        return http.call(method, path, h, body);
    }
    // Where the cluster lives: as root a folder named by a hash of the data folder's path.
    QString clusterDir() const
    {
        // The hash has to give the same folder name as the backend's own, or the tests look in the
        // wrong place. Each byte of the canonical path is mixed in by xor and then a
        // multiplication that wraps at 64 bits. The name is padded to 16 hex digits: a hash of
        // 0xabc would give 0000000000000abc.
        quint64 h = 1469598103934665603ull;
        for (const char c : QFileInfo(data.path()).canonicalFilePath().toUtf8()) {
            h ^= quint64(uchar(c));
            h *= 1099511628211ull;
        }
        return geteuid() == 0 ? "/var/lib/kavlo-backend/" + QString::number(h, 16).rightJustified(16, '0')
                              : data.path() + "/pg";
    }
    // The process id of the running PostgreSQL server, or 0 if there is none.
    qint64 postmasterPid() const
    {
        QFile f(clusterDir() + "/data/postmaster.pid");
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        // The first line of postmaster.pid holds the server's process id. The file outlives a
        // server that was killed, so signal 0, which delivers nothing and just checks that the
        // process exists, tells a live id from a stale one.
        const qint64 pid = f.readLine().trimmed().toLongLong();
        return pid > 0 && ::kill(pid_t(pid), 0) == 0 ? pid : 0;
    }
    // Every process of the cluster: they all work in its data folder.
    QList<qint64> clusterProcesses() const
    {
        QList<qint64> out;
        const QString dataDir = QFileInfo(clusterDir() + "/data").canonicalFilePath();
        // Names that aren't numbers, such as "self", convert to 0 and are passed over; the rest
        // are process ids whose cwd link is resolved and compared.
        for (const auto &e : QDir("/proc").entryList(QDir::Dirs))
            if (e.toLongLong() > 0 && QFileInfo("/proc/" + e + "/cwd").canonicalFilePath() == dataDir)
                out << e.toLongLong();
        return out;
    }
    // Asks for an orderly end with SIGTERM and gives it a minute. Does nothing if the backend was
    // never started or has already ended.
    void stop()
    {
        if (proc && proc->state() == QProcess::Running) {
            proc->terminate();
            proc->waitForFinished(60000);
        }
    }
    ~PrivateBackend()
    {
        stop();
        // Run as root, the cluster lies outside the temporary folder and would be left behind.
        // Otherwise it is inside and goes with that folder.
        if (clusterDir().startsWith("/var/lib/kavlo-backend/"))
            QDir(clusterDir()).removeRecursively();
    }
};

} // namespace

// Restarts of the database and of the backend itself.
class Restarts : public QObject {
    Q_OBJECT

private slots:
    // Each row gets a backend of its own, because just the first request after the cut meets dead
    // connections; a second one could find them already replaced.
    void first_request_after_a_database_restart_succeeds_data()
    {
        QTest::addColumn<QString>("call");
        for (const char *c : {"sign-in", "sign-up", "upload", "function", "read"})
            QTest::newRow(c) << QString(c);
    }
    void first_request_after_a_database_restart_succeeds()
    {
        QFETCH(QString, call);
        TestBackend b({"--confirm-signup=off"});
        QVERIFY2(b.ok(), qPrintable(b.error()));
        AuthCalls auth(b);
        HttpClient http(b.url());
        auto json = authHeaders(b.anonKey());
        json << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
        const auto owner =
            http.call("POST", "/auth/v1/signup", json,
                      R"({"email":"pronari@example.com","password":"Fillimi-2026","data":{"company_name":"Dielli"}})");
        QCOMPARE(owner.status, 200);
        // Token and company are fetched before the cut, so that the request under test stays the
        // first one after it.
        const QString token = owner.json().object().value("access_token").toString();
        const QString company = b.db().scalar("select company_id from public.profiles");
        // Use every pooled connection once so that all of them are there to be cut.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(http.call("GET", "/rest/v1/cars?select=id", authHeaders(b.anonKey(), token)).status, 200);

        // Sparing its own session lets this query finish and report its error state.
        b.db().query("select pg_terminate_backend(pid) from pg_stat_activity "
                     "where datname = current_database() and pid <> pg_backend_pid()");
        QVERIFY(b.db().lastError().isEmpty());
        // pg_terminate_backend only sends a signal, so the sessions may still be closing when the
        // query returns.
        QTest::qWait(200);

        HttpReply r;
        if (call == "sign-in")
            r = auth.signIn("pronari@example.com", "Fillimi-2026");
        else if (call == "sign-up")
            r = http.call("POST", "/auth/v1/signup", json, R"({"email":"tjetri@example.com","password":"Fillimi-2026"})");
        else if (call == "upload")
            r = http.call("POST", "/storage/v1/object/photos/companies/" + company + "/a.jpg",
                          authHeaders(b.anonKey(), token) << qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")),
                          "JPEG");
        else if (call == "function")
            r = http.call("POST", "/functions/v1/admin-users",
                          authHeaders(b.anonKey(), token) << qMakePair(QByteArray("Content-Type"), QByteArray("application/json")),
                          R"({"action":"delete_self","password":"Gabim-2026"})");
        else
            r = http.call("GET", "/rest/v1/companies?select=name", authHeaders(b.anonKey(), token));
        const int expected = call == "function" ? 403 : 200; // a wrong password, told by the database
        QVERIFY2(r.status == expected, qPrintable(QString::number(r.status) + " " + r.body));
    }

    void a_private_cluster_that_dies_is_started_again()
    {
        PrivateBackend b;
        QVERIFY2(b.start(), qPrintable(b.output));
        QCOMPARE(b.call("POST", "/rest/v1/companies", R"({"name":"Mbetet"})").status, 201);
        const qint64 pid = b.postmasterPid();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        // Until it is rewritten, the pid file names the killed server, which reads as 0 once it is
        // gone or as the old id while it still lingers. Both are ruled out, so what is left is a
        // new server.
        QTRY_VERIFY_WITH_TIMEOUT(b.postmasterPid() != 0 && b.postmasterPid() != pid, 60000);
        // A new server has its pid file before it accepts queries, and after SIGKILL it first has
        // to recover, so the read is repeated until it works.
        QTRY_COMPARE_WITH_TIMEOUT(b.call("GET", "/rest/v1/companies?select=name").status, 200, 60000);
        // The row written before the kill is still there, which shows that the same cluster came
        // back and not an empty one.
        QCOMPARE(b.call("GET", "/rest/v1/companies?select=name").json().array().size(), 1);
    }

    void a_stopped_database_answers_503()
    {
        PrivateBackend b;
        QVERIFY2(b.start({"--db-timeout", "2"}), qPrintable(b.output));
        QCOMPARE(b.call("GET", "/rest/v1/companies?select=name").status, 200);
        const auto procs = b.clusterProcesses();
        QVERIFY(!procs.isEmpty());
        // Stopped processes keep their sockets open, so no connection breaks and the backend's
        // two-second limit is what has to end the wait.
        for (const auto p : procs)
            ::kill(pid_t(p), SIGSTOP);
        const auto read = b.call("GET", "/rest/v1/companies?select=name");
        HttpClient http(b.url());
        // The account doesn't exist, but with the database frozen that can't be found out, so 503
        // is expected here and not a refused sign-in.
        const auto signIn = http.call("POST", "/auth/v1/token?grant_type=password",
                                      authHeaders(b.serviceKey) << qMakePair(QByteArray("Content-Type"), QByteArray("application/json")),
                                      R"({"email":"x@example.com","password":"Fillimi-2026"})");
        // Woken before the comparisons: a failing one would return with the cluster still frozen,
        // and a stopped process doesn't act on SIGTERM until it is continued.
        for (const auto p : procs)
            ::kill(pid_t(p), SIGCONT);
        QCOMPARE(read.status, 503);
        QCOMPARE(signIn.status, 503);
        QTRY_COMPARE_WITH_TIMEOUT(b.call("GET", "/rest/v1/companies?select=name").status, 200, 30000);
    }

    void a_stopped_database_answers_every_waiting_request_503_in_time()
    {
        PrivateBackend b;
        QVERIFY2(b.start({"--db-timeout", "4"}), qPrintable(b.output));
        QCOMPARE(b.call("GET", "/rest/v1/companies?select=name").status, 200);
        const auto procs = b.clusterProcesses();
        QVERIFY(!procs.isEmpty());
        for (const auto p : procs)
            ::kill(pid_t(p), SIGSTOP);
        // Three times the pool's connections at once: most of them wait for a connection first.
        const QByteArray write =
            "POST /rest/v1/companies HTTP/1.1\r\nHost: x\r\nConnection: close\r\napikey: " +
            b.serviceKey.toUtf8() + "\r\nAuthorization: Bearer " + b.serviceKey.toUtf8() +
            "\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n{\"name\":\"Pret\"}";
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        // Sized before the sockets are connected, since the handlers write into these vectors by
        // index. -1 marks a request not answered yet, as 0 would be a valid time.
        std::vector<QByteArray> answers(48);
        std::vector<qint64> answeredMs(48, -1);
        QElapsedTimer clock;
        clock.start();
        for (size_t i = 0; i < answers.size(); ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            auto *s = clients.back().get();
            // An answer may arrive in pieces. Its time is taken once, when the blank line that
            // ends the headers is in.
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, i, &answers, &answeredMs, &clock] {
                answers[i] += s->readAll();
                if (answeredMs[i] < 0 && answers[i].contains("\r\n\r\n"))
                    answeredMs[i] = clock.elapsed();
            });
            s->connectToHost("127.0.0.1", quint16(b.port.toInt()));
            // Written before the connection stands: QTcpSocket buffers the bytes and sends them
            // once connected. The event loop that does this runs in the QTRY wait below.
            s->write(write);
        }
        const auto allAnswered = [&] {
            return std::all_of(answeredMs.begin(), answeredMs.end(), [](qint64 ms) { return ms >= 0; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allAnswered(), 60000);
        for (const auto p : procs)
            ::kill(pid_t(p), SIGCONT);
        // Each within its one time limit, however long it queued: with a wait of its own for a
        // connection it took one limit more for each round of the pool.
        for (size_t i = 0; i < answers.size(); ++i) {
            QVERIFY2(answers[i].startsWith("HTTP/1.1 503"), answers[i].left(200).constData());
            // The limit of 4 s plus 2.5 s of slack makes 6500 ms. Three rounds that each waited a
            // full limit would end at about 4, 8 and 12 s, so the second round would already fail
            // here.
            QVERIFY2(answeredMs[i] < 4000 + 2500, qPrintable(QString::number(answeredMs[i])));
        }
        QTRY_COMPARE_WITH_TIMEOUT(b.call("GET", "/rest/v1/companies?select=name").status, 200, 30000);
    }

    void a_killed_backend_starts_again_on_its_data()
    {
        PrivateBackend b;
        QVERIFY2(b.start(), qPrintable(b.output));
        QCOMPARE(b.call("POST", "/rest/v1/companies", R"({"name":"Mbijeton"})").status, 201);
        b.proc->kill(); // SIGKILL: its PostgreSQL is left running
        QVERIFY(b.proc->waitForFinished(10000));
        // Makes sure the server really outlived its backend; otherwise the second start would just
        // be an ordinary one.
        QVERIFY(b.postmasterPid() != 0);
        QVERIFY2(b.start(), qPrintable(b.output));
        const auto r = b.call("GET", "/rest/v1/companies?select=name");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().array().at(0).toObject().value("name").toString(), QString("Mbijeton"));
    }

    void a_second_signal_while_stopping_still_stops_the_cluster()
    {
        PrivateBackend b;
        QVERIFY2(b.start(), qPrintable(b.output));
        QVERIFY(b.postmasterPid() != 0);
        // Read while the process runs, because QProcess gives 0 afterwards and kill() with 0
        // signals the caller's whole process group.
        const auto pid = pid_t(b.proc->processId());
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGTERM);
        // Two signals sent back to back can merge into one while pending. The pause makes the
        // third arrive separately, with the shutdown under way.
        QTest::qWait(50);
        ::kill(pid, SIGTERM);
        QVERIFY(b.proc->waitForFinished(60000));
        // Checked as soon as the backend has exited, so it must not leave before its cluster is
        // down.
        QCOMPARE(b.postmasterPid(), 0);
    }

    void files_of_uploads_that_never_committed_are_swept_at_start()
    {
        TestBackend b({"--confirm-signup=off"});
        QVERIFY2(b.ok(), qPrintable(b.error()));
        const QString kept = b.db().scalar("select gen_random_uuid()");
        const QString orphan = b.db().scalar("select gen_random_uuid()");
        // The version column holds the file's name in the storage folder. This row is what sets
        // the kept file apart from the other two.
        b.db().query("insert into storage.objects (bucket_id, name, version) values ('photos', 'companies/x/a.jpg', $1)",
                     {kept});
        QDir().mkpath(b.dataDir() + "/storage");
        for (const QString &name : {kept, orphan, orphan + ".part"}) {
            QFile f(b.dataDir() + "/storage/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("bytes");
        }
        // More than a full second, so the files count as older even where times are compared in
        // whole seconds.
        QTest::qWait(1100); // older than the next start
        QVERIFY(b.restart());
        // The sweep may still be running when restart() returns, hence the wait. That the kept
        // file is there means something only after the orphan has gone.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(b.dataDir() + "/storage/" + orphan), 20000);
        QVERIFY(!QFile::exists(b.dataDir() + "/storage/" + orphan + ".part"));
        QVERIFY(QFile::exists(b.dataDir() + "/storage/" + kept));
    }

    // `make run` on a data folder of an earlier kavlo-backend, whose cluster's superuser was
    // "postgres": the folder is moved aside whole, nothing deleted, and the demo company starts
    // afresh.
    void run_local_moves_an_earlier_data_folder_aside()
    {
        PrivateBackend b; // its data folder and where its cluster lives; not started
        const QString src = qEnvironmentVariable("KAVLO_SOURCE_DIR");
        const QString cluster = b.clusterDir();
        QProcess init;
        init.setProcessChannelMode(QProcess::MergedChannels);
        // With bash -c, the arguments after the script become $0, the source folder, and $1, the
        // cluster folder. initdb refuses to run as root, so the folder is handed to postgres
        // first. The cluster is created but not started.
        init.start("bash",
                   {"-c",
                    "set -e; . \"$0/scripts/pg-common.sh\"; mkdir -p \"$1\"; "
                    "if [ \"$(id -u)\" = 0 ]; then chown postgres \"$1\"; fi; "
                    "pg_as_owner \"$PG_BIN/initdb\" -D \"$1/data\" -U postgres --auth=trust >/dev/null",
                    src, cluster});
        QVERIFY(init.waitForFinished(120000));
        QVERIFY2(init.exitCode() == 0, init.readAll().constData());
        QDir().mkpath(b.data.path() + "/storage");
        QFile kept(b.data.path() + "/storage/old-file");
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("bytes");
        kept.close();
        // Leaves an empty file. Once the old folder has been moved, the same name can be there
        // again only if the new run made it.
        QFile(b.data.path() + "/.seeded").open(QIODevice::WriteOnly);

        // A build whose application stands in: it signs in as the demo owner, with the publishable
        // key run-local's backend serves.
        QTemporaryDir build;
        QVERIFY(QDir().mkpath(build.path() + "/backend") && QDir().mkpath(build.path() + "/src"));
        QVERIFY(
            QFile::link(qEnvironmentVariable("KAVLO_BACKEND_BIN"), build.path() + "/backend/kavlo-backend"));
        QFile app(build.path() + "/src/kavlo");
        QVERIFY(app.open(QIODevice::WriteOnly));
        // The key macro is joined to its neighbours as a string literal. curl's reply goes to
        // standard output, where the test later looks for the owner's email.
        app.write(
            "#!/bin/sh\ncurl -sS -X POST "
            "\"http://127.0.0.1:$KAVLO_BACKEND_PORT/auth/v1/token?grant_type=password\" "
            "-H 'apikey: " KAVLO_DEV_PUBLISHABLE_KEY "' -H 'Content-Type: application/json' "
            "-d '{\"email\": \"arben.hoxha@shqiponja-rent.example\", \"password\": \"Pronari-2026\"}'\n");
        app.close();
        // A newly created file isn't executable, and run-local has to start this one.
        app.setPermissions(app.permissions() | QFileDevice::ExeOwner);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The port must be known beforehand, since backend and script both take it from the
        // environment. The probe gets a free one from the system and then releases it.
        const QString port = QString::number(probe.serverPort());
        probe.close();

        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KAVLO_BACKEND_DATA", b.data.path());
        env.insert("KAVLO_BACKEND_PORT", port);
        run.setProcessEnvironment(env);
        run.start(src + "/scripts/run-local", {build.path()});
        QVERIFY(run.waitForFinished(240000));
        const QString out = QString::fromUtf8(run.readAll());
        // Takes the eight digits, dash and six digits that end the new folder's name. It stays
        // empty if nothing was moved, which fails the check below.
        const QString stamp =
            QRegularExpression("moved aside to \\S+\\.old-(\\d{8}-\\d{6})").match(out).captured(1);
        const QString aside = b.data.path() + ".old-" + stamp;
        // Set up before the first check after the run, so that the moved folders are removed even
        // when a check fails.
        const auto cleanUp = qScopeGuard([&] {
            QDir(aside).removeRecursively();
            QDir(cluster + ".old-" + stamp).removeRecursively();
        });
        QVERIFY2(run.exitCode() == 0 && !stamp.isEmpty(), qPrintable(out));
        QVERIFY2(out.contains("\"email\":\"arben.hoxha@shqiponja-rent.example\""), qPrintable(out));
        QVERIFY(QFile::exists(aside + "/storage/old-file"));
        // As root the cluster is a folder of its own and is moved under the same stamp; otherwise
        // it moved along inside the data folder.
        QVERIFY(
            QFile::exists((geteuid() == 0 ? cluster + ".old-" + stamp : aside + "/pg") + "/data/PG_VERSION"));
        QVERIFY(!QFile::exists(b.data.path() + "/storage/old-file"));
        QVERIFY(QFile::exists(b.data.path() + "/.seeded"));
    }
};
// The moc output is included below because a Q_OBJECT class defined in a .cpp file needs its
// generated code in the same translation unit.
KAVLO_TEST(Restarts)

#include "restarts_test.moc"
