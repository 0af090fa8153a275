/*
 * Shows one client, found by key in the store, as a column of sections: a state pill, figures,
 * personal data, documents and rentals. A store change does not edit these widgets; it queues one
 * rebuild that looks the client up again and replaces the whole content, so pointers into the old
 * sections are reset each time. Data and documents share a grid that is rearranged on resize as
 * well as on rebuild. From here a rental opens over the detail, while a new rental first closes
 * the dialog that holds it. The entry point checks the key before it builds anything, then waits
 * for the dialog to close.
 */
#include "features/clients/client_detail.h"
#include "features/clients/client_detail_p.h"
#include "features/rentals/rental_status.h"

#include "core/clients.h"
#include "core/format.h"
#include "core/photo_service.h"
#include "core/store.h"
#include "features/clients/clients_list.h"
#include "features/rentals/rental_detail.h"
#include "features/rentals/rental_form.h"
#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/tokens.h"
#include "widgets/detail_kv.h"
#include "widgets/detail_section.h"
#include "widgets/dialogs.h"
#include "widgets/doc_files_field.h"
#include "widgets/hosted_dialog.h"
#include "widgets/kpi_grid.h"
#include "widgets/kpi_tile.h"
#include "widgets/page_services.h"
#include "widgets/run_action.h"
#include "widgets/status_pill.h"
#include "widgets/text_line.h"
#include "widgets/tone_pill.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavlo {

namespace {

// The body's width from which data and documents sit side by side: 560 pairs them, 559 stacks
// them.
constexpr int kPairFrom = 560;

// A weight of zero or less keeps the role's own weight; the default of -1 relies on this.
TextStyle styled(TextRole role, QRgb color = KavloColors::ink, int weight = -1)
{
    TextStyle s = textStyle(role);
    s.color = QColor(color);
    if (weight > 0)
        s.weight = weight;
    return s;
}

QString orDash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("—") : text;
}

QString ymdText(const QString &text)
{
    return fmtD(parseYmd(text));
}

// One rental as a clickable row. The rental and the car are read in the constructor only; the row
// itself keeps just the divider flag and the callback, so it shows old figures until the body
// rebuilds it.
class RentalLine : public QWidget {
public:
    RentalLine(const Rental &r, const Car *car, const QString &currency, const QDateTime &now, bool last,
               std::function<void()> onTap)
        : m_last(last), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("rentalLine"));
        setProperty("rentalId", r.id);
        setCursor(Qt::PointingHandCursor);
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(0, 10, 0, 10);
        h->setSpacing(12);
        auto *left = new QVBoxLayout;
        left->setSpacing(2);
        // The car is null when the store has none under the rental's carId; the row then shows a
        // dash and still opens its rental.
        const QString title = car ? car->label() + QStringLiteral(" · ") + car->plate : QStringLiteral("—");
        auto *t = new TextLine(title, styled(TextRole::BodyMedium, KavloColors::ink, 600));
        t->setObjectName(QStringLiteral("lineCar"));
        left->addWidget(t);
        auto *sub = new TextLine(r.contractNo + QStringLiteral(" · ") + fmtD(r.start) + QStringLiteral(" → ") + fmtD(r.end),
                                 styled(TextRole::BodySmall, KavloColors::muted));
        sub->setObjectName(QStringLiteral("lineDates"));
        left->addWidget(sub);
        h->addLayout(left, 1);
        auto *right = new QVBoxLayout;
        right->setSpacing(4);
        TextStyle figure = styled(TextRole::BodyMedium, KavloColors::ink, 700);
        figure.family = QString::fromLatin1(family::figure);
        auto *total = new TextLine(money(r.total, currency), figure);
        total->setObjectName(QStringLiteral("lineTotal"));
        total->setAlignment(Qt::AlignRight);
        right->addWidget(total);
        QWidget *pill = rentalStatusPill(r, now);
        pill->setObjectName(QStringLiteral("lineStatus"));
        right->addWidget(pill, 0, Qt::AlignRight);
        h->addLayout(right, 0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The divider lies inside the row's own bottom pixel, and the last row goes without so
        // that the list does not end in a line.
        if (m_last)
            return;
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), QColor(KavloColors::divider));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Acts on release, not on press: dragging off the row before letting go cancels the click.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_onTap();
    }

private:
    bool m_last;
    std::function<void()> m_onTap;
};

} // namespace

ClientDetailBody::ClientDetailBody(KavloStore *store, PageServices *services, QString clientKey, QWidget *parent)
    : QWidget(parent), m_store(store), m_services(services), m_key(std::move(clientKey))
{
    setObjectName(QStringLiteral("clientDetail"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Connected to the scheduling method, not to refresh() itself, so that a burst of changes
    // costs one rebuild.
    connect(m_store, &KavloStore::changed, this, &ClientDetailBody::scheduleRefresh);
    refresh();
}

// The first change sets m_pending and posts a refresh; further ones return early until it has run.
// Three changes within one event handler therefore give one rebuild, after control is back in the
// event loop. Qt drops the posted call if the body is destroyed first.
void ClientDetailBody::scheduleRefresh()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &ClientDetailBody::refresh, Qt::QueuedConnection);
}

void ClientDetailBody::refresh()
{
    // Cleared before the rebuild, so that a change signalled while it runs can queue another one.
    m_pending = false;
    if (m_content) {
        // The old content may hold the very widget whose click led here, so it is deleted later
        // rather than now. Until then it is hidden, which makes the layout give it no room beside
        // its replacement.
        m_content->hide();
        m_content->deleteLater();
    }
    // These point into the old content. A null m_pair also makes placePair() return at once if a
    // resize arrives before the new pair exists.
    m_pair = m_data = m_docs = m_newRental = nullptr;
    m_content = new QWidget;
    m_layout->addWidget(m_content);
    auto *v = new QVBoxLayout(m_content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    const std::optional<ClientSummary> found = clientNamed(m_store->clients(), m_key);
    if (!found) {
        auto *gone = new QLabel(QStringLiteral("Klienti nuk ka më qira."));
        gone->setObjectName(QStringLiteral("clientGone"));
        gone->setFont(styled(TextRole::BodyMedium).font());
        v->addWidget(gone);
        v->addStretch(1);
        // Leaves m_newRental null, so a client that is gone offers no button. The body stays
        // connected, and a later change that brings the client back rebuilds the sections.
        return;
    }
    const ClientSummary &c = *found;
    // One moment for the whole rebuild, so that the state pill and the rental rows judge lateness
    // alike.
    const QDateTime now = m_store->clock().now();
    const QString currency = m_store->currency();

    // Late is tested first: a client who is both renting and late gets the red pill only, and one
    // who is neither gets none.
    if (c.isLate(now) || c.isRenting()) {
        auto *pill = c.isLate(now) ? new TonePill(QStringLiteral("Në vonesë me kthimin"), KavloTone::red)
                                   : new TonePill(QStringLiteral("Me qira tani"), KavloTone::blue);
        pill->setObjectName(QStringLiteral("clientState"));
        v->addWidget(pill, 0, Qt::AlignLeft);
    }

    KpiTile::Options dense;
    dense.dense = true;
    dense.tone = KavloTone::blue;
    QList<QWidget *> tiles;
    const std::pair<const char *, QString> figures[] = {
        {"Qira", QString::number(c.count())},
        {"Ditë", QString::number(c.days())},
        {"Të ardhura", money(c.revenue(), currency)},
        {"Klient që nga", fmtD(c.firstStart())},
    };
    for (const auto &[label, value] : figures) {
        // The labels are UTF-8 literals with letters outside ASCII, hence fromUtf8.
        auto *tile = new KpiTile(QString::fromUtf8(label), value, dense);
        tile->setObjectName(QStringLiteral("clientKpi"));
        tiles.append(tile);
    }
    KpiGridOptions grid;
    grid.minTileWidth = 150;
    grid.gap = 12;
    grid.maxColumns = 6;
    v->addWidget(new KpiGrid(tiles, grid));

    auto *rows = new QWidget;
    auto *rv = new QVBoxLayout(rows);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(0);
    // The expiry is shown only behind a licence number; without a number the row is a dash even if
    // an expiry is stored.
    QString license = QStringLiteral("—");
    if (!c.license().isEmpty()) {
        license = c.license();
        if (!c.licenseExpiry().isEmpty())
            license += QStringLiteral(" · skadon ") + ymdText(c.licenseExpiry());
    }
    // These five rows appear even when empty, with a dash for the value, while birth and address
    // below are added only when filled in. The second row takes the stored ID type as its label
    // and falls back to "ID".
    QList<std::pair<QString, QString>> kv{
        {QStringLiteral("Shtetësia"), orDash(c.nationality())},
        {c.idType().isEmpty() ? QStringLiteral("ID") : c.idType(), orDash(c.idNo())},
        {QStringLiteral("Patenta"), license},
        {QStringLiteral("Tel."), orDash(c.phone())},
        {QStringLiteral("Email"), orDash(c.email())},
    };
    if (!c.birth().isEmpty())
        kv.append({QStringLiteral("Lindja"), ymdText(c.birth())});
    if (!c.address().isEmpty())
        kv.append({QStringLiteral("Adresa"), c.address()});
    for (const auto &[key, value] : kv) {
        auto *row = new DetailKv(key, value);
        row->setObjectName(QStringLiteral("clientKv"));
        rv->addWidget(row);
    }
    m_data = new DetailSection(QStringLiteral("Të dhënat"), rows);
    m_data->setObjectName(QStringLiteral("clientData"));

    const QList<QJsonObject> docs = c.idDocs();
    // Without documents there is nothing to pair: the data section goes straight into the column,
    // and m_pair stays null.
    if (docs.isEmpty()) {
        v->addWidget(m_data);
    } else {
        DocFilesOptions files;
        files.files = docs;
        files.readOnly = true;
        files.thumbSize = 56;
        auto *field = new DocFilesField({&m_store->photos(), &m_services->photoPicker(), &m_services->fileDialogs(),
                                         &m_services->urlLauncher()},
                                        files);
        m_docs = new DetailSection(QStringLiteral("Dokumentet e klientit"), field);
        m_docs->setObjectName(QStringLiteral("clientDocs"));
        m_pair = new QWidget;
        m_pair->setObjectName(QStringLiteral("clientPair"));
        // placePair() casts this layout to QGridLayout without a check, so m_pair must not get
        // another kind.
        new QGridLayout(m_pair);
        v->addWidget(m_pair);
        // The new grid is empty, so placePair() fills it whatever this flag says; the flag then
        // takes the arrangement chosen.
        m_paired = false;
        placePair();
    }

    auto *lines = new QWidget;
    auto *lv = new QVBoxLayout(lines);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(0);
    const ClientRentals rentals = c.rentals();
    for (qsizetype i = 0; i < rentals.size(); ++i) {
        const Rental &r = rentals[i];
        // The callback holds a guarded pointer and its own copy of the id, because the summary the
        // rental comes from ends with this method while the row lives on.
        QPointer<ClientDetailBody> self(this);
        const QString id = r.id;
        lv->addWidget(new RentalLine(r, m_store->data().cars.find(r.carId), currency, now, i == rentals.size() - 1,
                                     [self, id] {
                                         if (self)
                                             self->openRental(id);
                                     }));
    }
    auto *rentalSection =
        new DetailSection(QStringLiteral("Qiratë (") + QString::number(rentals.size()) + QStringLiteral(")"), lines);
    rentalSection->setObjectName(QStringLiteral("clientRentals"));
    v->addWidget(rentalSection);

    v->addSpacing(6); // 18 after the rentals section
    auto *button = new QPushButton(QStringLiteral("Qira e re për këtë klient"));
    button->setObjectName(QStringLiteral("newRentalButton"));
    button->setIcon(kavloIcon(QStringLiteral("add"), Qt::white, 18, IconStyle::Filled));
    button->setIconSize(QSize(18, 18));
    KavloButtons::cta(button, {.height = 48, .padding = QMarginsF(16, 0, 16, 0), .radius = 13});
    connect(button, &QPushButton::clicked, this, &ClientDetailBody::startNewRental);
    v->addWidget(button, 0, Qt::AlignLeft);
    m_newRental = button;
    v->addStretch(1);
}

// Puts the data and document sections into the grid, side by side or one above the other. It is
// called after each rebuild with documents and on every resize, so it returns early when nothing
// would change.
void ClientDetailBody::placePair()
{
    if (!m_pair)
        return;
    // In the constructor the width is not yet the final one; the resize that follows corrects the
    // choice.
    const bool pair = width() >= kPairFrom;
    auto *g = static_cast<QGridLayout *>(m_pair->layout());
    // An unchanged flag is not enough: after a rebuild the grid is new and holds no items, and the
    // count of 2 tells a filled grid from that one.
    if (pair == m_paired && g->count() == 2)
        return;
    m_paired = pair;
    // Both leave their old cells before they are placed again. On a new grid they are not in it
    // yet, and removing them does nothing.
    g->removeWidget(m_data);
    g->removeWidget(m_docs);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(12);
    g->setColumnStretch(0, 1);
    // The stretch must go back to 0 when stacked, or the empty second column would go on claiming
    // half the width.
    g->setColumnStretch(1, pair ? 1 : 0);
    if (pair) {
        g->addWidget(m_data, 0, 0);
        g->addWidget(m_docs, 0, 1);
    } else {
        g->addWidget(m_data, 0, 0);
        g->addWidget(m_docs, 1, 0);
    }
}

void ClientDetailBody::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePair();
}

// Over the client detail, which follows whatever the rental's detail changes.
void ClientDetailBody::openRental(const QString &rentalId)
{
    QCoro::Task<> detail = showRentalDetail(this, rentalId);
    runAction(this, std::move(detail));
}

void ClientDetailBody::startNewRental()
{
    // Looked up afresh, since the store may have changed after the last rebuild and the queued
    // refresh may not have run yet.
    const std::optional<ClientSummary> found = clientNamed(m_store->clients(), m_key);
    if (!found)
        return;
    Client profile = found->profile();
    // The form opened from here starts without files, and with the detail closed first it
    // shows no rental detail after its save.
    profile.docs = {};
    // Taken before the dialog is closed, while this body still sits in its window.
    QWidget *window = this->window();
    HostedDialog::closeDialog(this);
    QCoro::Task<> form = showRentalForm(this, {.client = profile});
    // The window, not this body, reports the form's failures: the body goes with its dialog.
    runAction(window, std::move(form));
}

QCoro::Task<> showClientDetail(QWidget *context, QString clientKey)
{
    KavloStore *store = KavloStore::of(context);
    const std::optional<ClientSummary> found = clientNamed(store->clients(), clientKey);
    if (!found) {
        showToast(context, QStringLiteral("Klienti nuk u gjet."), true);
        co_return;
    }
    auto *body = new ClientDetailBody(store, &PageServices::of(context), clientKey);
    // The title is the name at the time of opening; the body's rebuilds do not touch it. The
    // dialog's result is ignored, as only its closing matters here.
    QCoro::Task<std::optional<bool>> dialog = showFormDialog<bool>(context, body, clientName(*found), 820);
    co_await std::move(dialog);
}

} // namespace kavlo
