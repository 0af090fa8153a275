#pragma once
// A bare Phoenix channel client for realtime tests: frames are written and read exactly as
// they go over the wire, in either serializer, and every frame received is kept.
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <optional>

namespace kavlo::test {

struct PhoenixFrame {
    QString joinRef, ref, topic, event; // empty when null
    QJsonObject payload;
    bool hasJoinRefKey = false; // a V1 object that names join_ref at all
};

class PhoenixSocket : public QObject {
    Q_OBJECT
public:
    // vsn "1.0.0" or "2.0.0"; apikey goes into the query as the clients send it.
    PhoenixSocket(const QUrl &backend, const QString &apikey, QString vsn = "2.0.0");
    bool open(int timeoutMs = 20000);
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool waitDisconnected(int timeoutMs);

    // Sends a frame; returns its ref.
    QString push(const QString &topic, const QString &event, const QJsonObject &payload,
                 const QString &joinRef = {});
    // Joins with postgres_changes bindings; returns the reply, if one came.
    std::optional<PhoenixFrame> join(const QString &topic, const QJsonArray &bindings, const QString &token);
    std::optional<PhoenixFrame> waitReply(const QString &ref, int timeoutMs = 20000);
    std::optional<PhoenixFrame> waitFor(const std::function<bool(const PhoenixFrame &)> &pred,
                                        int timeoutMs = 20000);
    // A heartbeat and its reply: everything the server sent before it has arrived.
    bool roundTrip();

    QList<PhoenixFrame> frames(const QString &event) const;
    QString lastJoinRef() const { return m_lastJoinRef; }

private:
    QWebSocket m_socket;
    QUrl m_url;
    bool m_v2;
    int m_ref = 0;
    QString m_lastJoinRef;
    QList<PhoenixFrame> m_frames;
};

} // namespace kavlo::test
