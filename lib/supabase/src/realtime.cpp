/*
 * Runs one WebSocket that the channels share, and closes it when the last channel is removed.
 * startJoin opens the socket if there is none; onConnected then joins the channels marked
 * m_wanted, and onText hands incoming frames to the channels with the same topic. A lost, silent
 * or unanswered connection ends in dropSocket, which marks the wanted channels as errored and
 * starts a delayed reconnect. m_joinRef ties a channel to its latest join and is cleared once that
 * join no longer counts.
 */
#include "supa/realtime.h"

#include "supa/auth.h"
#include "supa/client.h"
#include "supa/version.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace supa {

namespace {
QJsonValue refValue(const QString &ref) { return ref.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(ref); }
} // namespace

Realtime::Realtime(Client *client) : QObject(nullptr), m_client(client)
{
    m_reconnect.setSingleShot(true);
    m_openTimeout.setSingleShot(true);
    connect(&m_heartbeat, &QTimer::timeout, this, &Realtime::heartbeat);
    connect(&m_reconnect, &QTimer::timeout, this, &Realtime::ensureSocket);
    connect(&m_openTimeout, &QTimer::timeout, this, [this] {
        // The server took the connection but never upgraded it.
        if (m_socket && !m_connected)
            dropSocket(QStringLiteral("The realtime connection was not answered in time"), true);
    });
    connect(client->auth(), &Auth::authStateChanged, this, &Realtime::tokenChanged);
}

Realtime::~Realtime()
{
    // Signals are cut before the abort, which could otherwise call onDisconnected on an object
    // that is being destroyed.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

RealtimeChannel *Realtime::channel(const QString &name, bool isPrivate)
{
    // The channel is a child of this object, so it lives until removeChannel or until Realtime
    // itself goes.
    auto *ch = new RealtimeChannel(this, name);
    ch->m_private = isPrivate;
    m_channels.append(ch);
    return ch;
}

QList<RealtimeChannel *> Realtime::channels() const { return m_channels; }

bool Realtime::isConnected() const { return m_connected; }

void Realtime::removeChannel(RealtimeChannel *ch)
{
    if (!ch || !m_channels.contains(ch))
        return;
    // Cleared first, so that a join still waiting for its token finds the channel unwanted and
    // gives up.
    ch->m_wanted = false;
    ch->m_joinTimer.stop();
    ch->m_rejoinTimer.stop();
    // The leave needs the old join ref and an open socket, so it goes out before either is
    // cleared.
    if (m_connected && !ch->m_joinRef.isEmpty())
        push(ch->topic(), QStringLiteral("phx_leave"), {}, nextRef(), ch->m_joinRef);
    ch->m_joinRef.clear();
    m_channels.removeAll(ch);
    ch->setState(ChannelState::Closed);
    // Deletion is deferred because the call may come from one of the channel's own callbacks.
    ch->deleteLater();
    if (m_channels.isEmpty()) {
        m_reconnect.stop();
        closeSocket();
    }
}

// The counter is shared by the channels and not reset for a new socket, so refs do not repeat
// across reconnects.
QString Realtime::nextRef() { return QString::number(++m_ref); }

// Doubles the first delay once per earlier attempt, up to the maximum. With a first delay of 1 s
// and a maximum of 30 s, attempts 0 to 5 wait 1, 2, 4, 8, 16 and 30 s; the last doubling reaches
// 32 and is cut by std::min.
std::chrono::milliseconds Realtime::backoff(int attempt) const
{
    const auto &o = m_client->options();
    auto d = o.realtimeRetryFirst;
    for (int i = 0; i < attempt && d < o.realtimeRetryMax; ++i)
        d *= 2;
    return std::min(d, o.realtimeRetryMax);
}

// Answers at once from the session as it stands, without a refresh; with no session the client's
// key serves as the token.
QString Realtime::currentToken() const
{
    const auto s = m_client->auth()->currentSession();
    return s ? s->accessToken : m_client->key();
}

void Realtime::push(const QString &topic, const QString &event, const QJsonObject &payload, const QString &ref,
                    const QString &joinRef)
{
    if (!m_socket || !m_connected)
        return;
    // Position gives the fields their meaning. A heartbeat with ref 7 goes out as
    // [null,"7","phoenix","heartbeat",{}], the empty join ref having become null.
    const QJsonArray frame{refValue(joinRef), refValue(ref), topic, event, payload};
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void Realtime::ensureSocket()
{
    // A socket that is still opening counts as well, so repeated calls never open a second one.
    if (m_socket)
        return;
    QUrl url = m_client->serviceUrl(QStringLiteral("/realtime/v1/websocket"));
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("apikey"), m_client->key());
    q.addQueryItem(QStringLiteral("vsn"), QStringLiteral("2.0.0"));
    url.setQuery(q);
    QNetworkRequest req(url);
    req.setRawHeader("apikey", m_client->key().toUtf8());
    req.setRawHeader("X-Client-Info", kClientInfo);

    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(m_socket, &QWebSocket::connected, this, &Realtime::onConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &Realtime::onDisconnected);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &Realtime::onText);
    // Covers the time from opening to the connected signal; onConnected and closeSocket stop it.
    m_openTimeout.start(m_client->options().realtimeJoinTimeout);
    m_socket->open(req);
}

// Safe to repeat: without a socket it only stops the timers, and connectedChanged is emitted only
// if the connection had been up.
void Realtime::closeSocket()
{
    m_heartbeat.stop();
    m_openTimeout.stop();
    const bool was = m_connected;
    m_connected = false;
    if (m_socket) {
        // Without this the abort could re-enter onDisconnected and count as a lost connection.
        m_socket->disconnect(this);
        m_socket->abort();
        // Deferred because the call can come from inside one of the socket's own signals.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (was)
        emit connectedChanged(false);
}

void Realtime::onConnected()
{
    m_openTimeout.stop();
    m_connected = true;
    m_reconnectAttempt = 0;
    m_missedHeartbeats = 0;
    m_awaitingHeartbeat = false;
    // A new socket has been sent no token yet, so the record of the last one must not suppress a
    // push.
    m_pushedToken.clear();
    m_heartbeat.start(m_client->options().realtimeHeartbeat);
    emit connectedChanged(true);
    for (auto *ch : m_channels)
        if (ch->m_wanted)
            startJoin(ch);
}

void Realtime::onDisconnected() { dropSocket(QStringLiteral("The realtime connection was lost"), false); }

void Realtime::dropSocket(const QString &reason, bool timedOut)
{
    // Runs before the channels change state, so that listeners to stateChanged already see the
    // connection as down.
    closeSocket();
    bool wanted = false;
    for (auto *ch : m_channels) {
        if (!ch->m_wanted)
            continue;
        wanted = true;
        ch->m_joinTimer.stop();
        ch->m_rejoinTimer.stop(); // the new socket rejoins every channel
        ch->m_joinRef.clear();
        ch->setState(ChannelState::Errored, reason, timedOut);
    }
    // With no wanted channel the socket stays closed until the next startJoin.
    if (wanted)
        scheduleReconnect();
}

void Realtime::scheduleReconnect()
{
    // A pending reconnect keeps its time and its attempt number; the count goes back to zero in
    // onConnected.
    if (!m_reconnect.isActive())
        m_reconnect.start(backoff(m_reconnectAttempt++));
}

void Realtime::heartbeat()
{
    // The miss count rises only while an answer is due. With a 30 s interval, a beat sent at 30 s
    // and never answered counts one miss at 60 s and the second at 90 s, where the socket is
    // dropped.
    if (m_awaitingHeartbeat && ++m_missedHeartbeats >= 2) {
        // Two intervals without an answer: this socket is dead even if TCP says otherwise.
        dropSocket(QStringLiteral("The realtime connection stopped answering"), false);
        return;
    }
    m_awaitingHeartbeat = true;
    push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {}, nextRef(), {});
    // Checks the token on the same beat, so a change that came without a signal is still noticed.
    tokenChanged();
}

void Realtime::onText(const QString &frame)
{
    const auto doc = QJsonDocument::fromJson(frame.toUtf8());
    QString joinRef, ref, topic, event;
    QJsonObject payload;
    // Frames come as a five-part array or as an object with named fields; both are reduced to the
    // same variables. A null ref becomes an empty string, which is how handle recognises a missing
    // one.
    if (doc.isArray()) {
        const auto a = doc.array();
        if (a.size() < 5)
            return;
        joinRef = a[0].toString();
        ref = a[1].toString();
        topic = a[2].toString();
        event = a[3].toString();
        payload = a[4].toObject();
    } else if (doc.isObject()) {
        const auto o = doc.object();
        joinRef = o.value(u"join_ref").toString();
        ref = o.value(u"ref").toString();
        topic = o.value(u"topic").toString();
        event = o.value(u"event").toString();
        payload = o.value(u"payload").toObject();
    } else {
        return;
    }
    // This topic carries the heartbeat answers and belongs to no channel; a reply clears both
    // liveness marks.
    if (topic == QLatin1String("phoenix")) {
        if (event == QLatin1String("phx_reply")) {
            m_awaitingHeartbeat = false;
            m_missedHeartbeats = 0;
        }
        return;
    }
    const auto channels = m_channels; // a handler may remove channels
    for (auto *ch : channels) {
        // Membership is checked again for each channel, since an earlier handler in this loop may
        // have removed it.
        if (m_channels.contains(ch) && ch->topic() == topic)
            ch->handle(event, ref, joinRef, payload);
    }
}

void Realtime::startJoin(RealtimeChannel *channel)
{
    if (!m_connected) {
        // While a reconnect is pending the channel waits for it, so that new subscriptions do not
        // bypass the delay.
        if (!m_socket && !m_reconnect.isActive())
            ensureSocket();
        return; // onConnected joins it
    }
    join(QPointer<RealtimeChannel>(channel));
}

// Gets a token, then sends the join. The QPointer is needed because the channel can be deleted
// during either wait.
QCoro::Task<> Realtime::join(QPointer<RealtimeChannel> channel)
{
    if (channel->m_refreshBeforeJoin) {
        channel->m_refreshBeforeJoin = false;
        try {
            co_await m_client->auth()->refreshSession();
        } catch (...) {
            // Join with what there is; the refusal comes back if it is still stale.
        }
    }
    QString token;
    try {
        token = co_await m_client->auth()->accessToken();
    } catch (...) {
        token.clear();
    }
    if (token.isEmpty())
        token = currentToken();
    // Everything may have changed during the waits: the channel removed or deleted, or the socket
    // lost. In the last case onConnected starts a new join.
    if (!channel || !channel->m_wanted || !m_connected)
        co_return;
    channel->m_joinRef = nextRef();
    channel->setState(ChannelState::Joining);
    // The join uses one number as both ref and join ref, so handle can match the reply by ref
    // alone.
    push(channel->topic(), QStringLiteral("phx_join"), channel->joinPayload(token), channel->m_joinRef,
         channel->m_joinRef);
    m_pushedToken = token;
    channel->m_joinTimer.start(m_client->options().realtimeJoinTimeout);
}

void Realtime::tokenChanged()
{
    if (!m_connected)
        return;
    // Compared with the last token sent, so that calls from the heartbeat and from auth signals
    // send nothing when it is the same.
    const QString token = currentToken();
    if (token == m_pushedToken)
        return;
    m_pushedToken = token;
    for (auto *ch : m_channels) {
        if (ch->m_state == ChannelState::Joined && !ch->m_joinRef.isEmpty())
            push(ch->topic(), QStringLiteral("access_token"), QJsonObject{{"access_token", token}}, nextRef(),
                 ch->m_joinRef);
    }
}

} // namespace supa
