#pragma once

#include "core/file_dialogs.h"
#include "core/photo_picker.h"
#include "core/picture_source.h"
#include "core/preferences.h"
#include "core/url_launcher.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>

class QPrinter;
class QWidget;

namespace kavlo {

// Chooses a printer. Production asks with the system's print dialog, opened without a
// nested event loop; tests hand out a printer that writes a PDF file.
class PrintSeam {
public:
    virtual ~PrintSeam() = default;
    // None when the user cancelled.
    virtual QCoro::Task<std::unique_ptr<QPrinter>> choosePrinter(QWidget *context, QString documentName) = 0;
};

// The platform seams a page uses, one object per top-level window. Qt implementations by
// default; a test installs its fakes for every window with setOverride().
class PageServices : public QObject {
    Q_OBJECT
public:
    // Qt implementations of every seam.
    explicit PageServices(QObject *parent = nullptr);
    ~PageServices() override;

    // The services of the window `widget` is in, made on first use; the override when set.
    static PageServices &of(const QWidget *widget);
    // Every later of() answers `services` (not owned); nullptr goes back to per-window ones.
    static void setOverride(PageServices *services);

    FileDialogs &fileDialogs() const { return *m_fileDialogs; }
    PictureSource &pictureSource() const { return *m_pictures; }
    UrlLauncher &urlLauncher() const { return *m_urls; }
    Preferences &preferences() const { return *m_preferences; }
    PrintSeam &printing() const { return *m_printing; }
    // Error toasts on the page's window.
    Feedback &feedback() const { return *m_feedback; }

    void setFileDialogs(std::unique_ptr<FileDialogs> dialogs);
    void setPictureSource(std::unique_ptr<PictureSource> source);
    void setUrlLauncher(std::unique_ptr<UrlLauncher> launcher);
    void setPreferences(std::unique_ptr<Preferences> preferences);
    void setPrinting(std::unique_ptr<PrintSeam> printing);
    void setFeedback(std::unique_ptr<Feedback> feedback);

    // Pictures chosen with pictureSource(), failures through feedback(), for DocFilesField.
    PhotoPicker &photoPicker() const { return *m_picker; }

    // Lets the user choose pictures and stores each, shrunk, under `folder` with the
    // store's photo service (the store of `page`'s scope). Gives the stored paths in the
    // chosen order; never throws; failures are the page's toasts; stops once `page` is gone.
    QCoro::Task<QStringList> pickPhotos(QWidget *page, QString folder);

private:
    std::unique_ptr<FileDialogs> m_fileDialogs;
    std::unique_ptr<PictureSource> m_pictures;
    std::unique_ptr<UrlLauncher> m_urls;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<PrintSeam> m_printing;
    std::unique_ptr<Feedback> m_feedback;
    std::unique_ptr<PhotoPicker> m_picker;
};

} // namespace kavlo
