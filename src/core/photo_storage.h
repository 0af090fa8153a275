#pragma once
#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace kavlo {

// The company's file storage as the file widgets use it. Files are named by their storage
// path; a path becomes a signed link only to be shown or opened. Failures are thrown.
class PhotoStorage {
public:
    virtual ~PhotoStorage() = default;
    // Stores the bytes under `folder` with a new name ending in `ext`; gives the path.
    virtual QCoro::Task<QString> upload(QByteArray bytes, QString folder, QString ext,
                                        QString contentType) = 0;
    virtual QCoro::Task<QUrl> signedUrl(QString path) = 0;
    virtual QCoro::Task<void> remove(QStringList paths) = 0;
    // The bytes behind a signed link.
    virtual QCoro::Task<QByteArray> download(QUrl url) = 0;
};

} // namespace kavlo
