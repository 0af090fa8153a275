/*
 * Starts a backend on a folder of fixture functions and calls them over HTTP, checking what a
 * function receives, what the caller gets back and what happens when a function fails. Most slots
 * share one backend with a short time limit, and the echo fixture reports its request, its
 * environment and a call counter as JSON. Two slots start a backend of their own, because they
 * need other start-up options. After a failure the tests keep calling echo until it answers, since
 * a restart takes time.
 */
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QtTest>

#include <memory>

using namespace kavlo::test;

namespace {
QString fixtureFunctions()
{
    return QStringLiteral(KAVLO_SOURCE_DIR) + "/tests/backend/edge_project/functions";
}
} // namespace

// /functions/v1/<name> runs the function with Deno as the hosted Edge Runtime does: the same
// request in, the same answer out, a limit on each call's time, and a function that fails is
// started again without taking anything else down.
class EdgeRuntime : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> m_b;
    std::unique_ptr<HttpClient> m_http;

    // Always a POST with the anon key; the argument is the function's name with any further path
    // and query. Echo answers 201, so that status tells its own reply from a plain 200.
    HttpReply call(const QString &pathAndQuery, const QByteArray &body = "{}",
                   const QByteArray &contentType = "application/json")
    {
        auto h = authHeaders(m_b->anonKey());
        h << qMakePair(QByteArray("Content-Type"), contentType);
        return m_http->call("POST", "/functions/v1/" + pathAndQuery, h, body);
    }

private slots:
    void initTestCase()
    {
        // The limit is kept low so that the sleeping call ends soon. The AI key is passed only so
        // that later slots can check that it reaches neither echo nor the log.
        m_b = std::make_unique<TestBackend>(QStringList{"--functions-dir", fixtureFunctions(),
                                                        "--function-timeout", "3", "--ai-key", "sk-edge-1"});
        QVERIFY2(m_b->ok(), qPrintable(m_b->error()));
        m_http = std::make_unique<HttpClient>(m_b->url());
    }

    // Uses another method, a deeper path, a non-ASCII body and a custom header, each of which must
    // arrive unchanged. The function sees the path from its own name on, /echo/a/b, and the query
    // still encoded, so %C3%AB is not turned into ë.
    void request_and_answer_pass_through()
    {
        auto h = authHeaders(m_b->anonKey());
        h << qMakePair(QByteArray("Content-Type"), QByteArray("text/plain"))
          << qMakePair(QByteArray("X-Kavlo-Test"), QByteArray("vlera"));
        const auto r = m_http->call("PUT", "/functions/v1/echo/a/b?x=1&y=%C3%AB", h, "trup i thjeshtë");
        QCOMPARE(r.status, 201);
        QCOMPARE(r.header("x-echo"), QByteArray("yes"));
        const auto seen = r.json().object();
        QCOMPARE(seen.value("method").toString(), QString("PUT"));
        QCOMPARE(seen.value("path").toString(), QString("/echo/a/b"));
        QCOMPARE(seen.value("query").toString(), QString("?x=1&y=%C3%AB"));
        QCOMPARE(seen.value("body").toString(), QString("trup i thjeshtë"));
        const auto headers = seen.value("headers").toObject();
        QCOMPARE(headers.value("apikey").toString(), m_b->anonKey());
        QCOMPARE(headers.value("authorization").toString(), "Bearer " + m_b->anonKey());
        QCOMPARE(headers.value("x-kavlo-test").toString(), QString("vlera"));
        const auto env = seen.value("env").toObject();
        QCOMPARE(env.value("url").toString(), m_b->url().toString());
        QCOMPARE(env.value("anon").toString(), m_b->anonKey());
        // A function that no grant names holds no secret key.
        QVERIFY(env.value("service").isNull());
        QCOMPARE(env.value("ai").toBool(), false);
    }

    // The new key system's variables, in the hosted runtime's JSON shapes; no legacy keys.
    void new_keys_reach_the_functions()
    {
        TestBackend b({"--functions-dir", fixtureFunctions(), "--api-keys", "new"});
        QVERIFY2(b.ok(), qPrintable(b.error()));
        HttpClient http(b.url());
        auto h = authHeaders(b.anonKey());
        h << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
        const auto r = http.call("POST", "/functions/v1/echo", h, "{}");
        QCOMPARE(r.status, 201);
        const auto env = r.json().object().value("env").toObject();
        // These variables hold JSON as text. A missing one parses to an empty object, so it fails
        // the comparisons and does not pass unnoticed.
        const auto keys = [&](const char *name) {
            return QJsonDocument::fromJson(env.value(name).toString().toUtf8()).object();
        };
        QCOMPARE(keys("publishable"), (QJsonObject{{"default", b.anonKey()}}));
        // Secret keys go only to the function that uses them.
        QVERIFY(env.value("secret").isNull());
        QVERIFY(b.serviceKey().startsWith("sb_secret_"));
        const auto published = HttpClient(b.url()).call("GET", "/auth/v1/.well-known/jwks.json");
        // The function must get the same key set that the auth service publishes, so a token
        // checked against either gives the same result.
        QCOMPARE(keys("jwks"), published.json().object());
        QCOMPARE(keys("jwks").value("keys").toArray().size(), 1);
        QVERIFY(env.value("anon").isNull());
        QVERIFY(env.value("service").isNull());
    }

    // The rows separate the stages at which a call can fail: in the handler, by the end of its
    // process, by the time limit, while loading, and for want of a function. Each has its own
    // code, and the time limit also has a status outside the standard HTTP ones.
    void failures_answer_as_the_hosted_runtime_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("handler throws") << "echo?do=throw" << 500 << "WORKER_ERROR";
        QTest::newRow("process ends mid-call") << "echo?do=exit" << 500 << "WORKER_ERROR";
        QTest::newRow("call past its time") << "echo?do=sleep" << 546 << "WORKER_LIMIT";
        QTest::newRow("function that cannot load") << "broken" << 503 << "BOOT_ERROR";
        QTest::newRow("no such function") << "nothing-here" << 404 << "NOT_FOUND";
    }
    void failures_answer_as_the_hosted_runtime()
    {
        QFETCH(QString, call);
        QFETCH(int, status);
        QFETCH(QString, code);
        // The fetched variable has the same name as the helper and hides it, hence this->.
        const auto r = this->call(call);
        QCOMPARE(r.status, status);
        QCOMPARE(r.json().object().value("code").toString(), code);
        // The function answers again afterwards, started anew where it had to be.
        QTRY_COMPARE_WITH_TIMEOUT(this->call("echo").status, 201, 60000);
    }

    // The message of the broken function is awaited too, but this slot calls only echo; the row
    // for broken in the slot before makes that call. Output reaches the log with a delay, so both
    // are polled.
    void functions_write_to_the_backend_log()
    {
        QCOMPARE(call("echo?do=exit").status, 500);
        QTRY_VERIFY_WITH_TIMEOUT(m_b->log().contains("[echo] leaving on purpose"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_b->log().contains("broken on purpose"), 30000);
        QVERIFY(!m_b->log().contains("sk-edge-1"));
        QCOMPARE(m_b->log().count(m_b->serviceKey()), 1); // the start-up line that prints the keys
    }

    // The gateway's rules come first: the function never sees a body that nests too deep.
    void deep_json_is_refused_before_the_function()
    {
        const int before = call("echo").json().object().value("calls").toInt();
        // The brackets balance, so this is valid JSON and only its depth of 5000 can be the reason
        // for the 400.
        const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
        const auto r = call("echo", deep);
        QCOMPARE(r.status, 400);
        QVERIFY(!r.json().object().value("error").toString().isEmpty());
        QCOMPARE(call("echo").json().object().value("calls").toInt(), before + 1);
    }

    // A wrong path to Deno must not stop the backend from starting: ok() still holds, the log
    // mentions Deno, and only function calls get 503. The table request at the end shows that the
    // rest keeps working.
    void without_deno_the_functions_answer_503_and_nothing_else_changes()
    {
        TestBackend b({"--functions-dir", fixtureFunctions(), "--deno", "/nonexistent/deno"});
        QVERIFY2(b.ok(), qPrintable(b.error()));
        QVERIFY2(b.log().contains("Deno"), qPrintable(b.log()));
        HttpClient http(b.url());
        const auto r = http.call("POST", "/functions/v1/echo", authHeaders(b.anonKey()), "{}");
        QCOMPARE(r.status, 503);
        QVERIFY(r.json().object().value("message").toString().contains("Deno"));
        QCOMPARE(http.call("GET", "/rest/v1/companies?select=id", authHeaders(b.serviceKey())).status, 200);
    }
};
KAVLO_TEST(EdgeRuntime)

#include "edge_runtime_test.moc"
