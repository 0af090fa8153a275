/*
 * Keeps uploaded bytes in a map by path and converts each path to a fixed link and back, so an
 * upload, its signed link and a later download lead to the same bytes. The public flags choose
 * failures and are read while a call runs. Failures are thrown inside the task, so they reach the
 * caller when it awaits.
 */
#pragma once
// In-memory file storage for widget tests: stable signed links, a log of calls, failures
// and held uploads on demand.
#include "core/photo_storage.h"

#include <QMap>
#include <QObject>
#include <QSet>

#include <QCoro/QCoroSignal>

#include <stdexcept>

namespace kavlo::test {

// QObject provides the released() signal that held uploads wait on. Releasing wakes the uploads
// waiting then, but holdUploads stays set, so later ones wait again.
class FakePhotoStorage : public QObject, public kavlo::PhotoStorage {
    Q_OBJECT
public:
    QMap<QString, QByteArray> objects;
    QStringList log; // "upload <path>", "url <path>", "remove <path>", "download <url>"
    QSet<QString> failingLinks;
    bool failRemove = false;
    bool failUpload = false;
    bool holdUploads = false;
    int downloads = 0;
    int uploads = 0;

    // Lets held uploads finish.
    void release() { emit released(); }

    static QUrl linkOf(const QString &path)
    {
        return QUrl(QStringLiteral("https://files.test/signed/") + path);
    }

    QCoro::Task<QString> upload(QByteArray bytes, QString folder, QString ext, QString) override
    {
        if (holdUploads) {
            auto waiting = qCoro(this, &FakePhotoStorage::released);
            co_await waiting;
        }
        // Checked after the wait, so a test can still decide the outcome of a held upload. A
        // failed upload leaves no object, log entry or count.
        if (failUpload)
            throw std::runtime_error("ruajtja dështoi");
        // The number runs across folders: a first upload to "cars" gives "cars/file-1.jpg", a next
        // one to "docs" gives "docs/file-2.jpg".
        const QString path = QStringLiteral("%1/file-%2.%3").arg(folder).arg(++uploads).arg(ext);
        objects.insert(path, bytes);
        log.append(QStringLiteral("upload ") + path);
        co_return path;
    }

    QCoro::Task<QUrl> signedUrl(QString path) override
    {
        log.append(QStringLiteral("url ") + path);
        if (failingLinks.contains(path))
            throw std::runtime_error("lidhja dështoi");
        co_return linkOf(path);
    }

    QCoro::Task<void> remove(QStringList paths) override
    {
        for (const QString &p : paths)
            log.append(QStringLiteral("remove ") + p);
        // Fails after logging but before removing, so the attempt is visible and the objects all
        // remain.
        if (failRemove)
            throw std::runtime_error("fshirja dështoi");
        for (const QString &p : paths)
            objects.remove(p);
        co_return;
    }

    QCoro::Task<QByteArray> download(QUrl url) override
    {
        ++downloads;
        log.append(QStringLiteral("download ") + url.toString());
        // An empty path yields the bare prefix, whose length is cut off to recover the path that
        // linkOf() was given.
        const QString prefix = linkOf({}).toString();
        const QString path = url.toString().mid(prefix.size());
        if (!objects.contains(path))
            throw std::runtime_error("nuk u gjet");
        co_return objects.value(path);
    }

signals:
    void released();
};

} // namespace kavlo::test
