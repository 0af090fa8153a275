/*
 * Drives the scan-document function over HTTP against a backend whose AI endpoint is a small HTTP
 * server inside the test. A test sets the status and body that server will give, posts a photo as
 * a signed-in user, then checks both ends: what the caller got back and what arrived at the AI
 * side. The server object and the main backend are shared, so an answer set by one test stays in
 * force for the next, and the record of requests has to be cleared before it is counted. Tests
 * that need other start options build a backend of their own.
 */
#include "support/company_world.h"
#include "support/http_client.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <optional>

using namespace kavlo::test;

namespace {

// A stand-in for the AI service's Messages interface on loopback: keeps the request it
// received and answers with the status and body it was given.
class FakeMessages : public QObject {
public:
    // One request as it came in. A lookup must use the lower-case name: "x-api-key" finds a header
    // sent as "X-API-Key".
    struct Seen {
        QByteArray method, path, body;
        QHash<QByteArray, QByteArray> headers; // lower-case names
    };
    QList<Seen> seen;
    int status = 200;
    QByteArray reply;

    // Must succeed before url() is used: port 0 lets the system pick a free port, and serverPort()
    // is 0 until the server listens.
    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (auto *s = m_server.nextPendingConnection())
                serve(s);
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QString("http://127.0.0.1:%1/v1/messages").arg(m_server.serverPort()); }

private:
    // Handles one connection: collects bytes until a whole request is there, records it, answers
    // and closes. As the connection ends after one answer, the buffer never has to be cut for a
    // second request.
    void serve(QTcpSocket *s)
    {
        // Both handlers below share this buffer between signals; it is freed when the connection
        // ends.
        auto *buf = new QByteArray;
        connect(s, &QTcpSocket::disconnected, s, [s, buf] {
            delete buf;
            s->deleteLater();
        });
        connect(s, &QTcpSocket::readyRead, this, [this, s, buf] {
            *buf += s->readAll();
            // TCP may deliver a request in pieces. The blank line ends the headers; until it is
            // found, the handler returns and waits for more bytes to join those it has kept.
            const auto end = buf->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Seen r;
            // Splitting on '\n' leaves a '\r' at the end of a line, which trimmed() takes off.
            // "POST /v1/messages HTTP/1.1" gives method "POST" and path "/v1/messages"; value()
            // yields an empty part when the line is too short.
            const auto lines = buf->left(end).split('\n');
            const auto first = lines.value(0).trimmed().split(' ');
            r.method = first.value(0);
            r.path = first.value(1);
            for (int i = 1; i < lines.size(); ++i) {
                // The first colon divides name from value, so a Host value like "localhost:8080"
                // stays whole. A line with no colon, or with nothing before it, is skipped.
                const auto colon = lines[i].indexOf(':');
                if (colon > 0)
                    r.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                     lines[i].mid(colon + 1).trimmed());
            }
            // A missing Content-Length reads as 0, and the body then counts as empty. With 200
            // bytes of headers and a length of 500, the handler waits for 704 bytes: the extra 4
            // are the blank line.
            const int length = r.headers.value("content-length").toInt();
            if (buf->size() < end + 4 + length)
                return;
            r.body = buf->mid(end + 4, length);
            // Recorded before the answer is written, so the request is in the list by the time the
            // caller has its reply.
            seen << r;
            const QByteArray head = "HTTP/1.1 " + QByteArray::number(status) +
                                    " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                    QByteArray::number(reply.size()) + "\r\nConnection: close\r\n\r\n";
            s->write(head + reply);
            s->disconnectFromHost();
        });
    }
    QTcpServer m_server;
};

// Puts a text where a Messages answer carries it, in a text block of the content list. The JSON
// writer escapes quotes and line breaks, so a test can pass JSON or a code fence as it is.
QByteArray messagesReply(const QString &text)
{
    return QJsonDocument(QJsonObject{{"id", "msg_1"},
                                     {"type", "message"},
                                     {"role", "assistant"},
                                     {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
                                     {"stop_reason", "end_turn"}})
        .toJson();
}

const QByteArray kPhoto = QByteArray("\xff\xd8\xff\xe0 a small identity card photo", 36).toBase64();

} // namespace

// "scan-document" asks the configured AI service to read the photo and answers the fields,
// or an Albanian error text for every way the reading can fail.
class ScanDocument : public QObject {
    Q_OBJECT
    FakeMessages m_ai;
    // Declared after m_ai, so it is destroyed first and the AI server outlives the backend that
    // sends to it.
    std::unique_ptr<TestBackend> m_b;
    std::unique_ptr<HttpClient> m_http;

    // Posts one body as the given account and waits for the answer. The token is signed with the
    // secret of the backend passed in, so it also fits a backend that a test has made for itself.
    HttpReply scan(TestBackend &b, const QJsonObject &body, const QString &who = "staffA")
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const auto token = signToken({{"sub", CompanyWorld::id(who)},
                                      {"role", "authenticated"},
                                      {"aud", "authenticated"},
                                      {"exp", now + 3600}},
                                     b.jwtSecret());
        auto h = authHeaders(b.anonKey(), token);
        h << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
        HttpClient http(b.url());
        return http.call("POST", "/functions/v1/scan-document", h, QJsonDocument(body).toJson());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_ai.listen());
        m_b = std::make_unique<TestBackend>(QStringList{"--ai-endpoint", m_ai.url(), "--ai-key",
                                                        "sk-test-key-1", "--ai-model", "claude-test-model"});
        QVERIFY2(m_b->ok(), qPrintable(m_b->error()));
        QCOMPARE(CompanyWorld::build(m_b->db()), QString());
    }

    void reading_answers_fields_or_an_error_data()
    {
        // aiStatus and aiReply are what the service says; status and fields are what the caller
        // must get.
        QTest::addColumn<int>("aiStatus");
        QTest::addColumn<QByteArray>("aiReply");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("fields"); // empty: an error is expected

        // The name arrives with spaces around it and must go out trimmed. The confidence is left
        // out of the expected fields, so it is not compared.
        QTest::newRow("identity card")
            << 200
            << messagesReply(
                   R"({"docType":"id","name":" Arben Hoxha ","docNo":"I12345678A","birth":"1990-04-12",)"
                   R"("nationality":"Shqiptare","address":"Rr. Myslym Shyri, Tiranë","confidence":0.93})")
            << "image/jpeg" << 200 << QJsonObject{{"docType", "id"},
                                                  {"name", "Arben Hoxha"},
                                                  {"docNo", "I12345678A"},
                                                  {"birth", "1990-04-12"},
                                                  {"nationality", "Shqiptare"},
                                                  {"address", "Rr. Myslym Shyri, Tiranë"}};
        // A sentence and a code fence surround the JSON, so the object has to be found inside the
        // text. docNo arrives as the number 12345 and must go out as the string "12345".
        QTest::newRow("licence in a code fence")
            << 200
            << messagesReply(
                   "Here is the reading:\n```json\n{\"docType\":\"licence\",\"name\":\"Elira Dema\","
                   "\"license\":\"AL998877\",\"licenseExpiry\":\"2031-01-31\",\"docNo\":12345}\n```")
            << "image/png" << 200
            << QJsonObject{{"docType", "licence"},
                           {"name", "Elira Dema"},
                           {"license", "AL998877"},
                           {"licenseExpiry", "2031-01-31"},
                           {"docNo", "12345"}};
        QTest::newRow("not a document")
            << 200 << messagesReply(R"({"docType":"unknown","notes":"Fotoja nuk tregon dokument."})")
            << "image/webp" << 200
            << QJsonObject{{"docType", "unknown"}, {"notes", "Fotoja nuk tregon dokument."}};
        // A 400 about the image is put down to the photo and becomes 422; the service's own
        // failures, 529 and 500 below, become 502.
        QTest::newRow("unreadable photo")
            << 400
            << QByteArray(
                   R"({"type":"error","error":{"type":"invalid_request_error","message":"Could not process image"}})")
            << "image/jpeg" << 422 << QJsonObject{};
        QTest::newRow("service fails")
            << 529 << QByteArray(R"({"type":"error","error":{"type":"overloaded_error"}})") << "image/jpeg"
            << 502 << QJsonObject{};
        QTest::newRow("server error") << 500 << QByteArray("oops") << "image/jpeg" << 502 << QJsonObject{};
        // A 200 from the service is not enough: with no JSON object in the text there are no
        // fields to give, and the caller gets 502.
        QTest::newRow("reply without fields") << 200 << messagesReply("I am sorry, I cannot help with that.")
                                              << "image/jpeg" << 502 << QJsonObject{};
        QTest::newRow("reply not json")
            << 200 << QByteArray("<html>proxy</html>") << "image/jpeg" << 502 << QJsonObject{};
    }
    void reading_answers_fields_or_an_error()
    {
        QFETCH(int, aiStatus);
        QFETCH(QByteArray, aiReply);
        QFETCH(QString, mime);
        QFETCH(int, status);
        QFETCH(QJsonObject, fields);
        m_ai.seen.clear();
        m_ai.status = aiStatus;
        m_ai.reply = aiReply;
        const auto r = scan(*m_b, {{"image", QString::fromLatin1(kPhoto)}, {"mime", mime}});
        QCOMPARE(r.status, status);
        const auto body = r.json().object();
        if (fields.isEmpty()) {
            QVERIFY2(!body.value("error").toString().isEmpty(), r.body.constData());
            QVERIFY(!body.contains("fields"));
        } else {
            const auto got = body.value("fields").toObject();
            // toString() gives an empty string for a JSON number, so this also requires the values
            // to be strings. Keys beyond the expected ones are not compared.
            for (auto it = fields.begin(); it != fields.end(); ++it)
                QCOMPARE(got.value(it.key()).toString(), it.value().toString());
        }

        // The request is the real Messages request.
        QCOMPARE(m_ai.seen.size(), 1);
        const auto &seen = m_ai.seen.first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, QByteArray("/v1/messages"));
        QCOMPARE(seen.headers.value("x-api-key"), QByteArray("sk-test-key-1"));
        QCOMPARE(seen.headers.value("anthropic-version"), QByteArray("2023-06-01"));
        QVERIFY(seen.headers.value("content-type").startsWith("application/json"));
        const auto req = QJsonDocument::fromJson(seen.body).object();
        QCOMPARE(req.value("model").toString(), QString("claude-test-model"));
        QVERIFY(req.value("max_tokens").toInt() > 0);
        const auto messages = req.value("messages").toArray();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].toObject().value("role").toString(), QString("user"));
        const auto content = messages[0].toObject().value("content").toArray();
        QJsonObject image, text;
        // Picks the blocks by type, so their order in the message is free. A missing block leaves
        // an empty object, and a check below then fails.
        for (const auto &c : content) {
            if (c.toObject().value("type") == "image")
                image = c.toObject();
            if (c.toObject().value("type") == "text")
                text = c.toObject();
        }
        const auto source = image.value("source").toObject();
        QCOMPARE(source.value("type").toString(), QString("base64"));
        QCOMPARE(source.value("media_type").toString(), mime);
        QCOMPARE(source.value("data").toString().toLatin1(), kPhoto);
        QVERIFY(text.value("text").toString().contains("docType"));
    }

    // The AI key is the operator's: only the staff of an active company have documents read,
    // each account at most the day's limit of times.
    void only_active_members_read_within_the_day_limit()
    {
        // With a backend of its own, this test starts from a fresh count, whatever other tests
        // have read on the shared one.
        TestBackend b({"--ai-endpoint", m_ai.url(), "--ai-key", "sk-test-key-1", "--scan-limit", "2"});
        QVERIFY2(b.ok(), qPrintable(b.error()));
        QCOMPARE(CompanyWorld::build(b.db()), QString());
        m_ai.seen.clear();
        m_ai.status = 200;
        m_ai.reply = messagesReply(R"({"docType":"id","name":"Arben Hoxha"})");
        const QJsonObject photo{{"image", QString::fromLatin1(kPhoto)}, {"mime", "image/jpeg"}};
        // The order matters: two readings by "staffA" use up the limit of 2, so the third gets
        // 429, and "ownerA" comes after that to show a separate count.
        const struct {
            const char *who;
            int status;
            const char *error;
        } cases[] = {
            {"loner", 403, "Leximi i dokumenteve është vetëm për stafin e një kompanie aktive."},
            {"blockedA", 403, "Leximi i dokumenteve është vetëm për stafin e një kompanie aktive."},
            {"ownerC", 403, "Leximi i dokumenteve është vetëm për stafin e një kompanie aktive."},
            {"staffA", 200, ""},
            {"staffA", 200, ""},
            {"staffA", 429, "Keni arritur kufirin e leximeve të dokumenteve për sot. Provoni përsëri nesër."},
            {"ownerA", 200, ""}, // the limit is each account's
        };
        // Goes 0, 0, 0, 1, 2, 2, 3 over the cases, as adding a bool counts 1 for a 200.
        int served = 0;
        for (const auto &c : cases) {
            const auto r = scan(b, photo, c.who);
            QVERIFY2(r.status == c.status, qPrintable(QString(c.who) + ": " + QString::fromUtf8(r.body)));
            QCOMPARE(r.json().object().value("error").toString(), QString::fromUtf8(c.error));
            served += r.status == 200;
            QCOMPARE(int(m_ai.seen.size()), served); // a refused caller spends nothing
        }
    }

    // Replies full of braces that open no object: the reading looks through them once, so the
    // function answers as it answers any reply without fields.
    void replies_of_stray_braces_are_read_at_once_data()
    {
        QTest::addColumn<QString>("text");
        QString braces;
        for (int i = 0; i < 1000; ++i)
            braces += "{x}";
        QTest::newRow("{x} a thousand times") << braces;
        // Ten thousand openings and as many closings make 100 million pairs, so trying them all
        // would be slow.
        QTest::newRow("ten thousand nested") << QString(10000, '{') + QString(10000, '}');
        QTest::newRow("an object that never closes") << "{\"docType\":{\"a\":" + QString(20000, '[');
        // The search has to get past a thousand braces that hold no valid JSON and still find the
        // object at the end.
        QTest::newRow("stray braces, then the object")
            << braces + R"({"docType":"passport","name":"Teuta Leka"})";
    }
    void replies_of_stray_braces_are_read_at_once()
    {
        QFETCH(QString, text);
        m_ai.status = 200;
        m_ai.reply = messagesReply(text);
        // scan() returns only once the reply is in, which leaves no room for a time limit. The
        // same request is therefore built here and sent with send(), whose result can be waited
        // for below.
        const auto token = signToken({{"sub", CompanyWorld::id("staffA")},
                                      {"role", "authenticated"},
                                      {"aud", "authenticated"},
                                      {"exp", QDateTime::currentSecsSinceEpoch() + 3600}},
                                     m_b->jwtSecret());
        auto h = authHeaders(m_b->anonKey(), token);
        h << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
        HttpClient http(m_b->url());
        std::optional<HttpReply> got;
        auto call = http.send(
            "POST", "/functions/v1/scan-document", h,
            QJsonDocument(QJsonObject{{"image", QString::fromLatin1(kPhoto)}, {"mime", "image/jpeg"}})
                .toJson());
        // Fills got when the reply comes. The wait below keeps the event loop running, which the
        // AI server in this same thread needs in order to answer.
        QCoro::connect(std::move(call), this, [&got](HttpReply r) { got = std::move(r); });
        // A reading takes a fraction of a second; a search that tries every pair of braces
        // took far longer than this.
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 30000);
        if (text.endsWith("}") && text.contains("passport")) {
            QCOMPARE(got->status, 200);
            QCOMPARE(got->json().object().value("fields").toObject().value("name").toString(),
                     QString("Teuta Leka"));
        } else {
            QCOMPARE(got->status, 502);
        }
    }

    void bad_photos_never_reach_the_service_data()
    {
        QTest::addColumn<QJsonObject>("body");
        // Each row breaks one thing: the image is absent, is not base64, or is a good photo under
        // a type that is refused.
        QTest::newRow("no image") << QJsonObject{{"mime", "image/jpeg"}};
        QTest::newRow("not base64") << QJsonObject{{"image", "not base64 at all!"}, {"mime", "image/jpeg"}};
        QTest::newRow("other type") << QJsonObject{{"image", QString::fromLatin1(kPhoto)},
                                                   {"mime", "application/pdf"}};
    }
    void bad_photos_never_reach_the_service()
    {
        QFETCH(QJsonObject, body);
        m_ai.seen.clear();
        const auto r = scan(*m_b, body);
        QCOMPARE(r.status, 400);
        QVERIFY(!r.json().object().value("error").toString().isEmpty());
        QCOMPARE(m_ai.seen.size(), 0);
    }

    void unreachable_service_is_an_error()
    {
        // Listening and then closing yields a port that was free a moment ago, so a connection to
        // it should be refused. The port has to be read before close(), after which serverPort()
        // is 0.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const auto port = closed.serverPort();
        closed.close();
        TestBackend b(
            {"--ai-endpoint", QString("http://127.0.0.1:%1/v1/messages").arg(port), "--ai-key", "k"});
        QVERIFY2(b.ok(), qPrintable(b.error()));
        QCOMPARE(CompanyWorld::build(b.db()), QString());
        const auto r = scan(b, {{"image", QString::fromLatin1(kPhoto)}, {"mime", "image/jpeg"}});
        QCOMPARE(r.status, 502);
        QVERIFY(!r.json().object().value("error").toString().isEmpty());
    }

    void without_a_key_nothing_is_sent()
    {
        m_ai.seen.clear();
        // The endpoint is the listening server, so a request sent without a key would still show
        // up in the record.
        TestBackend b({"--ai-endpoint", m_ai.url()});
        QVERIFY2(b.ok(), qPrintable(b.error()));
        QCOMPARE(CompanyWorld::build(b.db()), QString());
        const auto r = scan(b, {{"image", QString::fromLatin1(kPhoto)}, {"mime", "image/jpeg"}});
        QVERIFY(r.status >= 500);
        QVERIFY(!r.json().object().value("error").toString().isEmpty());
        QCOMPARE(m_ai.seen.size(), 0);
    }

    void only_signed_in_users_may_read()
    {
        m_ai.seen.clear();
        // These headers name no signed-in user. scan() is no use here, as it signs a token for an
        // account on each call.
        auto h = authHeaders(m_b->anonKey());
        h << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
        HttpClient http(m_b->url());
        const auto r = http.call(
            "POST", "/functions/v1/scan-document", h,
            QJsonDocument(QJsonObject{{"image", QString::fromLatin1(kPhoto)}, {"mime", "image/jpeg"}})
                .toJson());
        QCOMPARE(r.status, 401);
        QCOMPARE(m_ai.seen.size(), 0);
        // In a full run the earlier tests have made this backend use the key, so its log has had
        // the chance to show it.
        QVERIFY(!m_b->log().contains("sk-test-key-1"));
    }
};
KAVLO_TEST(ScanDocument)

#include "scan_document_test.moc"
