/*
 * Runs a minimal HTTP server that gathers a request until its body is complete, records that body,
 * answers and closes the connection. It works through socket signals, so the owning thread's event
 * loop must run while a client waits. The status and reply are read at the moment of answering, so
 * a test can change them between requests.
 */
#include "support/canned_ai.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

#include <memory>

namespace kavlo::test {

CannedAi::CannedAi()
{
    // Port 0 lets the system pick a free port, which url() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            // A request can arrive in several pieces, so each connection collects into its own
            // buffer, kept alive by the readyRead handler.
            auto buf = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, s, [this, s, buf] {
                *buf += s->readAll();
                const auto end = buf->indexOf("\r\n\r\n");
                const auto at = buf->toLower().indexOf("content-length:");
                if (end < 0 || at < 0)
                    return;
                // The header name with its colon is 15 characters. For "Content-Length: 12" at
                // offset 0 the newline is at 19, so 4 characters are taken and trimming the space
                // and "\r" leaves 12.
                const int length = buf->mid(at + 15, buf->indexOf('\n', at) - at - 15).trimmed().toInt();
                if (buf->size() < end + 4 + length)
                    return;
                bodies << buf->mid(end + 4, length);
                s->write("HTTP/1.1 " + QByteArray::number(status) +
                         " X\r\nContent-Type: application/json\r\nContent-Length: " +
                         QByteArray::number(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply);
                // Closes only after the written reply has been sent; the disconnected signal then
                // deletes the socket.
                s->disconnectFromHost();
            });
        }
    });
}

QString CannedAi::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(m_server.serverPort());
}

QByteArray CannedAi::answerWith(const QJsonObject &fields)
{
    // The fields are serialized twice: first to this string, then escaped as the text value inside
    // the outer message.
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

} // namespace kavlo::test
