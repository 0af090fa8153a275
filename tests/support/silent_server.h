#pragma once
// A local HTTP port that accepts connections and never answers: a request to it stays
// open until the client gives up, which lets a test see what ending it early does.
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace kavlo::test {

class SilentServer : public QObject {
public:
    SilentServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++m_accepted;
                ++m_open;
                connect(s, &QTcpSocket::readyRead, s, [this, s] { m_received += s->readAll(); });
                connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    --m_open;
                    s->deleteLater();
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    // Connections accepted so far, and those the client has not closed yet.
    int accepted() const { return m_accepted; }
    int open() const { return m_open; }
    // Every byte the clients sent.
    const QByteArray &received() const { return m_received; }

private:
    QTcpServer m_server;
    int m_accepted = 0;
    int m_open = 0;
    QByteArray m_received;
};

} // namespace kavlo::test
