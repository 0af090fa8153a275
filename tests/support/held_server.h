#pragma once
// An HTTP port that holds every request until the test answers it, so that answers can be
// given in any order.
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace kavlo::test {

class HeldServer : public QObject {
public:
    HeldServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    m_buffers[s] += s->readAll();
                    take(s);
                });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    // Requests received so far, answered or not.
    int held() const { return int(m_held.size()); }
    // The request line's target of request i ("/rest/v1/companies?...").
    QByteArray path(int i) const { return m_held.at(i).path; }
    void answer(int i, const QByteArray &json)
    {
        QTcpSocket *s = m_held.at(i).socket;
        if (s)
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(json.size()) + "\r\n\r\n" + json);
    }

private:
    struct Request {
        QPointer<QTcpSocket> socket;
        QByteArray path;
    };
    // A connection can carry one request after another once the previous one is answered.
    void take(QTcpSocket *s)
    {
        QByteArray &buffer = m_buffers[s];
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer.left(end);
            qsizetype length = 0;
            for (const QByteArray &line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            const QList<QByteArray> first = head.left(head.indexOf('\r')).split(' ');
            m_held.append({s, first.value(1)});
            buffer.remove(0, end + 4 + length);
        }
    }

    QTcpServer m_server;
    QList<Request> m_held;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace kavlo::test
