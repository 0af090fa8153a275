/*
 * Gives widgets one access point for dialogs, links, preferences, printing, photo picking and
 * error messages. of() returns the override if one is set, otherwise the object kept as a child of
 * the widget's window, creating it when needed. The picture source and photo picker refer back to
 * their owning object and ask it for its parts at call time, so a replaced part is used from the
 * next call on.
 */
#include "widgets/page_services.h"

#include "core/photo_picking.h"
#include "core/store.h"
#include "widgets/messenger.h"
#include "widgets/qt_file_dialogs.h"
#include "widgets/qt_printing.h"
#include "widgets/qt_url_launcher.h"

#include <QPointer>
#include <QPrinter>
#include <QWidget>

namespace kavlo {

namespace {

// Not owned. It takes precedence over the windows' own services until it is reset or destroyed.
PageServices *g_override = nullptr;

class QtPictureSource final : public PictureSource {
public:
    explicit QtPictureSource(const PageServices &services) : m_services(services) {}
    QCoro::Task<QStringList> choosePictures(QObject *context) override
    {
        return m_services.fileDialogs().openPictures(context);
    }

private:
    // The referenced services own this object, so the reference outlives it.
    const PageServices &m_services;
};

class ToastFeedback final : public Feedback {
public:
    void errorToast(QObject *page, const QString &text) override
    {
        // A null page, an object that is no widget, or a widget without a messenger drops the
        // message quietly.
        auto *widget = qobject_cast<QWidget *>(page);
        if (Messenger *m = widget ? Messenger::of(widget) : nullptr)
            m->showToast(text, true);
    }
};

// The picker DocFilesField takes, over the services' own picture source and feedback.
class ServicesPhotoPicker final : public PhotoPicker {
public:
    explicit ServicesPhotoPicker(const PageServices &services) : m_services(services) {}
    QCoro::Task<QStringList> pickAndUpload(QObject *context, PhotoStorage &storage, bool, QString folder) override
    {
        return pickAndUploadPhotos(context, storage, m_services.pictureSource(), m_services.feedback(),
                                   std::move(folder));
    }

private:
    const PageServices &m_services;
};

} // namespace

// The two helpers given *this only store the reference here, so it does not matter that later
// members are not yet built.
PageServices::PageServices(QObject *parent)
    : QObject(parent), m_fileDialogs(std::make_unique<QtFileDialogs>()),
      m_pictures(std::make_unique<QtPictureSource>(*this)), m_urls(std::make_unique<QtUrlLauncher>()),
      m_preferences(filePreferences()), m_printing(std::make_unique<QtPrinting>()),
      m_feedback(std::make_unique<ToastFeedback>()), m_picker(std::make_unique<ServicesPhotoPicker>(*this))
{
}

PageServices::~PageServices()
{
    // Keeps of() from returning a destroyed override.
    if (g_override == this)
        g_override = nullptr;
}

PageServices &PageServices::of(const QWidget *widget)
{
    if (g_override)
        return *g_override;
    QWidget *window = widget ? widget->window() : nullptr;
    Q_ASSERT(window);
    // Only direct children count, which is where the line below puts a new one. The window as
    // parent also ends its life with the window.
    if (auto *found = window->findChild<PageServices *>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new PageServices(window);
}

void PageServices::setOverride(PageServices *services) { g_override = services; }

// Each setter destroys the previous implementation, so a reference obtained earlier from the
// matching getter must not be used afterwards.
void PageServices::setFileDialogs(std::unique_ptr<FileDialogs> dialogs) { m_fileDialogs = std::move(dialogs); }
void PageServices::setPictureSource(std::unique_ptr<PictureSource> source) { m_pictures = std::move(source); }
void PageServices::setUrlLauncher(std::unique_ptr<UrlLauncher> launcher) { m_urls = std::move(launcher); }
void PageServices::setPreferences(std::unique_ptr<Preferences> preferences)
{
    m_preferences = std::move(preferences);
}
void PageServices::setPrinting(std::unique_ptr<PrintSeam> printing) { m_printing = std::move(printing); }
void PageServices::setFeedback(std::unique_ptr<Feedback> feedback) { m_feedback = std::move(feedback); }

QCoro::Task<QStringList> PageServices::pickPhotos(QWidget *page, QString folder)
{
    // Source and feedback are passed as references to the current parts, so they must stay in
    // place while the task runs.
    return pickAndUploadPhotos(page, KavloStore::of(page)->photos(), *m_pictures, *m_feedback, std::move(folder));
}

} // namespace kavlo
