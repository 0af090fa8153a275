/*
 * Keeps decoded pictures in a QCache keyed by the link's text. load() answers from it or
 * downloads, decodes and inserts.
 */
#include "widgets/image_cache.h"

#include <QBuffer>
#include <QImageReader>

#include <stdexcept>

namespace kavlo {

ImageCache::ImageCache(qint64 maxBytes) : m_images(int(qMax<qint64>(1, maxBytes / 1024))) {}

ImageCache &ImageCache::shared()
{
    static ImageCache cache;
    return cache;
}

// The cache owns the result, and a later insert() or clear() may delete it, so copy it before
// then.
const QImage *ImageCache::find(const QUrl &url) const
{
    return m_images.object(url.toString());
}

void ImageCache::insert(const QUrl &url, const QImage &image)
{
    // Tiny pictures still cost 1, so they count towards the limit; 4,000,000 bytes cost 3906.
    m_images.insert(url.toString(), new QImage(image), int(qMax<qint64>(1, image.sizeInBytes() / 1024)));
}

void ImageCache::clear()
{
    m_images.clear();
}

QCoro::Task<QImage> ImageCache::load(PhotoStorage &storage, QUrl url)
{
    if (const QImage *hit = find(url))
        co_return *hit;
    auto download = storage.download(url);
    QByteArray bytes = co_await download;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error("not a picture");
    insert(url, image);
    co_return image;
}

} // namespace kavlo
