/*
 * Speaks the Phoenix channel protocol over one web socket and turns both wire formats into the
 * same frame type. Incoming frames are appended to a list in order of arrival, and the waiting
 * methods search that list while the event loop runs. Replies are matched to requests by the ref
 * that push hands out. The socket must be open before anything is pushed.
 */
#include "phoenix_socket.h"

#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

namespace kavlo::test {

namespace {
// An absent ref goes out as JSON null, not as an empty string.
QJsonValue refValue(const QString &r)
{
    return r.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(r);
}
} // namespace

PhoenixSocket::PhoenixSocket(const QUrl &backend, const QString &apikey, QString vsn) : m_v2(vsn == "2.0.0")
{
    m_url = backend;
    m_url.setScheme("ws");
    m_url.setPath("/realtime/v1/websocket");
    QUrlQuery q;
    q.addQueryItem("apikey", apikey);
    q.addQueryItem("vsn", vsn);
    m_url.setQuery(q);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        const auto doc = QJsonDocument::fromJson(text.toUtf8());
        PhoenixFrame f;
        // The 2.0.0 format is an array by position: join ref, ref, topic, event, payload. A null
        // ref reads as an empty string.
        if (m_v2) {
            const auto a = doc.array();
            f.joinRef = a.at(0).toString();
            f.ref = a.at(1).toString();
            f.topic = a.at(2).toString();
            f.event = a.at(3).toString();
            f.payload = a.at(4).toObject();
        } else {
            const auto o = doc.object();
            // A null join_ref and a missing one both read as empty below, so the presence of the
            // key is noted apart.
            f.hasJoinRefKey = o.contains("join_ref");
            f.joinRef = o.value("join_ref").toString();
            f.ref = o.value("ref").toString();
            f.topic = o.value("topic").toString();
            f.event = o.value("event").toString();
            f.payload = o.value("payload").toObject();
        }
        m_frames.append(f);
    });
}

bool PhoenixSocket::open(int timeoutMs)
{
    m_socket.open(m_url);
    return QTest::qWaitFor([this] { return isConnected(); }, timeoutMs);
}

bool PhoenixSocket::waitDisconnected(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; },
                           timeoutMs);
}

QString PhoenixSocket::push(const QString &topic, const QString &event, const QJsonObject &payload,
                            const QString &joinRef)
{
    // Refs count up from "1" and are shared by all topics, so one ref names one request on this
    // object.
    const QString ref = QString::number(++m_ref);
    QJsonDocument doc;
    if (m_v2)
        doc = QJsonDocument(QJsonArray{refValue(joinRef), ref, topic, event, payload});
    else
        doc = QJsonDocument(QJsonObject{{"topic", topic},
                                        {"event", event},
                                        {"payload", payload},
                                        {"ref", ref},
                                        {"join_ref", refValue(joinRef)}});
    m_socket.sendTextMessage(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
    return ref;
}

std::optional<PhoenixFrame> PhoenixSocket::join(const QString &topic, const QJsonArray &bindings,
                                                const QString &token)
{
    // A join's own ref is also its join ref, so it is worked out before push takes it: with m_ref
    // at 4 this is "5", and push then raises m_ref to 5. Nothing may be pushed in between.
    const QString joinRef = QString::number(m_ref + 1);
    const QJsonObject payload{
        {"config", QJsonObject{{"broadcast", QJsonObject{{"ack", false}, {"self", false}}},
                               {"presence", QJsonObject{{"key", ""}, {"enabled", false}}},
                               {"postgres_changes", bindings},
                               {"private", false}}},
        {"access_token", token}};
    const QString ref = push(topic, "phx_join", payload, joinRef);
    m_lastJoinRef = ref;
    return waitReply(ref);
}

std::optional<PhoenixFrame> PhoenixSocket::waitReply(const QString &ref, int timeoutMs)
{
    // The reply is returned whatever its status, so a refused join also gives a value; callers
    // must look at the payload.
    return waitFor([&](const PhoenixFrame &f) { return f.event == "phx_reply" && f.ref == ref; }, timeoutMs);
}

std::optional<PhoenixFrame> PhoenixSocket::waitFor(const std::function<bool(const PhoenixFrame &)> &pred,
                                                   int timeoutMs)
{
    std::optional<PhoenixFrame> hit;
    const bool found = QTest::qWaitFor(
        [&] {
            // The search starts at the oldest frame each time. A frame that came before the call
            // therefore counts, and a loose predicate can match an old one; the first match wins.
            for (const auto &f : m_frames)
                if (pred(f)) {
                    hit = f;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found ? hit : std::nullopt;
}

bool PhoenixSocket::roundTrip()
{
    // The heartbeat belongs to no joined channel, so its join ref stays empty.
    const QString ref = push("phoenix", "heartbeat", {});
    return waitReply(ref).has_value();
}

QList<PhoenixFrame> PhoenixSocket::frames(const QString &event) const
{
    QList<PhoenixFrame> out;
    // An empty event name selects all frames.
    for (const auto &f : m_frames)
        if (event.isEmpty() || f.event == event)
            out.append(f);
    return out;
}

} // namespace kavlo::test
