/*
 * Starts the backend as a separate program and judges it from outside, by its exit code, printed
 * lines, HTTP answers and what it leaves on disk. Tests that need direct control of the process
 * run the program named by KAVLO_BACKEND_BIN in a QProcess; the others let TestBackend start it
 * and hand over its port, keys and log. Where a QProcess is kept running, the printed service_role
 * key is taken as the sign that start-up is complete, and signals or requests follow it.
 */
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <unistd.h>

using namespace kavlo::test;

namespace {
// Recomputes the HMAC-SHA256 of a token's first two parts, joined by their dot, and compares it
// with the third. The digest has to be written as base64url without padding, the form the third
// part of a JWT has, or equal digests would compare as different text.
bool signatureMatches(const QString &token, const QString &secret)
{
    const auto parts = token.toLatin1().split('.');
    if (parts.size() != 3)
        return false;
    const auto sig = QMessageAuthenticationCode::hash(parts[0] + "." + parts[1], secret.toUtf8(),
                                                      QCryptographicHash::Sha256);
    return sig.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) == parts[2];
}
} // namespace

// The process itself: settings, start-up lines, keys, shutdown.
class ServerProcess : public QObject {
    Q_OBJECT
private slots:
    void help_lists_every_setting_data()
    {
        QTest::addColumn<QString>("option");
        for (const char *o :
             {"--port", "--bind", "--data", "--db", "--jwt-secret", "--anon-key", "--service-key",
              "--confirm-signup", "--site-url", "--redirect-allow", "--ai-endpoint", "--ai-model", "--ai-key",
              "--max-rows", "--seed", "--project-dir", "--migrate-only", "KAVLO_JWT_SECRET"})
            QTest::newRow(o) << QString(o);
    }
    void help_lists_every_setting()
    {
        QFETCH(QString, option);
        QProcess p;
        p.start(qEnvironmentVariable("KAVLO_BACKEND_BIN"), {"--help"});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(p.readAllStandardOutput().contains(option.toUtf8()), qPrintable(option));
    }

    void unknown_or_bad_settings_are_refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown option") << QStringList{"--no-such-thing", "1"};
        QTest::newRow("port not a number") << QStringList{"--port", "abc"};
        QTest::newRow("port too big") << QStringList{"--port", "70000"};
        QTest::newRow("bad switch") << QStringList{"--confirm-signup", "maybe"};
        QTest::newRow("unknown seed") << QStringList{"--seed", "other"};
        QTest::newRow("large seed of too few rentals") << QStringList{"--seed", "large:10"};
        QTest::newRow("large seed of no number") << QStringList{"--seed", "large:many"};
        QTest::newRow("missing value") << QStringList{"--db"};
    }
    void unknown_or_bad_settings_are_refused()
    {
        QFETCH(QStringList, args);
        QProcess p;
        p.start(qEnvironmentVariable("KAVLO_BACKEND_BIN"), args);
        // The program has to end by itself: one that ignored the setting and began to serve would
        // still be running after 20 seconds and fail here.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(!p.readAllStandardError().isEmpty());
    }

    void start_prints_address_and_development_keys()
    {
        // The key comparison below holds as long as the claims are the same at each start; a claim
        // taken from the clock would change the signature.
        TestBackend b;
        QVERIFY2(b.ok(), qPrintable(b.error()));
        QVERIFY(b.port() > 0);
        // The application's default key is the one this backend makes from the development secret.
        QCOMPARE(b.anonKey(), QString(KAVLO_DEV_ANON_KEY));
        const auto parts = b.serviceKey().split('.');
        QCOMPARE(parts.size(), 3);
        const auto payload = QJsonDocument::fromJson(QByteArray::fromBase64(
            parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QCOMPARE(payload["role"].toString(), QString("service_role"));
        QVERIFY(signatureMatches(b.serviceKey(), b.jwtSecret()));
    }

    void keys_follow_a_custom_secret()
    {
        const QString secret = "another-secret-of-at-least-thirty-two-chars";
        TestBackend b({"--jwt-secret", secret});
        QVERIFY2(b.ok(), qPrintable(b.error()));
        QVERIFY(b.anonKey() != QString(KAVLO_DEV_ANON_KEY));
        QVERIFY(signatureMatches(b.anonKey(), secret));
        // jwtSecret() does not follow the argument here, so it serves as the wrong secret and
        // proves that the check can fail.
        QVERIFY(!signatureMatches(b.anonKey(), b.jwtSecret()));
    }

    void sigterm_stops_cleanly()
    {
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QProcess p;
        p.start(qEnvironmentVariable("KAVLO_BACKEND_BIN"), {"--port", "0", "--db", db.url()});
        QVERIFY(p.waitForStarted(10000));
        QByteArray out;
        // Each read empties the pipe, so the pieces are joined in out, as the searched text may
        // arrive split over two reads. The second condition ends the wait early when the process
        // has died; the state check after it tells the two outcomes apart.
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("service_role key: ") ||
                                     p.state() != QProcess::Running,
                                 60000);
        QCOMPARE(p.state(), QProcess::Running);
        p.terminate();
        QVERIFY(p.waitForFinished(20000));
        // A process killed by an unhandled SIGTERM would report CrashExit, so NormalExit with code
        // 0 shows that the signal was handled.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    void private_cluster_runs_in_utc_and_stops_with_the_backend()
    {
        // Without --db the backend makes its own cluster (as root: a postgres-owned folder
        // outside the data folder) and stops it when it stops.
        QTemporaryDir data;
        QProcess p;
        p.start(qEnvironmentVariable("KAVLO_BACKEND_BIN"), {"--port", "0", "--data", data.path()});
        QVERIFY(p.waitForStarted(10000));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("service_role key: ") ||
                                     p.state() != QProcess::Running,
                                 90000);
        QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
        const auto port = QRegularExpression(R"(listening on http://127.0.0.1:(\d+))").match(out).captured(1);
        const auto key = QRegularExpression(R"(service_role key: (\S+))").match(out).captured(1);
        HttpClient http(QUrl("http://127.0.0.1:" + port));
        auto headers = authHeaders(key);
        headers.append(qMakePair(QByteArray("Prefer"), QByteArray("return=representation")));
        const auto r =
            http.call("POST", "/rest/v1/companies?select=created_at", headers, R"({"name":"Provë"})");
        QVERIFY2(r.status == 201, r.body.constData());
        QVERIFY2(r.json().array().at(0).toObject().value("created_at").toString().endsWith("+00:00"),
                 r.body.constData());

        // Where the cluster lives: as root a folder named by a hash of the data folder's path.
        quint64 h = 1469598103934665603ull;
        // The result has to equal the folder name the backend computes, so the order matters: XOR,
        // then multiply, wrapping at 64 bits. canonicalFilePath resolves symbolic links first, and
        // the cast to uchar keeps bytes above 127 from being sign-extended into the upper bits.
        for (const char c : QFileInfo(data.path()).canonicalFilePath().toUtf8()) {
            h ^= quint64(uchar(c));
            h *= 1099511628211ull;
        }
        // The hash is padded to 16 hex digits, so 0x1a2b would give 0000000000001a2b.
        const QString base = geteuid() == 0
                                 ? "/var/lib/kavlo-backend/" + QString::number(h, 16).rightJustified(16, '0')
                                 : data.path() + "/pg";
        // PostgreSQL keeps this file while the server runs and removes it on an orderly stop, so
        // it answers both checks below.
        const QStringList pidFiles{base + "/data/postmaster.pid"};
        QVERIFY2(QFile::exists(pidFiles.first()), qPrintable(pidFiles.first()));
        p.terminate();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(!QFile::exists(pidFiles.first()), qPrintable(pidFiles.first()));
        if (pidFiles.first().startsWith("/var/lib/kavlo-backend/")) // leave no cluster behind
            QDir(QFileInfo(pidFiles.first()).absolutePath() + "/..").removeRecursively();
    }

    void every_request_is_logged_without_query_values_or_tokens()
    {
        TestBackend b;
        QVERIFY2(b.ok(), qPrintable(b.error()));
        HttpClient http(b.url());
        const auto r =
            http.call("GET", "/rest/v1/cars?select=*&plate=eq.SECRETVALUE", authHeaders(b.anonKey()));
        QVERIFY(r.status > 0);
        // The log line is awaited because it may arrive after the answer. The status must follow
        // the path directly, so a line with the query string in it would not match.
        QTRY_VERIFY_WITH_TIMEOUT(b.log().contains("GET /rest/v1/cars " + QString::number(r.status)), 10000);
        QVERIFY(!b.log().contains("SECRETVALUE"));
        // The start-up lines print the keys themselves, so the search begins after them: the first
        // section drops what precedes the service_role key, the second the rest of that key's
        // line.
        QVERIFY(!b.log().section("service_role key: ", 1).section('\n', 1).contains(b.anonKey()));
    }
};
KAVLO_TEST(ServerProcess)

#include "server_test.moc"
