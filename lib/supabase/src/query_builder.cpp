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
#include <cstring>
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

QueryBuilder &QueryBuilder::timeout(std::chrono::milliseconds limit)
{
    m_timeout = limit;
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
    if (!read && !m_isRpc)
        req.timeout = m_client->options().writeTimeout;
    if (m_timeout)
        req.timeout = *m_timeout;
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

QCoro::Task<> QueryBuilder::selectPages(int pageSize, PageSink sink) const
{
    return runSelectPages(*this, pageSize, std::move(sink));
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
    co_await runSelectPages(std::move(q), pageSize, sink);
    QJsonArray all;
    QMutexLocker locked(&pages->lock);
    for (const QJsonArray &rows : std::as_const(pages->byIndex))
        for (const auto &row : rows)
            all.append(row);
    co_return all;
}

namespace {

// Where the next page of a read starts: after the last row read, in creation order.
struct PageKey {
    QString createdAt, id;
};

struct PageScan {
    qsizetype rows = 0;
    bool list = false;           // the body is a JSON array of objects
    std::optional<PageKey> last; // the creation key of its last row, when it has one
};

// The position of the quote that ends the string whose first character is at i.
qsizetype stringEnd(const char *p, qsizetype i, qsizetype n)
{
    for (;;) {
        const void *q = std::memchr(p + i, '"', size_t(n - i));
        if (!q)
            return n;
        const qsizetype at = static_cast<const char *>(q) - p;
        qsizetype slashes = 0;
        while (at - slashes > i && p[at - slashes - 1] == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            return at;
        i = at + 1;
    }
}

// The creation key of a row's text, when it has one.
std::optional<PageKey> keyOf(QByteArrayView rowText)
{
    const QJsonObject row = QJsonDocument::fromJson(rowText.toByteArray()).object();
    const QJsonValue created = row.value(QLatin1String("created_at"));
    const QJsonValue id = row.value(QLatin1String("id"));
    if (!created.isString())
        return std::nullopt;
    if (id.isString())
        return PageKey{created.toString(), id.toString()};
    if (id.isDouble() && id.toDouble() == double(id.toInteger()))
        return PageKey{created.toString(), QString::number(id.toInteger())};
    return std::nullopt;
}

bool escapedQuote(const char *p, qsizetype at)
{
    qsizetype k = at;
    while (k > 0 && p[k - 1] == '\\')
        --k;
    return (at - k) % 2 == 1;
}

// The last element of a JSON array, found from its end: [start, end) or nothing.
std::optional<std::pair<qsizetype, qsizetype>> lastElement(const char *p, qsizetype n)
{
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\n' || p[n - 1] == '\r' || p[n - 1] == '\t'))
        --n;
    if (n == 0 || p[n - 1] != ']')
        return std::nullopt;
    int depth = 0;
    bool inString = false;
    qsizetype end = -1;
    for (qsizetype j = n - 2; j >= 0; --j) {
        const char c = p[j];
        if (c == '"') {
            if (!escapedQuote(p, j))
                inString = !inString;
            continue;
        }
        if (inString)
            continue;
        if (c == '}' || c == ']') {
            if (depth++ == 0)
                end = j + 1;
        } else if (c == '{' || c == '[') {
            if (depth == 0 || --depth == 0)
                return depth == 0 && end > j ? std::optional(std::pair(j, end)) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Counts a page's rows and reads the creation key of its last one, without decoding the
// other rows. `ranged` is the number of rows Content-Range gave, when it did: then only
// the last row is looked at.
PageScan scanPage(const QByteArray &body, std::optional<qsizetype> ranged)
{
    PageScan out;
    const char *p = body.constData();
    const qsizetype n = body.size();
    if (ranged) {
        if (*ranged == 0) {
            out.list = body.trimmed() == "[]";
            if (out.list)
                return out;
        } else if (const auto last = lastElement(p, n); last && p[last->first] == '{') {
            out.rows = *ranged;
            out.list = true;
            out.last = keyOf(QByteArrayView(p + last->first, last->second - last->first));
            return out;
        }
    }
    int depth = 0;
    qsizetype lastStart = -1, lastEnd = -1;
    for (qsizetype i = 0; i < n; ++i) {
        switch (p[i]) {
        case '"':
            i = stringEnd(p, i + 1, n);
            break;
        case '[':
        case '{':
            if (depth == 0 && p[i] != '[')
                return out;
            if (depth == 1) {
                if (p[i] != '{')
                    return out;
                ++out.rows;
                lastStart = i;
            }
            ++depth;
            break;
        case ']':
        case '}':
            if (--depth == 1)
                lastEnd = i + 1;
            break;
        default:
            break;
        }
    }
    if (depth != 0)
        return PageScan{};
    out.list = true;
    if (lastStart >= 0)
        out.last = keyOf(QByteArrayView(p + lastStart, lastEnd - lastStart));
    return out;
}

// The rows a Content-Range names: "0-999/*" is 1000, "*/0" none.
std::optional<qsizetype> rangedRows(const QByteArray &contentRange)
{
    const QByteArray range = contentRange.left(contentRange.indexOf('/')).trimmed();
    if (range == "*")
        return 0;
    const int dash = range.indexOf('-');
    bool ok1 = false, ok2 = false;
    const qint64 from = range.left(dash).toLongLong(&ok1), to = range.mid(dash + 1).toLongLong(&ok2);
    if (dash < 0 || !ok1 || !ok2 || to < from)
        return std::nullopt;
    return qsizetype(to - from + 1);
}

// A value inside an or=(...) tree, quoted as the service reads it.
QString treeValue(const QString &v)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : v) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

struct Taken {
    qsizetype rows = 0;
    std::exception_ptr error;
};

// Waits for the page being read into the sink, if any; what the sink threw is thrown here.
QCoro::Task<> finishReading(std::optional<QFuture<Taken>> &reading)
{
    if (!reading)
        co_return;
    QFuture<Taken> f = *std::exchange(reading, std::nullopt);
    const Taken taken = co_await f;
    if (taken.error)
        std::rethrow_exception(taken.error);
}

} // namespace

QCoro::Task<std::optional<qint64>> QueryBuilder::countRows(QueryBuilder q)
{
    q.range(0, 0); // one row besides the total: small, and understood wherever a read is
    q.countExact();
    HttpResponse r = co_await q.m_client->send(q.request());
    if (!r.ok()) {
        const QJsonValue json = co_await q.m_client->decodeJson(r.body);
        throw restErrorFrom(r, json);
    }
    co_return totalOf(r.header("content-range"));
}

QCoro::Task<> QueryBuilder::runSelectPages(QueryBuilder q, int pageSize, PageSink sink)
{
    if (pageSize <= 0)
        pageSize = 1000;
    Client *client = q.m_client;
    q.m_params.removeIf([](const auto &p) {
        return p.first == QLatin1String("order") || p.first == QLatin1String("limit") ||
               p.first == QLatin1String("offset");
    });
    // Creation order; both columns are always set, so no nulls suffix.
    q.setParam(QStringLiteral("order"), QStringLiteral("created_at.asc,id.asc"));
    const qsizetype threshold = client->options().workerDecodeThreshold;
    // One page is read into the sink on the worker while the next is asked for.
    std::optional<QFuture<Taken>> reading;
    for (int attempt = 0;; ++attempt) {
        qsizetype read = 0, index = 0;
        std::optional<qint64> firstTotal, lastTotal, knownTotal;
        bool askTotal = true;
        // Each page starts after the last row of the one before (created_at, id): the
        // service then never walks over the rows read already. Rows without those keys
        // (a narrower select) are read by offset.
        std::optional<PageKey> after;
        bool byOffset = false;
        // Counting costs the service a scan of the whole table, so only the first page
        // and those that may end the read ask for the total.
        auto ask = [&](bool counted) {
            QueryBuilder page = q;
            if (after && !byOffset) {
                page.filter(QStringLiteral("created_at"), QStringLiteral("gte"), after->createdAt);
                page.m_params.append({QStringLiteral("or"), QStringLiteral("(created_at.gt.") +
                                                                treeValue(after->createdAt) +
                                                                QStringLiteral(",id.gt.") + treeValue(after->id) +
                                                                u')'});
                page.limit(pageSize);
            } else {
                page.range(int(read), int(read) + pageSize - 1);
            }
            if (counted)
                page.countExact();
            return page.request();
        };
        bool counted = true, keyed = false;
        QCoro::Task<HttpResponse> next = client->send(ask(counted));
        for (;;) {
            HttpResponse r = co_await std::move(next);
            if (!r.ok()) {
                const QJsonValue json = co_await client->decodeJson(r.body);
                throw restErrorFrom(r, json);
            }
            const std::optional<qint64> total = totalOf(r.header("content-range"));
            const bool large = r.body.size() >= threshold;
            PageScan scan = scanPage(r.body, rangedRows(r.header("content-range")));
            if (keyed && scan.last && scan.last->createdAt == after->createdAt && scan.last->id == after->id) {
                // The service answered the rows before the key again: it does not take the
                // key, so the read goes on by offset.
                byOffset = true;
                keyed = false;
                next = client->send(ask(counted));
                continue;
            }
            if (!large || !scan.list) {
                // Small, or not a list of rows: the sink reads it now and says what it held.
                auto finished = finishReading(reading);
                co_await std::move(finished);
                scan.rows = sink.take(index, r.body);
            }
            const qsizetype rows = scan.rows;
            read += rows;
            // Only a page asked by offset counts the whole table (a page asked by key
            // counts the rows after its key).
            if (counted && !keyed) {
                if (index == 0)
                    firstTotal = total;
                lastTotal = knownTotal = total;
            }
            if (sink.onPage)
                sink.onPage(read);
            if (!byOffset && rows > 0) {
                after = scan.last;
                byOffset = !after;
            }
            bool more = false;
            if (after && !byOffset) {
                // A short page ends the read unless the table holds more than was read (a
                // service that caps its pages); its total then also tells whether rows
                // were added or removed meanwhile.
                more = rows == pageSize;
                if (!more) {
                    if (keyed || !counted) {
                        auto counting = countRows(q);
                        lastTotal = co_await std::move(counting);
                    }
                    more = rows > 0 && lastTotal && read < *lastTotal;
                }
                counted = false;
            } else {
                // A short page that carried no total is either a service capping its pages
                // or rows removed meanwhile: ask again, with the total, where it stopped.
                // Else a page shorter than asked ends the read, unless the service caps
                // pages below pageSize and its total says more rows remain.
                askTotal = !counted && rows < pageSize;
                more = askTotal || (rows > 0 && (total ? read < *total : rows == pageSize));
                counted = askTotal || !knownTotal || read + pageSize >= *knownTotal;
            }
            if (more) {
                keyed = after && !byOffset;
                next = client->send(ask(counted)); // on its way while this page is read
            }
            if (large && scan.list) {
                auto finished = finishReading(reading);
                co_await std::move(finished);
                auto job = [take = sink.take, at = index, body = r.body]() {
                    Taken t;
                    try {
                        t.rows = take(at, body);
                    } catch (...) {
                        t.error = std::current_exception();
                    }
                    return t;
                };
                reading = QtConcurrent::run(client->worker(), std::move(job));
            }
            ++index;
            if (!more)
                break;
        }
        auto finished = finishReading(reading);
        co_await std::move(finished);
        if (attempt > 0 || firstTotal == lastTotal)
            co_return;
        // Rows added or removed meanwhile: everything is read once more.
        if (sink.restart)
            sink.restart();
    }
}

} // namespace supa
