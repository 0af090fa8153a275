/*
 * Adds, edits and deletes one expense of a car through a form in a dialog. The start values are
 * worked out apart from the widgets; the form shows them, and save() reads fields and members back
 * into an Expense for the store. Car, category and date are held in members, so a stored value
 * that a field cannot show is not lost. The coroutines hold the form through a QPointer, because
 * the dialog can close while they wait. A busy flag, set before a write and cleared when it fails,
 * keeps the buttons from starting a second one.
 */
#include "features/expenses/expense_form.h"

#include "core/format.h"
#include "core/store.h"
#include "theme/icons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dialogs.h"
#include "widgets/discard_guard.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"
#include "widgets/form_checks.h"
#include "widgets/form_grid.h"
#include "widgets/full_width.h"
#include "widgets/hosted_dialog.h"
#include "widgets/run_action.h"
#include "widgets/save_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace kavlo {

namespace {

const QString kNewTitle = QStringLiteral("Shpenzim i ri");
const QString kEditTitle = QStringLiteral("Ndrysho shpenzimin");
const QString kAddLabel = QStringLiteral("Shto shpenzimin");
const QString kSaveLabel = QStringLiteral("Ruaj ndryshimet");
const QString kBusyLabel = QStringLiteral("Duke ruajtur…");
const QString kAmountError = QStringLiteral("Shkruani shumën");

// A reading of 0 counts as unknown, like a missing one, and leaves the field empty.
QString kmText(std::optional<qint64> km)
{
    return km && *km != 0 ? QString::number(*km) : QString();
}

qint64 carKm(const StoreData &data, const QString &carId)
{
    const Car *car = data.cars.find(carId);
    return car ? car->km : 0;
}

// An amount the form accepts: a finite number above 0.
std::optional<double> validAmount(const QString &text)
{
    // The isfinite test is needed beside the sign test: infinity is above 0, and NaN <= 0 is
    // false, so both would otherwise pass.
    const std::optional<double> v = readAmount(text);
    if (!v || !std::isfinite(*v) || *v <= 0)
        return std::nullopt;
    return v;
}

} // namespace

// The texts are both label and stored value, so rewording one leaves older expenses with a
// category the list no longer has. The first entry is the default.
const QStringList &expenseCategories()
{
    static const QStringList list = {
        QStringLiteral("Vaj dhe filtra"),   QStringLiteral("Servis i plotë"),   QStringLiteral("Goma"),
        QStringLiteral("Frena"),            QStringLiteral("Bateri"),           QStringLiteral("Riparim mekanik"),
        QStringLiteral("Karroceri / bojë"), QStringLiteral("Pjesë këmbimi"),    QStringLiteral("Larje / pastrim"),
        QStringLiteral("Siguracion"),       QStringLiteral("Kolaudim"),         QStringLiteral("Taksa"),
        QStringLiteral("Karburant"),        QStringLiteral("Tjetër"),
    };
    return list;
}

// The expense's own car comes first, even if the store no longer has it; then the requested car,
// if the store has it; then the first in sorted order. With no cars the id stays empty.
ExpenseFormStart expenseFormStart(const StoreData &data, const ExpenseFormArgs &args, const QDate &today)
{
    ExpenseFormStart s;
    const std::optional<Expense> &e = args.expense;
    if (e)
        s.carId = e->carId;
    else if (args.carId && data.cars.contains(*args.carId))
        s.carId = *args.carId;
    else {
        const auto sorted = carsSorted(data);
        if (!sorted.isEmpty())
            s.carId = sorted.first()->id;
    }
    s.category = e && !e->category.isEmpty() ? e->category : expenseCategories().first();
    s.date = e && !e->date.isEmpty() ? e->date : ymd(QDateTime(today, QTime(0, 0)));
    s.amount = e ? amountText(e->amount) : QString();
    s.note = e ? e->description : QString();
    // A recorded 0 stays and shows an empty field; the car's odometer fills in only where no
    // reading is recorded. A new expense for a car at 84500 starts with "84500".
    s.km = kmText(e && e->km ? e->km : std::optional<qint64>(carKm(data, s.carId)));
    s.nextKm = e && e->nextKm ? QString::number(*e->nextKm) : QString();
    // Looks at the recorded values and not at the prefilled text, so an odometer reading put in
    // for a new expense does not open the section.
    s.moreOpen = e && (e->km.value_or(0) >= 1 || e->nextKm.value_or(0) > 0);
    return s;
}

CollapsibleTile::CollapsibleTile(const QString &title, QWidget *body, bool open, QWidget *parent)
    : QWidget(parent), m_body(body)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    m_header = new QToolButton;
    m_header->setObjectName(QStringLiteral("tileHeader"));
    m_header->setText(title);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setLayoutDirection(Qt::RightToLeft); // the chevron at the end
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setFont(kavloFont(QString::fromLatin1(family::text), 14, 600));
    m_header->setStyleSheet(QStringLiteral("QToolButton { color: #0E1838; border-radius: 12px;"
                                           " padding: 10px 8px; text-align: left; }"));
    m_header->setCursor(Qt::PointingHandCursor);
    v->addWidget(m_header);
    v->addWidget(body);
    connect(m_header, &QToolButton::clicked, this, [this] { setOpen(!m_open); });
    // Comes last, when the layout has given the body a parent; showing a parentless widget would
    // open it as a window.
    setOpen(open);
}

// A closed body is hidden, not destroyed, so save() still reads the kilometre fields in it.
void CollapsibleTile::setOpen(bool open)
{
    m_open = open;
    m_body->setVisible(open);
    m_header->setIcon(kavloIcon(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                QColor(KavloColors::muted), 22));
}

// m_newId is made once per form, so trying again after a failed or unclear save sends the same id
// and not a second expense. `args` is copied from, not moved, because expenseFormStart still needs
// it.
ExpenseForm::ExpenseForm(KavloStore *store, ExpenseFormArgs args, QWidget *parent)
    : QWidget(parent), m_store(store), m_expense(args.expense),
      m_newId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("expenseForm"));
    const ExpenseFormStart start = expenseFormStart(store->data(), args, store->clock().now().date());
    m_carId = start.carId;
    m_category = start.category;
    m_date = start.date;

    QList<DropdownItem> cars;
    for (const Car &c : store->carsSorted())
        cars.append({c.id, c.plate + QStringLiteral(" — ") + c.label()});
    m_car = new DropdownField(QStringLiteral("Makina"), cars);
    m_car->setObjectName(QStringLiteral("carField"));
    m_car->setValue(m_carId);

    QList<DropdownItem> categories;
    for (const QString &c : expenseCategories())
        categories.append({c, c});
    m_categoryField = new DropdownField(QStringLiteral("Shërbimi"), categories);
    m_categoryField->setObjectName(QStringLiteral("categoryField"));
    m_categoryField->setValue(m_category); // a stored text outside the list shows empty and is kept

    // An empty string from the validator means accepted. This is the one field save() validates;
    // the kilometre fields have just a check on leaving them.
    m_amount = new FField(
        QStringLiteral("Shpenzimi (") + store->currency() + QStringLiteral(")"),
        {.initialValue = start.amount,
         .validator = [](const QString &t) { return validAmount(t) ? QString() : kAmountError; },
         .focusOutCheck = [](const QString &t) { return amountFieldError(t, AmountMiss::notStored); },
         .autofocus = isNew()});
    m_amount->setObjectName(QStringLiteral("amountField"));

    auto *calendar = new QLabel;
    calendar->setPixmap(kavloIcon(QStringLiteral("calendar_today"), QColor(KavloColors::muted), 20).pixmap(20, 20));
    // Lets a click on the icon pass through to the field beneath, so that its onTap opens the date
    // picker.
    calendar->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<ExpenseForm> self(this);
    m_dateField = new FField(QStringLiteral("Data"),
                             {.suffix = calendar, .readOnly = true, .onTap = [self] {
                                  if (self && !self->m_busy)
                                      runAction(self, chooseDate(self));
                              }});
    m_dateField->setObjectName(QStringLiteral("dateField"));
    setDate(m_date);

    m_note = new FField(QStringLiteral("Shënim (opsional)"),
                        {.initialValue = start.note, .hint = QStringLiteral("p.sh. vaj 5W-30 + filtra")});
    m_note->setObjectName(QStringLiteral("noteField"));

    auto *grid = new FormGrid({new FullWidth(m_car), m_categoryField, m_amount, m_dateField, m_note}, 2);

    const auto kmCheck = [](const QString &t) { return kmFieldError(t, AmountMiss::notStored); };
    m_km =
        new FField(QStringLiteral("Km në atë moment"), {.initialValue = start.km, .focusOutCheck = kmCheck});
    m_km->setObjectName(QStringLiteral("kmField"));
    m_nextKm =
        new FField(QStringLiteral("Servisi i radhës në km"), {.initialValue = start.nextKm,
                                                              .focusOutCheck = kmCheck,
                                                              .hint = QStringLiteral("p.sh. km + 10.000")});
    m_nextKm->setObjectName(QStringLiteral("nextKmField"));
    auto *kmGrid = new FormGrid({m_km, m_nextKm}, 2);
    m_kmTile = new CollapsibleTile(QStringLiteral("Kilometrat (opsionale, për servisin e radhës)"), kmGrid,
                                   start.moreOpen);
    m_kmTile->setObjectName(QStringLiteral("kmTile"));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // m_delete is set only for an edit, which is why setBusy tests it.
    if (!isNew()) {
        m_delete = new QPushButton(QStringLiteral("Fshi"));
        m_delete->setObjectName(QStringLiteral("deleteButton"));
        m_delete->setProperty(roleProperty, "text");
        m_delete->setIcon(kavloIcon(QStringLiteral("delete"), QColor(KavloColors::danger), 20));
        m_delete->setStyleSheet(QStringLiteral("QPushButton { color: #B42323; }"));
        buttons->addWidget(m_delete);
        connect(m_delete, &QPushButton::clicked, this, [this] {
            if (!m_busy)
                runAction(this, remove(QPointer<ExpenseForm>(this)));
        });
    }
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Anulo"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setProperty(roleProperty, "text");
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(isNew() ? kAddLabel : kSaveLabel);
    m_save->setObjectName(QStringLiteral("saveButton"));
    buttons->addWidget(m_save);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (HostedDialog *d = HostedDialog::of(this))
            d->requestClose(CloseReason::cancelled);
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            runAction(this, save(QPointer<ExpenseForm>(this)));
    });

    // Connected after the first setValue, so filling the form cannot trigger the odometer update.
    // On a new expense, choosing another car replaces the km text even if it was typed, since it
    // belonged to the previous car.
    connect(m_car, &DropdownField::valueChanged, this, [this](const QString &id) {
        if (id.isEmpty())
            return;
        m_carId = id;
        // A new expense starts from the chosen car's odometer; an edit keeps what it recorded.
        if (isNew())
            m_km->setText(kmText(carKm(m_store->data(), id)));
    });
    // Ignoring the empty value keeps a stored category that is not in the list.
    connect(m_categoryField, &DropdownField::valueChanged, this, [this](const QString &c) {
        if (!c.isEmpty())
            m_category = c;
    });

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    v->addWidget(grid);
    v->addWidget(m_kmTile);
    m_notice = new SaveNotice;
    v->addWidget(m_notice);
    v->addSpacing(4);
    v->addLayout(buttons);
    v->addStretch(1);
}

void ExpenseForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The dialog host focuses the dialog once it is shown: take the focus after that.
    if (isNew())
        QMetaObject::invokeMethod(
            this, [this] { m_amount->editor()->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

// m_date keeps the text that is saved and the field a text for reading; save() and chooseDate use
// m_date, never the shown one.
void ExpenseForm::setDate(const QString &ymdText)
{
    m_date = ymdText;
    m_dateField->setText(fmtD(parseYmd(ymdText)));
}

// The fields stay editable. The record is filled before the write starts, so typing during it does
// not change what is saved.
void ExpenseForm::setBusy(bool busy)
{
    m_busy = busy;
    if (m_delete)
        m_delete->setEnabled(!busy);
    m_cancel->setEnabled(!busy);
    m_save->setEnabled(!busy);
    m_save->setText(busy ? kBusyLabel : (isNew() ? kAddLabel : kSaveLabel));
}

// `self` is read untested up to the wait, because the coroutine starts at once within the click.
// After it, a closed form or no picked date leaves the date unchanged.
QCoro::Task<> ExpenseForm::chooseDate(QPointer<ExpenseForm> self)
{
    const std::optional<QDateTime> initial = parseYmd(self->m_date);
    auto picking = pickDate(self, initial, false, &self->m_store->clock());
    const std::optional<QDateTime> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    self->setDate(ymd(*picked));
}

// Checks the input, fills a record, writes it, then reports. After a failure with the form still
// open, the entries stay for another try; after a success the dialog closes and the message goes
// to the window behind it.
QCoro::Task<> ExpenseForm::save(QPointer<ExpenseForm> self)
{
    if (!validateFields({self->m_amount}))
        co_return;
    const std::optional<qint64> km = readWholeNumber(self->m_km->text());
    const std::optional<qint64> nextKm = readWholeNumber(self->m_nextKm->text());
    // Compared only when both are given, and equal is refused: with km 84500, 84500 is too low and
    // 84501 passes.
    if (km && nextKm && *nextKm <= *km) {
        showToast(self, QStringLiteral("Servisi i radhës duhet të jetë më shumë km se kilometrazhi aktual."), true);
        co_return;
    }
    // Copied now, because it is needed after the wait, when the form may be gone.
    const bool isNew = self->isNew();
    // An edit starts from the stored expense, so values the form does not show are carried over; a
    // new one starts with its id and company.
    Expense record =
        isNew ? Expense{.id = self->m_newId, .companyId = self->m_store->companyId()} : *self->m_expense;
    record.carId = self->m_carId;
    record.date = self->m_date;
    record.category = self->m_category;
    record.description = self->m_note->text().trimmed();
    // Nothing suspends between the check at the top and this line, so the text is still the one
    // that was validated, and the 0 is just a fallback.
    record.amount = validAmount(self->m_amount->text()).value_or(0);
    record.km = km;
    record.nextKm = nextKm;

    self->setBusy(true);
    self->m_notice->clear();
    const QPointer<QWidget> window = self->window();
    std::exception_ptr failure;
    SaveResult<Expense> result;
    try {
        auto saving = self->m_store->saveExpense(record, isNew);
        result = co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && failure) {
        self->setBusy(false);
        // The doubt stays beside the button, and turns into "U ruajt." when the expense arrives.
        if (const std::optional<UnknownWrite> unsure = unknownWrite(failure))
            self->m_notice->unsure(self->m_store, *unsure);
        showToast(self, friendlyError(failure), true);
        co_return;
    }
    // Closed while the save ran, the window tells its outcome.
    if (self)
        HostedDialog::closeDialog(self, true);
    if (!window)
        co_return;
    // A failure gets here only when the form has closed. kmError comes with a returned result: the
    // write did not throw, so the form closes, and this error is shown in place of the success
    // message.
    if (failure)
        showToast(window, friendlyError(failure), true);
    else if (result.kmError)
        showToast(window, friendlyError(result.kmError), true);
    else
        showToast(window, isNew ? QStringLiteral("Shpenzimi u shtua.") : QStringLiteral("Shpenzimi u përditësua."));
}

// Started by the delete button, which exists only for an edit, so m_expense has a value here.
QCoro::Task<> ExpenseForm::remove(QPointer<ExpenseForm> self)
{
    auto asking = confirmDialog(self, QStringLiteral("Të fshihet ky shpenzim?"),
                                QStringLiteral("Regjistrimi hiqet përgjithmonë."), true, QStringLiteral("Fshi"));
    const bool confirmed = co_await std::move(asking);
    // m_busy is tested again because a save may have started while the question was open.
    if (!self || !confirmed || self->m_busy)
        co_return;
    self->setBusy(true);
    const QPointer<QWidget> window = self->window();
    std::exception_ptr failure;
    try {
        auto deleting = self->m_store->deleteExpense(self->m_expense->id);
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    // Unlike save(), a form closed during the deletion ends here without a message.
    if (!self)
        co_return;
    if (failure) {
        self->setBusy(false);
        showToast(self, friendlyError(failure), true);
        co_return;
    }
    HostedDialog::closeDialog(self, true);
    if (window)
        showToast(window, QStringLiteral("Shpenzimi u fshi."));
}

QCoro::Task<> showExpenseForm(QWidget *context, ExpenseFormArgs args)
{
    KavloStore *store = KavloStore::of(context);
    // An expense needs a car to belong to, so with none there is a message and no form.
    if (store->cars().isEmpty()) {
        showToast(context, QStringLiteral("Shtoni së pari një makinë në kavlë."), true);
        co_return;
    }
    // Read before the arguments are moved into the form.
    const QString title = args.expense ? kEditTitle : kNewTitle;
    auto *form = new ExpenseForm(store, std::move(args));
    HostedDialog *dialog = openFormDialog(context, form, title, 640);
    // The test is true while a write runs and once the notice has turned to saved: the entries are
    // then on their way or stored. Its QPointer makes it answer false once the form is gone.
    askBeforeDiscard(dialog, form, {}, [form = QPointer<ExpenseForm>(form)] {
        return form && (form->isBusy() || form->saveNotice()->isSaved());
    });
    auto closing = dialog->closed();
    co_await std::move(closing);
}

} // namespace kavlo
