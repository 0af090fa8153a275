/*
 * Uploads, signs, removes and downloads objects of one storage bucket over HTTP. The public
 * methods only pass the client and a copy of the bucket name to the static run methods, so a task
 * does not depend on the StorageBucket that started it; the client must outlive the task. Each run
 * method builds a request, awaits the answer, lets throwIfFailed turn a failure into a
 * StorageError, and only then reads the body.
 */
#include "supa/storage_bucket.h"

#include "supa/client.h"
#include "supa/errors.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace supa {

namespace {

// Each segment percent-encoded, the slashes between them kept.
QString encodePath(const QString &path)
{
    QStringList parts;
    // Encoding by segment turns "a b/c?d" into "a%20b/c%3Fd", so a question mark in a name cannot
    // start a query.
    for (const auto &seg : path.split(u'/'))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(seg));
    return parts.join(u'/');
}

QUrl objectUrl(Client *client, const QString &prefix, const QString &bucket, const QString &path)
{
    QString p = QStringLiteral("/storage/v1/object") + prefix + u'/' + encodePath(bucket);
    // Without a path the URL names the bucket itself, which runRemove uses.
    if (!path.isEmpty())
        p += u'/' + encodePath(path);
    QUrl url = client->serviceUrl({});
    // The path is already encoded, and the default mode would encode its percent signs again,
    // making %20 into %2520.
    url.setPath(url.path() + p, QUrl::StrictMode);
    return url;
}

QString firstString(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    for (const char *k : keys) {
        const auto v = o.value(QLatin1String(k));
        // Values of other types are passed over, but an empty string ends the search;
        // throwIfFailed then falls back to the body.
        if (v.isString())
            return v.toString();
    }
    return {};
}

// Takes the response by reference, so the caller must keep it alive until this task is done, as
// the run methods do by awaiting it at once.
QCoro::Task<> throwIfFailed(Client *client, const HttpResponse &r)
{
    if (r.ok())
        co_return;
    QJsonValue json = co_await client->decodeJson(r.body);
    const auto o = json.toObject();
    QString message = firstString(o, {"msg", "message", "error_description", "error"});
    // With no message in the JSON, the raw body is used, and for an empty body the reason phrase.
    if (message.isEmpty())
        message = r.body.isEmpty() ? QString::fromUtf8(r.reasonPhrase) : QString::fromUtf8(r.body);
    // The service's own code may be a string or a number and can differ from the HTTP status: a
    // 400 whose body says "404" gives status 400 and statusCode "404". Without one the HTTP status
    // is used.
    QString statusCode = o.value(u"statusCode").isString() ? o.value(u"statusCode").toString()
                         : o.value(u"statusCode").isDouble() ? QString::number(o.value(u"statusCode").toInt())
                                                            : QString::number(r.status);
    throw StorageError(message, r.status, statusCode, o.value(u"code").toString(), o.value(u"error").toString());
}

} // namespace

StorageBucket::StorageBucket(Client *client, QString bucket) : m_client(client), m_bucket(std::move(bucket)) {}

QCoro::Task<QString> StorageBucket::upload(QString path, QByteArray data, QString contentType,
                                           UploadOptions options) const
{
    return runUpload(m_client, m_bucket, std::move(path), std::move(data), std::move(contentType), std::move(options));
}

QCoro::Task<QUrl> StorageBucket::createSignedUrl(QString path, int expiresInSeconds) const
{
    return runSign(m_client, m_bucket, std::move(path), expiresInSeconds);
}

QCoro::Task<QJsonArray> StorageBucket::remove(QStringList paths) const
{
    return runRemove(m_client, m_bucket, std::move(paths));
}

QCoro::Task<QByteArray> StorageBucket::download(QString path) const
{
    return runDownload(m_client, m_bucket, std::move(path));
}

QCoro::Task<QString> StorageBucket::runUpload(Client *client, QString bucket, QString path, QByteArray data,
                                              QString contentType, UploadOptions options)
{
    HttpRequest req;
    req.method = "POST";
    req.url = objectUrl(client, {}, bucket, path);
    // An empty content type is sent as plain binary data.
    req.addHeader("Content-Type", contentType.isEmpty() ? "application/octet-stream" : contentType.toUtf8());
    req.addHeader("Cache-Control", "max-age=" + options.cacheControl.toUtf8());
    req.addHeader("x-upsert", options.upsert ? "true" : "false");
    req.body = std::move(data);
    HttpResponse r = co_await client->send(req);
    co_await throwIfFailed(client, r);
    QJsonValue json = co_await client->decodeJson(r.body);
    const QString key = json.toObject().value(u"Key").toString();
    // If the answer names no key, the result is put together from bucket and path, in unencoded
    // form.
    co_return key.isEmpty() ? bucket + u'/' + path : key;
}

QCoro::Task<QUrl> StorageBucket::runSign(Client *client, QString bucket, QString path, int seconds)
{
    HttpRequest req;
    req.method = "POST";
    req.url = objectUrl(client, QStringLiteral("/sign"), bucket, path);
    req.addHeader("Content-Type", "application/json");
    req.body = QJsonDocument(QJsonObject{{"expiresIn", seconds}}).toJson(QJsonDocument::Compact);
    HttpResponse r = co_await client->send(req);
    co_await throwIfFailed(client, r);
    QJsonValue json = co_await client->decodeJson(r.body);
    const QString signedPath = json.toObject().value(u"signedURL").toString();
    // A successful status without a link is still a failure for the caller, so it throws as well.
    if (signedPath.isEmpty())
        throw StorageError(QStringLiteral("No signed URL returned by API"), r.status, QString::number(r.status), {}, {});
    // The link is relative to the storage service.
    const QUrl base = client->serviceUrl(QStringLiteral("/storage/v1"));
    // The strings are joined directly, because resolving a path with a leading slash against the
    // base would drop /storage/v1.
    co_return QUrl(base.toString() + signedPath);
}

QCoro::Task<QJsonArray> StorageBucket::runRemove(Client *client, QString bucket, QStringList paths)
{
    HttpRequest req;
    req.method = "DELETE";
    // The URL names only the bucket; the objects to delete are listed in the body, so one request
    // covers all paths.
    req.url = objectUrl(client, {}, bucket, {});
    req.addHeader("Content-Type", "application/json");
    req.body = QJsonDocument(QJsonObject{{"prefixes", QJsonArray::fromStringList(paths)}})
                   .toJson(QJsonDocument::Compact);
    HttpResponse r = co_await client->send(req);
    co_await throwIfFailed(client, r);
    QJsonValue json = co_await client->decodeJson(r.body);
    // A body that is not an array gives an empty array.
    co_return json.toArray();
}

QCoro::Task<QByteArray> StorageBucket::runDownload(Client *client, QString bucket, QString path)
{
    HttpRequest req;
    req.url = objectUrl(client, QStringLiteral("/authenticated"), bucket, path);
    HttpResponse r = co_await client->send(req);
    co_await throwIfFailed(client, r);
    co_return r.body;
}

} // namespace supa
