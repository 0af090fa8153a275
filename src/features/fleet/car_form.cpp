/*
 * Runs the form that adds, edits or deletes one car, with a date and files for each kind of
 * document. Text fields keep their own text until values() collects it, while dropdowns, document
 * dates and file lists write into m_values as they change. Saving, deleting and picking a date are
 * coroutines that hold the form by a QPointer, because it may be gone when they resume. Uploaded
 * files are tracked in a shared CarFormUploads that outlives the form; its sweep removes the
 * unclaimed ones once the dialog is closed and no save or delete is running. For that, showCarForm
 * has to attach the dialog to the form.
 */
#include "features/fleet/car_form.h"

#include "core/format.h"
#include "core/photo_service.h"
#include "core/store.h"
#include "features/fleet/car_expenses.h"
#include "models/doc_type.h"
#include "theme/icons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dialogs.h"
#include "widgets/discard_guard.h"
#include "widgets/doc_files_field.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"
#include "widgets/form_checks.h"
#include "widgets/form_grid.h"
#include "widgets/full_width.h"
#include "widgets/hosted_dialog.h"
#include "widgets/page_services.h"
#include "widgets/run_action.h"
#include "widgets/save_notice.h"
#include "widgets/section_title.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace kavlo {

namespace {

const QString kRequired = QStringLiteral("E detyrueshme");

QString requiredCheck(const QString &text)
{
    // An empty result means the field is valid; text of spaces alone counts as missing.
    return text.trimmed().isEmpty() ? kRequired : QString();
}

QStringList pathsOf(const QJsonObject &docFiles)
{
    // Flattens the lists of all document kinds into one: {"a": [p1, p2], "b": [p3]} gives p1, p2,
    // p3. A kind whose value is not an array adds nothing.
    QStringList out;
    for (const QJsonValue &list : docFiles)
        for (const QJsonValue &entry : list.toArray())
            out.append(entry.toObject().value(QStringLiteral("path")).toString());
    return out;
}

// Storage removals nobody waits for; a failure leaves an object nothing names.
QCoro::Task<> removeQuietly(PhotoStorage *storage, QStringList paths)
{
    try {
        auto removing = storage->remove(paths);
        co_await removing;
    } catch (...) {
    }
}

void removeDetached(PhotoStorage *storage, QObject *keeper, const QStringList &paths)
{
    if (paths.isEmpty() || !storage)
        return;
    // The list is passed by value because the coroutine goes on after the caller's list is gone.
    // The keeper is the store, not the form, so closing the form does not matter to the removal.
    auto task = removeQuietly(storage, paths);
    QCoro::connect(std::move(task), keeper, [] {});
}

} // namespace

// Can be called at any time and more than once: the close, a late upload and the end of a save or
// delete all call it, and it acts only when the dialog is closed and nothing is running. With
// uploaded a, b, c, kept a and unsure b, only c is removed; a second call finds c in swept and
// removes nothing.
void CarFormUploads::sweep()
{
    if (!closed || busy)
        return;
    QStringList gone;
    for (const QString &path : std::as_const(uploaded)) {
        if (!kept.contains(path) && !unsure.contains(path) && !swept.contains(path)) {
            // Marked before the removal starts, so a path listed twice is sent once and a failed
            // removal is not tried again.
            swept.insert(path);
            gone.append(path);
        }
    }
    removeDetached(storage, keeper, gone);
}

// The id for a new car is drawn once per form and not per save, so a second try after a save of
// unknown outcome names the same car again. The uploads record is shared because the close handler
// and running saves need it after the form is gone.
CarForm::CarForm(KavloStore *store, std::optional<Car> car, PageServices &services, QWidget *parent)
    : QWidget(parent), m_store(store), m_services(services), m_car(std::move(car)),
      m_values(carFormValues(m_car)), m_uploads(std::make_shared<CarFormUploads>()),
      m_newId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("carForm"));
    m_uploads->storage = &m_store->photos();
    m_uploads->keeper = m_store;

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    // Registers the field under its name. values() looks the fields up by these names, so a name
    // changed here must change there too.
    auto text = [this](const QString &name, const QString &label, const QString &initial, FFieldOptions o = {}) {
        o.initialValue = initial;
        auto *f = new FField(label, std::move(o));
        f->setObjectName(name);
        m_fields.insert(name, f);
        return f;
    };
    // The validator only describes the check. runSave validates the fields it lists by name, so a
    // new required field has to be added to that list as well.
    auto required = [](const QString &hint, bool focus = false) {
        FFieldOptions o;
        o.validator = requiredCheck;
        o.hint = hint;
        o.autofocus = focus;
        return o;
    };

    FField *plate = text(QStringLiteral("plate"), QStringLiteral("Targa"), m_values.plate,
                         required(QStringLiteral("AA 123 BB"), isNew()));
    // Capitals as the user types; the save upper-cases the plate anyway.
    connect(plate->lineEdit(), &QLineEdit::textEdited, plate, [plate](const QString &t) {
        // textEdited comes only from the user's typing, so the setText below does not call this
        // again. setText also moves the cursor to the end, which would disturb typing in the
        // middle of the plate, hence the saved position.
        const QString up = t.toUpper();
        if (up != t) {
            const int at = plate->lineEdit()->cursorPosition();
            plate->lineEdit()->setText(up);
            plate->lineEdit()->setCursorPosition(at);
        }
    });
    FField *make = text(QStringLiteral("make"), QStringLiteral("Marka"), m_values.make, required(QStringLiteral("Toyota")));
    FField *model =
        text(QStringLiteral("model"), QStringLiteral("Modeli"), m_values.model, required(QStringLiteral("Yaris")));
    FField *year = text(QStringLiteral("year"), QStringLiteral("Viti"), m_values.year);
    FField *color = text(QStringLiteral("color"), QStringLiteral("Ngjyra"), m_values.color);
    FField *seats = text(QStringLiteral("seats"), QStringLiteral("Vende"), m_values.seats);
    // A hint for on-screen keyboards only; letters can still arrive from a real one.
    for (FField *f : {year, seats})
        f->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);

    // The slot names the member of CarFormValues that the dropdown writes, so one handler serves
    // fuel, gear and status. values() gets these through its copy of m_values and does not read
    // the dropdowns.
    auto drop = [this](const QString &name, const QString &label, QList<DropdownItem> items, const QString &value,
                       QString CarFormValues::*slot) {
        auto *d = new DropdownField(label, std::move(items));
        d->setObjectName(name);
        // Set before the signal is connected, so showing the stored value does not write it back.
        d->setValue(value);
        // An empty choice keeps what was there, an unlisted stored value included.
        connect(d, &DropdownField::valueChanged, this, [this, slot](const QString &chosen) {
            if (!chosen.isEmpty())
                m_values.*slot = chosen;
        });
        m_dropdowns.insert(name, d);
        return d;
    };
    QList<DropdownItem> fuels;
    for (const char *f : {"Benzinë", "Naftë", "Hibrid", "Elektrik", "Gaz/Benzinë"})
        fuels.append({QString::fromUtf8(f), QString::fromUtf8(f)});
    DropdownField *fuel = drop(QStringLiteral("fuel"), QStringLiteral("Karburanti"), fuels, m_values.fuel,
                               &CarFormValues::fuel);
    DropdownField *gear = drop(QStringLiteral("gear"), QStringLiteral("Marshi"),
                               {{QStringLiteral("Manual"), QStringLiteral("Manual")},
                                {QStringLiteral("Automatik"), QStringLiteral("Automatik")}},
                               m_values.gear, &CarFormValues::gear);
    // Here the stored key and the label differ: "aktiv" is saved and "Në shërbim" is shown. Fuel
    // and gear store the very text they show.
    DropdownField *status = drop(QStringLiteral("status"), QStringLiteral("Statusi"),
                                 {{QStringLiteral("aktiv"), QStringLiteral("Në shërbim")},
                                  {QStringLiteral("mirembajtje"), QStringLiteral("Në mirëmbajtje")}},
                                 m_values.status, &CarFormValues::status);

    FFieldOptions kmOptions;
    // Notes that the km was changed in the form. The mark travels with the text through values()
    // to carFromForm, which also gets the km the store holds at the time of the save.
    kmOptions.onChanged = [this](const QString &) { m_kmTouched = true; };
    kmOptions.focusOutCheck = [](const QString &t) { return kmFieldError(t, AmountMiss::storedAsZero); };
    FField *km = text(QStringLiteral("km"), QStringLiteral("Kilometrazhi aktual"), m_values.km, kmOptions);
    km->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    FFieldOptions rateOptions;
    rateOptions.focusOutCheck = [](const QString &t) {
        return amountFieldError(t, AmountMiss::storedAsZero);
    };
    FField *rate = text(QStringLiteral("rate"),
                        QStringLiteral("Çmimi ditor (") + m_store->currency() + QStringLiteral(")"),
                        m_values.rate, rateOptions);
    rate->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    FField *vin = text(QStringLiteral("vin"), QStringLiteral("Nr. shasie (VIN)"), m_values.vin);

    v->addWidget(new FormGrid({plate, make, model, year, color, seats, fuel, gear, status, km, rate, vin}, 3));

    v->addWidget(new SectionTitle(QStringLiteral("Dokumentet — data e skadimit dhe foto/PDF")));
    QList<QWidget *> blocks;
    for (const DocType &type : docTypes())
        blocks.append(docBlock(type.key, type.label));
    v->addWidget(new FormGrid(blocks, 3));

    FFieldOptions notesOptions;
    notesOptions.maxLines = 3;
    v->addWidget(text(QStringLiteral("notes"), QStringLiteral("Shënime"), m_values.notes, notesOptions));

    // Expenses belong to a stored car's id, so a new car has no such section. The delete button
    // below follows the same rule and stays null for a new car.
    if (m_car) {
        m_expenses = new CarExpensesSection(m_store, *m_car);
        v->addWidget(m_expenses);
    }

    m_notice = new SaveNotice;
    v->addWidget(m_notice);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(8);
    if (m_car) {
        m_deleteButton = new QPushButton(QStringLiteral("Fshi"));
        m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
        m_deleteButton->setProperty(roleProperty, "text");
        m_deleteButton->setIcon(kavloIcon(QStringLiteral("delete"), QColor(KavloColors::danger), 18));
        m_deleteButton->setStyleSheet(QStringLiteral("QPushButton { color: #B42323; }"));
        connect(m_deleteButton, &QPushButton::clicked, this, &CarForm::remove);
        row->addWidget(m_deleteButton);
    }
    row->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Anulo"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setProperty(roleProperty, "text");
    connect(m_cancelButton, &QPushButton::clicked, this, &CarForm::cancel);
    row->addWidget(m_cancelButton);
    m_saveButton = new QPushButton;
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    connect(m_saveButton, &QPushButton::clicked, this, &CarForm::save);
    row->addWidget(m_saveButton);
    v->addLayout(row);
    // Comes last because it uses the save and cancel buttons, and because the save button has no
    // text until this call.
    updateButtons();
}

// Builds the date field and the file list of one document kind and registers them by its key. The
// handlers capture the key by value, as they run long after this call has returned.
QWidget *CarForm::docBlock(const QString &key, const QString &label)
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("docBlock-") + key);
    auto *bv = new QVBoxLayout(block);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->setSpacing(8);

    auto *suffix = new QToolButton;
    suffix->setObjectName(QStringLiteral("docDateSuffix"));
    suffix->setAutoRaise(true);
    suffix->setFixedSize(24, 24);
    suffix->setIconSize(QSize(18, 18));
    suffix->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; margin: 0; background: transparent; }"
                                         "QToolButton:hover { background: #EEF1F8; border-radius: 12px; }"));
    connect(suffix, &QToolButton::clicked, this, [this, key] { clearDoc(key); });
    m_docSuffix.insert(key, suffix);

    FFieldOptions o;
    // The date cannot be typed: a tap on the field opens the picker and the suffix button clears
    // it.
    o.readOnly = true;
    o.suffix = suffix;
    o.onTap = [this, key] { pickDoc(key); };
    auto *date = new FField(label, o);
    date->setObjectName(QStringLiteral("docDate-") + key);
    m_docDates.insert(key, date);
    bv->addWidget(date);

    DocFilesOptions fo;
    fo.label = QString();
    fo.uploadTooltip = QStringLiteral("Ngarko foto ose PDF të dokumentit");
    fo.files = m_values.docFiles.value(key);
    fo.folderOf = [this, key] { return docFolder(key); };
    // The field gets plain pointers, so m_uploads must keep pointing to the same object while the
    // field lives. New paths go into the shared record, where a sweep can find them after the form
    // is gone; removed ones wait in the form until a save succeeds.
    fo.newPaths = &m_uploads->uploaded;
    fo.removedPaths = &m_removedStored;
    fo.thumbSize = 48;
    // The list is replaced as a whole, so m_values holds what the field shows. While the dialog is
    // open the sweep does nothing.
    fo.onChanged = [this, key](const QList<QJsonObject> &files) {
        m_values.docFiles.insert(key, files);
        // An upload that ended after the dialog closed.
        m_uploads->sweep();
    };
    DocFilesServices ds{&m_store->photos(), &m_services.photoPicker(), &m_services.fileDialogs(),
                        &m_services.urlLauncher()};
    auto *files = new DocFilesField(ds, fo);
    files->setObjectName(QStringLiteral("docFiles-") + key);
    // The kinds still uploading are kept by key: when two upload at once and one ends, the other's
    // key still holds the save back.
    connect(files, &DocFilesField::uploadingChanged, this, [this, key](bool on) {
        if (on)
            m_uploading.insert(key);
        else
            m_uploading.remove(key);
        updateButtons();
    });
    m_docFiles.insert(key, files);
    bv->addWidget(files);
    // Needs both the date field and the suffix in their maps, so it comes after they are
    // registered.
    showDocDate(key);
    return block;
}

QString CarForm::docFolder(const QString &key) const
{
    // A car not stored yet has no id: each upload names its own folder by the time.
    const QString car = m_car ? m_car->id
                              : QStringLiteral("new-") + QString::number(m_store->clock().now().toMSecsSinceEpoch());
    // For a stored car with id "7f" and the key "k" this gives "cars/7f/docs/k".
    return QStringLiteral("cars/") + car + QStringLiteral("/docs/") + key;
}

void CarForm::showDocDate(const QString &key)
{
    const QString date = m_values.docs.value(key);
    m_docDates.value(key)->setText(docDateText(date));
    // The cast holds because docBlock puts only QToolButtons into this map.
    auto *suffix = static_cast<QToolButton *>(m_docSuffix.value(key));
    const bool dated = !date.isEmpty();
    suffix->setIcon(kavloIcon(dated ? QStringLiteral("clear") : QStringLiteral("calendar_today"),
                              QColor(KavloColors::muted), 18));
    suffix->setToolTip(dated ? QStringLiteral("Hiq datën") : QString());
    // Without a date the calendar is only a sign: a tap on it opens the picker as the field does.
    suffix->setAttribute(Qt::WA_TransparentForMouseEvents, !dated);
    suffix->setCursor(dated ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Must be called once the dialog exists; without it closed is never set by this form and no upload
// is swept. The store is the receiver and the handler owns a share of the record, so it works even
// when the form is already destroyed. If a save is running at the close, the sweep here does
// nothing and the save calls it again when it ends.
void CarForm::attach(HostedDialog *dialog)
{
    const std::shared_ptr<CarFormUploads> uploads = m_uploads;
    connect(dialog, &HostedDialog::finished, m_store, [uploads] {
        uploads->closed = true;
        uploads->sweep();
    });
}

CarFormValues CarForm::values() const
{
    // The copy brings the dropdown choices, document dates and files, which are already current.
    // The text members in it are still those the form opened with, so each is overwritten from its
    // field.
    CarFormValues v = m_values;
    auto t = [this](const char *name) { return m_fields.value(QString::fromLatin1(name))->text(); };
    v.plate = t("plate");
    v.make = t("make");
    v.model = t("model");
    v.year = t("year");
    v.color = t("color");
    v.seats = t("seats");
    v.km = t("km");
    v.rate = t("rate");
    v.vin = t("vin");
    v.notes = t("notes");
    v.kmTouched = m_kmTouched;
    return v;
}

FField *CarForm::field(const QString &name) const
{
    return m_fields.value(name);
}
DropdownField *CarForm::dropdown(const QString &name) const
{
    return m_dropdowns.value(name);
}
FField *CarForm::docDateField(const QString &key) const
{
    return m_docDates.value(key);
}
DocFilesField *CarForm::docFilesField(const QString &key) const
{
    return m_docFiles.value(key);
}

// Also used while deleting, so the save button shows its saving text then too.
void CarForm::setSaving(bool saving)
{
    m_saving = saving;
    updateButtons();
}

void CarForm::updateButtons()
{
    m_saveButton->setText(m_saving ? QStringLiteral("Duke ruajtur…")
                                   : (isNew() ? QStringLiteral("Shto makinën") : QStringLiteral("Ruaj ndryshimet")));
    // An upload blocks only the save, which would take the file lists as they stand. Cancel stays
    // open during an upload, and a file that arrives after the close is swept.
    m_saveButton->setEnabled(!m_saving && m_uploading.isEmpty());
    m_cancelButton->setEnabled(!m_saving);
    if (m_deleteButton)
        m_deleteButton->setEnabled(!m_saving);
}

void CarForm::save()
{
    // A QCoro task starts at once, so a runSave that passes its checks has set m_saving before
    // control returns here, and a second click stops at this test.
    if (m_saving || !m_uploading.isEmpty())
        return;
    runAction(this, runSave(QPointer<CarForm>(this)));
}

void CarForm::remove()
{
    if (m_saving || !m_car)
        return;
    runAction(this, runDelete(QPointer<CarForm>(this)));
}

void CarForm::cancel()
{
    // A running save or delete cannot be cancelled from here; the form waits for its result.
    if (m_saving)
        return;
    // The close sweeps this dialog's uploads away.
    HostedDialog *dialog = HostedDialog::of(this);
    if (dialog)
        dialog->requestClose(CloseReason::cancelled);
}

void CarForm::pickDoc(const QString &key)
{
    runAction(this, runPickDoc(QPointer<CarForm>(this), key));
}

void CarForm::clearDoc(const QString &key)
{
    // Only the date goes; the files of this document kind stay.
    m_values.docs.remove(key);
    showDocDate(key);
}

// Takes the key by value, as a reference could dangle once the coroutine is suspended.
QCoro::Task<> CarForm::runPickDoc(QPointer<CarForm> self, QString key)
{
    const std::optional<QDateTime> initial = parseYmd(self->m_values.docs.value(key));
    auto picking = pickDate(self, initial, false, &self->m_store->clock());
    const std::optional<QDateTime> picked = co_await picking;
    // The form may have closed while the picker was open. A picker left without a choice keeps the
    // old date.
    if (!self || !picked)
        co_return;
    self->m_values.docs.insert(key, ymd(*picked));
    self->showDocDate(key);
}

// Checks first, then locks the form, saves, and settles the files by the outcome. Whatever follows
// the wait must cope with a form that no longer exists, so it uses locals and tests self before
// touching it.
QCoro::Task<> CarForm::runSave(QPointer<CarForm> self)
{
    // The checks up to the plate clash change nothing in the form's state, so returning from them
    // leaves it ready for another try.
    if (!validateFields({self->field(QStringLiteral("plate")), self->field(QStringLiteral("make")),
                         self->field(QStringLiteral("model"))}))
        co_return;
    KavloStore *store = self->m_store;
    const CarFormValues values = self->values();
    // A new car that a save of unknown outcome may have stored does not clash with itself.
    const QString editedId = self->m_car ? self->m_car->id : self->m_newId;
    if (plateTaken(store->cars(), normalisedPlate(values.plate), editedId)) {
        showToast(self, QStringLiteral("Ekziston tashmë një makinë me këtë targë."), true);
        co_return;
    }
    // Read from the store and not from the car the form opened with, since an expense added
    // meanwhile may have raised it. It stays empty for a new car and for one the store no longer
    // has.
    std::optional<qint64> storeKm;
    if (const Car *stored = self->m_car ? store->cars().find(editedId) : nullptr)
        storeKm = stored->km;
    Car car = carFromForm(values, self->m_car, store->companyId(), storeKm);
    const bool isNew = self->isNew();
    if (isNew)
        car.id = self->m_newId;
    // Taken out before the wait: the files have to be settled and the user told even if the form
    // is destroyed by then.
    const QStringList removedStored = self->m_removedStored;
    const std::shared_ptr<CarFormUploads> uploads = self->m_uploads;
    const QPointer<QWidget> window = self->window();

    self->setSaving(true);
    self->m_notice->clear();
    // Set before the wait, so that closing the dialog during the save does not remove files the
    // car is just being stored with.
    uploads->busy = true;
    Car saved;
    std::exception_ptr failure;
    try {
        auto saving = store->saveCar(car, isNew);
        saved = co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A car that may be stored keeps the files it names; a known failure lets them go.
        if (isUnknownOutcome(failure)) {
            const QStringList named = pathsOf(car.docFiles);
            // Adds to earlier doubts and does not replace them: if one try named file a and the
            // next names b, and both end unknown, neither is swept, as either version may be the
            // stored one.
            uploads->unsure.unite(QSet<QString>(named.begin(), named.end()));
        } else {
            uploads->unsure.clear();
        }
        uploads->busy = false;
        uploads->sweep();
        // With the dialog still open the form is unlocked for another try; after a close only the
        // message is left to show, on the window the form was in, if that still exists.
        if (self && !uploads->closed) {
            self->setSaving(false);
            // The doubt stays beside the button, and turns into "U ruajt." when the car arrives.
            if (const std::optional<UnknownWrite> unsure = unknownWrite(failure))
                self->m_notice->unsure(store, *unsure);
            showToast(self, friendlyError(failure), true);
        } else if (window) {
            showToast(window, friendlyError(failure), true);
        }
        co_return;
    }
    uploads->busy = false;
    const QStringList named = pathsOf(saved.docFiles);
    // Taken from the car the store returned, not from the one sent. A file uploaded and then
    // removed again before the save is not in it, so it goes with the sweep.
    uploads->kept = QSet<QString>(named.begin(), named.end());
    uploads->unsure.clear();
    // Files the stored car named go only now that the car no longer names them.
    QStringList drop;
    for (const QString &path : removedStored)
        if (!uploads->kept.contains(path))
            drop.append(path);
    removeDetached(uploads->storage, uploads->keeper, drop);
    // Removes files here only if the dialog closed during the save. Otherwise closed is still
    // false, and the close below leads to the sweep.
    uploads->sweep();
    const QString done = isNew ? QStringLiteral("Makina u shtua.") : QStringLiteral("Makina u përditësua.");
    // Both tests are needed: a closed dialog may still have a living form for a while.
    if (!self || uploads->closed) {
        // Closed while the save ran.
        if (window)
            showToast(window, done);
        co_return;
    }
    showToast(self, done);
    HostedDialog::closeDialog(self, true);
}

QCoro::Task<> CarForm::runDelete(QPointer<CarForm> self)
{
    KavloStore *store = self->m_store;
    const QString id = self->m_car->id;
    for (const Rental &r : store->rentals()) {
        // Checked before the question is asked, so a car with a blocking rental is refused without
        // a confirmation.
        if (r.carId == id && r.isBlocking()) {
            showToast(self, QStringLiteral("Makina ka qira aktive ose rezervime. Anulojini ato së pari."), true);
            co_return;
        }
    }
    auto asking = confirmDialog(self, QStringLiteral("Të fshihet makina?"),
                                QStringLiteral("Historiku i qirave të përfunduara mbetet."), true, QStringLiteral("Fshi"));
    const bool confirmed = co_await asking;
    // The form can vanish while the question is open, so self is tested before its uploads are
    // read.
    if (!self || !confirmed)
        co_return;
    const std::shared_ptr<CarFormUploads> uploads = self->m_uploads;
    self->setSaving(true);
    uploads->busy = true;
    try {
        auto deleting = store->deleteCar(id);
        co_await deleting;
    } catch (...) {
        uploads->busy = false;
        // Needed in case the dialog closed while the delete ran: the sweep at the close was held
        // back by busy.
        uploads->sweep();
        if (self) {
            self->setSaving(false);
            showToast(self, friendlyError(std::current_exception()), true);
        }
        co_return;
    }
    // The car is gone: nothing names what this dialog stored.
    uploads->busy = false;
    uploads->kept.clear();
    uploads->sweep();
    if (!self)
        co_return;
    showToast(self, QStringLiteral("Makina u fshi."));
    // The result differs from the true of a save, so the two ways of closing can be told apart.
    HostedDialog::closeDialog(self, QStringLiteral("deleted"));
}

QCoro::Task<> showCarForm(QWidget *context, std::optional<Car> car)
{
    KavloStore *store = KavloStore::of(context);
    // Read before the car is moved into the form below; after the move it could no longer be
    // relied on.
    const QString title = car ? QStringLiteral("Ndrysho makinën") : QStringLiteral("Makinë e re");
    auto *form = new CarForm(store, std::move(car), PageServices::of(context));
    HostedDialog *dialog = openFormDialog(context, form, title, 760);
    form->attach(dialog);
    const std::shared_ptr<CarFormUploads> uploads = form->uploads();
    // An upload shows in no text field, so the number of uploads is handed over separately, read
    // from the shared record. The second function answers true while a save or delete runs or once
    // the notice shows the car as saved, and false when the form is gone.
    askBeforeDiscard(
        dialog, form, [uploads] { return QString::number(uploads->uploaded.size()); },
        [form = QPointer<CarForm>(form)] {
            return form && (form->isSaving() || form->saveNotice()->isSaved());
        });
    // The task ends only when the dialog has closed, so a caller that awaits it resumes after the
    // editing is over.
    auto closing = dialog->closed();
    co_await closing;
}

} // namespace kavlo
