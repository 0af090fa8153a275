#pragma once
#include "supa/realtime_channel.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

namespace supa {

class Client;

// The realtime side: one WebSocket per client (Phoenix protocol 2.0.0), opened
// when the first channel subscribes and closed when the last one is removed.
// The current access token goes with every join and is pushed to joined
// channels whenever it changes.
class Realtime : public QObject {
    Q_OBJECT
public:
    explicit Realtime(Client *client);
    ~Realtime() override;

    // A new channel named name (topic "realtime:<name>"), owned by this object. A private
    // channel joins only when the service's rules let the user read its topic.
    RealtimeChannel *channel(const QString &name, bool isPrivate = false);
    // Leaves the channel and deletes it; closes the socket when it was the last.
    void removeChannel(RealtimeChannel *channel);
    QList<RealtimeChannel *> channels() const;

    bool isConnected() const;

signals:
    void connectedChanged(bool connected);

private:
    friend class RealtimeChannel;

    QString nextRef();
    void push(const QString &topic, const QString &event, const QJsonObject &payload, const QString &ref,
              const QString &joinRef);
    void ensureSocket();
    void closeSocket();
    void onConnected();
    void onDisconnected();
    void dropSocket(const QString &reason, bool timedOut);
    void onText(const QString &frame);
    void heartbeat();
    void scheduleReconnect();
    void startJoin(RealtimeChannel *channel);
    QCoro::Task<> join(QPointer<RealtimeChannel> channel);
    void tokenChanged();
    std::chrono::milliseconds backoff(int attempt) const;
    QString currentToken() const;

    Client *m_client;
    QWebSocket *m_socket = nullptr;
    QList<RealtimeChannel *> m_channels;
    QTimer m_heartbeat;
    QTimer m_reconnect;
    QTimer m_openTimeout;
    quint64 m_ref = 0;
    int m_missedHeartbeats = 0;
    bool m_awaitingHeartbeat = false;
    int m_reconnectAttempt = 0;
    bool m_connected = false;
    QString m_pushedToken;
};

} // namespace supa
