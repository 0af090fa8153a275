#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoro/QCoroTask>

#include "supa/abort_signal.h"
#include "supa/http.h"

#include <chrono>
#include <functional>
#include <optional>

namespace supa {

class Client;

struct OrderOptions {
    // The default matches the client the application was designed against:
    // descending, missing values last.
    bool ascending = false;
    bool nullsFirst = false;
};

struct PostgrestResponse {
    QJsonValue data; // undefined when the service returned no body
    int status = 0;
    std::optional<qint64> count; // the total of Content-Range, when the service counted
};

// Where selectPages hands the pages of a read.
struct PageSink {
    // Reads one page's body (a JSON array of rows; pages numbered from 0) and returns how
    // many rows it held. Runs on a worker thread of the client for large bodies, one page at
    // a time, pages in any order; what it throws ends the read.
    std::function<qsizetype(qsizetype page, const QByteArray &body)> take;
    // Everything taken so far is void: the read starts again from page 0.
    std::function<void()> restart;
    // Told on the calling thread after each page with the number of rows read so far.
    std::function<void(qsizetype)> onPage;
};

// A request to one table (or procedure) of the REST interface. A value: each
// call changes this builder and returns it, so chains read naturally.
class QueryBuilder {
public:
    QueryBuilder(Client *client, QString path);

    // On a read, the columns to return; on a write, return the written rows.
    QueryBuilder &select(const QString &columns = QStringLiteral("*"));
    QueryBuilder &insert(const QJsonValue &rows);
    // Insert or merge on the given unique columns (the primary key when empty).
    QueryBuilder &upsert(const QJsonValue &rows, const QString &onConflict = {});
    QueryBuilder &update(const QJsonObject &values);
    QueryBuilder &remove();

    QueryBuilder &filter(const QString &column, const QString &op, const QVariant &value);
    QueryBuilder &eq(const QString &column, const QVariant &value) { return filter(column, "eq", value); }
    QueryBuilder &neq(const QString &column, const QVariant &value) { return filter(column, "neq", value); }
    QueryBuilder &gt(const QString &column, const QVariant &value) { return filter(column, "gt", value); }
    QueryBuilder &gte(const QString &column, const QVariant &value) { return filter(column, "gte", value); }
    QueryBuilder &lt(const QString &column, const QVariant &value) { return filter(column, "lt", value); }
    QueryBuilder &lte(const QString &column, const QVariant &value) { return filter(column, "lte", value); }
    QueryBuilder &is(const QString &column, const QVariant &value) { return filter(column, "is", value); }
    QueryBuilder &in(const QString &column, const QVariantList &values);

    // Several calls add keys in turn.
    QueryBuilder &order(const QString &column, OrderOptions options = {});
    QueryBuilder &limit(int count);
    // Rows from..to, both included, counted from 0.
    QueryBuilder &range(int from, int to);
    // Ask the service for the total number of matching rows.
    QueryBuilder &countExact();
    // The request (every page of selectAll) fails with AbortError once signal aborts.
    QueryBuilder &abortSignal(AbortSignal *signal);
    // This request's own time limit, in place of the client's for its kind.
    QueryBuilder &timeout(std::chrono::milliseconds limit);

    // The query string as it goes on the wire (percent-encoded).
    QByteArray queryString() const;
    QByteArray method() const { return m_method; }

    QCoro::Task<PostgrestResponse> execute() const;
    // The rows of a read or of a write with select(); [] for a write without it.
    QCoro::Task<QJsonArray> rows() const;
    // Exactly one row, else PostgrestError PGRST116.
    QCoro::Task<QJsonObject> single() const;
    // No row gives nullopt; more than one is PGRST116, decided here from the list.
    QCoro::Task<std::optional<QJsonObject>> maybeSingle() const;

    // Every row of a filtered read, page by page in creation order (created_at, id),
    // until the service has no more. When the total changed while reading (a row
    // added or removed meanwhile), everything is read once more. onPage is told
    // after each page with the number of rows read so far.
    QCoro::Task<QJsonArray> selectAll(int pageSize = 1000,
                                      std::function<void(qsizetype)> onPage = {}) const;
    // The read of selectAll, each page handed to sink as it comes instead of one list
    // of every row. Each page is asked after the last row of the one before (by its
    // created_at and id, when the rows have them), so the service never walks over the
    // rows read already; a page is read into the sink while the next one is on its way.
    QCoro::Task<> selectPages(int pageSize, PageSink sink) const;

private:
    // Coroutines take the builder by value: a chain built on a temporary stays valid.
    static QCoro::Task<PostgrestResponse> run(QueryBuilder q);
    static QCoro::Task<QJsonArray> runRows(QueryBuilder q);
    static QCoro::Task<QJsonObject> runSingle(QueryBuilder q);
    static QCoro::Task<std::optional<QJsonObject>> runMaybeSingle(QueryBuilder q);
    static QCoro::Task<QJsonArray> runSelectAll(QueryBuilder q, int pageSize, std::function<void(qsizetype)> onPage);
    static QCoro::Task<> runSelectPages(QueryBuilder q, int pageSize, PageSink sink);
    // The number of rows the read would give, asked with one row of them.
    static QCoro::Task<std::optional<qint64>> countRows(QueryBuilder q);
    // The request of this builder as it goes to the service.
    HttpRequest request();
    QueryBuilder &setParam(const QString &key, const QString &value);
    QueryBuilder &addPrefer(const QString &value);

    Client *m_client;
    QString m_path;
    QByteArray m_method = "GET";
    QList<QPair<QString, QString>> m_params;
    QStringList m_prefer;
    QJsonValue m_body{QJsonValue::Undefined};
    bool m_isRpc = false;
    bool m_objectAccept = false;
    QPointer<AbortSignal> m_abortSignal;
    bool m_watchesAbort = false; // a signal was given, which may be gone by now
    std::optional<std::chrono::milliseconds> m_timeout;
};

// Encodes one filter value as PostgREST reads it (booleans, numbers, UUIDs, instants).
QString postgrestValue(const QVariant &value);
// A list for in.(...): every non-numeric element quoted, with \ and " escaped.
QString postgrestList(const QVariantList &values);

} // namespace supa
