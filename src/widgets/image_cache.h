#pragma once

#include "core/photo_storage.h"

#include <QCache>
#include <QImage>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace kavlo {

// Decoded pictures by their signed link, up to a total size, so that a thumbnail built
// again shows its picture without downloading it again.
class ImageCache {
public:
    explicit ImageCache(qint64 maxBytes = 64 * 1024 * 1024);
    static ImageCache &shared();

    const QImage *find(const QUrl &url) const;
    void insert(const QUrl &url, const QImage &image);
    void clear();
    // The picture behind `url`: from the cache, or downloaded and decoded. Throws when the
    // download fails or the bytes are no picture.
    QCoro::Task<QImage> load(PhotoStorage &storage, QUrl url);

private:
    QCache<QString, QImage> m_images; // cost in KiB
};

} // namespace kavlo
