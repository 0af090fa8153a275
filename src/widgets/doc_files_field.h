#pragma once

#include "core/file_dialogs.h"
#include "core/photo_picker.h"
#include "core/photo_storage.h"
#include "core/url_launcher.h"
#include "widgets/upload_button.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace kavlo {

class FlowLayout;
class PhotoThumb;

// What the field talks to; all of them outlive it.
struct DocFilesServices {
    PhotoStorage *storage = nullptr;
    PhotoPicker *picker = nullptr;
    FileDialogs *dialogs = nullptr;
    UrlLauncher *launcher = nullptr;
};

struct DocFilesOptions {
    QString folder{};           // storage folder of new files
    // When set, read at each upload in place of `folder` (a folder named by the time).
    std::function<QString()> folderOf{};
    QList<QJsonObject> files{}; // {"path", "type"} entries, in order
    std::function<void(const QList<QJsonObject> &)> onChanged{};
    // Owned by the caller: the field appends the path of every file it stores, and drops
    // a path again when its file is removed (and deleted) in the same edit.
    QStringList *newPaths = nullptr;
    // Owned by the caller: paths of files the stored record names that the user removed.
    // The field never deletes those; the caller deletes them after its save succeeded.
    QStringList *removedPaths = nullptr;
    QString label = QStringLiteral("ID / Patentë"); // empty: no label
    QString uploadTooltip = QStringLiteral("Ngarko foto ose PDF");
    bool readOnly = false;
    int thumbSize = 48;
};

// A client's identity documents, pictures and PDF files, with adding, removing and
// opening. It reports every change through onChanged.
class DocFilesField : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 maxPdfBytes = 15728640; // 15 MiB

    DocFilesField(DocFilesServices services, DocFilesOptions options, QWidget *parent = nullptr);

    QList<QJsonObject> files() const { return m_files; }
    void setFiles(const QList<QJsonObject> &files);
    bool isUploading() const { return m_uploading; }
    bool isReadOnly() const { return m_options.readOnly; }
    // The upload chip, null while uploading or read-only.
    UploadButton *uploadButton() const { return m_upload; }
    QList<PhotoThumb *> thumbs() const;
    // The PDF chips, in entry order; each holds a "pdfOpen" and (unless read-only) a
    // "pdfRemove" button.
    QList<QWidget *> pdfChips() const;
    QList<QWidget *> shownItems() const { return m_items; }

    // What the menu, the remove marks and the PDF chips run.
    QCoro::Task<void> add(UploadSource source);
    QCoro::Task<void> remove(int index);
    QCoro::Task<void> openPdf(QString path);

signals:
    void uploadingChanged(bool uploading);

private:
    static QCoro::Task<void> addTo(QPointer<DocFilesField> self, UploadSource source);
    static QCoro::Task<void> removeFrom(QPointer<DocFilesField> self, int index);
    static QCoro::Task<void> open(QPointer<DocFilesField> self, QString path);
    void report(const QList<QJsonObject> &files);
    void setUploading(bool on);
    void rebuild();
    bool storedInThisEdit(const QString &path) const;

    DocFilesServices m_services;
    DocFilesOptions m_options;
    QList<QJsonObject> m_files;
    QStringList m_uploaded; // stored by this field during the edit
    bool m_uploading = false;
    FlowLayout *m_flow;
    QList<QWidget *> m_items;
    UploadButton *m_upload = nullptr;
};

} // namespace kavlo
