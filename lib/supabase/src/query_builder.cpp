#include "supa/query_builder.h"

#include "supa/client.h"
#include "supa/errors.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonDocument>
#include <QMap>
#include <QMutex>
#include <QUuid>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <deque>
#include <exception>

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

HttpRequest QueryBuilder::request()
{
    HttpRequest req;
    req.method = m_method;
    if (m_watchesAbort && !m_abortSignal)
        throw AbortError(QStringLiteral("The request was aborted"));
    req.abortSignal = m_abortSignal;
    QUrl url = m_client->serviceUrl(m_path);
    const QByteArray query = queryString();
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    req.url = url;
    const bool read = m_method == "GET" || m_method == "HEAD";
    // A write returns its rows only when asked to with select().
    const bool wantsRows = std::any_of(m_params.cbegin(), m_params.cend(),
                                       [](const auto &p) { return p.first == QLatin1String("select"); });
    if (!read && !m_isRpc && wantsRows)
        addPrefer(QStringLiteral("return=representation"));
    req.addHeader(read ? "Accept-Profile" : "Content-Profile", "public");
    req.addHeader("Accept", m_objectAccept ? "application/vnd.pgrst.object+json" : "application/json");
    if (!m_prefer.isEmpty())
        req.addHeader("Prefer", m_prefer.join(u',').toUtf8());
    if (!m_body.isUndefined()) {
        req.addHeader("Content-Type", "application/json");
        req.body = m_body.isArray() ? QJsonDocument(m_body.toArray()).toJson(QJsonDocument::Compact)
                                    : QJsonDocument(m_body.toObject()).toJson(QJsonDocument::Compact);
    }
    return req;
}

QCoro::Task<PostgrestResponse> QueryBuilder::run(QueryBuilder q)
{
    Client *client = q.m_client;
    HttpResponse r = co_await client->send(q.request());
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

QCoro::Task<> QueryBuilder::selectPages(int pageSize, PageSink sink, int inFlight) const
{
    return runSelectPages(*this, pageSize, std::move(sink), inFlight);
}

QCoro::Task<QJsonArray> QueryBuilder::runSelectAll(QueryBuilder q, int pageSize,
                                                   std::function<void(qsizetype)> onPage)
{
    struct Pages {
        QMutex lock;
        QMap<qsizetype, QJsonArray> byIndex;
    };
    auto pages = std::make_shared<Pages>();
    PageSink sink;
    sink.take = [pages](qsizetype index, const QByteArray &body) {
        const QJsonArray rows = QJsonDocument::fromJson(body).array();
        QMutexLocker locked(&pages->lock);
        pages->byIndex.insert(index, rows);
        return rows.size();
    };
    sink.restart = [pages] {
        QMutexLocker locked(&pages->lock);
        pages->byIndex.clear();
    };
    sink.onPage = std::move(onPage);
    co_await runSelectPages(std::move(q), pageSize, sink, 4);
    QJsonArray all;
    QMutexLocker locked(&pages->lock);
    for (const QJsonArray &rows : std::as_const(pages->byIndex))
        for (const auto &row : rows)
            all.append(row);
    co_return all;
}

QCoro::Task<QueryBuilder::PageRead> QueryBuilder::runPage(QueryBuilder q, qsizetype index, qsizetype from,
                                                          int pageSize, bool counted, PageSink sink)
{
    Client *client = q.m_client;
    q.range(int(from), int(from) + pageSize - 1);
    if (counted)
        q.countExact();
    HttpResponse r = co_await client->send(q.request());
    if (!r.ok()) {
        const QJsonValue json = co_await client->decodeJson(r.body);
        throw restErrorFrom(r, json);
    }
    PageRead out;
    out.total = totalOf(r.header("content-range"));
    if (r.body.size() < client->options().workerDecodeThreshold) {
        out.rows = sink.take(index, r.body);
        co_return out;
    }
    struct Taken {
        qsizetype rows = 0;
        std::exception_ptr error;
    };
    auto job = [take = sink.take, index, body = r.body]() {
        Taken t;
        try {
            t.rows = take(index, body);
        } catch (...) {
            t.error = std::current_exception();
        }
        return t;
    };
    QFuture<Taken> future = QtConcurrent::run(client->worker(), std::move(job));
    const Taken taken = co_await future;
    if (taken.error)
        std::rethrow_exception(taken.error);
    out.rows = taken.rows;
    co_return out;
}

QCoro::Task<> QueryBuilder::runSelectPages(QueryBuilder q, int pageSize, PageSink sink, int inFlight)
{
    if (pageSize <= 0)
        pageSize = 1000;
    inFlight = std::max(1, inFlight);
    q.m_params.removeIf([](const auto &p) {
        return p.first == QLatin1String("order") || p.first == QLatin1String("limit") ||
               p.first == QLatin1String("offset");
    });
    // Creation order; both columns are always set, so no nulls suffix.
    q.setParam(QStringLiteral("order"), QStringLiteral("created_at.asc,id.asc"));
    auto told = [&sink](qsizetype n) {
        if (sink.onPage)
            sink.onPage(n);
    };

    auto firstTask = runPage(q, 0, 0, pageSize, true, sink);
    const PageRead first = co_await std::move(firstTask);
    told(first.rows);
    if (first.rows < pageSize && (!first.total || *first.total <= first.rows))
        co_return; // one page held everything
    if (first.total && first.rows == pageSize) {
        // The rest at once, the last page counted: the pages must add up to the total.
        const qint64 total = *first.total;
        const qsizetype pages = qsizetype((total + pageSize - 1) / pageSize);
        qsizetype read = first.rows;
        bool sound = true;
        std::optional<qint64> lastTotal;
        std::deque<QCoro::Task<PageRead>> open;
        qsizetype next = 1;
        auto launch = [&] {
            const bool last = next == pages - 1;
            open.push_back(runPage(q, next, next * pageSize, pageSize, last, sink));
            ++next;
        };
        while (next < pages && qsizetype(open.size()) < inFlight)
            launch();
        for (qsizetype index = 1; index < pages; ++index) {
            const PageRead page = co_await std::move(open.front());
            open.pop_front();
            if (next < pages)
                launch();
            read += page.rows;
            told(read);
            const bool last = index == pages - 1;
            const qint64 expected = last ? total - qint64(index) * pageSize : pageSize;
            sound = sound && page.rows == expected;
            if (last)
                lastTotal = page.total;
        }
        if (sound && lastTotal == total)
            co_return;
    }
    // A service that caps its pages, or rows added or removed meanwhile.
    if (sink.restart)
        sink.restart();
    co_await runSequential(std::move(q), pageSize, std::move(sink));
}

QCoro::Task<> QueryBuilder::runSequential(QueryBuilder q, int pageSize, PageSink sink)
{
    for (int attempt = 0;; ++attempt) {
        qsizetype read = 0;
        qsizetype index = 0;
        std::optional<qint64> firstTotal, lastTotal, knownTotal;
        bool first = true, askTotal = true;
        for (;;) {
            // Counting costs the service a scan of the whole table, so only the first page
            // and those that may end the read ask for the total.
            const bool counted = askTotal || !knownTotal || read + pageSize >= *knownTotal;
            auto task = runPage(q, index++, read, pageSize, counted, sink);
            const PageRead r = co_await std::move(task);
            read += r.rows;
            if (counted) {
                if (first)
                    firstTotal = r.total;
                lastTotal = knownTotal = r.total;
            }
            first = false;
            askTotal = false;
            if (sink.onPage)
                sink.onPage(read);
            // A short page that carried no total is either a service capping its pages or
            // rows removed meanwhile: ask again, with the total, where it stopped.
            if (!counted && r.rows < pageSize) {
                askTotal = true;
                continue;
            }
            // A page shorter than asked ends the read, unless the service caps pages
            // below pageSize and its total says more rows remain.
            const bool more = r.total ? read < *r.total : r.rows == pageSize;
            if (r.rows == 0 || !more)
                break;
        }
        if (attempt > 0 || firstTotal == lastTotal)
            co_return;
        if (sink.restart)
            sink.restart();
    }
}

} // namespace supa
