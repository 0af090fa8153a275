#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace kavlo {

// One group of file types a dialog offers, e.g. {"PDF", {"pdf"}, {"application/pdf"}}.
struct FileTypeGroup {
    QString label;
    QStringList extensions;
    QStringList mimeTypes;
};

// The platform's file dialogs. None of them blocks: each completes when the user closes
// the dialog; a cancelled dialog gives none (or an empty list).
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual QCoro::Task<std::optional<QString>> openFile(QObject *context, FileTypeGroup types) = 0;
    virtual QCoro::Task<QStringList> openPictures(QObject *context) = 0;
    virtual QCoro::Task<std::optional<QString>> savePath(QObject *context, QString suggestedName,
                                                         FileTypeGroup types) = 0;
};

} // namespace kavlo
