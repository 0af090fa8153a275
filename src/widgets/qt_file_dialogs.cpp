/*
 * Asks the user for file paths through coroutines built on QFileDialog. The three dialog calls
 * each configure a heap-allocated dialog and hand it to `run`, which opens it, suspends until
 * `finished` arrives, reads the selection and schedules the deletion. Cancelling yields an empty
 * list, which the single-path calls turn into `nullopt`.
 */
#include "widgets/qt_file_dialogs.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>

#include <QCoro/QCoroSignal>

namespace kavlo {

namespace {

QWidget *parentWidget(QObject *context)
{
    // A context that is null or not a widget gives no parent, so the dialog then opens as an
    // independent window.
    auto *w = qobject_cast<QWidget *>(context);
    return w ? w->window() : nullptr;
}

// Shows `dialog` and completes with the chosen files; empty when it was cancelled.
QCoro::Task<QStringList> run(QFileDialog *dialog)
{
    // The parent window owns the dialog and may destroy it during the wait; the guard then turns
    // null instead of dangling.
    const QPointer<QFileDialog> guard(dialog);
    // Deletion on close could remove the dialog before `finished` reaches the waiter, so it is
    // left to `deleteLater` below.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setLocale(QLocale());
    // The detail view's columns as wide as their Albanian captions ("Madhësia"), which are
    // longer than the English ones the toolkit sized them for.
    for (QHeaderView *header : dialog->findChildren<QHeaderView *>()) {
        header->setMinimumSectionSize(header->fontMetrics().horizontalAdvance(QStringLiteral("Madhësia")) +
                                      24);
        // Starts at 1: the first column keeps its own resize mode, the others follow their
        // contents.
        for (int i = 1; i < header->count(); ++i)
            header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
    }
    dialog->open();
    auto finishing = qCoro(dialog, &QFileDialog::finished);
    const std::optional<int> result = co_await finishing;
    QStringList files;
    // The selection must be read before the deletion is scheduled, and only after an accepted
    // close.
    if (guard && result && *result == QDialog::Accepted)
        files = guard->selectedFiles();
    if (guard)
        guard->deleteLater();
    co_return files;
}

} // namespace

QString QtFileDialogs::nameFilter(const FileTypeGroup &types)
{
    QStringList globs;
    for (const QString &ext : types.extensions)
        globs.append(QStringLiteral("*.") + ext);
    // Extensions come without a dot: label "Foto" with "jpg" and "png" gives "Foto (*.jpg *.png)".
    // The two-argument `arg` substitutes in one pass, so a "%2" inside the label stays literal.
    return QStringLiteral("%1 (%2)").arg(types.label, globs.join(QLatin1Char(' ')));
}

QCoro::Task<std::optional<QString>> QtFileDialogs::openFile(QObject *context, FileTypeGroup types)
{
    auto *dialog = new QFileDialog(parentWidget(context));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(nameFilter(types));
    auto running = run(dialog);
    const QStringList files = co_await running;
    if (files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

QCoro::Task<QStringList> QtFileDialogs::openPictures(QObject *context)
{
    auto *dialog = new QFileDialog(parentWidget(context));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QStringList globs;
    // The filter follows the image formats that the installed Qt plugins can read, so it can
    // differ between machines.
    for (const QByteArray &fmt : QImageReader::supportedImageFormats())
        globs.append(QStringLiteral("*.") + QString::fromLatin1(fmt));
    dialog->setNameFilter(QStringLiteral("Foto (%1)").arg(globs.join(QLatin1Char(' '))));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    auto running = run(dialog);
    co_return co_await running;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::savePath(QObject *context, QString suggestedName,
                                                            FileTypeGroup types)
{
    auto *dialog = new QFileDialog(parentWidget(context));
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // No default suffix: the chosen path is used exactly as the dialog returns it.
    dialog->setNameFilter(nameFilter(types));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // `AnyFile` mode lets this name be one that does not exist yet.
    dialog->selectFile(suggestedName);
    auto running = run(dialog);
    const QStringList files = co_await running;
    if (files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

} // namespace kavlo
