#include "supa_fixture.h"
#include "support/kavlo_test.h"

#include "core/scan_api.h"

#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>

using kavlo::test::SupaWorld;

namespace {
// The AI service's messages endpoint on loopback: one canned answer for every request,
// and the bodies it was sent.
class CannedAi : public QObject {
public:
    CannedAi()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                auto buf = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [this, s, buf] {
                    *buf += s->readAll();
                    const auto end = buf->indexOf("\r\n\r\n");
                    const auto at = buf->toLower().indexOf("content-length:");
                    if (end < 0 || at < 0)
                        return;
                    const int length = buf->mid(at + 15, buf->indexOf('\n', at) - at - 15).trimmed().toInt();
                    if (buf->size() < end + 4 + length)
                        return;
                    bodies << buf->mid(end + 4, length);
                    s->write("HTTP/1.1 " + QByteArray::number(status) +
                             " X\r\nContent-Type: application/json\r\nContent-Length: " +
                             QByteArray::number(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(m_server.serverPort());
    }

    int status = 200;
    QByteArray reply;
    QList<QByteArray> bodies;

private:
    QTcpServer m_server;
};

QByteArray answerWith(const QJsonObject &fields)
{
    const QString text = QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
    return QJsonDocument(QJsonObject{{"type", "message"},
                                     {"role", "assistant"},
                                     {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
                                     {"stop_reason", "end_turn"}})
        .toJson(QJsonDocument::Compact);
}

QByteArray smallPng()
{
    QImage image(40, 25, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

// The document-reading client through the backend's function to the AI service.
class ScanThroughBackend : public QObject {
    Q_OBJECT
private slots:
    void reads_the_fields_or_words_the_refusal()
    {
        CannedAi ai;
        SUPA_WORLD(world, {"--ai-endpoint", ai.url(), "--ai-key", "sk-test", "--ai-model", "test-model"});
        auto client = world.signedIn(kavlo::test::kStaffA);

        ai.reply = answerWith({{"docType", "passport"},
                               {"name", " Marco Rossi "},
                               {"docNo", "YA1234567"},
                               {"nationality", "Italiane"}});
        const kavlo::ScannedDocument doc = kavlo::test::await(kavlo::ScanApi::scan(client.get(), smallPng()));
        QCOMPARE(doc.docType, QString("passport"));
        QCOMPARE(doc.name, QString("Marco Rossi"));
        QCOMPARE(doc.docNo, QString("YA1234567"));
        QCOMPARE(doc.idTypeLabel(), QString("Pasaportë"));
        // The photo went on with the type its bytes show.
        QCOMPARE(ai.bodies.size(), 1);
        QVERIFY(ai.bodies.first().contains("image/png"));

        // A photo the service cannot read: the function's own sentence reaches the user.
        ai.status = 400;
        ai.reply =
            R"({"type":"error","error":{"type":"invalid_request_error","message":"Could not process image"}})";
        try {
            kavlo::test::await(kavlo::ScanApi::scan(client.get(), smallPng()));
            QFAIL("an unreadable photo was read");
        } catch (const kavlo::ScanException &e) {
            QCOMPARE(e.message(),
                     QString("Fotoja nuk mund të lexohet. Provoni një foto më të qartë, me gjithë dokumentin."));
        }
    }

    void without_a_configured_service_the_refusal_is_worded()
    {
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kStaffA);
        try {
            kavlo::test::await(kavlo::ScanApi::scan(client.get(), smallPng()));
            QFAIL("read without a service");
        } catch (const kavlo::ScanException &e) {
            QCOMPARE(e.message(), QString("Leximi automatik i dokumenteve nuk është aktivizuar në server."));
        }
    }
};
KAVLO_TEST(ScanThroughBackend)

#include "scan_api_test.moc"
