/*
 * Stores, links, fetches and shrinks a company's photos. An upload gets a path built from the
 * clock and the byte count; url() later exchanges that path for a signed link, reused from a
 * process-wide cache until its time is up, and deleting a file drops its link there too. Downloads
 * go through a network manager the object creates on first use and owns. Shrinking needs no object
 * and hands back its input when it cannot decode or encode it.
 */
#include "core/photo_service.h"

#include <supa/client.h>
#include <supa/errors.h>
#include <supa/reply_limit.h>

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include <mutex>

namespace kavlo {

namespace {
const QString kBucket = QStringLiteral("photos");
constexpr int kLinkSeconds = 3600;
// Shorter than the link's own life, so a link from the cache still has about 600 seconds (3600 -
// 3000) left.
constexpr int kCacheSeconds = 3000;

struct CachedLink {
    QString url;
    QDateTime validUntil;
};

QHash<QString, CachedLink> &linkCache()
{
    static QHash<QString, CachedLink> cache;
    return cache;
}
} // namespace

// Neither the client nor the clock is owned; both must outlive the service.
PhotoService::PhotoService(supa::Client *client, QString companyId, const Clock &clock)
    : m_client(client), m_companyId(std::move(companyId)), m_clock(clock)
{
}

PhotoService::~PhotoService()
{
    delete m_nam;
}

void PhotoService::clearLinkCache()
{
    linkCache().clear();
}

QString PhotoService::pathFor(const QString &folder, qint64 msecs, qsizetype length, const QString &ext) const
{
    // For company "a", folder "x", 1000 ms and 20000 bytes this gives "companies/a/x/1000-54.jpg",
    // as 20000 - 2 * 9973 = 54. One arg() call fills all markers in a single pass, so a "%3"
    // inside a folder name stays as it is.
    return QStringLiteral("companies/%1/%2/%3-%4.%5")
        .arg(m_companyId, folder, QString::number(msecs), QString::number(length % 9973), ext);
}

QCoro::Task<QString> PhotoService::upload(QByteArray bytes, QString folder, QString ext, QString contentType)
{
    const QString path = pathFor(folder, m_clock.now().toMSecsSinceEpoch(), bytes.size(), ext);
    supa::UploadOptions options;
    options.cacheControl = QStringLiteral("3600");
    options.upsert = false;
    auto task = m_client->storage(kBucket).upload(path, bytes, contentType, options);
    co_await std::move(task);
    co_return path;
}

QCoro::Task<QString> PhotoService::url(QString path)
{
    const QDateTime now = m_clock.now();
    const auto it = linkCache().constFind(path);
    if (it != linkCache().cend() && it->validUntil > now)
        co_return it->url;
    auto task = m_client->storage(kBucket).createSignedUrl(path, kLinkSeconds);
    const QUrl link = co_await std::move(task);
    const QString text = link.toString(QUrl::FullyEncoded);
    // Counted from before the request, so a slow signing shortens the entry's life and cannot
    // stretch it past the link's.
    linkCache().insert(path, CachedLink{text, now.addSecs(kCacheSeconds)});
    co_return text;
}

QCoro::Task<QUrl> PhotoService::signedUrl(QString path)
{
    auto task = url(std::move(path));
    const QString text = co_await std::move(task);
    co_return QUrl(text, QUrl::StrictMode);
}

QCoro::Task<void> PhotoService::remove(QStringList paths)
{
    if (paths.isEmpty())
        co_return;
    auto task = m_client->storage(kBucket).remove(paths);
    co_await std::move(task);
    // Reached only when the removal did not throw; after a failure the links stay cached.
    for (const QString &p : std::as_const(paths))
        linkCache().remove(p);
}

namespace {
std::chrono::milliseconds g_downloadIdle{25000};
qint64 g_downloadMax = 32 * 1024 * 1024;
} // namespace

void PhotoService::setDownloadLimits(std::chrono::milliseconds idle, qint64 maxBytes)
{
    g_downloadIdle = idle;
    g_downloadMax = maxBytes;
}

QCoro::Task<QByteArray> PhotoService::download(QUrl url)
{
    if (!m_nam)
        m_nam = new QNetworkAccessManager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Counted from the last byte that came: a slow line still brings a large photo, a server
    // that accepts and stays silent does not hold the picture's spinner for good.
    request.setTransferTimeout(int(g_downloadIdle.count()));
    QNetworkReply *reply = m_nam->get(request);
    const auto tooLarge = supa::limitReplyBytes(reply, g_downloadMax);
    co_await qCoro(reply).waitForFinished();
    // Deletion waits for the event loop and nothing below suspends, so the reply stays readable
    // until the return.
    reply->deleteLater();
    // Tested before the cancel codes, so an oversized file is reported as such even if its reply
    // also ended as cancelled.
    if (*tooLarge)
        throw supa::ReplyTooLargeError(QStringLiteral("Fotoja është më e madhe se sa pranohet."));
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        throw supa::TimeoutError(QStringLiteral("Fotoja nuk u shkarkua: serveri nuk u përgjigj në kohë."));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer came; an answer such as 404 also sets an error, but goes on to
    // the StorageError below with its status.
    if (reply->error() != QNetworkReply::NoError && status == 0)
        throw supa::NetworkError(supa::NetworkError::Kind::Other, reply->errorString());
    if (status < 200 || status >= 300)
        throw supa::StorageError(reply->errorString(), status, QString::number(status), QString(), QString());
    co_return reply->readAll();
}

QByteArray PhotoService::shrinkSync(const QByteArray &bytes, int maxSide, int quality)
{
    if (bytes.size() < 256000)
        return bytes;
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    // Turned upright while decoding, so the size below is the upright one.
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid())
        return bytes;
    QSize upright = stored;
    // Every quarter turn, mirrored or not, carries the Rotate90 bit (270 degrees is Rotate90 plus
    // Rotate180), so this one test finds all cases where width and height swap.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        upright.transpose();
    // A phone photo decodes to more than Qt's default 128 MB allowance. The limit is
    // process-wide: raise it once, not from every worker at the same time.
    static std::once_flag raised;
    std::call_once(raised, [] { QImageReader::setAllocationLimit(1024); });
    if (std::max(upright.width(), upright.height()) > maxSide) {
        // Stored 4000x3000 with a quarter turn is 3000x4000 upright; with maxSide 1600 the target
        // is 1200x1600, handed to the reader turned back as 1600x1200.
        QSize target = upright.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
        if (upright.width() >= upright.height())
            target.setWidth(maxSide);
        else
            target.setHeight(maxSide);
        // setScaledSize takes the size before rotation.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            target.transpose();
        reader.setScaledSize(target);
    }
    // A picture already within maxSide is decoded at full size and still re-encoded as JPEG.
    const QImage image = reader.read();
    if (image.isNull())
        return bytes;
    QByteArray out;
    QBuffer outBuffer(&out);
    outBuffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&outBuffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        return bytes;
    return out;
}

QCoro::Task<QByteArray> PhotoService::shrink(QByteArray bytes, int quality)
{
    QFuture<QByteArray> future = QtConcurrent::run(
        [](QByteArray b, int q) { return shrinkSync(b, 1600, q); }, std::move(bytes), quality);
    co_return co_await future;
}

} // namespace kavlo
