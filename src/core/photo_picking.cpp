/*
 * Takes one choice of pictures through to stored paths: the chooser gives file names, then each
 * file is read and shrunk on a worker thread and uploaded before the next begins. A failed file
 * costs only its own path, so of three files with a bad second one, two paths come back. The
 * references passed in must outlive the coroutine, which uses them after suspending.
 */
#include "core/photo_picking.h"

#include <QFile>
#include <QPointer>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace kavlo {

namespace {
// Rethrows to reach the message, so `e` must not be null; anything not derived from std::exception
// gives "?".
QString textOf(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
    }
    return QStringLiteral("?");
}

QByteArray readAndShrink(QString file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(f.errorString().toStdString());
    return PhotoService::shrinkSync(f.readAll(), 1600, 82);
}
} // namespace

QCoro::Task<QStringList> pickAndUploadPhotos(QObject *page, PhotoStorage &photos, PictureSource &source,
                                             Feedback &feedback, QString folder)
{
    // The page may be destroyed during a co_await; the guard then turns null and toasts are
    // skipped, while the remaining uploads still run.
    QPointer<QObject> guard(page);
    QStringList files;
    std::exception_ptr pickError;
    try {
        auto choosing = source.choosePictures(page);
        files = co_await std::move(choosing);
    } catch (...) {
        pickError = std::current_exception();
    }
    if (pickError) {
        if (guard)
            feedback.errorToast(guard, QStringLiteral("Nuk u hap kamera/galeria: ") + textOf(pickError));
        co_return QStringList{};
    }
    QStringList stored;
    for (const QString &file : std::as_const(files)) {
        std::exception_ptr fileError;
        try {
            QFuture<QByteArray> shrinking = QtConcurrent::run(readAndShrink, file);
            const QByteArray bytes = co_await shrinking;
            auto upload = photos.upload(bytes, folder, QStringLiteral("jpg"), QStringLiteral("image/jpeg"));
            stored << co_await std::move(upload);
        } catch (...) {
            fileError = std::current_exception();
        }
        if (fileError && guard)
            feedback.errorToast(guard, QStringLiteral("Fotoja nuk u ngarkua: ") + textOf(fileError));
    }
    co_return stored;
}

} // namespace kavlo
