/*
 * Holds one subscription: its callbacks, its join state and the conversion of incoming rows.
 * subscribe sets m_wanted and asks Realtime for a join; joinPayload describes the bindings, handle
 * judges the reply, and acceptJoinReply stores the server's id for each binding. From then on
 * dispatch and dispatchBroadcast pass messages to the callbacks. Failures go through setState and
 * scheduleRejoin, which tries again with growing delays as long as m_wanted holds. Callbacks for
 * database changes should be added before subscribe, as they are announced only in the join.
 */
#include "supa/realtime_channel.h"

#include "supa/errors.h"
#include "supa/realtime.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>

namespace supa {

namespace {

const QString kTimedOut = QStringLiteral("The subscription was not answered in time");

// {a,"b c",NULL} → ["a","b c",null]; one level, as realtime sends arrays of scalars.
QJsonArray parseArrayLiteral(const QString &type, const QString &text)
{
    QJsonArray out;
    QString inner = text.trimmed();
    // Text without the outer braces gives an empty array, not the original text.
    if (!inner.startsWith(u'{') || !inner.endsWith(u'}'))
        return out;
    inner = inner.mid(1, inner.size() - 2);
    // Needed because the flush after the loop would otherwise turn {} into an array with one empty
    // item.
    if (inner.isEmpty())
        return out;
    QString item;
    bool quoted = false, wasQuoted = false, escape = false;
    // Quoting decides what NULL means: {"NULL",NULL} gives the text NULL and then a JSON null.
    // wasQuoted remembers this after the closing quote and is reset for the next item.
    auto flush = [&] {
        if (!wasQuoted && item == QLatin1String("NULL"))
            out.append(QJsonValue::Null);
        else
            out.append(convertColumn(type, item));
        item.clear();
        wasQuoted = false;
    };
    for (const QChar c : inner) {
        if (escape) {
            item += c;
            escape = false;
        } else if (c == u'\\' && quoted) {
            escape = true;
        } else if (c == u'"') {
            quoted = !quoted;
            wasQuoted = true;
        } else if (c == u',' && !quoted) {
            flush();
        } else {
            item += c;
        }
    }
    // The last item has no comma after it, so it is added here.
    flush();
    return out;
}

// Looks up each field's type by column name; a field with no listed column keeps its value as it
// came.
QJsonObject convertRecord(const QJsonArray &columns, const QJsonObject &record)
{
    QHash<QString, QString> types;
    for (const auto &c : columns)
        types.insert(c.toObject().value(u"name").toString(), c.toObject().value(u"type").toString());
    QJsonObject out;
    for (auto it = record.begin(); it != record.end(); ++it) {
        const auto type = types.constFind(it.key());
        out.insert(it.key(), type == types.constEnd() ? it.value() : convertColumn(*type, it.value()));
    }
    return out;
}

bool sameText(const QJsonValue &a, const QString &b) { return a.toString() == b; }

} // namespace

// Turns the text form of a column into a JSON value by its type name. Values that are not strings,
// of other types, or unreadable as a bool, number or JSON are returned unchanged, so a caller must
// be ready for a string.
QJsonValue convertColumn(const QString &type, const QJsonValue &value)
{
    if (!value.isString())
        return value;
    const QString s = value.toString();
    // A leading underscore marks an array type. For _int4 and {1,NULL} the items are converted as
    // int4, which gives [1,null].
    if (type.startsWith(u'_'))
        return parseArrayLiteral(type.mid(1), s);
    if (type == QLatin1String("bool")) {
        if (s == QLatin1String("t") || s == QLatin1String("true"))
            return true;
        if (s == QLatin1String("f") || s == QLatin1String("false"))
            return false;
        return value;
    }
    static const QStringList numeric{"int2", "int4", "int8", "float4", "float8", "numeric", "oid"};
    if (numeric.contains(type)) {
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok ? QJsonValue(d) : value;
    }
    if (type == QLatin1String("json") || type == QLatin1String("jsonb")) {
        QJsonParseError err;
        const auto doc = QJsonDocument::fromJson(s.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError)
            return value;
        return doc.isArray() ? QJsonValue(doc.array()) : doc.isObject() ? QJsonValue(doc.object()) : doc[0];
    }
    // Swaps the space between date and time for a T. The name must match exactly, so timestamptz
    // is left alone.
    if (type == QLatin1String("timestamp"))
        return QString(s).replace(u' ', u'T');
    return value;
}

// Realtime is the parent and so owns the channel. Both timers fire once: one limits the wait for a
// join reply, the other delays the next attempt.
RealtimeChannel::RealtimeChannel(Realtime *realtime, QString name)
    : QObject(realtime), m_realtime(realtime), m_name(std::move(name))
{
    qRegisterMetaType<supa::ChannelState>();
    m_joinTimer.setSingleShot(true);
    m_rejoinTimer.setSingleShot(true);
    connect(&m_joinTimer, &QTimer::timeout, this, [this] {
        m_joinRef.clear(); // a late answer to this join is stale
        setState(ChannelState::Errored, kTimedOut, true);
        scheduleRejoin();
    });
    connect(&m_rejoinTimer, &QTimer::timeout, this, [this] {
        if (m_wanted)
            m_realtime->startJoin(this);
    });
}

// The order of the calls matters, because acceptJoinReply compares the server's list with
// m_bindings by position. The id stays at -1 until a join reply supplies one. A binding added
// while a join is under way makes the two lists differ in length, if the server echoes them, and
// leads to a rejoin.
RealtimeChannel &RealtimeChannel::onPostgresChanges(const PostgresChangeBinding &binding, Callback callback)
{
    m_bindings.push_back(Binding{binding, std::move(callback), -1});
    return *this;
}

// Broadcast names are matched here and not sent in the join, so a callback may be added at any
// time.
RealtimeChannel &RealtimeChannel::onBroadcast(const QString &event, BroadcastCallback callback)
{
    m_broadcasts.emplace_back(event, std::move(callback));
    return *this;
}

void RealtimeChannel::subscribe()
{
    // A second call changes nothing, even while the channel is errored and waiting to rejoin.
    if (m_wanted)
        return;
    m_wanted = true;
    m_attempt = 0;
    // Joining is set before anything is sent; until join assigns m_joinRef, handle accepts no
    // reply.
    setState(ChannelState::Joining);
    m_realtime->startJoin(this);
}

// Waits through state changes until the channel is joined, or throws the error of a failed
// attempt. A Closed state on a channel that is still wanted is not final, because a rejoin
// follows.
QCoro::Task<> RealtimeChannel::joined()
{
    QPointer<RealtimeChannel> self(this);
    bool first = true;
    for (;;) {
        // The pointer is tested before any member is read, since the channel may have been deleted
        // during the wait.
        if (!self || (!m_wanted && m_state == ChannelState::Closed))
            throw Error(QStringLiteral("The channel is not subscribed"));
        if (m_state == ChannelState::Joined)
            co_return;
        // An error from before this call is not its answer: wait for the next attempt.
        if (m_state == ChannelState::Errored && !first) {
            if (m_timedOut)
                throw TimeoutError(m_lastError);
            throw Error(m_lastError);
        }
        first = false;
        co_await qCoro(this, &RealtimeChannel::stateChanged);
    }
}

// The error text and the timeout flag are stored before the signal, because joined reads them when
// it wakes. An empty error keeps the previous text, and only Joined clears it. The signal is sent
// even if the state is the same as before.
void RealtimeChannel::setState(ChannelState state, const QString &error, bool timedOut)
{
    if (!error.isEmpty())
        m_lastError = error;
    m_timedOut = timedOut;
    if (state == ChannelState::Joined)
        m_lastError.clear();
    m_state = state;
    emit stateChanged(state);
}

QJsonObject RealtimeChannel::joinPayload(const QString &token) const
{
    QJsonArray changes;
    for (const auto &b : m_bindings) {
        QJsonObject o{{"event", b.change.event}, {"schema", b.change.schema}};
        // An empty table or filter is left out of the request; acceptJoinReply reads a missing
        // field as empty, so the two still compare equal.
        if (!b.change.table.isEmpty())
            o.insert("table", b.change.table);
        if (!b.change.filter.isEmpty())
            o.insert("filter", b.change.filter);
        changes.append(o);
    }
    const QJsonObject config{{"broadcast", QJsonObject{{"ack", false}, {"self", false}}},
                             {"presence", QJsonObject{{"key", ""}, {"enabled", false}}},
                             {"postgres_changes", changes},
                             {"private", m_private}};
    return QJsonObject{{"config", config}, {"access_token", token}};
}

// Checks that the server took the bindings as they were sent, and stores their ids. False means
// that the lists differ in length, order or content, and the caller then treats the join as
// failed.
bool RealtimeChannel::acceptJoinReply(const QJsonObject &response)
{
    if (!response.contains(u"postgres_changes")) {
        // Without an echoed list there are no ids, and old ones must not survive; at -1 dispatch
        // falls back to the table name.
        for (auto &b : m_bindings)
            b.serverId = -1;
        return true;
    }
    const QJsonArray echoed = response.value(u"postgres_changes").toArray();
    if (echoed.size() != qsizetype(m_bindings.size()))
        return false;
    for (qsizetype i = 0; i < echoed.size(); ++i) {
        const auto o = echoed[i].toObject();
        auto &b = m_bindings[size_t(i)];
        if (!sameText(o.value(u"event"), b.change.event) || !sameText(o.value(u"schema"), b.change.schema) ||
            !sameText(o.value(u"table"), b.change.table) || !sameText(o.value(u"filter"), b.change.filter))
            return false;
        // Ids are written as the loop goes, so a later mismatch can leave some set. They are not
        // used then, because dispatch runs only in the Joined state.
        b.serverId = qint64(o.value(u"id").toDouble(-1));
    }
    return true;
}

void RealtimeChannel::handle(const QString &event, const QString &ref, const QString &joinRef,
                             const QJsonObject &payload)
{
    // Tells whether a message belongs to the latest join. With m_joinRef 5, join ref 5 matches,
    // and so does an empty join ref with ref 5; a message with join ref 3 is left over from an
    // earlier join.
    const bool current = !m_joinRef.isEmpty() && (joinRef == m_joinRef || (joinRef.isEmpty() && ref == m_joinRef));
    if (event == QLatin1String("phx_reply")) {
        // Replies to token pushes carry other refs and stop here, as does a second reply to the
        // same join, since the state is no longer Joining.
        if (m_joinRef.isEmpty() || ref != m_joinRef || m_state != ChannelState::Joining)
            return;
        m_joinTimer.stop();
        const QJsonObject response = payload.value(u"response").toObject();
        if (payload.value(u"status").toString() == QLatin1String("ok")) {
            if (acceptJoinReply(response)) {
                m_attempt = 0;
                setState(ChannelState::Joined);
            } else {
                setState(ChannelState::Errored,
                         QStringLiteral("mismatch between server and client bindings for postgres changes"));
                // Comes after setState, as a listener may have removed the channel there; m_wanted
                // is then false and no rejoin is planned.
                scheduleRejoin();
            }
            return;
        }
        // The refusal text is built from all values in the response, whatever their keys.
        QStringList parts;
        for (const auto &v : response)
            parts << v.toString();
        const QString reason = parts.join(QStringLiteral(", "));
        // Refused for an expired token: the rejoin refreshes the session first.
        if (reason.contains(QLatin1String("expired"), Qt::CaseInsensitive) ||
            reason.contains(QLatin1String("InvalidJWT"), Qt::CaseInsensitive))
            m_refreshBeforeJoin = true;
        setState(ChannelState::Errored, reason.isEmpty() ? QStringLiteral("The subscription was refused") : reason);
        scheduleRejoin();
    } else if (event == QLatin1String("phx_close") || event == QLatin1String("phx_error")) {
        if (!current)
            return;
        m_joinTimer.stop();
        // Later messages of the ended join no longer match, and tokenChanged passes the channel
        // over.
        m_joinRef.clear();
        setState(event == QLatin1String("phx_close") ? ChannelState::Closed : ChannelState::Errored,
                 event == QLatin1String("phx_error") ? QStringLiteral("The channel failed on the server") : QString());
        // A close by the server is retried like an error, because only removeChannel clears
        // m_wanted.
        scheduleRejoin();
    } else if (event == QLatin1String("system")) {
        // Only the text is kept; the state does not change and no rejoin starts.
        if (payload.value(u"status").toString() == QLatin1String("error"))
            m_lastError = payload.value(u"message").toString();
    } else if (event == QLatin1String("postgres_changes")) {
        if (m_state == ChannelState::Joined)
            dispatch(payload);
    } else if (event == QLatin1String("broadcast")) {
        if (m_state == ChannelState::Joined)
            dispatchBroadcast(payload);
    }
}

// Routed by the message's event, compared without case, as the official client does.
void RealtimeChannel::dispatchBroadcast(const QJsonObject &payload)
{
    BroadcastMessage message;
    message.event = payload.value(u"event").toString();
    message.payload = payload.value(u"payload");
    message.id = payload.value(u"meta").toObject().value(u"id").toString();
    // The callbacks are copied first, so that one of them may register another without disturbing
    // the loop over m_broadcasts. The new one takes part from the next message.
    std::vector<BroadcastCallback> targets;
    for (const auto &[event, callback] : m_broadcasts)
        if (callback && (event == QLatin1String("*") || event.compare(message.event, Qt::CaseInsensitive) == 0))
            targets.push_back(callback);
    for (const auto &cb : targets)
        cb(message);
}

// Builds the change once, with the column types applied to both the new and the old record, then
// calls each binding that matches it.
void RealtimeChannel::dispatch(const QJsonObject &payload)
{
    const QJsonObject data = payload.value(u"data").toObject();
    const QJsonArray columns = data.value(u"columns").toArray();
    PostgresChange change;
    change.type = data.value(u"type").toString();
    change.schema = data.value(u"schema").toString();
    change.table = data.value(u"table").toString();
    change.commitTimestamp = QDateTime::fromString(data.value(u"commit_timestamp").toString(), Qt::ISODateWithMs);
    change.record = convertRecord(columns, data.value(u"record").toObject());
    change.oldRecord = convertRecord(columns, data.value(u"old_record").toObject());
    change.errors = data.value(u"errors");

    QSet<qint64> ids;
    for (const auto &v : payload.value(u"ids").toArray())
        ids.insert(qint64(v.toDouble()));
    std::vector<Callback> targets;
    for (const auto &b : m_bindings) {
        // A binding with an id is chosen by the server's list: id 11 matches ids [11,12] whatever
        // the table. Without an id the table name decides, and an empty table accepts every one.
        const bool named = b.serverId >= 0 ? ids.contains(b.serverId)
                                           : (b.change.table.isEmpty() || b.change.table == change.table);
        // The event is tested even when the id matches, so an INSERT binding is not called for an
        // UPDATE.
        const bool event = b.change.event == QLatin1String("*") ||
                           b.change.event.compare(change.type, Qt::CaseInsensitive) == 0;
        if (named && event && b.callback)
            targets.push_back(b.callback);
    }
    // A callback may remove this channel: it is deleted later, not under our feet.
    for (const auto &cb : targets)
        cb(change);
}

void RealtimeChannel::scheduleRejoin()
{
    if (!m_wanted)
        return;
    // The first failure waits for attempt 0, the shortest delay. The count returns to zero on a
    // successful join or a new subscribe, and starting a running timer replaces its earlier
    // deadline.
    m_rejoinTimer.start(m_realtime->backoff(m_attempt++));
}

} // namespace supa
