#pragma once
// A pass-through port in front of the backend that can keep the answer to one request
// (the first that starts with the armed text) until the test lets it go, or swallow one
// request so that the backend never sees it. While a kept answer has not come yet, other
// requests wait for it: what they read follows the held request's work.
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace kavlo::test {

class HoldingProxy : public QObject {
public:
    explicit HoldingProxy(int backendPort) : m_backendPort(quint16(backendPort))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *in = m_server.nextPendingConnection())
                pipe(in);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    void holdNext(const QByteArray &requestStart) { m_armed = requestStart; }
    // The next request that starts with requestStart goes nowhere.
    void swallowNext(const QByteArray &requestStart) { m_swallow = requestStart; }
    // The held answer's bytes that came from the backend so far.
    qsizetype heldBytes() const { return m_kept.size(); }
    bool swallowed() const { return m_swallowed; }
    void release()
    {
        if (m_heldOut && m_heldIn)
            m_heldIn->write(m_kept);
        m_kept.clear();
        m_heldOut = nullptr;
        m_heldIn = nullptr;
        flushWaiting();
    }

private:
    struct Waiting {
        QPointer<QTcpSocket> out;
        QByteArray data;
    };
    bool answerPending() const { return m_heldOut && m_kept.isEmpty(); }
    void flushWaiting()
    {
        for (const Waiting &w : std::exchange(m_waiting, {}))
            if (w.out)
                w.out->write(w.data);
    }
    void pipe(QTcpSocket *in)
    {
        // Not the client side's child: a held request's answer still comes after the client gave up.
        auto *out = new QTcpSocket(this);
        const QPointer<QTcpSocket> client(in);
        auto forward = [this, in, out] {
            if (out->state() != QAbstractSocket::ConnectedState)
                return;
            const QByteArray data = in->readAll();
            if (!m_swallow.isEmpty() && data.startsWith(m_swallow)) {
                m_swallow.clear();
                m_swallowed = true;
                return;
            }
            if (!m_armed.isEmpty() && data.startsWith(m_armed)) {
                m_armed.clear();
                m_heldOut = out;
                m_heldIn = in;
            } else if (answerPending() && out != m_heldOut) {
                m_waiting.append({out, data});
                return;
            }
            out->write(data);
        };
        connect(out, &QTcpSocket::connected, in, forward);
        connect(in, &QTcpSocket::readyRead, out, forward);
        connect(out, &QTcpSocket::readyRead, this, [this, client, out] {
            if (out == m_heldOut) {
                m_kept += out->readAll();
                flushWaiting();
            } else if (client) {
                client->write(out->readAll());
            }
        });
        connect(in, &QTcpSocket::disconnected, this, [this, in, out] {
            in->deleteLater();
            if (out != m_heldOut)
                out->disconnectFromHost();
        });
        connect(out, &QTcpSocket::disconnected, this, [this, client, out] {
            out->deleteLater();
            if (client && out != m_heldOut)
                client->disconnectFromHost();
        });
        out->connectToHost(QHostAddress::LocalHost, m_backendPort);
    }

    QTcpServer m_server;
    quint16 m_backendPort;
    QByteArray m_armed, m_swallow, m_kept;
    bool m_swallowed = false;
    QPointer<QTcpSocket> m_heldOut, m_heldIn;
    QList<Waiting> m_waiting;
};

} // namespace kavlo::test
