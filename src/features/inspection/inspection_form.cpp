/*
 * Opens the dialog in which an inspection is entered, and carries its photos through upload,
 * saving and removal. showInspectionForm() prepares the starting record, puts the form in a dialog
 * and waits for it to close. Marks, fuel, photos, date and the acceptance tick go straight into
 * m_insp, whereas mileage, staff and notes are read from their fields when a save starts. The
 * coroutines may outlive the form, so they hold it in a QPointer and test it again after waiting.
 * Uploads are tracked apart from the record, so that files no record will name can be deleted.
 */
#include "features/inspection/inspection_form.h"

#include "core/format.h"
#include "core/photo_service.h"
#include "core/store.h"
#include "features/inspection/car_map.h"
#include "theme/icons.h"
#include "widgets/dialogs.h"
#include "widgets/discard_guard.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"
#include "widgets/flow_layout.h"
#include "widgets/form_checks.h"
#include "widgets/form_grid.h"
#include "widgets/hosted_dialog.h"
#include "widgets/kavlo_chip.h"
#include "widgets/page_services.h"
#include "widgets/photo_thumb.h"
#include "widgets/run_action.h"
#include "widgets/save_notice.h"
#include "widgets/section_title.h"
#include "widgets/spinner.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavlo {

namespace {

const QColor kBlue(0xFF1E3FA8);
const QColor kRed(0xFFB42323);
const QString kMutedStyle = QStringLiteral("color: #4A5679; font-size: 12px;");

QLabel *mutedLabel(const QString &text)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(kMutedStyle);
    return l;
}

// Deletes a container's children later: the one being clicked may be among them.
void clearBox(QWidget *box)
{
    for (QWidget *child : box->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hidden at once, or the old children would show among the new ones until the event loop
        // deletes them.
        child->hide();
        child->deleteLater();
    }
    // A widget takes a new layout only when it has none, and the rebuild that follows sets one.
    delete box->layout();
}

// The corner radius is half the side, which makes a circle: radius 11 gives a 22 by 22 label.
QLabel *badge(int number, const QColor &color, int radius, int px)
{
    auto *b = new QLabel(QString::number(number));
    b->setAlignment(Qt::AlignCenter);
    b->setFixedSize(2 * radius, 2 * radius);
    b->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: %2px; font-size: %3px; "
                                    "font-weight: 700;")
                         .arg(color.name())
                         .arg(radius)
                         .arg(px));
    return b;
}

// The tile that adds photos: light blue at half strength, icon above label.
class AddTile final : public QWidget {
public:
    AddTile(QString icon, QString label, std::function<void()> onTap)
        : m_icon(std::move(icon)), m_label(std::move(label)), m_onTap(std::move(onTap))
    {
        setFixedSize(92, 92);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the tile when the pointer enters or leaves, which the underMouse() test
        // in paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(m_label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, QColor(0xDD, 0xE5, 0xFB, 128));
        // With both hover and focus, the hover shade (alpha 20) is used and not the focus shade
        // (31).
        if (underMouse() || hasFocus())
            p.fillPath(shape, QColor(30, 63, 168, underMouse() ? 20 : 31));
        paintIcon(p, QRectF(34, 22, 24, 24), m_icon, kBlue, 24);
        QFont f = font();
        f.setPixelSize(11);
        p.setFont(f);
        p.setPen(kBlue);
        p.drawText(QRectF(4, 52, 84, 30), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_label);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release outside the tile does nothing, so a press can be called off by dragging away.
        // The tap rebuilds the photo row with this tile in it, which works because the old row is
        // deleted only later.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Other keys go to the base class, which ignores them so that they travel on to the parent
        // widgets.
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && m_onTap)
            m_onTap();
        else
            QWidget::keyPressEvent(event);
    }

private:
    QString m_icon;
    QString m_label;
    std::function<void()> m_onTap;
};

QWidget *uploadPlaceholder()
{
    auto *box = new QWidget;
    // The name serves the style rule below and is also what placeholderCount() searches for.
    box->setObjectName(QStringLiteral("uploadPlaceholder"));
    box->setFixedSize(92, 92);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("QWidget#uploadPlaceholder { background: #E8ECF6; border-radius: 8px; }"));
    auto *l = new QVBoxLayout(box);
    l->addWidget(new Spinner(20, 2), 0, Qt::AlignCenter);
    return box;
}

// Best effort: a failure ends here, so callers need not handle one. A store that is already gone
// or an empty list makes it a no-op.
QCoro::Task<> removeQuietly(QPointer<KavloStore> store, QStringList paths)
{
    if (!store || paths.isEmpty())
        co_return;
    try {
        auto removing = store->photos().remove(paths);
        co_await removing;
    } catch (...) {
        // A file left behind costs storage, nothing else.
    }
}

} // namespace

// Gives true only when the dialog closed as saved with a true value; an unknown rental or an
// unreadable record gives false without opening anything. The context is used only before the
// first wait, so it need not live as long as the dialog.
QCoro::Task<bool> showInspectionForm(QWidget *context, QString rentalId, QString kind)
{
    KavloStore *store = KavloStore::of(context);
    const Rental *found = store->rentals().find(rentalId);
    if (!found)
        co_return false;
    const Rental rental = *found;
    InspectionStart start;
    try {
        start = startInspection(rental, kind, store->data(), store->clock().now());
    } catch (...) {
        // A stored record that cannot be read is not replaced by a fresh one.
        showToast(context, actionErrorText(std::current_exception()), true);
        co_return false;
    }
    auto *form = new InspectionForm(store, rental, kind, std::move(start));
    const QString title = (kind == QLatin1String("checkout") ? QStringLiteral("Dorëzimi te klienti — ")
                                                             : QStringLiteral("Kthimi nga klienti — ")) +
                          rental.contractNo;
    HostedDialog *dialog = openFormDialog(context, form, title, 860);
    // A save in flight goes on when the dialog is closed with its close button, and tells
    // its outcome in a toast; other closes wait for it.
    // Besides, a close of a record with changes asks first.
    askBeforeDiscard(
        dialog, form,
        [form = QPointer<InspectionForm>(form)] {
            // The form's state as one text: the record's JSON followed by the number of this
            // dialog's uploads. A form that is gone gives an empty text.
            return form ? QString::fromUtf8(form->record().toJson().toText()) +
                              QString::number(form->uploaded().size())
                        : QString();
        },
        [form = QPointer<InspectionForm>(form)] {
            return form && (form->saving() || form->saveNotice()->isSaved());
        },
        [form = QPointer<InspectionForm>(form)](CloseReason reason) {
            // While a save runs, a close as cancelled is refused, but saved and closeButton pass.
            // With no save running, every reason passes.
            return reason == CloseReason::saved || reason == CloseReason::closeButton || !form ||
                   !form->saving();
        });
    // Tells the form how the dialog ended, which is when it decides what happens to its uploads.
    QObject::connect(dialog, &HostedDialog::finished, form,
                     [form](const DialogOutcome &outcome) { form->dialogClosed(outcome.isSaved()); });
    auto closing = dialog->closed();
    const DialogOutcome outcome = co_await closing;
    co_return outcome.isSaved() && outcome.value.toBool();
}

// Builds the fixed fields and three empty boxes for fuel, marks and photos. The boxes have their
// own build methods, because marks and photos are made anew after each change while the fields
// stay.
InspectionForm::InspectionForm(KavloStore *store, Rental rental, QString kind, InspectionStart start,
                               QWidget *parent)
    : QWidget(parent), m_store(store), m_rental(std::move(rental)), m_kind(std::move(kind)),
      m_insp(std::move(start.record)), m_copied(start.copied)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (m_copied) {
        column->addWidget(
            mutedLabel(QStringLiteral("Dëmtimet ekzistuese nga dorëzimi janë kopjuar. Shtoni vetëm ato të reja.")));
        column->addSpacing(12);
    }

    auto *calendar = new QLabel;
    calendar->setPixmap(kavloIcon(QStringLiteral("calendar_today"), QColor(0xFF7A85A6), 18).pixmap(18, 18));
    // Typing is off. pickAt() sets this text and m_insp.at together, so the two agree.
    m_at =
        new FField(QStringLiteral("Data dhe ora"),
                   {.initialValue = fmtDT(m_insp.at), .suffix = calendar, .readOnly = true, .onTap = [this] {
                        runAction(this, pickAt(this));
                    }});
    // Not copied into m_insp while typing; runSave() reads the text. The check's storedAsZero goes
    // with the value_or(0) there.
    m_km = new FField(QStringLiteral("Kilometrazhi"),
                      {.initialValue = QString::number(m_insp.km), .focusOutCheck = [](const QString &t) {
                           return kmFieldError(t, AmountMiss::storedAsZero);
                       }});
    // Only a hint to on-screen keyboards: other characters can still be typed, so the text has to
    // be parsed.
    m_km->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    m_staff = new FField(QStringLiteral("Stafi që kontrollon"), {.initialValue = m_insp.staff, .hint = QStringLiteral("Emri")});
    column->addWidget(new FormGrid({m_at, m_km, m_staff}, 3));

    column->addWidget(new SectionTitle(QStringLiteral("Niveli i karburantit")));
    m_fuelBox = new QWidget;
    column->addWidget(m_fuelBox);

    column->addWidget(new SectionTitle(QStringLiteral("Dëmtimet — prekni skemën aty ku është dëmtimi")));
    m_marksBox = new QWidget;
    column->addWidget(m_marksBox);

    m_photosBox = new QWidget;
    column->addWidget(m_photosBox);
    column->addSpacing(8);
    column->addWidget(mutedLabel(QStringLiteral("Këshillë: 4 anët, timonin me km dhe karburantin, tavanin dhe rrotat. "
                                                "Fotot zvogëlohen automatikisht.")));
    column->addSpacing(12);

    m_notes = new FField(QStringLiteral("Shënime"), {.initialValue = m_insp.notes,
                                                      .maxLines = 2,
                                                      .hint = QStringLiteral("Pajisje shtesë, gjendja e brendshme…")});
    column->addWidget(m_notes);
    column->addSpacing(8);
    m_accepted = new QCheckBox(QStringLiteral("Klienti e pa dhe e pranoi gjendjen e shënuar"));
    m_accepted->setChecked(m_insp.accepted);
    // Connected after setChecked(), so filling in the stored value does not run the handler.
    connect(m_accepted, &QCheckBox::toggled, this, [this](bool on) { m_insp.accepted = on; });
    column->addWidget(m_accepted, 0, Qt::AlignLeft);
    column->addSpacing(16);

    m_notice = new SaveNotice;
    column->addWidget(m_notice);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Anulo"));
    m_cancel->setProperty("kavloRole", QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, &InspectionForm::cancel);
    m_save = new QPushButton;
    connect(m_save, &QPushButton::clicked, this, &InspectionForm::save);
    buttons->addWidget(m_cancel);
    buttons->addSpacing(8);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // Comes last, since these four calls fill the boxes and set the buttons created above.
    buildFuel();
    rebuildMarks();
    rebuildPhotos();
    refreshButtons();
}

InspectionForm::~InspectionForm() = default;

// Measures the window and not the form. A width of 699 is narrow, 700 is not.
bool InspectionForm::narrow() const { return window()->width() < 700; }

// In the constructor the form may have no parent yet, and window() is then the form itself. The
// real window is known only here, so the filter is installed now and the marks are laid out again
// if the first guess was wrong.
void InspectionForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Removed first, so that showing the form again still leaves a single filter.
    window()->removeEventFilter(this);
    window()->installEventFilter(this);
    if (m_wasNarrow != narrow())
        rebuildMarks();
}

bool InspectionForm::eventFilter(QObject *watched, QEvent *event)
{
    // Rebuilds only when the width crosses the limit, not on each resize step, because a rebuild
    // replaces the note editors and the focus would be lost. rebuildMarks() updates m_wasNarrow.
    if (watched == window() && event->type() == QEvent::Resize && m_wasNarrow != narrow())
        rebuildMarks();
    return QWidget::eventFilter(watched, event);
}

int InspectionForm::placeholderCount() const
{
    int n = 0;
    // Only this build's: those of earlier ones wait for deletion.
    for (QWidget *w : m_photoRow->findChildren<QWidget *>(QStringLiteral("uploadPlaceholder"), Qt::FindDirectChildrenOnly))
        n += w ? 1 : 0;
    return n;
}

// Runs once, from the constructor. The chips stand in the order 0 to 8 eighths, so a chip's place
// in m_fuelChips equals its value, and setFuel() relies on that.
void InspectionForm::buildFuel()
{
    auto *flow = new FlowLayout(m_fuelBox, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (int eighths = 0; eighths <= 8; ++eighths) {
        auto *chip =
            new KavloChip(fuelLabel(eighths), m_insp.fuel == eighths, [this, eighths] { setFuel(eighths); });
        flow->addWidget(chip);
        m_fuelChips << chip;
    }
}

// Makes the rows and the diagram anew. The handlers below capture a mark's index, so each change
// to the number or order of marks must be followed by a call to this, or they would act on the
// wrong mark.
void InspectionForm::rebuildMarks()
{
    m_wasNarrow = narrow();
    clearBox(m_marksBox);
    // The old rows are waiting for deletion, so their pointers must not stay in the list.
    m_markRows.clear();

    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    if (m_insp.marks.isEmpty())
        rows->addWidget(mutedLabel(
            QStringLiteral("Asnjë dëmtim i shënuar. Nëse makina është në rregull, kaloni te fotot.")));
    QList<DropdownItem> types;
    for (const QString &t : damageTypes())
        types << DropdownItem{t, t};
    for (int i = 0; i < m_insp.marks.size(); ++i) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("markRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(badge(i + 1, m_selected == i ? kBlue : kRed, 11, 11));
        auto *type = new DropdownField(QString(), types);
        type->setDense(true);
        type->setValue(m_insp.marks[i].type); // a type outside the six shows empty and is kept
        // An empty value is not written, which is what keeps an unlisted type. The index test
        // covers a signal from a row that outlasts its mark.
        connect(type, &DropdownField::valueChanged, this, [this, i](const QString &value) {
            if (!value.isEmpty() && i < m_insp.marks.size())
                m_insp.marks[i].type = value;
        });
        h->addWidget(type, 4);
        auto *note = new QLineEdit(m_insp.marks[i].note);
        note->setPlaceholderText(QStringLiteral("Përshkrim (opsional)"));
        note->setProperty("kavloDense", true);
        // Writes into the mark without a rebuild, so the cursor stays in the field while typing.
        connect(note, &QLineEdit::textChanged, this, [this, i](const QString &text) {
            if (i < m_insp.marks.size())
                m_insp.marks[i].note = text;
        });
        h->addWidget(note, 5);
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("removeMark"));
        remove->setIcon(kavloIcon(QStringLiteral("close"), QColor(0xFF4A5679), 18));
        remove->setIconSize(QSize(18, 18));
        remove->setToolTip(QStringLiteral("Hiq"));
        remove->setAccessibleName(QStringLiteral("Hiq"));
        // The rebuild in removeMark() discards the row that holds this button while its click is
        // still being handled; the deferred deletion in clearBox() makes that possible.
        connect(remove, &QToolButton::clicked, this, [this, i] { removeMark(i); });
        h->addWidget(remove);
        rows->addWidget(row);
        m_markRows << row;
    }
    rows->addStretch(1);

    const bool small = narrow();
    // The diagram refers to m_insp.marks itself but copies the selection, so a new selection needs
    // a new diagram. Its height is twice its width: 160 by 320 when narrow, otherwise 200 by 400.
    m_map = new CarMap(
        m_insp.marks, true, m_selected, [this](double x, double y) { addMark(x, y); },
        [this](int index) { selectMark(index); }, small ? 160 : 200);
    if (small) {
        auto *v = new QVBoxLayout(m_marksBox);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(12);
        v->addWidget(m_map, 0, Qt::AlignHCenter);
        v->addWidget(list);
    } else {
        auto *h = new QHBoxLayout(m_marksBox);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(16);
        h->addWidget(m_map, 0, Qt::AlignTop);
        h->addWidget(list, 1);
    }
}

// Shows the record's photos, then a placeholder for each pick still running, then the tile that
// adds more. The number in the title counts the record's photos only, so it rises when a pick has
// finished.
void InspectionForm::rebuildPhotos()
{
    clearBox(m_photosBox);
    auto *v = new QVBoxLayout(m_photosBox);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new SectionTitle(QStringLiteral("Foto (") + QString::number(m_insp.photos.size()) + QStringLiteral(")")));
    auto *row = new QWidget;
    m_photoRow = row;
    auto *flow = new FlowLayout(row, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    if (m_store) {
        for (int i = 0; i < m_insp.photos.size(); ++i)
            flow->addWidget(new PhotoThumb(m_store->photos(), m_insp.photos[i], 92, [this, i] { removePhoto(i); }));
    }
    for (int i = 0; i < m_uploading; ++i)
        flow->addWidget(uploadPlaceholder());
    flow->addWidget(new AddTile(QStringLiteral("add_a_photo"), QStringLiteral("Ngarko foto"), [this] { addPhotos(); }));
    v->addWidget(row);
}

// Has to be called after each change of m_saving or m_uploading. Saving is held back while photos
// are on their way, since the record would go out without them.
void InspectionForm::refreshButtons()
{
    m_cancel->setEnabled(!m_saving);
    m_save->setEnabled(!m_saving && m_uploading == 0);
    m_save->setText(m_saving ? QStringLiteral("Duke ruajtur…")
                    : m_kind == QLatin1String("checkout") ? QStringLiteral("Ruaj dorëzimin")
                                                          : QStringLiteral("Ruaj kthimin"));
}

void InspectionForm::addMark(double x, double y)
{
    m_insp.marks << DamageMark{x, y, QStringLiteral("Gërvishtje"), QString()};
    // The new mark is the last one: after three earlier marks its index is 3 and its badge reads
    // 4.
    m_selected = int(m_insp.marks.size()) - 1;
    rebuildMarks();
}

void InspectionForm::selectMark(int index)
{
    m_selected = index;
    rebuildMarks();
}

void InspectionForm::removeMark(int index)
{
    if (index < 0 || index >= m_insp.marks.size())
        return;
    m_insp.marks.removeAt(index);
    // Dropped, because the marks behind the removed one move down: after removing index 1, the old
    // index 2 is 1, and a kept selection could point at another mark or past the end.
    m_selected.reset();
    rebuildMarks();
}

void InspectionForm::setFuel(int eighths)
{
    m_insp.fuel = eighths;
    // In place: a chip rebuilt under the focus would send it elsewhere and scroll the dialog.
    for (int i = 0; i < m_fuelChips.size(); ++i)
        m_fuelChips[i]->setSelected(i == eighths);
}

void InspectionForm::addPhotos() { runAction(this, runAdd(this)); }

// Up to the first wait the form is alive and used unchecked; afterwards self has to be tested.
// Picks may overlap: each adds one to m_uploading and takes it off when it ends, so two at once
// show two placeholders.
QCoro::Task<> InspectionForm::runAdd(QPointer<InspectionForm> self)
{
    const QPointer<KavloStore> store = self->m_store;
    const QString folder = QStringLiteral("rentals/") + self->m_rental.id + QStringLiteral("/") + self->m_kind;
    ++self->m_uploading;
    self->rebuildPhotos();
    self->refreshButtons();
    QStringList paths;
    // Kept and thrown again at the end: co_await is not allowed in a catch block, and the counter,
    // the placeholder and the buttons must be put right before the error goes on.
    std::exception_ptr failure;
    try {
        auto picking = PageServices::of(self).pickPhotos(self, folder);
        paths = co_await picking;
    } catch (...) {
        failure = std::current_exception();
    }
    // m_closed is tested too, since the form object may still exist after its dialog has closed. A
    // failure is dropped here, with no open form to show it.
    if (!self || self->m_closed) {
        // Nothing will name these files: a late upload of a closed dialog goes.
        auto removing = removeQuietly(store, paths);
        co_await removing;
        co_return;
    }
    // Noted twice: m_insp.photos is what a save writes, m_uploaded is what this dialog must delete
    // if no save takes it over.
    self->m_insp.photos += paths;
    self->m_uploaded += paths;
    --self->m_uploading;
    self->rebuildPhotos();
    self->refreshButtons();
    if (failure)
        std::rethrow_exception(failure);
}

void InspectionForm::removePhoto(int index)
{
    if (index < 0 || index >= m_insp.photos.size())
        return;
    const QString path = m_insp.photos.takeAt(index);
    // A count above zero means the photo was uploaded in this dialog, and its file is removed
    // right away. Taking it off the list also keeps dialogClosed() from removing it a second time.
    if (m_uploaded.removeAll(path) > 0) {
        QCoro::connect(removeQuietly(m_store, {path}), this, [] {});
    } else {
        // The stored record still lists it until a save drops it.
        m_removedStored << path;
    }
    rebuildPhotos();
}

// Tests the same two conditions as the button, so a call during a running save or upload does
// nothing.
void InspectionForm::save()
{
    if (m_saving || m_uploading > 0)
        return;
    runAction(this, runSave(this));
}

// Copies what it needs from the form before the wait, because the form may be gone afterwards: the
// record, the ids, the removed photos, the named uploads and the window.
QCoro::Task<> InspectionForm::runSave(QPointer<InspectionForm> self)
{
    // A copy, so edits made while the save runs change neither what is sent nor the comparisons
    // with it below.
    Inspection record = self->m_insp;
    // Text that is no whole number, an empty field included, is saved as 0.
    record.km = readWholeNumber(self->m_km->text()).value_or(0);
    record.staff = self->m_staff->text().trimmed();
    record.notes = self->m_notes->text();
    record.accepted = self->m_accepted->isChecked();
    const QPointer<KavloStore> store = self->m_store;
    const QString rentalId = self->m_rental.id, kind = self->m_kind;
    const QStringList dropped = self->m_removedStored;
    if (!store)
        co_return;
    // The uploads this save names. dialogClosed() spares them, because the record may be stored
    // after the dialog has gone.
    QStringList named;
    for (const QString &path : std::as_const(self->m_uploaded))
        if (record.photos.contains(path))
            named << path;
    self->m_namedBySave = named;
    // The form's window may outlast the form, and the closing toasts are shown on it.
    const QPointer<QWidget> window = self->window();
    self->m_saving = true;
    self->m_notice->clear();
    self->refreshButtons();

    std::optional<SaveResult<Rental>> result;
    std::exception_ptr failure;
    try {
        auto saving = store->saveInspection(rentalId, kind, record);
        result = co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    // A result with a kmError still counts as saved, so the removed photos are deleted in that
    // case too. The test against the record spares a file it still lists.
    if (result) {
        // Saved without them: the stored objects can go now.
        QStringList gone;
        for (const QString &path : dropped)
            if (!record.photos.contains(path))
                gone << path;
        auto removing = removeQuietly(store, gone);
        // Not awaited, so the dialog does not wait for the deletion. Tied to the store and not to
        // the form, which is about to close.
        QCoro::connect(std::move(removing), store.data(), [] {});
    }
    // An unknown outcome is handled as if the record could have been stored: uploads are deleted
    // only after a definite failure.
    const bool unknown = isUnknownOutcome(failure);
    const QString done = kind == QLatin1String("checkout")
                             ? QStringLiteral("Dorëzimi u ruajt. Qiraja është aktive.")
                             : QStringLiteral("Kthimi u ruajt. Qiraja u përfundua.");
    if (!self || self->m_closed) {
        // Closed while the save ran: a known failure lets its photos go; the toast tells the outcome.
        if (failure && !unknown) {
            auto removing = removeQuietly(store, named);
            QCoro::connect(std::move(removing), store.data(), [] {});
        }
        if (window) {
            // The failure is tested first because result holds a value only when the save did not
            // throw.
            if (failure)
                showToast(window, actionErrorText(failure), true);
            else if (result->kmError)
                showToast(window, actionErrorText(result->kmError), true);
            else
                showToast(window, done);
        }
        co_return;
    }
    self->m_saving = false;
    if (failure) {
        // After a definite failure no record names the uploads, so closing the dialog may delete
        // them. After an unknown one the names stay and protect the files.
        if (!unknown)
            self->m_namedBySave.clear();
        self->refreshButtons();
        // The doubt stays beside the button, and turns into "U ruajt." when the record arrives.
        if (const std::optional<UnknownWrite> unsure = unknownWrite(failure))
            self->m_notice->unsure(store, *unsure);
        showToast(self, actionErrorText(failure), true);
        co_return;
    }
    // Gives up the claim on the uploads before the dialog closes, so that nothing deletes files
    // the saved record names.
    self->m_uploaded.clear();
    self->m_namedBySave.clear();
    if (result->kmError)
        showToast(self, actionErrorText(result->kmError), true);
    else
        showToast(self, done);
    // The true becomes the dialog's value, which showInspectionForm() passes to its caller.
    HostedDialog::closeDialog(self, true);
}

// Only asks for the close: the conditions set in showInspectionForm() decide, so a running save
// can refuse it.
void InspectionForm::cancel()
{
    if (HostedDialog *dialog = HostedDialog::of(this))
        dialog->requestClose(CloseReason::cancelled);
}

void InspectionForm::dialogClosed(bool saved)
{
    // Only the first close counts. The flag also tells runAdd() and runSave() that the dialog has
    // gone, even if the form object still exists.
    if (m_closed)
        return;
    m_closed = true;
    // Every close without a save drops this dialog's uploads, but those that a save on its
    // way or of unknown outcome names: a stored record may name them.
    if (saved)
        return;
    QStringList gone, kept;
    // Splits the uploads: with a, b and c uploaded and a save that names a and b, c is deleted and
    // the other two are kept. If that save then fails for certain, runSave() deletes them itself.
    for (const QString &path : std::as_const(m_uploaded))
        (m_namedBySave.contains(path) ? kept : gone) << path;
    m_uploaded = kept;
    removeStored(gone);
}

// Tied to the store and not to the form, so the deletion goes on after the form has been
// destroyed.
void InspectionForm::removeStored(QStringList paths)
{
    if (paths.isEmpty() || !m_store)
        return;
    QCoro::connect(removeQuietly(m_store, std::move(paths)), m_store.data(), [] {});
}

QCoro::Task<> InspectionForm::pickAt(QPointer<InspectionForm> self)
{
    auto picking = pickDateTime(self, self->m_insp.at);
    const std::optional<QDateTime> picked = co_await picking;
    // No value means no date was picked, and the old one stays. The form may also have been closed
    // and deleted while the picker was open.
    if (!self || !picked)
        co_return;
    self->m_insp.at = *picked;
    self->m_at->setText(fmtDT(*picked));
}

} // namespace kavlo
