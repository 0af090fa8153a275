/*
 * Shows a document's stored files as picture thumbnails and PDF chips, and lets the user add, open
 * and remove them. The list of entries is the source of truth: a change replaces it and rebuild
 * makes all the items anew. Adding, removing and opening are coroutines that hold the field
 * through a QPointer, because it can be deleted while they wait for a file choice or the storage.
 * Paths stored during this edit are tracked apart from older ones: removing a new file deletes it
 * from storage, while removing an older one only notes its path. The services must outlive any
 * operation under way.
 */
#include "widgets/doc_files_field.h"

#include "core/format.h"
#include "core/write_outcome.h"
#include "theme/icons.h"
#include "theme/tokens.h"
#include "widgets/dialogs.h"
#include "widgets/flow_layout.h"
#include "widgets/photo_thumb.h"
#include "widgets/spinner.h"
#include "widgets/system_texts.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QToolButton>

#include <stdexcept>
#include <variant>

namespace kavlo {

namespace {

// A missing path gives an empty string. Going through QVariant also turns a number into text,
// which QJsonValue's own toString would not.
QString entryPath(const QJsonObject &entry)
{
    return entry.value(QStringLiteral("path")).toVariant().toString();
}
// Whatever is not marked exactly as "pdf", an entry without a type included, is shown as a
// picture.
bool isPdf(const QJsonObject &entry)
{
    return entry.value(QStringLiteral("type")).toString() == QLatin1String("pdf");
}

QJsonObject newEntry(const QString &path, const char *type)
{
    return QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("type"), QString::fromLatin1(type)}};
}

QString errorText(const std::exception &e)
{
    return errorDetail(e);
}

// The chosen PDF's bytes, or the refusal to show: one over the limit is refused before its
// bytes are read, and a file that does not begin as a PDF does (a picture named .pdf) is not
// stored as one.
std::variant<QByteArray, QString> readPdf(const QString &file)
{
    const QString tooLarge = QStringLiteral("PDF-ja është shumë e madhe (max 15 MB).");
    if (QFileInfo(file).size() > DocFilesField::maxPdfBytes)
        return tooLarge;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("Skedari nuk u hap për lexim.");
    // Read one byte past the limit: a file that grew since is refused as well.
    QByteArray bytes = f.read(DocFilesField::maxPdfBytes + 1);
    if (bytes.size() > DocFilesField::maxPdfBytes)
        return tooLarge;
    if (!bytes.startsWith("%PDF-"))
        return QStringLiteral("Skedari i zgjedhur nuk është PDF.");
    return bytes;
}

// The day a stored file was stored, read from its name ("<ms>-<n>.pdf"); invalid when the
// name tells none.
QDate pdfDay(const QString &path)
{
    bool ok = false;
    // Takes the last part of the path, then what stands before its first hyphen:
    // "docs/1700000000000-2.pdf" gives 1700000000000, read as milliseconds and turned into a local
    // day. "scan.pdf" has no hyphen, so the whole name is tried as a number, fails and gives an
    // invalid date.
    const qint64 ms = path.section(QLatin1Char('/'), -1).section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
    return ok && ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms).date() : QDate();
}

// A PDF chip's text among several: its day, so that an old TPL and the new one can be told
// apart; its number among the field's PDFs when the name tells no day or two share one.
QString pdfLabel(const QString &path, int number, const QHash<QDate, int> &perDay)
{
    const QDate day = pdfDay(path);
    if (!day.isValid())
        return QStringLiteral("PDF ") + QString::number(number);
    // Noon stands in for the day because midnight can be missing where the clocks change.
    QString label = QStringLiteral("PDF ") + fmtD(QDateTime(day, QTime(12, 0)));
    // With PDFs 1 and 2 stored on one day and PDF 3 on another, the first two get " (1)" and "
    // (2)" after the day and the third shows its day alone.
    if (perDay.value(day) > 1)
        label += QStringLiteral(" (") + QString::number(number) + QLatin1Char(')');
    return label;
}

// Only builds the chip; rebuild finds its buttons by their object names and connects them, and
// pdfChips finds the chip by its own. A read-only chip has no remove button at all.
QWidget *pdfChip(bool readOnly, const QString &label)
{
    auto *chip = new QFrame;
    chip->setObjectName(QStringLiteral("pdfChip"));
    chip->setStyleSheet(QStringLiteral("QFrame#pdfChip { background: white; border: 1px solid #D1D9EC;"
                                       " border-radius: 8px; }"));
    auto *h = new QHBoxLayout(chip);
    h->setContentsMargins(4, 2, readOnly ? 4 : 2, 2);
    h->setSpacing(0);
    auto *open = new QToolButton;
    open->setObjectName(QStringLiteral("pdfOpen"));
    open->setIcon(kavloIcon(QStringLiteral("picture_as_pdf"), QColor(KavloColors::danger), 18));
    open->setIconSize(QSize(18, 18));
    open->setText(label);
    open->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    open->setCursor(Qt::PointingHandCursor);
    open->setStyleSheet(QStringLiteral("QToolButton { color: #0E1838; font-weight: 600; padding: 4px 6px;"
                                       " border-radius: 6px; }"));
    h->addWidget(open);
    if (!readOnly) {
        auto *del = new QToolButton;
        del->setObjectName(QStringLiteral("pdfRemove"));
        del->setToolTip(systemTexts().close);
        del->setIcon(kavloIcon(QStringLiteral("cancel"), QColor(KavloColors::muted), 16, IconStyle::Filled));
        del->setIconSize(QSize(16, 16));
        del->setFixedSize(24, 24);
        del->setStyleSheet(QStringLiteral("QToolButton { padding: 0; border-radius: 12px; }"));
        h->addWidget(del);
    }
    return chip;
}

} // namespace

// The file list is read from m_options and not from the parameter, which has been moved from by
// then; m_options must therefore be declared before m_files.
DocFilesField::DocFilesField(DocFilesServices services, DocFilesOptions options, QWidget *parent)
    : QWidget(parent), m_services(services), m_options(std::move(options)), m_files(m_options.files),
      m_flow(new FlowLayout(this, 6))
{
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The items wrap, so the height depends on the width, and a layout around the field has to ask
    // for it.
    p.setHeightForWidth(true);
    setSizePolicy(p);
    rebuild();
}

// For changes that come from outside: unlike report, it does not call onChanged, so a handler may
// use it without starting a loop.
void DocFilesField::setFiles(const QList<QJsonObject> &files)
{
    m_files = files;
    rebuild();
}

QList<PhotoThumb *> DocFilesField::thumbs() const
{
    // The item list also holds the label, the upload button, the spinner or the dash, so the
    // thumbnails have to be picked out by type.
    QList<PhotoThumb *> out;
    for (QWidget *w : m_items) {
        if (auto *t = qobject_cast<PhotoThumb *>(w))
            out.append(t);
    }
    return out;
}

QList<QWidget *> DocFilesField::pdfChips() const
{
    QList<QWidget *> out;
    for (QWidget *w : m_items) {
        if (w->objectName() == QLatin1String("pdfChip"))
            out.append(w);
    }
    return out;
}

void DocFilesField::rebuild()
{
    // Old items may be running the click that led here: let them go at the next turn.
    for (QWidget *w : std::as_const(m_items)) {
        // Deletion waits for the event loop, so the old item leaves the layout and is hidden now;
        // otherwise it would show beside its replacement.
        m_flow->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    m_items.clear();
    // The button was one of the items just dropped. The pointer stays null while the field is
    // read-only or uploading.
    m_upload = nullptr;
    auto put = [this](QWidget *w) {
        m_flow->addWidget(w);
        m_items.append(w);
    };

    if (!m_options.label.isEmpty()) {
        auto *label = new QLabel(m_options.label);
        label->setObjectName(QStringLiteral("docFilesLabel"));
        label->setFont(kavloFont(family::text, 12, 500));
        label->setStyleSheet(QStringLiteral("color: #4A5679; padding-right: 4px;"));
        put(label);
    }

    // Counted in a pass of its own, because the first label already depends on how many PDFs there
    // are and how many share its day. PDFs without a readable day are counted together under the
    // invalid date.
    QHash<QDate, int> pdfsPerDay;
    int pdfs = 0;
    for (const QJsonObject &entry : std::as_const(m_files))
        if (isPdf(entry)) {
            ++pdfs;
            ++pdfsPerDay[pdfDay(entryPath(entry))];
        }
    int pdfNumber = 0;
    // The remove handlers keep the index and not the entry. That holds because each replacement of
    // the list is followed by a rebuild, which makes new handlers with new indexes.
    for (int i = 0; i < m_files.size(); ++i) {
        const QJsonObject &entry = m_files[i];
        const QString path = entryPath(entry);
        if (isPdf(entry)) {
            ++pdfNumber;
            // One PDF alone keeps the plain chip.
            const QString label = pdfs == 1 ? QStringLiteral("PDF") : pdfLabel(path, pdfNumber, pdfsPerDay);
            QWidget *chip = pdfChip(m_options.readOnly, label);
            connect(chip->findChild<QToolButton *>(QStringLiteral("pdfOpen")), &QToolButton::clicked, this,
                    [this, path] { openPdf(path); });
            // Null on a read-only chip, which then gets no connection.
            if (auto *del = chip->findChild<QToolButton *>(QStringLiteral("pdfRemove")))
                connect(del, &QToolButton::clicked, this, [this, i] { remove(i); });
            put(chip);
        } else {
            std::function<void()> onRemove;
            if (!m_options.readOnly)
                onRemove = [this, i] { remove(i); };
            put(new PhotoThumb(*m_services.storage, path, m_options.thumbSize, onRemove));
        }
    }
    if (m_options.readOnly) {
        if (m_files.isEmpty()) {
            auto *dash = new QLabel(QStringLiteral("—"));
            dash->setObjectName(QStringLiteral("docFilesNone"));
            dash->setFont(kavloFont(family::text, 13));
            dash->setStyleSheet(QStringLiteral("color: #4A5679;"));
            put(dash);
        }
    } else if (m_uploading) {
        // Takes the place of the upload button, so no second upload can be started from the field
        // meanwhile. Removing stays possible.
        auto *spinner = new Spinner(18, 2, QColor(KavloColors::primary));
        spinner->setObjectName(QStringLiteral("docFilesSpinner"));
        put(spinner);
    } else {
        m_upload = new UploadButton([this](UploadSource s) { add(s); }, m_options.uploadTooltip,
                                    QStringLiteral("Fotografo dokumentin"));
        put(m_upload);
    }
    updateGeometry();
}

// The way for changes made in the field itself. The list is stored before onChanged runs, so a
// handler that reads the field's files sees the new state.
void DocFilesField::report(const QList<QJsonObject> &files)
{
    m_files = files;
    if (m_options.onChanged)
        m_options.onChanged(files);
    rebuild();
}

void DocFilesField::setUploading(bool on)
{
    m_uploading = on;
    rebuild();
    emit uploadingChanged(on);
}

// True for a path this field uploaded itself or one in the list the options point to, which may
// have been filled elsewhere.
bool DocFilesField::storedInThisEdit(const QString &path) const
{
    return m_uploaded.contains(path) || (m_options.newPaths && m_options.newPaths->contains(path));
}

QCoro::Task<void> DocFilesField::add(UploadSource source)
{
    // Passes a guarded pointer instead of working on this: after a wait the field may be gone, and
    // the coroutine can then tell.
    return addTo(QPointer<DocFilesField>(this), source);
}
QCoro::Task<void> DocFilesField::remove(int index)
{
    return removeFrom(QPointer<DocFilesField>(this), index);
}
QCoro::Task<void> DocFilesField::openPdf(QString path)
{
    return open(QPointer<DocFilesField>(this), path);
}

QCoro::Task<void> DocFilesField::addTo(QPointer<DocFilesField> self, UploadSource source)
{
    // The check and the setting of the flag have no wait between them, so two uploads cannot both
    // get through.
    if (!self || self->m_uploading)
        co_return;
    self->setUploading(true);
    // The services and the folder are copied before the first wait, as the cleanup below needs the
    // storage even when the field has gone.
    const DocFilesServices services = self->m_services;
    const QString folder = self->m_options.folderOf ? self->m_options.folderOf() : self->m_options.folder;
    try {
        QList<QJsonObject> added;
        QStringList stored;
        // Turns false when the file choice is cancelled or the PDF refused, and the list is then
        // left alone without a call to onChanged. The picture branch leaves it true, so there a
        // choice of nothing still reports the unchanged list.
        bool chosen = true;
        if (source == UploadSource::pdf) {
            const FileTypeGroup types{
                QStringLiteral("PDF"), {QStringLiteral("pdf")}, {QStringLiteral("application/pdf")}};
            auto choosing = services.dialogs->openFile(self, types);
            const std::optional<QString> file = co_await choosing;
            // Nothing has been stored at this point, so there is nothing to clean up.
            if (!self)
                co_return;
            chosen = file.has_value();
            if (chosen) {
                const std::variant<QByteArray, QString> read = readPdf(*file);
                if (const QString *refusal = std::get_if<QString>(&read)) {
                    showToast(self, *refusal, true);
                    chosen = false;
                } else {
                    auto uploading =
                        services.storage->upload(std::get<QByteArray>(read), folder, QStringLiteral("pdf"),
                                                 QStringLiteral("application/pdf"));
                    const QString path = co_await uploading;
                    // The path is noted even if the field went during the upload; the check after
                    // both branches then removes the file again.
                    stored.append(path);
                    added.append(newEntry(path, "pdf"));
                }
            }
        } else {
            auto picking = services.picker->pickAndUpload(self, *services.storage,
                                                          source == UploadSource::camera, folder);
            stored = co_await picking;
            for (const QString &path : std::as_const(stored))
                added.append(newEntry(path, "image"));
        }
        if (!self) {
            // Nothing names files stored for a field that has gone.
            if (!stored.isEmpty()) {
                auto removing = services.storage->remove(stored);
                co_await removing;
            }
            co_return;
        }
        if (chosen) {
            // Recorded before the list is reported, so that a removal right afterwards already
            // counts the file as new.
            self->m_uploaded += stored;
            if (self->m_options.newPaths)
                *self->m_options.newPaths += stored;
            // Into the list as it is now: removals made during the upload stay removed.
            self->report(self->m_files + added);
        }
    } catch (const std::exception &e) {
        // A failure after the field has gone, such as one in the cleanup above, ends quietly:
        // there is no window left to show it in.
        if (self)
            showToast(self, QStringLiteral("Ngarkimi dështoi: ") + errorText(e), true);
    } catch (...) {
        if (self)
            showToast(self, QStringLiteral("Ngarkimi dështoi: ") + QStringLiteral("gabim i panjohur"), true);
    }
    // Reached after success, refusal and failure alike. The early returns above that skip it once
    // the flag is set happen only when the field is gone, so the spinner cannot stay behind.
    if (self)
        self->setUploading(false);
}

QCoro::Task<void> DocFilesField::removeFrom(QPointer<DocFilesField> self, int index)
{
    // An index the list no longer has is ignored.
    if (!self || index < 0 || index >= self->m_files.size())
        co_return;
    QList<QJsonObject> rest = self->m_files;
    const QJsonObject entry = rest.takeAt(index);
    const QString path = entryPath(entry);
    // Taken now because the deletion below may run after the field has gone.
    PhotoStorage *storage = self->m_services.storage;
    // Has to be asked before the path is taken out of the lists below, which would turn the answer
    // to false.
    const bool fresh = self->storedInThisEdit(path);
    // A new file leaves both lists of new paths and is deleted further down. An older one stays in
    // storage and its path is added to removedPaths, at most once, for whoever supplied that list.
    if (fresh) {
        self->m_uploaded.removeAll(path);
        if (self->m_options.newPaths)
            self->m_options.newPaths->removeAll(path);
    } else if (self->m_options.removedPaths && !self->m_options.removedPaths->contains(path)) {
        self->m_options.removedPaths->append(path);
    }
    // The entry disappears before the storage is asked, so the field does not wait for the
    // deletion, nor does a failed one bring the entry back.
    self->report(rest);
    if (!fresh)
        co_return;
    try {
        auto removing = storage->remove({path});
        co_await removing;
    } catch (...) {
        // The entry is gone from the list; an object left behind harms nobody.
    }
}

QCoro::Task<void> DocFilesField::open(QPointer<DocFilesField> self, QString path)
{
    if (!self)
        co_return;
    const DocFilesServices services = self->m_services;
    try {
        // A fresh signed address is requested at each click instead of being kept with the entry.
        auto signing = services.storage->signedUrl(path);
        const QUrl url = co_await signing;
        if (!self)
            co_return;
        // Throwing sends a refused launch through the same handler as a failed request, so both
        // end in the same kind of toast.
        if (!services.launcher->open(url))
            throw std::runtime_error("nuk u hap");
    } catch (const std::exception &e) {
        if (self)
            showToast(self, QStringLiteral("PDF-ja nuk u hap: ") + errorText(e), true);
    } catch (...) {
        if (self)
            showToast(self, QStringLiteral("PDF-ja nuk u hap: ") + QStringLiteral("gabim i panjohur"), true);
    }
}

} // namespace kavlo
