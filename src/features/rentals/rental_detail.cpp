/*
 * Shows one rental in a dialog and starts the actions its state permits. The dialog holds just the
 * rental's id: every refresh looks the rental up in the store again and builds a whole new body,
 * so nothing on screen is patched in place. The buttons start coroutines that write through the
 * store, whose change signal then queues the next refresh. Because that refresh can arrive while a
 * write is still awaited, the busy flag lives in the dialog and is put back on each new set of
 * buttons. Text and row rules sit apart in `rentaldetail`, free of widgets.
 */
#include "features/rentals/rental_detail.h"
#include "features/rentals/rental_status.h"

#include "core/format.h"
#include "core/photo_service.h"
#include "core/store.h"
#include "features/contract/contract_view.h"
#include "features/inspection/inspection_cards.h"
#include "features/inspection/inspection_form.h"
#include "features/rentals/rental_form.h"
#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/car_thumb.h"
#include "widgets/detail_kv.h"
#include "widgets/detail_section.h"
#include "widgets/dialogs.h"
#include "widgets/doc_files_field.h"
#include "widgets/flow_layout.h"
#include "widgets/hosted_dialog.h"
#include "widgets/page_services.h"
#include "widgets/plate_chip.h"
#include "widgets/run_action.h"
#include "widgets/status_pill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

namespace kavlo {

namespace rentaldetail {

// Decides by the stored status, not by the time-dependent effStatus. A reservation without a
// hand-over record gets "Kontrata", "Ndrysho", "Dorëzo makinën" and "Anulo qiranë", in that order;
// once the record exists the third one goes. The texts double as keys: buildBody picks icon, style
// and action by comparing them.
QStringList buttons(const Rental &r)
{
    QStringList b{QStringLiteral("Kontrata"), QStringLiteral("Ndrysho")};
    if (r.status == QLatin1String("rezervuar") && !r.checkout)
        b << QStringLiteral("Dorëzo makinën");
    if (r.status == QLatin1String("aktiv") && !r.checkin)
        b << QStringLiteral("Kthe makinën");
    if (r.status == QLatin1String("rezervuar"))
        b << QStringLiteral("Anulo qiranë");
    if (r.status == QLatin1String("anuluar") || r.status == QLatin1String("perfunduar"))
        b << QStringLiteral("Fshi");
    return b;
}

// Expects `now` to be past the rental's end; buildBody calls it for the status "vonese". Hours are
// cut to whole ones, so 2 h 59 min still counts as within the tolerance.
QString lateText(const Rental &r, const QDateTime &now, const QString &currency)
{
    const qint64 seconds = r.end.secsTo(now);
    const qint64 hours = seconds / 3600;
    if (hours < 3)
        return QStringLiteral("brenda tolerancës prej 3 orësh");
    const qint64 minutes = seconds / 60;
    // Each started day beyond the three hours counts as a full one. Minutes are used because whole
    // hours would lose the remainder: 27 h 30 min is 1650 minutes, (27.5 - 3) / 24 = 1.02, so 2
    // days, while 27 whole hours would give exactly 1. At a rate of 40 that reads as 80.
    const auto days = qint64(std::ceil((double(minutes) / 60 - 3) / 24));
    return QStringLiteral("vonesë %1 orë ≈ %2 ditë shtesë (%3)")
        .arg(hours)
        .arg(days)
        .arg(money(double(days) * r.rate, currency));
}

// The sign of `extra` is written as an operator and the amount as its absolute value, so 3 days at
// 40 with an extra of -10 reads "3 × 40 − 10", with each amount formatted by money().
QString daysText(const Rental &r, const QString &currency)
{
    QString text = QString::number(r.days) + QStringLiteral(" × ") + money(r.rate, currency);
    if (r.extra != 0)
        text += (r.extra > 0 ? QStringLiteral(" + ") : QStringLiteral(" \u2212 ")) + money(std::abs(r.extra), currency);
    return text;
}

// "Totali" has to stay last, since buildBody has kvSection mark the final row as the total. With a
// total of 120 and 50 paid, "Paguar" shows 50 and "Mbetet" 70. Nothing paid leaves out both rows;
// paid in full or beyond leaves out just "Mbetet".
QList<std::pair<QString, QString>> paymentRows(const Rental &r, const QString &currency)
{
    QList<std::pair<QString, QString>> rows{
        {QStringLiteral("Ditë"), daysText(r, currency)},
        {QStringLiteral("Sigurimi"), r.kasko ? QStringLiteral("Me kasko") : QStringLiteral("Pa kasko (vetëm TPL)")},
        {QStringLiteral("Depozita"), money(r.deposit, currency)}};
    if (r.paid > 0) {
        rows.append({QStringLiteral("Paguar"), money(r.paid, currency)});
        if (r.total - r.paid > 0)
            rows.append({QStringLiteral("Mbetet"), money(r.total - r.paid, currency)});
    }
    rows.append({QStringLiteral("Totali"), money(r.total, currency)});
    return rows;
}

// Name, document number, licence and phone keep their row and show a dash when empty, while
// nationality and email vanish. The licence's expiry is shown only beside a licence number.
QList<std::pair<QString, QString>> clientRows(const Client &c)
{
    const auto orDash = [](const QString &s) { return s.isEmpty() ? QStringLiteral("—") : s; };
    QList<std::pair<QString, QString>> rows{{QStringLiteral("Emri"), orDash(c.name)}};
    if (!c.nationality.isEmpty())
        rows.append({QStringLiteral("Shtetësia"), c.nationality});
    rows.append({c.idType.isEmpty() ? QStringLiteral("ID") : c.idType, orDash(c.idNo)});
    QString licence = QStringLiteral("—");
    if (!c.license.isEmpty()) {
        licence = c.license;
        if (!c.licenseExpiry.isEmpty())
            licence += QStringLiteral(" · skadon ") + fmtD(parseYmd(c.licenseExpiry));
    }
    rows.append({QStringLiteral("Patenta"), licence});
    rows.append({QStringLiteral("Tel."), orDash(c.phone)});
    if (!c.email.isEmpty())
        rows.append({QStringLiteral("Email"), c.email});
    return rows;
}

} // namespace rentaldetail

namespace {

const QColor red(0xFFB42323);
const QColor muted(0xFF4A5679);
const QColor faint(0xFF7A85A6);

// The colour goes through the style sheet as #rrggbb, so an alpha part would be lost. The label
// has no parent yet; the layout it is added to takes care of that.
QLabel *label(const QString &text, double px, int weight, const QColor &color,
              const char *fontFamily = family::text, double spacing = 0)
{
    auto *l = new QLabel(text);
    l->setFont(kavloFont(QString::fromLatin1(fontFamily), px, weight, spacing));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return l;
}

// Two blocks side by side from `threshold` wide, else one above the other.
class PairBox : public QWidget {
public:
    // Takes both blocks as children but gives them no layout: resizeEvent places them. The size
    // policy must announce height-for-width, or the surrounding layout would not ask for the
    // taller height of the stacked form.
    PairBox(QWidget *first, QWidget *second, int threshold) : m_first(first), m_second(second), m_threshold(threshold)
    {
        first->setParent(this);
        second->setParent(this);
        QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
        p.setHeightForWidth(true);
        setSizePolicy(p);
    }
    bool sideBySide(int w) const { return w >= m_threshold; }
    bool hasHeightForWidth() const override { return true; }
    // Must use the same split and the same 12 pixel gap as resizeEvent, or blocks get cut off or
    // leave a hole. With a threshold of 560, a width of 600 gives two columns of 294 and the
    // taller one's height; a width of 500 gives both full-width heights plus 12.
    int heightForWidth(int w) const override
    {
        if (sideBySide(w)) {
            const int half = (w - 12) / 2;
            return std::max(heightOf(m_first, half), heightOf(m_second, half));
        }
        return heightOf(m_first, w) + 12 + heightOf(m_second, w);
    }
    QSize sizeHint() const override { return QSize(m_threshold, heightForWidth(m_threshold)); }
    // A zero minimum lets the box shrink below its threshold, which is what makes the stacked form
    // reachable.
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const int w = width();
        if (sideBySide(w)) {
            const int half = (w - 12) / 2;
            // Both blocks get the taller one's height, so that their frames end on the same line.
            const int h = std::max(heightOf(m_first, half), heightOf(m_second, half));
            m_first->setGeometry(0, 0, half, h);
            // The second block takes what is left over, so an odd pixel is not lost: 601 wide
            // splits into 294 and 295.
            m_second->setGeometry(half + 12, 0, w - half - 12, h);
        } else {
            const int h1 = heightOf(m_first, w);
            m_first->setGeometry(0, 0, w, h1);
            m_second->setGeometry(0, h1 + 12, w, heightOf(m_second, w));
        }
    }

private:
    // Wrapped text grows as it narrows, so a widget that can answer for a width is asked for it;
    // the others give their fixed hint.
    static int heightOf(QWidget *w, int width)
    {
        return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    }
    QWidget *m_first;
    QWidget *m_second;
    int m_threshold;
};

// The place is optional, and an empty one adds neither a line nor its gap.
QWidget *moment(const QString &caption, const QDateTime &at, const QString &place)
{
    auto *column = new QWidget;
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(label(caption.toUpper(), 11, 700, faint, family::text, 0.9));
    v->addSpacing(6);
    v->addWidget(label(fmtDT(at), 16, 700, QColor(KavloColors::ink), family::figure, -0.2));
    if (!place.isEmpty()) {
        v->addSpacing(4);
        auto *p = label(place, 13, 400, muted);
        p->setWordWrap(true);
        v->addWidget(p);
    }
    return new DetailSection(QString(), column);
}

// With `lastIsTotal` the final row alone is flagged as the total. An empty list gives a section
// holding nothing but the stretch.
QWidget *kvSection(const QString &title, const QList<std::pair<QString, QString>> &rows, bool lastIsTotal)
{
    auto *column = new QWidget;
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    for (qsizetype i = 0; i < rows.size(); ++i)
        v->addWidget(new DetailKv(rows[i].first, rows[i].second, lastIsTotal && i + 1 == rows.size()));
    // Side by side with a taller section the rows keep their spacing.
    v->addStretch(1);
    return new DetailSection(title, column);
}

// The detail does not wait for the inspection: the store's notification brings it.
QCoro::Task<> openInspection(QWidget *context, QString rentalId, QString kind)
{
    // The result, whether a record was saved, is dropped here.
    auto inspecting = showInspectionForm(context, std::move(rentalId), std::move(kind));
    co_await inspecting;
}

} // namespace

// ---- the dialog ---------------------------------------------------------------------------

QCoro::Task<> showRentalDetail(QWidget *context, QString rentalId)
{
    KavloStore *store = KavloStore::of(context);
    const Rental *rental = store->rentals().find(rentalId);
    if (!rental) {
        showToast(context, QStringLiteral("Qiraja nuk u gjet."), true);
        co_return;
    }
    auto *detail = new RentalDetail(store, rentalId, context);
    auto showing = showFormDialog<bool>(context, detail, QStringLiteral("Kontrata ") + rental->contractNo, 820);
    co_await showing;
}

RentalDetail::RentalDetail(KavloStore *store, QString rentalId, QWidget *context, QWidget *parent)
    : QWidget(parent), m_store(store), m_rentalId(std::move(rentalId)), m_context(context)
{
    setObjectName(QStringLiteral("rentalDetail"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Connected before the first refresh, which runs directly so that the body exists by the time
    // the dialog shows the widget.
    connect(m_store, &KavloStore::changed, this, &RentalDetail::scheduleRefresh);
    refresh();
}

// Finds a button by its visible text, or returns nullptr when the rental's state doesn't offer it.
// The pointer holds until the next refresh, which replaces every button.
QPushButton *RentalDetail::button(const QString &text) const
{
    for (QPushButton *b : m_buttons)
        if (b->text() == text)
            return b;
    return nullptr;
}

void RentalDetail::scheduleRefresh()
{
    // Several notifications of one turn make one refresh.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    // Queued, so the rebuild runs from the event loop and not inside the store's signal. With
    // `this` as the context object, Qt drops the call if the dialog is destroyed first.
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void RentalDetail::refresh()
{
    // Reset before building, so that a change arriving from here on queues another refresh instead
    // of being swallowed.
    m_refreshQueued = false;
    ++m_refreshes;
    // These point at children of the old body, so the list is emptied before that body goes;
    // otherwise button() and setBusy() would reach deleted widgets.
    m_buttons.clear();
    if (m_body) {
        m_layout->removeWidget(m_body);
        // Deleted later, not at once, because a handler of one of its buttons may still be on the
        // call stack.
        m_body->deleteLater();
    }
    if (const Rental *rental = m_store->rentals().find(m_rentalId)) {
        m_body = buildBody(*rental);
    } else {
        // The rental can be deleted elsewhere while the dialog is open. The message then replaces
        // the whole body and no buttons remain.
        m_body = label(QStringLiteral("Qiraja u fshi."), 14, 400, QColor(KavloColors::ink));
        m_body->setObjectName(QStringLiteral("rentalGone"));
        m_body->setContentsMargins(24, 24, 24, 24);
    }
    m_layout->addWidget(m_body);
    // New buttons start enabled. Without this, a refresh in the middle of a write would unlock
    // them and let a second action start.
    setBusy(m_busy);
}

// Builds the body top to bottom from the rental as it is now. The time is read once, so the status
// pill and the late text can't disagree; both stand still until the next refresh. The car may be
// missing from the store, and then dashes and an icon take its place.
QWidget *RentalDetail::buildBody(const Rental &rental)
{
    const QString &currency = m_store->settings().currency;
    const QDateTime now = m_store->clock().now();
    const QString eff = rental.effStatus(now);
    const Car *car = m_store->cars().find(rental.carId);

    // Parented at once: the inspection cards find the store through it.
    auto *body = new QWidget(this);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *status = new QHBoxLayout;
    status->setSpacing(10);
    status->addWidget(rentalStatusPill(rental, now), 0, Qt::AlignTop);
    // A missed hand-over is tested first and hides the late-return text, so at most one warning
    // stands beside the pill. The stretch in the last branch keeps the pill to the left when there
    // is none.
    if (awaitsHandOver(rental, now)) {
        auto *late = label(QStringLiteral("Marrja ishte ") + fmtDT(rental.start) +
                               QStringLiteral(" — makina nuk është dorëzuar ende"),
                           12.5, 600, QColor(KavloColors::warning));
        late->setObjectName(QStringLiteral("handOverLateText"));
        late->setWordWrap(true);
        status->addWidget(late, 1);
    } else if (eff == QLatin1String("vonese")) {
        auto *late = label(QStringLiteral("Kthimi ishte ") + fmtDT(rental.end) + QStringLiteral(" — ") +
                               rentaldetail::lateText(rental, now, currency),
                           12.5, 600, red);
        late->setObjectName(QStringLiteral("lateText"));
        late->setWordWrap(true);
        status->addWidget(late, 1);
    } else {
        status->addStretch(1);
    }
    v->addLayout(status);

    v->addSpacing(14);
    auto *carRow = new QWidget;
    auto *ch = new QHBoxLayout(carRow);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->setSpacing(16);
    QWidget *picture;
    if (car) {
        picture = new CarThumb(*car);
    } else {
        auto *icon = new QLabel;
        icon->setObjectName(QStringLiteral("carIcon"));
        icon->setPixmap(kavloIcon(QStringLiteral("directions_car"), faint, 32).pixmap(32, 32));
        icon->setAlignment(Qt::AlignCenter);
        icon->setFixedHeight(52);
        picture = icon;
    }
    picture->setFixedWidth(132);
    ch->addWidget(picture, 0, Qt::AlignTop);
    auto *carText = new QVBoxLayout;
    carText->setSpacing(0);
    carText->addWidget(new PlateChip(car ? car->plate : QStringLiteral("—"), true), 0, Qt::AlignLeft);
    carText->addSpacing(8);
    auto *name = new QLabel(car ? car->label() : QStringLiteral("—"));
    name->setObjectName(QStringLiteral("carLabel"));
    name->setFont(textStyle(TextRole::TitleMedium).font());
    name->setWordWrap(true);
    // Room for two lines and 2 pixels to spare; a longer name is cut off rather than pushing the
    // section taller.
    name->setMaximumHeight(int(textStyle(TextRole::TitleMedium).linePixels() * 2 + 2));
    carText->addWidget(name);
    carText->addSpacing(2);
    // Year and colour are left out when unknown, but the km figure is always there and reads 0 for
    // a missing car.
    QStringList info;
    if (car && car->year)
        info << QString::number(*car->year);
    if (car && !car->color.isEmpty())
        info << car->color;
    info << fmtNum(car ? double(car->km) : 0) + QStringLiteral(" km");
    auto *infoLine = label(info.join(QStringLiteral(" · ")), 12.5, 400, muted);
    infoLine->setObjectName(QStringLiteral("carInfo"));
    carText->addWidget(infoLine);
    carText->addStretch(1);
    ch->addLayout(carText, 1);
    v->addWidget(new DetailSection(QString(), carRow));

    v->addSpacing(12);
    auto *moments = new PairBox(moment(QStringLiteral("Marrja"), rental.start, rental.pickupPlace),
                                moment(QStringLiteral("Kthimi"), rental.end, rental.returnPlace), 420);
    moments->setObjectName(QStringLiteral("momentsPair"));
    v->addWidget(moments);
    v->addSpacing(12);
    // This local hides the function money() for the rest of the method, so amounts have to be
    // formatted before it or in the helpers.
    auto *money = new PairBox(kvSection(QStringLiteral("Pagesa"), rentaldetail::paymentRows(rental, currency), true),
                              kvSection(QStringLiteral("Klienti"), rentaldetail::clientRows(rental.client), false), 560);
    money->setObjectName(QStringLiteral("paymentPair"));
    v->addWidget(money);

    const QList<QJsonObject> docs = rental.client->idDocs();
    if (!docs.isEmpty()) {
        v->addSpacing(12);
        // The opening widget is preferred for finding the services, since this one has no parent
        // yet during the first refresh. Should the opener be gone by a later refresh, the dialog
        // itself is used.
        PageServices &services = PageServices::of(m_context ? m_context.data() : this);
        auto *files = new DocFilesField({&m_store->photos(), &services.photoPicker(), &services.fileDialogs(),
                                         &services.urlLauncher()},
                                        DocFilesOptions{.folder = QString(),
                                                        .files = docs,
                                                        .label = QStringLiteral("ID / Patentë"),
                                                        .readOnly = true,
                                                        .thumbSize = 56});
        v->addWidget(new DetailSection(QStringLiteral("Dokumentet e klientit"), files));
    }

    // Trimming serves the test alone: notes of nothing but spaces are skipped, others are shown as
    // written.
    if (!rental.notes.trimmed().isEmpty()) {
        v->addSpacing(12);
        auto *notes = label(rental.notes, 13, 400, muted);
        notes->setObjectName(QStringLiteral("rentalNotes"));
        notes->setWordWrap(true);
        v->addWidget(notes);
    }

    v->addSpacing(18);
    auto *buttonBox = new QWidget;
    auto *flow = new FlowLayout(buttonBox, 8);
    // Keyed by the exact texts of rentaldetail::buttons(). A text added there needs an entry here
    // too, or its button shows without an icon.
    static const QHash<QString, QString> icons{{QStringLiteral("Kontrata"), QStringLiteral("print")},
                                               {QStringLiteral("Ndrysho"), QStringLiteral("edit")},
                                               {QStringLiteral("Dorëzo makinën"), QStringLiteral("key")},
                                               {QStringLiteral("Kthe makinën"), QStringLiteral("task_alt")},
                                               {QStringLiteral("Anulo qiranë"), QStringLiteral("cancel")},
                                               {QStringLiteral("Fshi"), QStringLiteral("delete")}};
    for (const QString &text : rentaldetail::buttons(rental)) {
        const bool cta = text == QLatin1String("Kontrata");
        // Both destructive actions are red, but cancelling keeps an outline while deleting is
        // plain text.
        const bool danger = text == QStringLiteral("Anulo qiranë") || text == QLatin1String("Fshi");
        const QColor color = cta ? QColor(Qt::white) : danger ? red : QColor(KavloColors::primary);
        auto *b = new QPushButton(kavloIcon(icons.value(text), color, 18), text);
        b->setCursor(Qt::PointingHandCursor);
        if (cta) {
            KavloButtons::cta(b);
        } else if (text == QLatin1String("Fshi")) {
            b->setProperty(roleProperty, "text");
            b->setStyleSheet(QStringLiteral("QPushButton[kavloRole=\"text\"] { color: %1; }").arg(red.name()));
        } else {
            b->setProperty(roleProperty, "outlined");
            if (danger)
                b->setStyleSheet(QStringLiteral("QPushButton[kavloRole=\"outlined\"] { color: %1; }").arg(red.name()));
        }
        flow->addWidget(b);
        m_buttons << b;
        // The contract gets its own copy, because the store's rental may change or vanish before
        // the click or while the contract is open. The other actions go by the id and look at the
        // store when they run.
        const Rental shown = rental;
        // The final branch is the delete action, not a harmless default: a new button text without
        // a branch of its own would ask to delete the rental.
        if (text == QLatin1String("Kontrata"))
            connect(b, &QPushButton::clicked, this, [this, shown] { runAction(this, showContract(this, shown)); });
        else if (text == QLatin1String("Ndrysho"))
            connect(b, &QPushButton::clicked, this, [this] { edit(); });
        else if (text == QStringLiteral("Dorëzo makinën"))
            connect(b, &QPushButton::clicked, this,
                    [this] { runAction(this, openInspection(this, m_rentalId, QStringLiteral("checkout"))); });
        else if (text == QStringLiteral("Kthe makinën"))
            connect(b, &QPushButton::clicked, this,
                    [this] { runAction(this, openInspection(this, m_rentalId, QStringLiteral("checkin"))); });
        else if (text == QStringLiteral("Anulo qiranë"))
            connect(b, &QPushButton::clicked, this, [this] { runAction(this, cancelRental()); });
        else
            connect(b, &QPushButton::clicked, this, [this] { runAction(this, deleteRental()); });
    }
    v->addWidget(buttonBox);
    // Hand-over first, then return. Both summaries are created whatever the rental's state, with
    // the body as parent.
    for (const char *kind : {"checkout", "checkin"}) {
        v->addSpacing(12);
        v->addWidget(new InspectionSummary(rental, QString::fromLatin1(kind), body));
    }
    v->addSpacing(12);
    v->addWidget(new InspectionCompare(rental, body));
    v->addStretch(1);
    return body;
}

// Locks everything except "Kontrata" while a write is on its way. The flag is remembered as well
// as applied, since refresh() calls this again for the buttons it has just built.
void RentalDetail::setBusy(bool busy)
{
    m_busy = busy;
    for (QPushButton *b : std::as_const(m_buttons))
        b->setEnabled(!busy || b->text() == QLatin1String("Kontrata"));
}

void RentalDetail::edit()
{
    const Rental *rental = m_store->rentals().find(m_rentalId);
    if (!rental)
        return;
    // Copy and context are both taken before the dialog closes, as closing can destroy this widget
    // and the store's rental may move on. The form then runs on the opener, not on `this`, so it
    // outlives the dialog.
    const Rental copy = *rental;
    QWidget *context = m_context ? m_context.data() : window();
    HostedDialog::closeDialog(this);
    runAction(context, showRentalForm(context, RentalFormArgs{.rental = copy}));
}

// Asks, writes the status, then reports. The dialog can be closed during either wait, so after
// each one `self` is checked before a member or widget is touched. The buttons lock only after a
// yes, so declining leaves nothing to undo.
QCoro::Task<> RentalDetail::cancelRental()
{
    const QPointer<RentalDetail> self(this);
    auto asking = confirmDialog(this, QStringLiteral("Të anulohet qiraja?"),
                                QStringLiteral("Rezervimi hiqet nga kalendari, por mbetet në historik."), true,
                                QStringLiteral("Po"));
    const bool yes = co_await asking;
    if (!yes || !self)
        co_return;
    setBusy(true);
    try {
        auto writing = m_store->setRentalStatus(m_rentalId, QStringLiteral("anuluar"));
        co_await writing;
        if (self)
            showToast(self, QStringLiteral("Qiraja u shënua «") + statusLabel(QStringLiteral("anuluar")) +
                                QStringLiteral("»."));
    } catch (const std::exception &e) {
        // A failed write leaves the dialog open with the reason in a toast. The unlocking below
        // the try block serves success and failure alike.
        if (self)
            showToast(self, friendlyError(e), true);
    }
    if (self)
        self->setBusy(false);
}

// Same guards as cancelRental(), but success closes the dialog, so the buttons are unlocked only
// on failure, where the user stays and can try again.
QCoro::Task<> RentalDetail::deleteRental()
{
    const QPointer<RentalDetail> self(this);
    auto asking = confirmDialog(this, QStringLiteral("Të fshihet qiraja?"),
                                QStringLiteral("Kontrata hiqet përgjithmonë nga historiku."), true,
                                QStringLiteral("Fshi"));
    const bool yes = co_await asking;
    if (!yes || !self)
        co_return;
    setBusy(true);
    try {
        auto deleting = m_store->deleteRental(m_rentalId);
        co_await deleting;
        if (!self)
            co_return;
        // Fetched before closing, since `self` may be gone afterwards. The QPointer turns null
        // instead of dangling if closing destroys the window too.
        QPointer<QWidget> window = self->window();
        HostedDialog::closeDialog(self);
        showToast(window, QStringLiteral("Qiraja u fshi."));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        setBusy(false);
        showToast(self, friendlyError(e), true);
    }
}

} // namespace kavlo
