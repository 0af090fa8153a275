/*
 * Passes one line of text from a newly started process to the one already listening under the same
 * socket name, or makes the new process the listener. Call handOver() first and listen() only when
 * it returned false, because listen() may remove a socket it finds under the name. On the
 * listening side accept() reads the line, answers it and emits messageReceived; handOver() waits
 * for that answer.
 */
#include "core/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <QCoro/QCoroLocalSocket>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace kavlo {

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
#ifdef Q_OS_WIN
    return privateName(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
#else
    // The temporary directory can be shared between users, so the user id keeps their sockets
    // apart: user 1000 gets kavlo-1000.sock.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("kavlo-%1.sock").arg(::getuid()));
#endif
}

QString SingleInstance::privateName(const QString &dir)
{
    static const QRegularExpression keyForm(QStringLiteral("^[0-9a-f]{32}$"));
    const QString path = QDir(dir).filePath(QStringLiteral("instance-key"));
    QFile stored(path);
    QString key;
    if (stored.open(QIODevice::ReadOnly))
        key = QString::fromLatin1(stored.read(64)).trimmed();
    // A missing file leaves key empty, which fails this test just as a damaged key does, so both
    // lead to a new one.
    if (!keyForm.match(key).hasMatch()) {
        // Four words of 4 bytes make 16 bytes, or 32 hex digits: the length keyForm asks for.
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        key = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
        // Unsaved, the key still serves this run; the next start makes another.
        QSaveFile file(path);
        if (QDir().mkpath(dir) && file.open(QIODevice::WriteOnly)) {
            // The file at path is replaced only by commit(), so a short write leaves the earlier
            // one as it was.
            if (file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(key.toLatin1()) == 32)
                file.commit();
            else
                file.cancelWriting();
        }
    }
    return QStringLiteral("kavlo-") + key;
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
    // The newline ends the message for accept(), which reads a single line: text after a newline
    // inside message would be lost.
    socket.write(message.toUtf8() + '\n');
    // The two seconds apply to each wait, not to the whole message.
    while (socket.bytesToWrite() > 0) {
        const auto written = co_await qCoro(socket).waitForBytesWritten(std::chrono::seconds(2));
        if (!written)
            co_return false;
    }
    // The running instance answers once it has the message.
    const QByteArray ack = co_await qCoro(socket).readAll(std::chrono::seconds(2));
    // What the answer says is not checked; a timeout leaves it empty and counts as no instance.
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
    // Empty until listen() has been called.
    return m_server ? m_server->fullServerName() : QString();
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Without this, each served socket would stay until the server, its parent, is destroyed.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // The line may arrive in pieces; the next readyRead tries again. An empty message
            // still arrives as a bare newline, so it is answered and emitted too.
            if (!socket->canReadLine())
                return;
            const QString message = QString::fromUtf8(socket->readLine()).trimmed();
            // Answered before the signal, so slow receivers do not use up the sender's two
            // seconds.
            socket->write("ok");
            socket->flush();
            socket->disconnectFromServer();
            emit messageReceived(message);
        });
    }
}

} // namespace kavlo
