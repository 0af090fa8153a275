/*
 * Runs the dialog that creates or edits a rental and then shows the saved one. Text fields hold
 * their own text, while car, times, status and files live in members written by pickers,
 * suggestions and document reading; refresh() derives conflicts, warnings and the total from both.
 * A save passes the name and time checks, a second press when the car is taken and the
 * duplicate-client question before it writes. Files are uploaded before the rental is stored, so
 * lists of new, removed and named paths decide deletions. The form may close during a wait, so
 * coroutines recheck it.
 */
#include "features/rentals/rental_form.h"

#include "core/format.h"
#include "core/photo_service.h"
#include "core/store.h"
#include "features/fleet/car_form.h"
#include "features/rentals/rental_detail.h"
#include "features/rentals/rental_form_p.h"
#include "features/rentals/rental_rules.h"
#include "theme/icons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dialog_host.h"
#include "widgets/dialogs.h"
#include "widgets/discard_guard.h"
#include "widgets/doc_files_field.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"
#include "widgets/form_checks.h"
#include "widgets/form_grid.h"
#include "widgets/full_width.h"
#include "widgets/info_box.h"
#include "widgets/page_services.h"
#include "widgets/run_action.h"
#include "widgets/save_notice.h"
#include "widgets/section_title.h"
#include "widgets/spinner.h"
#include "widgets/status_pill.h"
#include "widgets/warn_box.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace kavlo {

namespace {

const QString kNameRequired = QStringLiteral("Shkruani emrin e klientit");

// Removes files no record names; a failure leaves them, as nothing can be done about it.
QCoro::Task<> removeQuietly(QPointer<KavloStore> store, QStringList paths)
{
    // Both parameters are taken by value because they must live in the coroutine frame during the
    // wait; a reference to a caller's list would dangle once the caller returns.
    if (!store || paths.isEmpty())
        co_return;
    try {
        auto removing = store->photos().remove(paths);
        co_await removing;
    } catch (...) {
    }
}

// Starts the removal and returns at once, without a result. It needs the store and not the form,
// so a form that is closing can call it for its last files. The empty callback is there because
// QCoro::connect requires one.
void startRemoval(KavloStore *store, QStringList paths)
{
    if (!store || paths.isEmpty())
        return;
    QCoro::connect(removeQuietly(store, std::move(paths)), store, [] {});
}

// The label is returned without a parent; the layout or field it is put into takes it over. The
// colour is drawn into the pixmap, so another colour needs a new pixmap, not a style sheet.
QLabel *iconLabel(const QString &name, QRgb color, int px)
{
    auto *l = new QLabel;
    l->setPixmap(kavloIcon(name, QColor::fromRgba(color), px).pixmap(px, px));
    l->setFixedSize(px, px);
    return l;
}

QLabel *plainLabel(const QString &text, const QFont &font, QRgb color)
{
    auto *l = new QLabel(text);
    // QLabel guesses the format by default, so a client name or note with tags in it would be
    // rendered as rich text. Plain text shows it letter for letter.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font);
    // name() gives #RRGGBB and leaves out the alpha, so the colours passed here have to be opaque
    // ones.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QColor::fromRgba(color).name()));
    return l;
}

// The shown name of an earlier client: that of its latest rental.
QString summaryName(const ClientSummary &s)
{
    // A summary without rentals has no written name to show, so its key stands in. The list counts
    // as latest first, which is why first() is read.
    return s.rentals().isEmpty() ? s.key() : s.rentals().first()->client->name.trimmed();
}

QString dateText(const QString &held)
{
    // An empty string means the date is not set and gives an empty field; anything else is the
    // text form that ymd() writes and parseYmd() reads.
    return held.isEmpty() ? QString() : fmtD(parseYmd(held));
}

QWidget *spacer(int h)
{
    auto *w = new QWidget;
    w->setFixedHeight(h);
    return w;
}

// Asks a width of a centred dialog without forcing it on a narrow window.
class PreferredWidth : public QWidget {
public:
    explicit PreferredWidth(int width) : m_width(width) {}
    // The hint asks for the width and for no height. With the minimum at 0 the layout may still
    // shrink it, so a request for 512 does not stop a narrower window.
    QSize sizeHint() const override { return QSize(m_width, 0); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

private:
    int m_width;
};

// A scrolling column as tall as its wrapped text, so a centred dialog fits it.
class FittingScroll : public QScrollArea {
public:
    bool hasHeightForWidth() const override { return widget() != nullptr; }
    // Reads widget() without a test: Qt asks for this height when hasHeightForWidth() is true, and
    // sizeHint() below tests for null itself. Wrapped content answers for the given width; content
    // that does not wrap gives its ordinary hint.
    int heightForWidth(int w) const override
    {
        QWidget *content = widget();
        return content->hasHeightForWidth() ? content->heightForWidth(w) : content->sizeHint().height();
    }
    // QScrollArea limits its own hint to a multiple of the font height, so long text would scroll
    // even with room to spare. This hint takes the content's preferred width and the height the
    // text needs at that width.
    QSize sizeHint() const override
    {
        const int w = widget() ? widget()->sizeHint().width() : 0;
        return QSize(w, widget() ? heightForWidth(w) : 0);
    }
};

// The button comes without an icon. refreshDateFields() gives it a calendar while the date is
// empty and a cross once it is set, matching what a click then does.
QToolButton *dateSuffix()
{
    auto *b = new QToolButton;
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    // The size of the calendar icon the other date fields show.
    b->setFixedSize(18, 18);
    b->setIconSize(QSize(18, 18));
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    return b;
}

} // namespace

// ---- suggestions ------------------------------------------------------------------------

ClientOptions::ClientOptions(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("clientOptions"));
    // Nothing in this panel may take the focus: the form hides it when the name field loses focus,
    // so a panel that accepted focus would disappear on the click meant to choose a row.
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QFrame#clientOptions { background: white; border-radius: 14px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(15, 24, 56, 60));
    setGraphicsEffect(shadow);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 6, 0, 6);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_scroll->setWidget(m_list);
    v->addWidget(m_scroll);
    // A child made before its parent is shown would appear together with it. Hidden explicitly, it
    // stays away until updateSuggestions() shows it.
    hide();
}

// Replaces all rows. m_rows and m_options must keep the same order and length, because choosing
// and highlighting use one index for both. The highlight goes back to -1, meaning none, so Enter
// does not pick a row until an arrow key has moved onto one.
void ClientOptions::setOptions(const QList<ClientSummary> &options)
{
    m_options = options;
    m_highlight = -1;
    // Deleting a widget also takes it out of its layout, so m_listLayout needs no clearing of its
    // own.
    qDeleteAll(m_rows);
    m_rows.clear();
    for (const ClientSummary &s : options) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("clientOption"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setCursor(Qt::PointingHandCursor);
        row->setFocusPolicy(Qt::NoFocus);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(14, 9, 14, 9);
        h->setSpacing(10);
        h->addWidget(iconLabel(QStringLiteral("person"), KavloColors::muted, 20), 0, Qt::AlignVCenter);
        auto *col = new QVBoxLayout;
        col->setSpacing(1);
        auto *name = new QLabel;
        name->setTextFormat(Qt::PlainText);
        name->setFont(kavloFont(family::text, 14, 600));
        name->setStyleSheet(QStringLiteral("color: #0E1838; background: transparent;"));
        // The width is ignored so that a long name does not widen the row. The label takes what
        // the panel leaves it, and the text is shortened to that width.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QStringList parts;
        if (!s.phone().isEmpty())
            parts << s.phone();
        if (!s.nationality().isEmpty())
            parts << s.nationality();
        // The count is added every time, so the second line is never empty: with a phone and a
        // nationality it holds three parts joined by dots, with neither it reads just "3 qira". It
        // counts billable() rentals, not all of rentals().
        parts << QString::number(s.billable().size()) + QStringLiteral(" qira");
        auto *sub = new QLabel;
        sub->setTextFormat(Qt::PlainText);
        sub->setFont(kavloFont(family::text, 12));
        sub->setStyleSheet(QStringLiteral("color: #7A85A6; background: transparent;"));
        sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Elided when the row is laid out; the full texts stay in the properties.
        name->setProperty("fullText", summaryName(s));
        sub->setProperty("fullText", parts.join(QStringLiteral(" · ")));
        name->setText(summaryName(s));
        sub->setText(parts.join(QStringLiteral(" · ")));
        col->addWidget(name);
        col->addWidget(sub);
        h->addLayout(col, 1);
        // A QLabel does not handle a mouse press, so a press on the texts travels up to the row
        // and is caught there. The same filter sees the row's resize and shortens the texts.
        row->installEventFilter(this);
        m_listLayout->addWidget(row);
        // Not hidden, so that the layout counts the rows before the panel is shown (a widget
        // not shown yet counts as empty and the panel would be as high as its margins).
        for (QWidget *child : row->findChildren<QWidget *>())
            child->setVisible(true);
        row->setVisible(true);
        m_rows << row;
    }
    paintRows();
    const int rowsHeight = m_listLayout->sizeHint().height();
    // The 12 is the panel's margin of 6 above and 6 below. Rows of 180 in total give a panel of
    // 192; rows of 400 would give 412, so the panel stops at 264 and the rest scrolls.
    setFixedHeight(qMin(264, rowsHeight + 12));
}

void ClientOptions::moveHighlight(int step)
{
    if (m_options.isEmpty())
        return;
    const int n = int(m_options.size());
    // The first step down lands on row 0 and the first step up on the last row; after that it
    // wraps. With 3 rows, down from 2 gives (2+1+3)%3 = 0 and up from 0 gives (0-1+3)%3 = 2.
    // Adding n keeps the value from going negative, which % would pass on.
    m_highlight = m_highlight < 0 ? (step > 0 ? 0 : n - 1) : (m_highlight + step + n) % n;
    paintRows();
    m_scroll->ensureWidgetVisible(m_rows[m_highlight], 0, 0);
}

void ClientOptions::choose(int index)
{
    // An index outside the list does nothing, which covers the -1 of no highlight.
    if (index < 0 || index >= m_options.size())
        return;
    // Copied, not referenced: a slot connected to the signal may set new options, and a reference
    // into m_options would then point at a replaced list.
    const ClientSummary chosen = m_options[index];
    hide();
    emit selected(chosen);
}

void ClientOptions::paintRows()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        // The highlighted row gets no hover rule, so moving the pointer over it does not turn it
        // into the colour of an unselected row.
        m_rows[i]->setStyleSheet(i == m_highlight ? QStringLiteral("QWidget#clientOption { background: #DDE5FB; }")
                                                  : QStringLiteral("QWidget#clientOption { background: transparent; }"
                                                                   "QWidget#clientOption:hover { background: #F6F8FD; }"));
    }
}

bool ClientOptions::eventFilter(QObject *watched, QEvent *event)
{
    // A press on a row is consumed once it has chosen; a resize is only observed and passes on to
    // the row.
    if (event->type() == QEvent::MouseButtonPress) {
        const int index = int(m_rows.indexOf(qobject_cast<QWidget *>(watched)));
        if (index >= 0) {
            choose(index);
            return true;
        }
    }
    if (event->type() == QEvent::Resize) {
        for (QLabel *l : watched->findChildren<QLabel *>()) {
            // The full text is read from the property, because after one resize the label itself
            // may hold a shortened text. Without it a row that grows wider could not get its
            // letters back.
            const QString full = l->property("fullText").toString();
            if (!full.isEmpty())
                l->setText(l->fontMetrics().elidedText(full, Qt::ElideRight, qMax(0, l->width())));
        }
    }
    return QFrame::eventFilter(watched, event);
}

// ---- the reading card ------------------------------------------------------------------

ScanCard::ScanCard(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("scanCard"));
    setStyleSheet(QStringLiteral("QFrame#scanCard { background: #E8ECF6; border-radius: 14px; }"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(iconLabel(QStringLiteral("document_scanner"), KavloColors::muted, 20), 0, Qt::AlignTop);
    auto *help = plainLabel(QStringLiteral("Fotografo ID-në, pasaportën ose patentën dhe fushat plotësohen vetë. "
                                           "Kontrolloji para se të ruash."),
                            kavloFont(family::text, 12.5), KavloColors::muted);
    top->addWidget(help, 1);
    v->addLayout(top);
    v->addSpacing(10);

    m_button = new QPushButton;
    m_button->setObjectName(QStringLiteral("scanButton"));
    m_button->setProperty(roleProperty, "outlined");
    m_button->setCursor(Qt::PointingHandCursor);
    // The button has no text of its own, as its words sit in a label inside it, so a screen reader
    // needs this name.
    m_button->setAccessibleName(QStringLiteral("Skano dokumentin"));
    auto *inside = new QHBoxLayout(m_button);
    inside->setContentsMargins(12, 0, 12, 0);
    inside->setSpacing(8);
    inside->addStretch(1);
    m_buttonIcon = iconLabel(QStringLiteral("photo_camera"), KavloColors::ink, 18);
    m_spinner = new Spinner(16, 2);
    m_buttonText = new QLabel;
    m_buttonText->setTextFormat(Qt::PlainText);
    // The icon, spinner and text lie on top of the button and would swallow the click; transparent
    // for the mouse, they let it through. The casts give the braced list a single element type.
    for (QWidget *w : {static_cast<QWidget *>(m_buttonIcon), m_spinner, static_cast<QWidget *>(m_buttonText)}) {
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        inside->addWidget(w, 0, Qt::AlignVCenter);
    }
    inside->addStretch(1);
    m_button->setMinimumHeight(40);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (!m_busy && m_actionEnabled)
            emit scanRequested();
    });
    v->addWidget(m_button);

    m_messageRow = new QWidget;
    auto *mr = new QHBoxLayout(m_messageRow);
    mr->setContentsMargins(0, 8, 0, 0);
    mr->setSpacing(6);
    m_messageIcon = new QLabel;
    m_messageIcon->setFixedSize(16, 16);
    mr->addWidget(m_messageIcon, 0, Qt::AlignTop);
    m_messageText = plainLabel(QString(), kavloFont(family::text, 12.5, 600), KavloColors::success);
    m_messageText->setObjectName(QStringLiteral("scanMessage"));
    mr->addWidget(m_messageText, 1, Qt::AlignTop);
    v->addWidget(m_messageRow);
    refreshLook();
}

void ScanCard::setBusy(bool busy)
{
    m_busy = busy;
    refreshLook();
}

void ScanCard::setActionEnabled(bool enabled)
{
    m_actionEnabled = enabled;
    refreshLook();
}

void ScanCard::setMessage(const std::optional<QString> &message)
{
    m_message = message;
    refreshLook();
}

bool ScanCard::isSuccess() const
{
    // Success is told from failure by the opening words alone. A success line that starts with
    // anything else would be painted red with the error icon, so the wording of results and this
    // prefix have to change together.
    return m_message && m_message->startsWith(QStringLiteral("U lexua"));
}

// Derives the whole look from m_busy, m_actionEnabled and m_message; the setters store one value
// and call this. The scan button works only when no reading runs and the form permits it, and
// m_spinner takes the place of m_buttonIcon during a reading.
void ScanCard::refreshLook()
{
    const bool enabled = !m_busy && m_actionEnabled;
    m_button->setEnabled(enabled);
    m_buttonIcon->setVisible(!m_busy);
    m_spinner->setVisible(m_busy);
    m_buttonText->setText(m_busy ? QStringLiteral("Po lexohet dokumenti…") : QStringLiteral("Skano dokumentin"));
    m_buttonText->setFont(kavloFont(family::text, 14, 600));
    // The style sheet fixes the label's colour, so it would not turn grey with the disabled button
    // by itself.
    m_buttonText->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                    .arg(QColor::fromRgba(enabled ? KavloColors::ink : KavloColors::faint).name()));
    // Without a message the row is hidden and keeps its old text; the text is replaced before the
    // row matters again.
    m_messageRow->setVisible(m_message.has_value());
    if (m_message) {
        const bool ok = isSuccess();
        const QRgb color = ok ? KavloColors::success : KavloColors::danger;
        m_messageIcon->setPixmap(
            kavloIcon(ok ? QStringLiteral("check_circle") : QStringLiteral("error_outline"), QColor::fromRgba(color), 16)
                .pixmap(16, 16));
        m_messageText->setText(*m_message);
        m_messageText->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(QColor::fromRgba(color).name()));
    }
}

// ---- the form ---------------------------------------------------------------------------

RentalForm::RentalForm(KavloStore *store, PageServices &services, RentalFormArgs args, QWidget *parent)
    : QWidget(parent), m_store(store), m_services(services), m_rental(args.rental), m_args(std::move(args)),
      m_newId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("rentalForm"));
    // The client the form starts with counts as known already, so checkDuplicate() does not ask
    // about an earlier client under the same key. A given client with a blank name sets no key.
    if (m_rental)
        m_heldClientKey = foldText(m_rental->client->name);
    else if (m_args.client && !m_args.client->name.trimmed().isEmpty())
        m_heldClientKey = foldText(m_args.client->name);
    const QDateTime now = store->clock().now();
    const CompanySettings &settings = store->settings();
    const QList<Shared<Car>> cars = store->carsSorted();

    if (m_rental) {
        const Rental &r = *m_rental;
        m_carId = r.carId;
        m_start = r.start;
        m_end = r.end;
        m_birth = r.client->birth;
        m_licenseExpiry = r.client->licenseExpiry;
        m_idType = r.client->idType;
        m_status = r.status;
        m_idDocs = r.client->idDocs();
        m_docFolder = QStringLiteral("rentals/") + r.id + QStringLiteral("/client");
        // The edited rental is left out of the earlier clients. Otherwise a client whose only
        // rental is this one would be reported as a duplicate of himself.
        QList<Shared<Rental>> others;
        for (const Shared<Rental> &o : store->rentals())
            if (o->id != r.id)
                others << o;
        m_known = buildClients(others);
    } else {
        // A car named by the caller wins, even one in maintenance. Without one, the first car in
        // the store's order that is not in maintenance is taken: if the first is and the second is
        // not, the second. When all are in maintenance the first stays chosen.
        if (m_args.carId) {
            m_carId = *m_args.carId;
        } else if (!cars.isEmpty()) {
            m_carId = cars.first()->id;
            for (const Car &c : cars) {
                if (!c.inMaintenance()) {
                    m_carId = c.id;
                    break;
                }
            }
        }
        m_start = rentalform::defaultPickup(now, m_args.date);
        m_end = rentalform::defaultReturn(m_start);
        if (m_args.client) {
            m_birth = m_args.client->birth;
            m_licenseExpiry = m_args.client->licenseExpiry;
            // An empty document type becomes "ID", one of the values the dropdown offers; the
            // other details of the given client are taken as they are.
            m_idType = m_args.client->idType.isEmpty() ? QStringLiteral("ID") : m_args.client->idType;
        }
        // A new rental has no stored row to name a folder after, so the clock's milliseconds do,
        // as in "rentals/new-1700000000000/client". Uploads go into its "/id" part, and the paths
        // stay as they are after the save.
        m_docFolder = QStringLiteral("rentals/new-") + QString::number(now.toMSecsSinceEpoch()) +
                      QStringLiteral("/client");
        m_known = buildClients(store->rentals().values());
    }
    Q_UNUSED(settings);
    // The order matters: build() reads the car, dates and file list set above, and refresh() reads
    // the fields build() creates without testing them for null.
    build();
    connect(store, &KavloStore::changed, this, [this] {
        // Several notifications of one turn make one refresh.
        if (m_refreshQueued)
            return;
        m_refreshQueued = true;
        // With the form as context the timer is dropped if the form is destroyed first. The cars
        // and notices follow the store here; the list of earlier clients does not, as it is built
        // once in the constructor.
        QTimer::singleShot(0, this, [this] {
            m_refreshQueued = false;
            fillCarItems();
            refresh();
        });
    });
    refresh();
}

RentalForm::~RentalForm() = default;

// Finds a text field by its shown label, first match first, and gives null when there is none. The
// dropdowns are not in m_fields, so they are not found here.
FField *RentalForm::field(const QString &label) const
{
    for (FField *f : m_fields)
        if (f->label() == label)
            return f;
    return nullptr;
}

void RentalForm::build()
{
    const CompanySettings &settings = m_store->settings();
    const QString cur = m_store->currency();
    const Client given = m_rental ? *m_rental->client : m_args.client.value_or(Client{});

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // Registers a field in m_fields as it is made, which is what lets field() find it later.
    const auto add = [this](FField *f) {
        m_fields << f;
        return f;
    };
    const auto refreshing = [this](const QString &) { refresh(); };

    // 1. car and period
    v->addWidget(new SectionTitle(QStringLiteral("Makina dhe afati")));
    m_car = new DropdownField(QStringLiteral("Makina"));
    fillCarItems();
    // Choosing the car already held is ignored, since chooseCar() would replace a rate typed for a
    // new rental with the car's own.
    connect(m_car, &DropdownField::valueChanged, this, [this](const QString &id) {
        if (!id.isEmpty() && id != m_carId)
            chooseCar(id);
    });
    FFieldOptions startOptions;
    startOptions.readOnly = true;
    startOptions.suffix = iconLabel(QStringLiteral("calendar_today"), KavloColors::muted, 18);
    startOptions.onTap = [this] { runAction(this, pickStart()); };
    m_startField = add(new FField(QStringLiteral("Marrja"), startOptions));
    FFieldOptions endOptions = startOptions;
    // The copied options still point to the start field's icon. A widget has one parent, so the
    // end field needs an icon of its own.
    endOptions.suffix = iconLabel(QStringLiteral("calendar_today"), KavloColors::muted, 18);
    endOptions.onTap = [this] { runAction(this, pickEnd()); };
    // Said at once under the field, not only when the save refuses it.
    endOptions.validator = [this](const QString &) {
        // The shown text is ignored and the held times are compared, as the field displays a
        // formatted copy. Equal times fail too: a pickup and return both at 10:00 are refused.
        // save() repeats the same test.
        return m_end > m_start ? QString()
                               : QStringLiteral("Ora e kthimit duhet të jetë pas orës së marrjes.");
    };
    m_endField = add(new FField(QStringLiteral("Kthimi"), endOptions));
    m_pickup = add(new FField(QStringLiteral("Vendi i marrjes"),
                              {.initialValue = m_rental ? m_rental->pickupPlace : settings.city,
                               .hint = QStringLiteral("Zyra, aeroporti…")}));
    m_return = add(new FField(QStringLiteral("Vendi i kthimit"),
                              {.initialValue = m_rental ? m_rental->returnPlace : settings.city}));
    v->addWidget(new FormGrid({new FullWidth(m_car), m_startField, m_endField, m_pickup, m_return}, 2));
    refreshDateFields();

    // 2. conflicts
    m_conflictSlot = new QWidget;
    new QVBoxLayout(m_conflictSlot);
    m_conflictSlot->layout()->setContentsMargins(0, 0, 0, 0);
    v->addWidget(m_conflictSlot);

    // 3. client
    v->addWidget(new SectionTitle(QStringLiteral("Klienti")));
    m_scanCard = new ScanCard;
    connect(m_scanCard, &ScanCard::scanRequested, this, [this] { runAction(this, scanDocument()); });
    v->addWidget(m_scanCard);
    v->addWidget(spacer(12));
    v->addWidget(buildClientGrid());

    // 4. client warnings
    m_warningSlot = new QWidget;
    new QVBoxLayout(m_warningSlot);
    m_warningSlot->layout()->setContentsMargins(0, 0, 0, 0);
    v->addWidget(m_warningSlot);

    // 5. identity files
    v->addWidget(spacer(10));
    auto *help = plainLabel(QStringLiteral("Dokumenti i qiramarrësit (opsional): ID/pasaportë ose patentë, foto nga "
                                           "kamera/galeria ose PDF; ruhet privatisht bashkë me kontratën."),
                            kavloFont(family::text, 12), KavloColors::muted);
    v->addWidget(help);
    v->addWidget(spacer(6));
    DocFilesOptions files;
    files.folder = m_docFolder + QStringLiteral("/id");
    files.files = m_idDocs;
    // The field works on the form's own two lists through these addresses, not on copies, so the
    // paths in them are the ones save() and dropUploads() go by.
    files.newPaths = &m_newUploads;
    files.removedPaths = &m_removedPaths;
    files.label = QStringLiteral("ID / Patentë");
    files.thumbSize = 48;
    files.onChanged = [this](const QList<QJsonObject> &list) {
        m_idDocs = list;
        // The test covers a call that arrives before the assignment below has finished.
        if (m_docFiles)
            m_docFiles->setFiles(list);
        // A file stored after the form closed belongs to nothing.
        if (m_closed)
            dropUploads();
        refresh();
    };
    m_docFiles = new DocFilesField({&m_store->photos(), &m_services.photoPicker(), &m_services.fileDialogs(),
                                    &m_services.urlLauncher()},
                                   files);
    // Saving waits for uploads: a file that finishes after the record was composed would not be
    // named in it.
    connect(m_docFiles, &DocFilesField::uploadingChanged, this, [this] { refreshButtons(); });
    v->addWidget(m_docFiles);

    // 6. prices
    v->addWidget(new SectionTitle(QStringLiteral("Çmimi")));
    const Car *car = m_store->cars().find(m_carId);
    // An edited rental keeps the rate agreed for it even if the car's has changed since. A new one
    // starts from the car's rate, or 0 when the car is not in the store.
    const double rate = m_rental ? m_rental->rate : (car ? car->rate : 0);
    // An amount that does not read is saved as 0: the field says so before the save.
    const auto asZero = [](const QString &t) { return amountFieldError(t, AmountMiss::storedAsZero); };
    m_rate =
        add(new FField(QStringLiteral("Çmimi ditor (") + cur + QLatin1Char(')'),
                       {.initialValue = amountText(rate), .onChanged = refreshing, .focusOutCheck = asZero}));
    m_extra = add(new FField(QStringLiteral("Zbritje / shtesa (") + cur + QLatin1Char(')'),
                             {.initialValue = amountText(m_rental ? m_rental->extra : 0),
                              .onChanged = refreshing,
                              .focusOutCheck = asZero}));
    // The deposit has no refresh on change because neither the total nor a warning is computed
    // from it.
    m_deposit = add(new FField(QStringLiteral("Depozita (") + cur + QLatin1Char(')'),
                               {.initialValue = amountText(m_rental ? m_rental->deposit : settings.deposit),
                                .focusOutCheck = asZero}));
    m_paid = add(new FField(QStringLiteral("Paguar deri tani (") + cur + QLatin1Char(')'),
                            {.initialValue = amountText(m_rental ? m_rental->paid : 0),
                             .onChanged = refreshing,
                             .focusOutCheck = asZero,
                             .hint = QStringLiteral("0 nëse paguhet në kthim")}));
    v->addWidget(new FormGrid({m_rate, m_extra, m_deposit, m_paid}, 3));

    // 7. kasko
    v->addWidget(spacer(12));
    m_kaskoBox = new QCheckBox(QStringLiteral("Me kasko (sigurim i plotë) — shfaqet në kontratë"));
    m_kaskoBox->setChecked(m_rental && m_rental->kasko);
    // Connected after setChecked(), because a refresh() at that moment would reach for summary
    // labels and buttons that are not made yet.
    connect(m_kaskoBox, &QCheckBox::toggled, this, [this] { refresh(); });
    v->addWidget(m_kaskoBox);
    // 8. kasko warning
    m_kaskoSlot = new QWidget;
    new QVBoxLayout(m_kaskoSlot);
    m_kaskoSlot->layout()->setContentsMargins(0, 0, 0, 0);
    v->addWidget(m_kaskoSlot);

    // 9. summary
    v->addWidget(spacer(8));
    auto *summary = new QFrame;
    summary->setObjectName(QStringLiteral("priceSummary"));
    summary->setStyleSheet(
        QStringLiteral("QFrame#priceSummary { background: rgba(221, 229, 251, 128); border-radius: 8px; }"));
    auto *sh = new QHBoxLayout(summary);
    sh->setContentsMargins(14, 12, 14, 12);
    m_summaryLeft = plainLabel(QString(), kavloFont(family::text, 14, 500), KavloColors::ink);
    m_summaryRight = plainLabel(QString(), kavloFont(family::heading, 18, 800), KavloColors::primary);
    m_summaryRight->setWordWrap(false);
    sh->addWidget(m_summaryLeft, 1);
    sh->addWidget(m_summaryRight, 0, Qt::AlignRight | Qt::AlignVCenter);
    v->addWidget(summary);

    // 10. status, when editing
    if (m_rental) {
        v->addWidget(spacer(12));
        QList<DropdownItem> items;
        // These words are what the record stores; statusLabel() supplies what the user reads. A
        // new rental has no such field, as save() gives it "rezervuar".
        for (const char *word : {"rezervuar", "aktiv", "perfunduar", "anuluar"}) {
            const QString w = QString::fromLatin1(word);
            items << DropdownItem{w, statusLabel(w)};
        }
        m_statusField = new DropdownField(QStringLiteral("Statusi"), items);
        m_statusField->setValue(m_status);
        connect(m_statusField, &DropdownField::valueChanged, this, [this](const QString &s) {
            if (!s.isEmpty())
                m_status = s;
        });
        v->addWidget(m_statusField);
    }

    // 11. notes
    v->addWidget(spacer(12));
    m_notes = add(new FField(QStringLiteral("Shënime"),
                             {.initialValue = m_rental ? m_rental->notes : QString(), .maxLines = 3}));
    v->addWidget(m_notes);
    v->addWidget(spacer(18));

    // 12. buttons
    m_notice = new SaveNotice;
    v->addWidget(m_notice);
    v->addWidget(spacer(8));
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Anulo"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setProperty(roleProperty, "text");
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { runAction(this, cancel()); });
    row->addWidget(m_cancelButton);
    m_saveButton = new QPushButton;
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { runAction(this, save()); });
    row->addWidget(m_saveButton);
    v->addLayout(row);

    // The suggestions float over the fields below the name.
    m_options = new ClientOptions(this);
    connect(m_options, &ClientOptions::selected, this, [this](const ClientSummary &s) {
        m_name->setText(summaryName(s));
        fillFrom(s);
        // Picking a suggestion answers the duplicate question in advance: checkDuplicate() lets a
        // match with this key pass without asking.
        m_heldClientKey = s.key();
    });
    Q_UNUSED(given);
}

QWidget *RentalForm::buildClientGrid()
{
    // An edited rental's client comes first, then one given by the caller, and otherwise an empty
    // client that leaves the fields blank.
    const Client given = m_rental ? *m_rental->client : m_args.client.value_or(Client{});
    const auto add = [this](FField *f) {
        m_fields << f;
        return f;
    };
    const auto refreshing = [this](const QString &) { refresh(); };

    m_name = add(new FField(QStringLiteral("Emri dhe mbiemri"),
                            {.initialValue = given.name,
                             .validator = [](const QString &t) { return t.trimmed().isEmpty() ? kNameRequired : QString(); },
                             .onChanged = [this](const QString &) {
                                 refresh();
                                 updateSuggestions();
                             }}));
    // The filter receives the field's keys before the field does, so the arrows, Enter and Escape
    // can steer the suggestions while the cursor stays in the text.
    m_name->lineEdit()->installEventFilter(this);

    m_knownSlot = new QWidget;
    new QVBoxLayout(m_knownSlot);
    m_knownSlot->layout()->setContentsMargins(0, 0, 0, 0);

    m_idTypeField = new DropdownField(QStringLiteral("Dokumenti"),
                                      {{QStringLiteral("ID"), QStringLiteral("ID (letërnjoftim)")},
                                       {QStringLiteral("Pasaportë"), QStringLiteral("Pasaportë")},
                                       {QStringLiteral("Patentë"), QStringLiteral("Patentë")}});
    m_idTypeField->setValue(m_idType);
    connect(m_idTypeField, &DropdownField::valueChanged, this, [this](const QString &t) {
        if (!t.isEmpty())
            m_idType = t;
    });
    m_idNo = add(new FField(QStringLiteral("Numri i dokumentit"), {.initialValue = given.idNo, .onChanged = refreshing}));
    m_license = add(new FField(QStringLiteral("Nr. patentë"), {.initialValue = given.license, .onChanged = refreshing}));

    m_expiryButton = dateSuffix();
    m_expiryButton->setObjectName(QStringLiteral("expiryButton"));
    // One button has two jobs. With no date it opens the picker; with a date it clears it, which
    // is the only way here to go back to none, as the field is read-only. The birth button works
    // alike.
    connect(m_expiryButton, &QToolButton::clicked, this, [this] {
        if (m_licenseExpiry.isEmpty()) {
            runAction(this, pickLicenseExpiry());
        } else {
            m_licenseExpiry.clear();
            refreshDateFields();
            refresh();
        }
    });
    m_expiryField = add(new FField(QStringLiteral("Patenta skadon më"),
                                   {.suffix = m_expiryButton,
                                    .readOnly = true,
                                    .onTap = [this] { runAction(this, pickLicenseExpiry()); }}));
    m_phone = add(new FField(QStringLiteral("Telefoni"), {.initialValue = given.phone, .onChanged = refreshing}));
    m_nationality = add(new FField(QStringLiteral("Shtetësia"), {.initialValue = given.nationality}));

    m_birthButton = dateSuffix();
    m_birthButton->setObjectName(QStringLiteral("birthButton"));
    connect(m_birthButton, &QToolButton::clicked, this, [this] {
        if (m_birth.isEmpty()) {
            runAction(this, pickBirth());
        } else {
            m_birth.clear();
            refreshDateFields();
            refresh();
        }
    });
    m_birthField = add(new FField(QStringLiteral("Data e lindjes"),
                                  {.suffix = m_birthButton,
                                   .readOnly = true,
                                   .onTap = [this] { runAction(this, pickBirth()); }}));
    m_email = add(new FField(QStringLiteral("Email"), {.initialValue = given.email}));
    m_address = add(new FField(QStringLiteral("Adresa"), {.initialValue = given.address}));
    refreshDateFields();

    // The known-client box sits between the name and the rest, taking no room while absent.
    auto *block = new QWidget;
    auto *v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new FormGrid({new FullWidth(m_name)}, 2));
    v->addWidget(m_knownSlot);
    v->addSpacing(12);
    v->addWidget(new FormGrid({m_idTypeField, m_idNo, m_license, m_expiryField, m_phone, m_nationality, m_birthField,
                               m_email, new FullWidth(m_address)},
                              2));
    return block;
}

void RentalForm::fillCarItems()
{
    QList<DropdownItem> items;
    const QList<Shared<Car>> cars = m_store->carsSorted();
    bool listed = false;
    // Looks whether the held car is among the store's cars. If not, an entry for it is put on top,
    // so the dropdown has something to select and the id survives a save.
    for (const Car &c : cars)
        listed = listed || c.id == m_carId;
    // An edited rental's car that has left the store keeps its id behind a dash.
    if (!listed && !m_carId.isEmpty())
        items << DropdownItem{m_carId, QStringLiteral("—")};
    for (const Car &c : cars)
        items << DropdownItem{c.id, rentalform::carEntryText(c)};
    // Refilling could emit valueChanged with another car, which would go to chooseCar() and change
    // the car and rate without the user. Signals stay off until the held id is set again.
    const QSignalBlocker block(m_car);
    m_car->setItems(items);
    m_car->setValue(m_carId);
}

// Takes over the car and withdraws the consent to a conflict, which was given for the former car.
// The rate follows the car for new rentals only; when editing, the agreed rate stays until the
// user changes it.
void RentalForm::chooseCar(const QString &id)
{
    m_carId = id;
    m_conflictAck = false;
    if (!m_rental) {
        const Car *car = m_store->cars().find(id);
        m_rate->setText(amountText(car ? car->rate : 0));
    }
    refresh();
}

bool RentalForm::kasko() const
{
    return m_kaskoBox && m_kaskoBox->isChecked();
}

QList<Shared<Rental>> RentalForm::conflicts() const
{
    if (!m_store)
        return {};
    // A new rental that a save of unknown outcome may have stored does not conflict with itself.
    return m_store->conflictsFor(m_carId, m_start, m_end, m_rental ? m_rental->id : m_newId);
}

std::optional<ClientSummary> RentalForm::existingClient() const
{
    // While editing, the unchanged name would point to the rental's own client, so it gives none.
    // The comparison uses the folded names, so a difference that foldText() removes does not count
    // as a new name.
    const QString typed = m_name->text();
    if (m_rental && foldText(typed) == foldText(m_rental->client->name))
        return std::nullopt;
    return clientNamed(m_known, typed);
}

// Collects the client as now entered. The document type and dates come from members, because their
// fields show labels or formatted dates. Uploaded files are not part of the draft; save() adds
// them.
Client RentalForm::clientDraft() const
{
    Client c;
    c.name = m_name->text().trimmed();
    c.idNo = m_idNo->text().trimmed();
    c.license = m_license->text().trimmed();
    c.phone = m_phone->text().trimmed();
    c.email = m_email->text().trimmed();
    c.nationality = m_nationality->text().trimmed();
    c.address = m_address->text().trimmed();
    c.idType = m_idType;
    c.licenseExpiry = m_licenseExpiry;
    c.birth = m_birth;
    return c;
}

qint64 RentalForm::days() const
{
    return rentalDays(m_start, m_end);
}

double RentalForm::total() const
{
    return rentalform::rentalTotal(days(), rentalform::amountOf(m_rate->text()), rentalform::amountOf(m_extra->text()));
}

QString RentalForm::summaryText() const
{
    return m_summaryLeft->text();
}

QString RentalForm::totalText() const
{
    return m_summaryRight->text();
}

QStringList RentalForm::noticeTexts() const
{
    QStringList out;
    // Reads the boxes that stand in the slots now, in their order on the form, instead of working
    // the warnings out again, so the result is what the user sees.
    for (QWidget *slot : {m_conflictSlot, m_knownSlot, m_warningSlot, m_kaskoSlot})
        for (NoticeBox *box : slot->findChildren<NoticeBox *>())
            out << box->text();
    return out;
}

// Shows one box per text in a slot. The shown list remembers what was built last and is the test
// for a change; an empty list clears the slot.
void RentalForm::setSlot(QWidget *slot, QStringList &shown, const QStringList &texts,
                         const std::function<QWidget *(const QString &)> &make)
{
    // Only a changed text is rebuilt, so a button inside keeps its focus.
    if (shown == texts)
        return;
    shown = texts;
    QLayout *layout = slot->layout();
    // takeAt() hands over the layout item but leaves the widget alone, so both have to be deleted;
    // deleting the item alone would leave the old box on the form.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &t : texts)
        layout->addWidget(make(t));
}

// Works out the notices, the total and the buttons from the fields and members and changes none of
// the entered values, so it can be called after any edit. It stops when the store is gone.
void RentalForm::refresh()
{
    if (!m_store)
        return;
    const QString cur = m_store->currency();

    const QString conflict = rentalform::conflictText(conflicts());
    setSlot(m_conflictSlot, m_conflictShown, conflict.isEmpty() ? QStringList() : QStringList{conflict},
            [](const QString &t) { return new WarnBox(t); });

    QStringList known;
    const std::optional<ClientSummary> existing = existingClient();
    if (existing) {
        known << QStringLiteral("Ky klient ekziston më parë: ") + summaryName(*existing) + QStringLiteral(" · ") +
                     QString::number(existing->billable().size()) + QStringLiteral(" qira, e fundit ") +
                     fmtD(existing->lastStart()) + QLatin1Char('.');
    }
    setSlot(m_knownSlot, m_knownShown, known, [this, existing](const QString &t) {
        auto *use = new QPushButton(QStringLiteral("Përdor të dhënat"));
        use->setObjectName(QStringLiteral("useKnownClient"));
        use->setProperty(roleProperty, "text");
        // A copy goes into the click handler, since the local summary is gone by the time of the
        // click. The optional holds a value here because a text to show exists only when a client
        // was found.
        const ClientSummary summary = *existing;
        connect(use, &QPushButton::clicked, this, [this, summary] { fillFrom(summary); });
        return new InfoBox(t, use);
    });

    setSlot(m_warningSlot, m_warningShown, rentalform::clientWarnings(m_licenseExpiry, m_birth, m_start, m_end),
            [](const QString &t) { return new WarnBox(t); });

    const Car *car = m_store->cars().find(m_carId);
    const std::optional<QString> kaskoText = rentalform::kaskoWarning(kasko(), car, m_end);
    // The car's slot shares two sources: the warning about kasko comes first and the warnings
    // about the car's documents follow, so one comparison in setSlot() covers both.
    QStringList carTexts = kaskoText ? QStringList{*kaskoText} : QStringList();
    carTexts += rentalform::carDocWarnings(car, kasko(), m_end, m_store->clock().now());
    setSlot(m_kaskoSlot, m_kaskoShown, carTexts, [](const QString &t) { return new WarnBox(t); });

    const double rate = rentalform::amountOf(m_rate->text());
    const double extra = rentalform::amountOf(m_extra->text());
    m_summaryLeft->setText(rentalform::summaryText(days(), rate, extra, cur));
    m_summaryRight->setText(money(rentalform::rentalTotal(days(), rate, extra), cur));
    refreshButtons();
}

bool RentalForm::uploading() const
{
    // Two uploads can hold back the save: the photo stored after a reading, tracked by this form,
    // and the files added through the document field, which tracks its own.
    return m_scanUploading || (m_docFiles && m_docFiles->isUploading());
}

void RentalForm::refreshScanCard()
{
    m_scanCard->setBusy(m_scanning);
    m_scanCard->setMessage(m_scanMsg);
}

void RentalForm::refreshButtons()
{
    // Store changes and the file field can reach this function; before the button exists there is
    // nothing to update.
    if (!m_saveButton)
        return;
    // The red button needs both the first refused press and a conflict that still exists. If the
    // other rental is moved away meanwhile, the button returns to its normal text although the
    // consent flag is still set.
    const bool red = !m_saving && m_conflictAck && !conflicts().isEmpty();
    if (m_saving)
        m_saveButton->setText(QStringLiteral("Duke ruajtur…"));
    else if (red)
        m_saveButton->setText(QStringLiteral("Ruaj gjithsesi"));
    else
        m_saveButton->setText(m_rental ? QStringLiteral("Ruaj ndryshimet") : QStringLiteral("Krijo qiranë"));
    m_saveButton->setStyleSheet(red ? QStringLiteral("QPushButton { background: #B42323; color: white; }"
                                                     "QPushButton:hover { background: #9E1E1E; }")
                                    : QString());
    m_saveButton->setProperty("danger", red);
    m_saveButton->setEnabled(!m_saving && !uploading());
    m_cancelButton->setEnabled(!m_saving);
    if (m_scanCard)
        m_scanCard->setActionEnabled(!m_saving);
}

void RentalForm::refreshDateFields()
{
    // build() first calls this when the period fields exist but the client's do not, so each group
    // is tested on its own.
    if (m_startField) {
        m_startField->setText(fmtDT(m_start));
        m_endField->setText(fmtDT(m_end));
        // The end field is checked again even when only the start moved, because its rule compares
        // the two.
        m_endField->validate();
    }
    if (m_expiryField) {
        m_expiryField->setText(dateText(m_licenseExpiry));
        m_birthField->setText(dateText(m_birth));
        for (auto [button, held] : {std::pair{m_expiryButton, m_licenseExpiry}, std::pair{m_birthButton, m_birth}}) {
            const bool set = !held.isEmpty();
            button->setIcon(kavloIcon(set ? QStringLiteral("close") : QStringLiteral("calendar_today"),
                                      QColor::fromRgba(KavloColors::muted), 18));
            button->setToolTip(set ? QStringLiteral("Pastro") : QString());
        }
    }
}

// Takes over an earlier client's details. Empty ones are skipped, so a phone typed by hand stays
// when the earlier client has none, while a known number replaces it. The name is replaced in each
// case.
void RentalForm::fillFrom(const ClientSummary &summary)
{
    m_name->setText(summaryName(summary));
    const auto put = [](FField *f, const QString &value) {
        if (!value.isEmpty())
            f->setText(value);
    };
    put(m_idNo, summary.idNo());
    put(m_license, summary.license());
    put(m_phone, summary.phone());
    put(m_email, summary.email());
    put(m_nationality, summary.nationality());
    put(m_address, summary.address());
    if (!summary.birth().isEmpty())
        m_birth = summary.birth();
    if (!summary.idType().isEmpty()) {
        m_idType = summary.idType();
        // The value is held already; the blocker keeps the dropdown from reporting it back as a
        // choice by the user.
        const QSignalBlocker block(m_idTypeField);
        m_idTypeField->setValue(m_idType);
    }
    if (!summary.licenseExpiry().isEmpty())
        m_licenseExpiry = summary.licenseExpiry();
    // Hidden after the fields are set, so that suggestions brought up by the name change do not
    // stay open.
    m_options->hide();
    refreshDateFields();
    refresh();
}

void RentalForm::updateSuggestions()
{
    QLineEdit *line = m_name->lineEdit();
    // Text also changes without typing, through a reading or a chosen client. Without the focus in
    // the field the suggestions would open over a form nobody is typing the name in.
    if (!line->hasFocus()) {
        m_options->hide();
        return;
    }
    const QString typed = line->text();
    // A client whose name is typed in full is left out of the list, since choosing it would
    // complete nothing. If it was the only match, the panel closes.
    const std::optional<ClientSummary> exact = clientNamed(m_known, typed);
    QList<ClientSummary> options;
    for (const ClientSummary &s : matchClients(m_known, typed))
        if (!exact || s.key() != exact->key())
            options << s;
    m_options->setOptions(options);
    if (options.isEmpty()) {
        m_options->hide();
        return;
    }
    // Placed after setOptions(), which sets the height that placeSuggestions() keeps.
    placeSuggestions();
    m_options->show();
    m_options->raise();
}

void RentalForm::placeSuggestions()
{
    QLineEdit *line = m_name->lineEdit();
    // The panel is a child of the form and in no layout, so the field's position is translated
    // into the form's coordinates, 4 below the line. The position has to be worked out again
    // whenever the form is resized.
    const QPoint at = line->mapTo(this, QPoint(0, line->height() + 4));
    m_options->setGeometry(at.x(), at.y(), line->width(), m_options->height());
}

bool RentalForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_name->lineEdit()) {
        if (event->type() == QEvent::FocusOut) {
            m_options->hide();
        } else if (event->type() == QEvent::KeyPress && m_options->isVisible()) {
            auto *key = static_cast<QKeyEvent *>(event);
            switch (key->key()) {
            case Qt::Key_Down:
                m_options->moveHighlight(1);
                return true;
            case Qt::Key_Up:
                m_options->moveHighlight(-1);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Enter is consumed only when a row is highlighted. Otherwise it goes on to the
                // field like any other key.
                if (m_options->highlighted() >= 0) {
                    m_options->choose(m_options->highlighted());
                    return true;
                }
                break;
            // Escape closes the suggestions and stops here, so one press does not also reach the
            // dialog around the form.
            case Qt::Key_Escape:
                m_options->hide();
                return true;
            default:
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RentalForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_options && m_options->isVisible())
        placeSuggestions();
}

// ---- pickers ----------------------------------------------------------------------------

QCoro::Task<> RentalForm::pickStart()
{
    QPointer<RentalForm> self(this);
    auto picking = pickDateTime(this, m_start);
    const std::optional<QDateTime> picked = co_await picking;
    if (!self || !picked)
        co_return;
    // Computed before m_start is overwritten, because the new return depends on the old pickup as
    // well as the old return. The other order would pass the new pickup twice and lose the former
    // period.
    m_end = rentalform::returnAfterNewPickup(m_start, m_end, *picked);
    m_start = *picked;
    // The consent to save despite a conflict was given for the former period, so a new one has to
    // be confirmed again.
    m_conflictAck = false;
    refreshDateFields();
    refresh();
}

QCoro::Task<> RentalForm::pickEnd()
{
    QPointer<RentalForm> self(this);
    auto picking = pickDateTime(this, m_end);
    const std::optional<QDateTime> picked = co_await picking;
    if (!self || !picked)
        co_return;
    // A return before the pickup is taken over as picked; the field then shows its error and
    // save() refuses it.
    m_end = *picked;
    m_conflictAck = false;
    refreshDateFields();
    refresh();
}

QCoro::Task<> RentalForm::pickBirth()
{
    QPointer<RentalForm> self(this);
    const std::optional<QDateTime> held = parseYmd(m_birth);
    // Without a held date, or with one that does not read, the picker opens at 1 January 1990.
    auto picking = pickDate(this, held ? held : QDateTime(QDate(1990, 1, 1), QTime(0, 0)), true, &m_store->clock());
    const std::optional<QDateTime> picked = co_await picking;
    if (!self || !picked)
        co_return;
    m_birth = ymd(*picked);
    refreshDateFields();
    refresh();
}

QCoro::Task<> RentalForm::pickLicenseExpiry()
{
    QPointer<RentalForm> self(this);
    const std::optional<QDateTime> held = parseYmd(m_licenseExpiry);
    // Without a held date the picker opens a year ahead: 31536000 seconds are 365 days of 86400.
    auto picking = pickDate(this, held ? held : m_store->clock().now().addSecs(31536000), false, &m_store->clock());
    const std::optional<QDateTime> picked = co_await picking;
    if (!self || !picked)
        co_return;
    m_licenseExpiry = ymd(*picked);
    refreshDateFields();
    refresh();
}

// ---- the duplicate question ------------------------------------------------------------

QCoro::Task<bool> RentalForm::checkDuplicate(bool afterScan)
{
    QPointer<RentalForm> self(this);
    // Compares the current entries with the earlier clients. True lets the caller go on and false
    // stops it; no match means true without a question.
    const std::optional<DuplicateMatch> match = findDuplicate(m_known, clientDraft());
    if (!match)
        co_return true;
    const QString key = match->summary.key();
    // Answers are remembered by client key. A client accepted or declined after a reading is not
    // asked about again at the save, while a match with a different client is.
    if (m_ackClientKey && *m_ackClientKey == key)
        co_return true;
    if (m_heldClientKey && *m_heldClientKey == key)
        co_return true;
    auto asking = askAboutEarlierClient(this, *match, afterScan, m_store->clock().now());
    const QString answer = co_await asking;
    if (!self)
        co_return false;
    // Two answers go on: "use" copies the earlier details first, "new" keeps what is typed.
    // Anything else, including the empty text of a dismissed dialog, stops and is not remembered,
    // so the next save asks again.
    if (answer == QLatin1String("use")) {
        fillFrom(match->summary);
        m_heldClientKey = key;
    } else if (answer != QLatin1String("new")) {
        // The save stopped at the question: say so, the form keeps everything.
        if (!afterScan)
            showToast(this, QStringLiteral("Qiraja nuk u ruajt."), true);
        co_return false;
    }
    m_ackClientKey = key;
    co_return true;
}

QCoro::Task<QString> askAboutEarlierClient(QWidget *context, DuplicateMatch match, bool afterScan, QDateTime now)
{
    // The match is a by-value parameter and lives in the coroutine frame, so this reference stays
    // valid across the wait below.
    const ClientSummary &s = match.summary;
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(24, 24, 24, 20);
    v->setSpacing(0);
    auto *icon = new QLabel(QStringLiteral("person_search"));
    icon->setFont(iconFont(32, IconStyle::Outlined));
    icon->setStyleSheet(QStringLiteral("color: #1E3FA8;"));
    v->addWidget(icon, 0, Qt::AlignHCenter);
    v->addSpacing(12);
    auto *title = new QLabel(QStringLiteral("Ky klient ekziston më parë"));
    title->setObjectName(QStringLiteral("questionTitle"));
    title->setProperty(roleProperty, "dialogTitle");
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    v->addWidget(title);
    v->addSpacing(16);

    QString reason;
    switch (match.reason) {
    case DuplicateReason::idNo:
        reason = QStringLiteral("të njëjtin numër dokumenti");
        break;
    case DuplicateReason::license:
        reason = QStringLiteral("të njëjtin numër patente");
        break;
    case DuplicateReason::phone:
        reason = QStringLiteral("të njëjtin telefon");
        break;
    case DuplicateReason::name:
        reason = QStringLiteral("të njëjtin emër");
        break;
    }
    auto *line = plainLabel(summaryName(s) + QStringLiteral(" ka ") + reason + QLatin1Char('.'),
                            kavloFont(family::text, 14, 600), KavloColors::ink);
    line->setObjectName(QStringLiteral("questionReason"));
    v->addWidget(line);
    v->addSpacing(10);

    const auto kv = [v](const QString &label, const QString &value) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        auto *l = plainLabel(label, kavloFont(family::text, 13), KavloColors::faint);
        l->setFixedWidth(86);
        row->addWidget(l, 0, Qt::AlignTop);
        auto *val = plainLabel(value.isEmpty() ? QStringLiteral("—") : value, kavloFont(family::text, 13),
                               KavloColors::ink);
        val->setObjectName(QStringLiteral("kv_") + label);
        row->addWidget(val, 1, Qt::AlignTop);
        v->addLayout(row);
        v->addSpacing(3);
    };
    // Empty parts are left out so no stray space remains: "ID" and "123" give "ID 123", a number
    // alone gives "123", and with neither the row shows a dash.
    QStringList doc;
    for (const QString &part : {s.idType(), s.idNo()})
        if (!part.isEmpty())
            doc << part;
    kv(QStringLiteral("Dokumenti"), doc.join(QLatin1Char(' ')));
    kv(QStringLiteral("Patenta"), s.license());
    kv(QStringLiteral("Telefoni"), s.phone());
    kv(QStringLiteral("Qira"), QString::number(s.billable().size()) + QStringLiteral(", e fundit ") +
                                    fmtD(s.lastStart()) + (s.isLate(now) ? QStringLiteral(" · në vonesë!") : QString()));
    v->addSpacing(10);
    auto *explain = plainLabel(
        afterScan ? QStringLiteral("Mund të përdorni të dhënat e tij (telefoni, emaili, adresa) ose të vazhdoni me ato "
                                   "të dokumentit.")
                  : QStringLiteral("Nëse është i njëjti person, përdorni të dhënat e tij që historiku i qirave të mos "
                                   "ndahet në dy klientë."),
        kavloFont(family::text, 13), KavloColors::muted);
    explain->setObjectName(QStringLiteral("questionExplanation"));
    v->addWidget(explain);
    v->addSpacing(20);

    auto *dialog = new HostedDialog;
    dialog->setObjectName(QStringLiteral("earlierClientDialog"));
    dialog->setMaxWidth(520);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    // After a reading no save is under way that could be cancelled, so the button is left out. A
    // dialog dismissed in another way still ends with an empty answer.
    if (!afterScan) {
        auto *cancel = new QPushButton(QStringLiteral("Anulo"));
        cancel->setObjectName(QStringLiteral("questionCancel"));
        cancel->setProperty(roleProperty, "text");
        QObject::connect(cancel, &QPushButton::clicked, dialog,
                         [dialog] { dialog->requestClose(CloseReason::cancelled); });
        row->addWidget(cancel);
    }
    auto *fresh = new QPushButton(QStringLiteral("Vazhdo si klient i ri"));
    fresh->setObjectName(QStringLiteral("questionNew"));
    fresh->setProperty(roleProperty, "text");
    // Both answers close the dialog as saved and differ only in the value they carry;
    // checkDuplicate() compares that text, so the words must match there.
    QObject::connect(fresh, &QPushButton::clicked, dialog,
                     [dialog] { dialog->requestClose(CloseReason::saved, QStringLiteral("new")); });
    row->addWidget(fresh);
    auto *use = new QPushButton(QStringLiteral("Përdor të dhënat e tij"));
    use->setObjectName(QStringLiteral("questionUse"));
    QObject::connect(use, &QPushButton::clicked, dialog,
                     [dialog] { dialog->requestClose(CloseReason::saved, QStringLiteral("use")); });
    row->addWidget(use);
    v->addLayout(row);

    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame;
    frame->setProperty(roleProperty, "dialog");
    auto *inner = new QVBoxLayout(frame);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(body);
    outer->addWidget(frame);
    // The caller waits without blocking the event loop: the dialog opens, and the coroutine
    // resumes when it closes.
    DialogHost::of(context)->open(dialog);
    auto closing = dialog->closed();
    const DialogOutcome outcome = co_await closing;
    co_return outcome.isSaved() ? outcome.value.toString() : QString();
}

// ---- save and cancel --------------------------------------------------------------------

QCoro::Task<> RentalForm::save()
{
    QPointer<RentalForm> self(this);
    // A second press while a write is running is dropped, so one rental is not sent twice at the
    // same time.
    if (m_saving || !m_store)
        co_return;
    if (!validateFields({m_name}))
        co_return;
    if (!(m_end > m_start)) {
        showToast(this, QStringLiteral("Ora e kthimit duhet të jetë pas orës së marrjes."), true);
        co_return;
    }
    // The first press with a taken car only records the consent, turns the button red and explains
    // why; a second press goes through. Choosing another car or time resets the consent, so the
    // warning comes again.
    if (!conflicts().isEmpty() && !m_conflictAck) {
        m_conflictAck = true;
        refresh();
        showToast(this,
                  QStringLiteral("Makina është e zënë në këtë periudhë. Zgjidhni tjetër makinë ose datë, ose ruajeni "
                                 "gjithsesi."),
                  true);
        co_return;
    }
    auto checking = checkDuplicate(false);
    const bool go = co_await checking;
    if (!self || !go)
        co_return;

    const bool isNew = !m_rental;
    Rental rental;
    if (isNew) {
        // The id is made once per form, so a second try after an unclear result names the same
        // rental instead of creating another beside it.
        rental.id = m_newId;
        rental.companyId = m_store->companyId();
        // Taken as late as possible: after the question, just before the write. After a
        // save of unknown outcome, the number that save may have stored.
        rental.contractNo = m_sentContractNo.isEmpty() ? m_store->nextContractNo() : m_sentContractNo;
    } else {
        // Starts from the stored record, so that whatever the form does not set below is kept.
        rental = *m_rental;
    }
    rental.carId = m_carId;
    rental.start = m_start;
    rental.end = m_end;
    rental.pickupPlace = m_pickup->text().trimmed();
    rental.returnPlace = m_return->text().trimmed();
    Client client = clientDraft();
    // The draft client comes without files, so with an empty list there is nothing to set.
    if (!m_idDocs.isEmpty())
        client.setFiles(QStringLiteral("id"), m_idDocs);
    rental.client = client;
    rental.rate = rentalform::amountOf(m_rate->text());
    rental.extra = rentalform::amountOf(m_extra->text());
    rental.days = days();
    rental.total = rentalform::rentalTotal(rental.days, rental.rate, rental.extra);
    rental.deposit = rentalform::amountOf(m_deposit->text());
    rental.paid = rentalform::amountOf(m_paid->text());
    rental.kasko = kasko();
    rental.status = isNew ? QStringLiteral("rezervuar") : m_status;
    rental.notes = m_notes->text();

    m_saving = true;
    m_notice->clear();
    // From here the record on its way names these uploads. dropUploads() spares them until the
    // outcome is known, because closing the form would otherwise delete files the stored rental
    // refers to.
    m_namedBySave = m_newUploads;
    refreshButtons();
    // What is needed after the write is copied into locals, since the form may be destroyed during
    // the wait and its members with it. The store and window are QPointers because they can vanish
    // too.
    QPointer<KavloStore> store = m_store;
    QPointer<QWidget> window = this->window();
    const QStringList named = m_namedBySave, removed = m_removedPaths;
    std::exception_ptr failure;
    Rental saved;
    try {
        auto saving = store->saveRental(rental, isNew);
        saved = co_await saving;
    } catch (...) {
        // The failure is kept instead of handled here, so that the code below can treat success, a
        // definite failure and an unclear outcome for both an open and a closed form.
        failure = std::current_exception();
    }
    const bool unknown = isUnknownOutcome(failure);
    const QString done = isNew ? QStringLiteral("Qiraja ") + saved.contractNo + QStringLiteral(" u krijua.")
                               : QStringLiteral("Qiraja u përditësua.");
    // Tests the pointer first, as m_closed belongs to a form that may be gone. On success the
    // files the user removed are deleted; on a definite failure the new uploads are, as no record
    // names them; on an unclear outcome both stay, because either version of the record may be the
    // stored one.
    if (!self || m_closed) {
        // Closed while the save ran: its outcome decides the files and shows as a toast.
        if (!failure)
            startRemoval(store, removed);
        else if (!unknown)
            startRemoval(store, named);
        if (window)
            showToast(window, failure ? friendlyError(failure) : done, failure != nullptr);
        co_return;
    }
    if (failure) {
        m_saving = false;
        // A definite failure means no record names the uploads, so a later close may remove them.
        // After an unclear one they stay protected.
        if (!unknown)
            m_namedBySave.clear();
        // Kept only when the write may have gone through: the next try then sends the same
        // contract number instead of taking the next one. After a definite failure a new number is
        // taken.
        m_sentContractNo = unknown ? rental.contractNo : QString();
        refreshButtons();
        // The doubt stays beside the button, and turns into "U ruajt." when the rental arrives.
        if (const std::optional<UnknownWrite> unsure = unknownWrite(failure); unsure && store)
            m_notice->unsure(store, *unsure);
        showToast(this, friendlyError(failure), true);
        co_return;
    }
    // Files the stored record named and the user removed go now that it no longer does.
    startRemoval(store, m_removedPaths);
    // The stored record now names the uploads, so the lists are emptied before the dialog closes
    // and nothing is left for a later sweep.
    m_removedPaths.clear();
    m_newUploads.clear();
    m_namedBySave.clear();
    // Closing can destroy the form, so the toast after it uses only the local window and text. The
    // saved rental travels in the outcome, from which showRentalForm() opens the detail.
    HostedDialog::closeDialog(this, QVariant::fromValue(saved));
    showToast(window, done);
}

QCoro::Task<> RentalForm::cancel()
{
    // The close asks first when anything was typed or uploaded; its end sweeps the uploads.
    if (HostedDialog *dialog = HostedDialog::of(this))
        dialog->requestClose(CloseReason::cancelled);
    // Makes the function a coroutine, so that runAction() can start it in the same way as save().
    co_return;
}

void RentalForm::dropUploads()
{
    // What a save on its way or of unknown outcome names stays: a stored row may name it.
    QStringList paths, kept;
    // Sorts the uploads by whether a save named them. If a save of unknown outcome named a and b
    // was added later, b is removed and a stays in the list.
    for (const QString &path : std::as_const(m_newUploads))
        (m_namedBySave.contains(path) ? kept : paths) << path;
    m_newUploads = kept;
    startRemoval(m_store, paths);
}

void RentalForm::closedWith(const DialogOutcome &outcome)
{
    // Set before anything else, since running coroutines and the file field read it to learn that
    // their results have no owner any more. After a saved close the uploads belong to the rental
    // and are left alone.
    m_closed = true;
    if (!outcome.isSaved())
        dropUploads();
}

// ---- document reading -------------------------------------------------------------------

int RentalForm::applyScan(const ScannedDocument &doc)
{
    // The merge works on plain values, and the copy taken before it shows what changed. Only
    // changed texts are written back, so untouched fields raise no change of their own. The count
    // returned is used in the result line.
    rentalform::ScanFields f{m_name->text(), m_idNo->text(), m_license->text(), m_nationality->text(),
                             m_address->text(), m_idType, m_birth, m_licenseExpiry};
    const rentalform::ScanFields before = f;
    const int changed = rentalform::applyScan(f, doc);
    const auto put = [](FField *field, const QString &was, const QString &now) {
        if (now != was)
            field->setText(now);
    };
    put(m_name, before.name, f.name);
    put(m_idNo, before.idNo, f.idNo);
    put(m_license, before.license, f.license);
    put(m_nationality, before.nationality, f.nationality);
    put(m_address, before.address, f.address);
    m_birth = f.birth;
    m_licenseExpiry = f.licenseExpiry;
    if (f.idType != m_idType) {
        m_idType = f.idType;
        // The type is held already, so the dropdown is set without reporting a choice.
        const QSignalBlocker block(m_idTypeField);
        m_idTypeField->setValue(m_idType);
    }
    refreshDateFields();
    refresh();
    return changed;
}

QCoro::Task<bool> RentalForm::ensureScanConsent()
{
    QPointer<RentalForm> self(this);
    const QString key = QStringLiteral("scan_ai_consent_v1");
    Preferences &prefs = m_services.preferences();
    // Tells preferences that cannot be read from a consent that was never given. Both lead to the
    // question, but only the second allows the answer to be written.
    bool read = true;
    std::optional<QVariant> held;
    try {
        held = prefs.value(key);
    } catch (...) {
        read = false;
    }
    if (read && held && held->toBool())
        co_return true;
    // Nothing has been awaited yet, so the form still exists here; a closed one gets no question.
    if (m_closed)
        co_return false;
    auto asking = askScanConsent(this, m_services.urlLauncher(), m_store->config().privacyPolicyUrl());
    const bool agreed = co_await asking;
    // A refusal is not stored, so the question comes again at the next reading.
    if (!agreed)
        co_return false;
    // Unreadable preferences are not written over: the next reading asks again.
    if (read) {
        // If writing fails the consent still holds for this reading, and the next one asks again.
        try {
            prefs.setValue(key, true);
        } catch (...) {
        }
    }
    co_return true;
}

// Has three outcomes the caller keeps apart: the bytes, no value when the user picks nothing, and
// an exception when the file cannot be opened.
QCoro::Task<std::optional<QByteArray>> RentalForm::pickScanImage()
{
    const FileTypeGroup types{QStringLiteral("Foto"),
                              {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp")},
                              {QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/webp")}};
    auto choosing = m_services.fileDialogs().openFile(this, types);
    const std::optional<QString> file = co_await choosing;
    if (!file)
        co_return std::nullopt;
    QFile f(*file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(f.errorString().toStdString());
    co_return f.readAll();
}

QCoro::Task<> RentalForm::scanDocument()
{
    QPointer<RentalForm> self(this);
    if (m_scanning || m_saving)
        co_return;
    // Consent comes before a photo is even chosen, so nothing is picked or sent without it.
    auto consenting = ensureScanConsent();
    const bool agreed = co_await consenting;
    if (!self || !agreed)
        co_return;
    std::optional<QByteArray> bytes;
    QString pickFailure;
    try {
        auto picking = pickScanImage();
        bytes = co_await picking;
    } catch (const std::exception &e) {
        pickFailure = errorDetail(e);
    } catch (...) {
        pickFailure = QStringLiteral("gabim i panjohur");
    }
    if (!self)
        co_return;
    // The two ways to end without a photo differ: a failure is named in a toast, while a cancelled
    // choice ends in silence.
    if (!pickFailure.isEmpty()) {
        showToast(this, QStringLiteral("Nuk u hap kamera/galeria: ") + pickFailure, true);
        co_return;
    }
    if (!bytes)
        co_return;

    // The card shows the reading from here on. Paths that leave the form alive run to the resets
    // at the end; the early returns are for a form that is gone or closed.
    m_scanning = true;
    m_scanMsg.reset();
    refreshScanCard();
    // Held apart from the form, so that a photo uploaded while the form closes can still be
    // removed.
    QPointer<KavloStore> store = m_store;
    const QString folder = m_docFolder + QStringLiteral("/id");
    try {
        auto reading = ScanApi::scan(store->client(), *bytes);
        const ScannedDocument doc = co_await reading;
        if (!self)
            co_return;
        // An unrecognised document changes no field and its photo is not stored; the card shows
        // the notes that came back, or a hint when there are none.
        if (doc.isUnknown()) {
            m_scanMsg = doc.notes.isEmpty() ? QStringLiteral("Fotoja nuk duket si dokument identiteti. Provoni sërish, "
                                                             "me gjithë dokumentin brenda kuadrit.")
                                            : doc.notes;
        } else {
            // The fields are filled before the photo is stored, so a storage failure costs only
            // the photo and not the data that was read.
            const int changed = applyScan(doc);
            // The photo joins the identity files; the save waits for it.
            m_scanUploading = true;
            refreshButtons();
            QString storeFailure;
            try {
                // The reading got the chosen bytes; what is stored is the smaller copy.
                auto shrinking = PhotoService::shrink(*bytes, 82);
                const QByteArray small = co_await shrinking;
                if (!store)
                    throw std::runtime_error("store gone");
                auto uploading = store->photos().upload(small, folder, QStringLiteral("jpg"), QStringLiteral("image/jpeg"));
                const QString path = co_await uploading;
                // The closing sweep has already run and did not know this path, so the photo is
                // removed here.
                if (!self || m_closed) {
                    // Nothing names a photo of a form closed meanwhile.
                    startRemoval(store, {path});
                    co_return;
                }
                // The path goes into two lists: one for the clean-up if the form is given up, the
                // other for the record that save() writes.
                m_newUploads << path;
                m_idDocs.append(QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("type"), QStringLiteral("image")}});
                m_docFiles->setFiles(m_idDocs);
            } catch (...) {
                // Caught separately, because the outer handlers would report a failed reading
                // although the data was read.
                storeFailure = friendlyError(std::current_exception());
            }
            if (!self)
                co_return;
            // Released before the duplicate question, so that an open question does not count as
            // an upload and block the save. m_scanning stays set until it is answered, so no
            // second reading starts over it.
            m_scanUploading = false;
            refreshButtons();
            if (!storeFailure.isEmpty())
                showToast(this, QStringLiteral("Të dhënat u lexuan, por fotoja nuk u ruajt si dokument: ") + storeFailure,
                          true);
            m_scanMsg = rentalform::scanResultLine(doc.docType, changed);
            refreshScanCard();
            // The answer is not needed here: choosing the earlier client has filled the form
            // already, and any other answer leaves the data just read in place.
            auto asking = checkDuplicate(true);
            co_await asking;
            if (!self)
                co_return;
        }
    } catch (const ScanException &e) {
        // The form is tested before each message is stored, since the failure may arrive after it
        // was closed and destroyed.
        if (!self)
            co_return;
        m_scanMsg = e.message();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self)
            co_return;
        m_scanMsg = QStringLiteral("Leximi dështoi: ") + friendlyError(error);
    }
    m_scanning = false;
    m_scanUploading = false;
    refreshScanCard();
    refreshButtons();
}

// True comes only from the agreeing button; a refusal or any other way of closing the dialog
// counts as no. The launcher is held by reference in the link's handler, so it must outlive the
// dialog.
QCoro::Task<bool> askScanConsent(QWidget *context, UrlLauncher &launcher, QUrl privacyPage)
{
    auto *dialog = new HostedDialog;
    dialog->setObjectName(QStringLiteral("scanConsentDialog"));
    dialog->setMaxWidth(560);
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame;
    frame->setProperty(roleProperty, "dialog");
    outer->addWidget(frame);
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(24, 24, 24, 20);
    v->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("Leximi automatik i dokumentit"));
    title->setObjectName(QStringLiteral("consentTitle"));
    // The 512 is the dialog's limit of 560 less the margins of 24 on each side. It gives the
    // wrapped texts a width to be measured at.
    v->addWidget(new PreferredWidth(512));
    title->setProperty(roleProperty, "dialogTitle");
    title->setWordWrap(true);
    v->addWidget(title);
    v->addSpacing(16);

    auto *scroll = new FittingScroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *column = new QWidget;
    auto *c = new QVBoxLayout(column);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    const QFont body = textStyle(TextRole::BodyMedium).font();
    auto *first = plainLabel(
        QStringLiteral("Për të plotësuar fushat vetë, fotoja e dokumentit (ID, pasaportë ose patentë) dërgohet e "
                       "enkriptuar te serveri i Kavlës dhe prej andej te Anthropic, një shërbim i jashtëm i inteligjencës "
                       "artificiale (modeli Claude), vetëm për të lexuar emrin, numrin e dokumentit dhe datat."),
        body, KavloColors::muted);
    first->setObjectName(QStringLiteral("consentFirst"));
    c->addWidget(first);
    c->addSpacing(10);
    auto *second = plainLabel(
        QStringLiteral("Fotoja nuk përdoret për asgjë tjetër dhe nuk përdoret për trajnimin e modeleve. Kopja e fotos "
                       "ruhet vetëm te dokumentet e klientit në llogarinë e kompanisë suaj. Klienti duhet të jetë dakord që "
                       "dokumenti i tij të fotografohet."),
        body, KavloColors::muted);
    second->setObjectName(QStringLiteral("consentSecond"));
    c->addWidget(second);
    c->addSpacing(10);
    auto *link = new QPushButton(QStringLiteral("Politika e privatësisë"));
    link->setObjectName(QStringLiteral("privacyLink"));
    link->setProperty(roleProperty, "text");
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { padding: 0; min-height: 0; }"));
    // The page opens in the browser; the question stays.
    QObject::connect(link, &QPushButton::clicked, dialog, [&launcher, privacyPage] { launcher.open(privacyPage); });
    c->addWidget(link, 0, Qt::AlignLeft);
    c->addStretch(1);
    scroll->setWidget(column);
    // The text takes the flexible room, so in a low window it scrolls while the title and the
    // buttons stay visible.
    v->addWidget(scroll, 1);
    v->addSpacing(20);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto *no = new QPushButton(QStringLiteral("Jo, plotësoj me dorë"));
    no->setObjectName(QStringLiteral("consentNo"));
    no->setProperty(roleProperty, "text");
    QObject::connect(no, &QPushButton::clicked, dialog, [dialog] { dialog->requestClose(CloseReason::cancelled); });
    row->addWidget(no);
    auto *yes = new QPushButton(QStringLiteral("Pajtohem"));
    yes->setObjectName(QStringLiteral("consentYes"));
    QObject::connect(yes, &QPushButton::clicked, dialog, [dialog] { dialog->requestClose(CloseReason::saved, true); });
    row->addWidget(yes);
    v->addLayout(row);

    DialogHost::of(context)->open(dialog);
    auto closing = dialog->closed();
    const DialogOutcome outcome = co_await closing;
    co_return outcome.isSaved() && outcome.value.toBool();
}

// ---- entry ------------------------------------------------------------------------------

QCoro::Task<> showRentalForm(QWidget *context, RentalFormArgs args)
{
    KavloStore *store = KavloStore::of(context);
    // A rental needs a car, so with none the car form opens instead. The rental form does not
    // follow by itself; the user starts it again.
    if (store->cars().isEmpty()) {
        showToast(context, QStringLiteral("Shtoni së pari një makinë në kavlë."), true);
        auto adding = showCarForm(context);
        co_await adding;
        co_return;
    }
    // Built before args is moved into the form, as the title reads the rental from it.
    const QString title =
        args.rental ? QStringLiteral("Ndrysho qiranë ") + args.rental->contractNo : QStringLiteral("Qira e re");
    auto *form = new RentalForm(store, PageServices::of(context), std::move(args));
    HostedDialog *dialog = openFormDialog(context, form, title, 760);
    // A save in flight goes on when the form is closed with its close button, and tells its
    // outcome in a toast; other closes wait for it.
    // Besides, a close of a form with changes asks first.
    askBeforeDiscard(
        dialog, form,
        [form = QPointer<RentalForm>(form)] {
            // The handlers hold the form by QPointer, because they belong to the dialog and may
            // run when the form is already gone; an empty text is the answer then.
            if (!form)
                return QString();
            // Lists the state that is not typed into text fields, so a picked date or another car
            // counts as a change as well. Uploads enter by their number.
            QStringList s{form->carId(),
                          form->start().toString(Qt::ISODate),
                          form->end().toString(Qt::ISODate),
                          form->birth(),
                          form->licenseExpiry(),
                          QString::number(form->newUploads().size())};
            // The separator is a control character that does not occur in ids, dates or numbers,
            // so neighbouring values cannot run together into the same text.
            return s.join(QChar(0x1f));
        },
        [form = QPointer<RentalForm>(form)] {
            // In both cases there is nothing left to lose: the entries are on their way to the
            // store, or the notice has found them there.
            return form && (form->saving() || form->saveNotice()->isSaved());
        },
        [form = QPointer<RentalForm>(form)](CloseReason reason) {
            // With a save running, a close by Cancel gives false, while the close button and the
            // save's own close give true. Without a running save each reason passes.
            return reason == CloseReason::saved || reason == CloseReason::closeButton || !form ||
                   !form->saving();
        });
    // The form as context ends the connection when it is destroyed, so the plain pointer in the
    // handler is not used after that.
    QObject::connect(dialog, &HostedDialog::finished, form,
                     [form](const DialogOutcome &outcome) { form->closedWith(outcome); });
    // The page can be closed while the form is open, and the detail needs a living widget to open
    // over. The wait can last as long as the user edits.
    const QPointer<QWidget> opener(context);
    auto closing = dialog->closed();
    const DialogOutcome outcome = co_await closing;
    // A saved rental opens its detail over the page the form was opened from.
    if (!outcome.isSaved() || !opener || !outcome.value.canConvert<Rental>())
        co_return;
    auto detail = showRentalDetail(opener, outcome.value.value<Rental>().id);
    co_await detail;
}

} // namespace kavlo
