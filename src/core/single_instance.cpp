#include "core/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <QCoro/QCoroLocalSocket>

#include <unistd.h>

namespace kavlo {

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("kavlo-%1.sock").arg(::getuid()));
}

QCoro::Task<bool> SingleInstance::handOver(QString message)
{
    QLocalSocket socket;
    // A local connect ends at once when nobody listens; only a busy listener is waited for.
    socket.connectToServer(m_name, QIODevice::ReadWrite);
    if (socket.state() == QLocalSocket::UnconnectedState)
        co_return false;
    if (socket.state() != QLocalSocket::ConnectedState) {
        const bool connected = co_await qCoro(socket).waitForConnected(std::chrono::seconds(2));
        if (!connected)
            co_return false;
    }
    socket.write(message.toUtf8() + '\n');
    while (socket.bytesToWrite() > 0) {
        const auto written = co_await qCoro(socket).waitForBytesWritten(std::chrono::seconds(2));
        if (!written)
            co_return false;
    }
    // The running instance answers once it has the message.
    const QByteArray ack = co_await qCoro(socket).readAll(std::chrono::seconds(2));
    co_return !ack.isEmpty();
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    // Only this user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Nobody answered handOver, so the socket file was left by an ended run.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

QString SingleInstance::serverPath() const
{
    return m_server ? m_server->fullServerName() : QString();
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QString message = QString::fromUtf8(socket->readLine()).trimmed();
            socket->write("ok");
            socket->flush();
            socket->disconnectFromServer();
            emit messageReceived(message);
        });
    }
}

} // namespace kavlo
