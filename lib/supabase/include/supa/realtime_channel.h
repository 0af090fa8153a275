#pragma once
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <vector>

namespace supa {

class Realtime;

struct PostgresChangeBinding {
    QString event = QStringLiteral("*"); // *, INSERT, UPDATE or DELETE
    QString schema = QStringLiteral("public");
    QString table;
    QString filter; // e.g. "company_id=eq.<uuid>"; empty: every row
};

// One row change, decoded as the official clients decode it.
struct PostgresChange {
    QString type; // INSERT, UPDATE or DELETE
    QString schema, table;
    QDateTime commitTimestamp;
    QJsonObject record;    // the new row (INSERT, UPDATE)
    QJsonObject oldRecord; // the old row or its key (UPDATE, DELETE)
    QJsonValue errors;
};

// A message sent to the channel's topic (Broadcast), as the service forwards it.
struct BroadcastMessage {
    QString event;
    QJsonValue payload;
    QString id; // the message's id, when the database sent it
};

enum class ChannelState { Closed, Joining, Joined, Errored };

// A channel of row-change listeners. Add bindings, then subscribe(); the channel
// rejoins by itself after an error, a close or a lost socket until it is removed.
class RealtimeChannel : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const PostgresChange &)>;
    using BroadcastCallback = std::function<void(const BroadcastMessage &)>;

    QString name() const { return m_name; }
    QString topic() const { return QStringLiteral("realtime:") + m_name; }
    ChannelState state() const { return m_state; }
    QString lastError() const { return m_lastError; }

    // Only before subscribe().
    RealtimeChannel &onPostgresChanges(const PostgresChangeBinding &binding, Callback callback);
    // Messages of one event ("*": every event) sent to the topic.
    RealtimeChannel &onBroadcast(const QString &event, BroadcastCallback callback);
    bool isPrivate() const { return m_private; }
    void subscribe();
    // Completes once joined; fails with TimeoutError when the join is not answered
    // in time, or with supa::Error when the service refuses it.
    QCoro::Task<> joined();

signals:
    void stateChanged(supa::ChannelState state);

private:
    friend class Realtime;
    RealtimeChannel(Realtime *realtime, QString name);

    struct Binding {
        PostgresChangeBinding change;
        Callback callback;
        qint64 serverId = -1;
    };

    void setState(ChannelState state, const QString &error = {}, bool timedOut = false);
    QJsonObject joinPayload(const QString &token) const;
    void handle(const QString &event, const QString &ref, const QString &joinRef, const QJsonObject &payload);
    void dispatch(const QJsonObject &payload);
    void dispatchBroadcast(const QJsonObject &payload);
    bool acceptJoinReply(const QJsonObject &response);
    void scheduleRejoin();

    Realtime *m_realtime;
    QString m_name;
    std::vector<Binding> m_bindings;
    std::vector<std::pair<QString, BroadcastCallback>> m_broadcasts;
    bool m_private = false;
    ChannelState m_state = ChannelState::Closed;
    QString m_lastError;
    bool m_timedOut = false;
    QString m_joinRef;
    bool m_wanted = false; // subscribe() was called and the channel was not removed
    bool m_refreshBeforeJoin = false;
    int m_attempt = 0;
    QTimer m_joinTimer;
    QTimer m_rejoinTimer;
};

// Decodes a row value by its column type, as the official clients do.
QJsonValue convertColumn(const QString &type, const QJsonValue &value);

} // namespace supa

Q_DECLARE_METATYPE(supa::ChannelState)
