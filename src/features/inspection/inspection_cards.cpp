/*
 * Builds two cards for a rental: one shows a single inspection or the prompt to record it, the
 * other sets the hand-over against the return. Each keeps its own copy of the rental, and both the
 * constructor and setRental() run build(), which empties the widget and creates its contents anew.
 * Exceptions from reading a record are caught here and become a text or a hidden card. The store
 * is looked up through the widget's scope; without one, the system clock, a euro sign and a "no
 * photos" text stand in.
 */
#include "features/inspection/inspection_cards.h"

#include "core/format.h"
#include "core/kavlo_scope.h"
#include "core/photo_service.h"
#include "core/store.h"
#include "features/inspection/car_map.h"
#include "features/inspection/inspection_form.h"
#include "features/inspection/inspection_rules.h"
#include "theme/icons.h"
#include "theme/tokens.h"
#include "widgets/flow_layout.h"
#include "widgets/meters.h"
#include "widgets/photo_thumb.h"
#include "widgets/run_action.h"
#include "widgets/warn_box.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavlo {

namespace {

const QColor kMuted(0xFF4A5679);
const QColor kInk(0xFF0E1838);

QLabel *text(const QString &t, int px, int weight, const QColor &color, bool wrap = true)
{
    auto *l = new QLabel(t);
    // Notes and staff names pass through here. With Qt's automatic format, a typed <b> could be
    // taken for markup instead of being shown.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    // The theme's font, so that the user's text scale reaches the cards too.
    l->setFont(kavloFont(QString::fromLatin1(family::text), px, weight));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return l;
}

QLabel *muted(const QString &t) { return text(t, 12, 400, kMuted); }
QLabel *title(const QString &t) { return text(t, 15, 700, QColor(0xFF1E3FA8), false); }

// The shared frame: 12 above, divider border, radius 10, 12 inside.
QVBoxLayout *frame(QWidget *card)
{
    // The card must have no layout yet, or Qt refuses this one; build() calls clear() first for
    // that reason.
    auto *outer = new QVBoxLayout(card);
    outer->setContentsMargins(0, 12, 0, 0);
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("inspectionFrame"));
    // Selected by object name because QLabel is a QFrame too: a plain QFrame rule would also put a
    // border round the texts inside.
    box->setStyleSheet(QStringLiteral("QFrame#inspectionFrame { border: 1px solid #E3E8F4; border-radius: 10px; }"));
    outer->addWidget(box);
    // The column takes the frame's width (an aligned layout would shrink to its size hint and
    // give wrapped prompts their narrow one); the stretch below keeps it at the top.
    auto *inside = new QVBoxLayout(box);
    inside->setContentsMargins(12, 12, 12, 12);
    inside->setSpacing(0);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    inside->addLayout(column);
    inside->addStretch(1);
    return column;
}

// Empties the widget so that a new layout can be set on it. The children are hidden at once but
// deleted only back in the event loop, so one that is still handling its own signal survives.
// Deleting the layout does not delete the widgets it managed, and on the first build it is null,
// which delete accepts.
void clear(QWidget *w)
{
    for (QWidget *child : w->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    delete w->layout();
}

// Caption, 3 below the value, then the extra control.
QWidget *stat(const QString &caption, const std::optional<QString> &value, QWidget *extra, int extraGap = 3)
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(text(caption, 11, 400, kMuted, false));
    // Without a value the extra control moves up into its place, as for the odometer and the fuel
    // gauge.
    if (value) {
        v->addSpacing(3);
        v->addWidget(text(*value, 15, 700, kInk, false));
    }
    if (extra) {
        v->addSpacing(extraGap);
        v->addWidget(extra, 0, Qt::AlignLeft);
    }
    v->addStretch(1);
    return w;
}

// The parameters are taken by value because a coroutine keeps them in its frame: references to the
// card's members could dangle while the dialog is open. The form's true or false answer is
// dropped.
QCoro::Task<> openForm(QPointer<QWidget> context, QString rentalId, QString kind)
{
    if (!context)
        co_return;
    auto opening = showInspectionForm(context, rentalId, kind);
    co_await opening;
}

// The number counts from one, to match the circles on the diagram. Without a note the dash goes
// too, leaving the type alone.
QWidget *markLine(int number, const DamageMark &mark)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto *b = new QLabel(QString::number(number));
    b->setAlignment(Qt::AlignCenter);
    b->setFixedSize(18, 18);
    b->setStyleSheet(QStringLiteral("background: #B42323; color: white; border-radius: 9px; font-size: 10px; "
                                    "font-weight: 700;"));
    h->addWidget(b, 0, Qt::AlignTop);
    h->addWidget(text(mark.note.isEmpty() ? mark.type : mark.type + QStringLiteral(" — ") + mark.note, 13, 400, kInk),
                 1);
    return row;
}

} // namespace

InspectionSummary::InspectionSummary(const Rental &rental, const QString &kind, QWidget *parent)
    : QWidget(parent), m_rental(rental), m_kind(kind)
{
    build();
}

// Must be called when the rental changes: the card holds a copy and watches nothing itself.
void InspectionSummary::setRental(const Rental &rental)
{
    m_rental = rental;
    build();
}

// Tries four cases in order, and each but the last returns early: nothing to show, an unreadable
// record, no record yet, a stored record.
void InspectionSummary::build()
{
    // Comes before the record is reset, because the old diagram draws the marks inside m_record:
    // once hidden, it is no longer painted while they are replaced.
    clear(this);
    const bool handOver = m_kind == QLatin1String("checkout");
    const QString heading = handOver ? QStringLiteral("Dorëzimi te klienti") : QStringLiteral("Kthimi nga klienti");
    KavloStore *store = qobject_cast<KavloStore *>(KavloScope::storeOf(this));
    const QDateTime now = store ? store->clock().now() : QDateTime::currentDateTime();
    m_record.reset();
    std::exception_ptr unreadable;
    try {
        m_record = storedInspection(m_rental, m_kind, now);
    } catch (...) {
        unreadable = std::current_exception();
    }
    // An unreadable record does not count as empty, so even a cancelled rental shows its error
    // text.
    m_empty = !m_record && !unreadable && m_rental.status == QLatin1String("anuluar");
    // Set on each build, so a card hidden earlier comes back when a later rental has something to
    // show.
    setVisible(!m_empty);
    if (m_empty)
        return;
    QVBoxLayout *column = frame(this);

    if (unreadable) {
        // Shown, not thrown: the rest of the rental detail stays usable.
        column->addWidget(title(heading));
        column->addSpacing(4);
        column->addWidget(muted(actionErrorText(unreadable)));
        return;
    }
    if (!m_record) {
        column->addWidget(title(heading));
        column->addSpacing(4);
        // A return is judged against the hand-over, so until that is stored there is only a hint
        // and no button.
        if (!handOver && !m_rental.checkout) {
            column->addWidget(muted(QStringLiteral("Regjistroni së pari dorëzimin.")));
            return;
        }
        column->addWidget(muted(handOver ? QStringLiteral("Fotografoni makinën, shënoni kilometrat, karburantin dhe "
                                                          "çdo dëmtim ekzistues përpara se klienti ta marrë. Kjo "
                                                          "gjendje futet në kontratë.")
                                         : QStringLiteral("Fotografoni makinën në kthim dhe krahasoni me gjendjen në "
                                                          "dorëzim.")));
        column->addSpacing(8);
        auto *button = new QPushButton(handOver ? QStringLiteral("Regjistro dorëzimin") : QStringLiteral("Regjistro kthimin"));
        button->setIcon(kavloIcon(QStringLiteral("photo_camera"), Qt::white, 18));
        // The rental id is read when the button is clicked, not when it is made. With the card as
        // context object, the connection ends with the card.
        connect(button, &QPushButton::clicked, this,
                [this] { runAction(this, openForm(this, m_rental.id, m_kind)); });
        column->addWidget(button, 0, Qt::AlignLeft);
        return;
    }

    const Inspection &r = *m_record;
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(title(heading), 1);
    head->addWidget(text(r.staff.isEmpty() ? fmtDT(r.at) : fmtDT(r.at) + QStringLiteral(", ") + r.staff, 12, 400,
                         kMuted, false));
    auto *change = new QPushButton(QStringLiteral("Ndrysho"));
    change->setProperty("kavloRole", QStringLiteral("outlined"));
    connect(change, &QPushButton::clicked, this, [this] { runAction(this, openForm(this, m_rental.id, m_kind)); });
    head->addWidget(change);
    column->addLayout(head);
    column->addSpacing(8);

    auto *figures = new QWidget;
    auto *flow = new FlowLayout(figures, 28);
    flow->setLineSpacing(10);
    flow->setAlignTop(true);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(stat(QStringLiteral("Kilometrazhi"), std::nullopt, new Odometer(r.km, 19, 17), 4));
    // Fuel is counted in eighths and the gauge takes a share of the whole: 6 gives 0.75. The
    // divisor is 8.0 to keep the fraction.
    flow->addWidget(stat(QStringLiteral("Karburanti"), std::nullopt, new FuelGauge(r.fuel / 8.0, fuelLabel(r.fuel))));
    flow->addWidget(stat(QStringLiteral("Dëmtime"), QString::number(r.marks.size()), nullptr));
    column->addWidget(figures);
    column->addSpacing(10);

    // Diagram and lines side by side; the lines give up width before they would drop below.
    auto *detail = new QHBoxLayout;
    detail->setSpacing(16);
    // Takes the member's list because CarMap keeps a reference: a local copy would be gone once
    // build() returns. Not editable, so it needs neither a selection nor callbacks.
    detail->addWidget(new CarMap(m_record->marks, false, std::nullopt, {}, {}, 120), 0, Qt::AlignTop);
    auto *side = new QWidget;
    side->setMaximumWidth(420);
    auto *sv = new QVBoxLayout(side);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(0);
    if (r.marks.isEmpty())
        sv->addWidget(muted(QStringLiteral("Pa dëmtime të shënuara.")));
    for (int i = 0; i < r.marks.size(); ++i) {
        sv->addWidget(markLine(i + 1, r.marks[i]));
        sv->addSpacing(4);
    }
    // Trimmed for the test only: notes of mere spaces add no line, others appear as they were
    // typed.
    if (!r.notes.trimmed().isEmpty()) {
        sv->addSpacing(6);
        sv->addWidget(muted(r.notes));
    }
    if (r.accepted) {
        sv->addSpacing(6);
        sv->addWidget(text(QStringLiteral("Klienti e pa dhe e pranoi gjendjen."), 12, 400, QColor(0xFF1F7236)));
    }
    sv->addSpacing(8);
    // The thumbnails load through the store's photo service, so without a store this falls back to
    // the text.
    if (r.photos.isEmpty() || !store) {
        sv->addWidget(muted(QStringLiteral("Pa foto.")));
    } else {
        auto *photos = new QWidget;
        auto *pf = new FlowLayout(photos, 6);
        pf->setContentsMargins(0, 0, 0, 0);
        for (const QString &path : r.photos)
            pf->addWidget(new PhotoThumb(store->photos(), path, 72));
        sv->addWidget(photos);
    }
    sv->addStretch(1);
    detail->addWidget(side, 1, Qt::AlignTop);
    detail->addStretch(0);
    column->addLayout(detail);
}

InspectionCompare::InspectionCompare(const Rental &rental, QWidget *parent) : QWidget(parent), m_rental(rental)
{
    build();
}

void InspectionCompare::setRental(const Rental &rental)
{
    m_rental = rental;
    build();
}

// The card is shown when both records exist and can be read. Otherwise it stays hidden, and
// isEmpty() tells the caller so.
void InspectionCompare::build()
{
    clear(this);
    KavloStore *store = qobject_cast<KavloStore *>(KavloScope::storeOf(this));
    const QDateTime now = store ? store->clock().now() : QDateTime::currentDateTime();
    std::optional<Inspection> out, in;
    try {
        out = storedInspection(m_rental, QStringLiteral("checkout"), now);
        in = storedInspection(m_rental, QStringLiteral("checkin"), now);
    } catch (...) {
        // An unreadable record: its summary says so; nothing to compare.
        out.reset();
    }
    // One missing record is enough. After an exception out is null whichever of the two reads
    // threw, so this test covers that case as well.
    m_empty = !out || !in;
    setVisible(!m_empty);
    if (m_empty)
        return;
    QVBoxLayout *column = frame(this);
    column->addWidget(title(QStringLiteral("Krahasimi dorëzim – kthim")));
    column->addSpacing(8);
    auto *figures = new QWidget;
    auto *flow = new FlowLayout(figures, 18);
    flow->setLineSpacing(8);
    flow->setAlignTop(true);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const CompareFigure &f : compareFigures(*out, *in)) {
        auto *w = new QWidget;
        auto *v = new QVBoxLayout(w);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        v->addWidget(text(f.caption, 11, 400, kMuted, false));
        v->addWidget(text(f.value, 15, 700, f.color.value_or(kInk), false));
        if (!f.sub.isEmpty())
            v->addWidget(text(f.sub, 11, 400, f.subColor, false));
        flow->addWidget(w);
    }
    column->addWidget(figures);
    const QString currency = store ? store->currency() : QStringLiteral("€");
    // A late return with a charge gets the warning box, one without a charge a quiet line; no
    // result adds nothing.
    if (const std::optional<LateLine> late = lateLine(m_rental, *in, currency)) {
        if (late->charged) {
            column->addWidget(new WarnBox(late->text)); // its own 10 above
        } else {
            column->addSpacing(8);
            column->addWidget(muted(late->text));
        }
    }
}

} // namespace kavlo
