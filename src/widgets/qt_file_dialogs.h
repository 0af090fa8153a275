#pragma once

#include "core/file_dialogs.h"

namespace kavlo {

// The file dialogs on QFileDialog, opened with open() so that nothing waits in a nested
// event loop.
class QtFileDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> openFile(QObject *context, FileTypeGroup types) override;
    QCoro::Task<QStringList> openPictures(QObject *context) override;
    QCoro::Task<std::optional<QString>> savePath(QObject *context, QString suggestedName,
                                                 FileTypeGroup types) override;

    // "PDF (*.pdf)"
    static QString nameFilter(const FileTypeGroup &types);
};

} // namespace kavlo
