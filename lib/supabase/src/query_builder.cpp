#include "supa/query_builder.h"

#include "supa/client.h"
#include "supa/errors.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>

namespace supa {

namespace {

QByteArray encode(const QString &s) { return QUrl::toPercentEncoding(s); }

// "0-999/1234" or "*/1234" → 1234; "0-999/*" → none.
std::optional<qint64> totalOf(const QByteArray &contentRange)
{
    const int slash = contentRange.lastIndexOf('/');
    if (slash < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 n = contentRange.mid(slash + 1).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

QString stringOrNull(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    return {};
}

PostgrestError restErrorFrom(const HttpResponse &r, const QJsonValue &json)
{
    const auto o = json.toObject();
    if (json.isObject() && o.value(u"message").isString()) {
        return PostgrestError(o.value(u"message").toString(), stringOrNull(o.value(u"code")),
                              stringOrNull(o.value(u"details")), stringOrNull(o.value(u"hint")), r.status);
    }
    // Not the service's error shape (a proxy page, say): keep what there is.
    return PostgrestError(QString::fromUtf8(r.body), QString::number(r.status), QString::fromUtf8(r.reasonPhrase),
                          {}, r.status);
}

PostgrestError notSingle(qsizetype n)
{
    return PostgrestError(QStringLiteral("Cannot coerce the result to a single JSON object"),
                          QStringLiteral("PGRST116"), QStringLiteral("The result contains %1 rows").arg(n), {}, 406);
}

} // namespace

QString postgrestValue(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QUuid:
        return value.toUuid().toString(QUuid::WithoutBraces);
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 17);
    default:
        if (value.isNull())
            return QStringLiteral("null");
        return value.toString();
    }
}

QString postgrestList(const QVariantList &values)
{
    QStringList parts;
    for (const auto &v : values) {
        const QString s = postgrestValue(v);
        bool numeric = false;
        s.toDouble(&numeric);
        if (numeric || v.metaType().id() == QMetaType::Bool) {
            parts << s;
        } else {
            QString q = s;
            q.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
            parts << u'"' + q + u'"';
        }
    }
    return u'(' + parts.join(u',') + u')';
}

QueryBuilder::QueryBuilder(Client *client, QString path) : m_client(client), m_path(std::move(path))
{
    m_isRpc = m_path.startsWith(QLatin1String("/rest/v1/rpc/"));
}

QueryBuilder &QueryBuilder::setParam(const QString &key, const QString &value)
{
    for (auto &p : m_params) {
        if (p.first == key) {
            p.second = value;
            return *this;
        }
    }
    m_params.append({key, value});
    return *this;
}

QueryBuilder &QueryBuilder::addPrefer(const QString &value)
{
    if (!m_prefer.contains(value))
        m_prefer << value;
    return *this;
}

QueryBuilder &QueryBuilder::select(const QString &columns)
{
    // Whitespace outside double quotes means nothing to the service.
    QString cleaned;
    bool quoted = false;
    for (const QChar c : columns) {
        if (c == u'"')
            quoted = !quoted;
        if (c.isSpace() && !quoted)
            continue;
        cleaned += c;
    }
    return setParam(QStringLiteral("select"), cleaned);
}

QueryBuilder &QueryBuilder::insert(const QJsonValue &rows)
{
    m_method = "POST";
    m_body = rows;
    return *this;
}

QueryBuilder &QueryBuilder::upsert(const QJsonValue &rows, const QString &onConflict)
{
    insert(rows);
    if (!onConflict.isEmpty())
        setParam(QStringLiteral("on_conflict"), onConflict);
    m_prefer.prepend(QStringLiteral("resolution=merge-duplicates"));
    return *this;
}

QueryBuilder &QueryBuilder::update(const QJsonObject &values)
{
    m_method = "PATCH";
    m_body = values;
    return *this;
}

QueryBuilder &QueryBuilder::remove()
{
    m_method = "DELETE";
    m_body = QJsonValue(QJsonValue::Undefined);
    return *this;
}

QueryBuilder &QueryBuilder::filter(const QString &column, const QString &op, const QVariant &value)
{
    // Several filters on one column are all applied: append, never replace.
    m_params.append({column, op + u'.' + postgrestValue(value)});
    return *this;
}

QueryBuilder &QueryBuilder::in(const QString &column, const QVariantList &values)
{
    m_params.append({column, QStringLiteral("in.") + postgrestList(values)});
    return *this;
}

QueryBuilder &QueryBuilder::order(const QString &column, OrderOptions options)
{
    const QString term = column + (options.ascending ? QStringLiteral(".asc") : QStringLiteral(".desc")) +
                         (options.nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast"));
    for (auto &p : m_params) {
        if (p.first == QLatin1String("order")) {
            p.second += u',' + term;
            return *this;
        }
    }
    m_params.append({QStringLiteral("order"), term});
    return *this;
}

QueryBuilder &QueryBuilder::limit(int count) { return setParam(QStringLiteral("limit"), QString::number(count)); }

QueryBuilder &QueryBuilder::range(int from, int to)
{
    setParam(QStringLiteral("offset"), QString::number(from));
    return setParam(QStringLiteral("limit"), QString::number(to - from + 1));
}

QueryBuilder &QueryBuilder::countExact() { return addPrefer(QStringLiteral("count=exact")); }

QueryBuilder &QueryBuilder::abortSignal(AbortSignal *signal)
{
    m_abortSignal = signal;
    m_watchesAbort = signal != nullptr;
    return *this;
}

QByteArray QueryBuilder::queryString() const
{
    QByteArray out;
    for (const auto &[k, v] : m_params) {
        if (!out.isEmpty())
            out += '&';
        out += encode(k) + '=' + encode(v);
    }
    return out;
}

QCoro::Task<PostgrestResponse> QueryBuilder::execute() const { return run(*this); }
QCoro::Task<QJsonArray> QueryBuilder::rows() const { return runRows(*this); }
QCoro::Task<QJsonObject> QueryBuilder::single() const { return runSingle(*this); }
QCoro::Task<std::optional<QJsonObject>> QueryBuilder::maybeSingle() const { return runMaybeSingle(*this); }

QCoro::Task<QJsonArray> QueryBuilder::selectAll(int pageSize, std::function<void(qsizetype)> onPage) const
{
    return runSelectAll(*this, pageSize, std::move(onPage));
}

QCoro::Task<PostgrestResponse> QueryBuilder::run(QueryBuilder q)
{
    Client *client = q.m_client;
    HttpRequest req;
    req.method = q.m_method;
    if (q.m_watchesAbort && !q.m_abortSignal)
        throw AbortError(QStringLiteral("The request was aborted"));
    req.abortSignal = q.m_abortSignal;
    QUrl url = client->serviceUrl(q.m_path);
    const QByteArray query = q.queryString();
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    req.url = url;
    const bool read = q.m_method == "GET" || q.m_method == "HEAD";
    // A write returns its rows only when asked to with select().
    const bool wantsRows = std::any_of(q.m_params.cbegin(), q.m_params.cend(),
                                       [](const auto &p) { return p.first == QLatin1String("select"); });
    if (!read && !q.m_isRpc && wantsRows)
        q.addPrefer(QStringLiteral("return=representation"));
    req.addHeader(read ? "Accept-Profile" : "Content-Profile", "public");
    req.addHeader("Accept", q.m_objectAccept ? "application/vnd.pgrst.object+json" : "application/json");
    if (!q.m_prefer.isEmpty())
        req.addHeader("Prefer", q.m_prefer.join(u',').toUtf8());
    if (!q.m_body.isUndefined()) {
        req.addHeader("Content-Type", "application/json");
        req.body = q.m_body.isArray() ? QJsonDocument(q.m_body.toArray()).toJson(QJsonDocument::Compact)
                                      : QJsonDocument(q.m_body.toObject()).toJson(QJsonDocument::Compact);
    }

    HttpResponse r = co_await client->send(req);
    QJsonValue json = co_await client->decodeJson(r.body);
    if (!r.ok())
        throw restErrorFrom(r, json);
    PostgrestResponse out;
    out.status = r.status;
    out.data = json;
    out.count = totalOf(r.header("content-range"));
    co_return out;
}

QCoro::Task<QJsonArray> QueryBuilder::runRows(QueryBuilder q)
{
    PostgrestResponse r = co_await run(std::move(q));
    if (r.data.isArray())
        co_return r.data.toArray();
    if (r.data.isObject())
        co_return QJsonArray{r.data};
    co_return QJsonArray{};
}

QCoro::Task<QJsonObject> QueryBuilder::runSingle(QueryBuilder q)
{
    q.m_objectAccept = true;
    PostgrestResponse r = co_await run(std::move(q));
    // A service that ignores the object Accept still answers with a list.
    if (r.data.isArray()) {
        const auto a = r.data.toArray();
        if (a.size() != 1)
            throw notSingle(a.size());
        co_return a.first().toObject();
    }
    if (!r.data.isObject())
        throw notSingle(0);
    co_return r.data.toObject();
}

QCoro::Task<std::optional<QJsonObject>> QueryBuilder::runMaybeSingle(QueryBuilder q)
{
    QJsonArray rows = co_await runRows(std::move(q));
    if (rows.isEmpty())
        co_return std::nullopt;
    if (rows.size() > 1)
        throw notSingle(rows.size());
    co_return rows.first().toObject();
}

QCoro::Task<QJsonArray> QueryBuilder::runSelectAll(QueryBuilder q, int pageSize,
                                                   std::function<void(qsizetype)> onPage)
{
    if (pageSize <= 0)
        pageSize = 1000;
    q.m_params.removeIf([](const auto &p) {
        return p.first == QLatin1String("order") || p.first == QLatin1String("limit") ||
               p.first == QLatin1String("offset");
    });
    // Creation order; both columns are always set, so no nulls suffix.
    q.setParam(QStringLiteral("order"), QStringLiteral("created_at.asc,id.asc"));

    for (int attempt = 0;; ++attempt) {
        QJsonArray all;
        std::optional<qint64> firstTotal, lastTotal, knownTotal;
        bool first = true, askTotal = true;
        for (;;) {
            // Counting costs the service a scan of the whole table, so only the first page
            // and those that may end the read ask for the total.
            const bool counted = askTotal || !knownTotal || all.size() + pageSize >= *knownTotal;
            QueryBuilder page = q;
            page.range(int(all.size()), int(all.size()) + pageSize - 1);
            if (counted)
                page.countExact();
            PostgrestResponse r = co_await run(page);
            const QJsonArray rows = r.data.toArray();
            for (const auto &row : rows)
                all.append(row);
            if (counted) {
                if (first)
                    firstTotal = r.count;
                lastTotal = knownTotal = r.count;
            }
            first = false;
            askTotal = false;
            if (onPage)
                onPage(all.size());
            // A short page that carried no total is either a service capping its pages or
            // rows removed meanwhile: ask again, with the total, where it stopped.
            if (!counted && rows.size() < pageSize) {
                askTotal = true;
                continue;
            }
            // A page shorter than asked ends the read, unless the service caps pages
            // below pageSize and its total says more rows remain.
            const bool more = r.count ? all.size() < *r.count : rows.size() == pageSize;
            if (rows.isEmpty() || !more)
                break;
        }
        if (attempt > 0 || firstTotal == lastTotal)
            co_return all;
    }
}

} // namespace supa
