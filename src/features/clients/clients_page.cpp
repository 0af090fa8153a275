/*
 * Keeps a searchable, filterable and sortable client list in step with the store. A store change
 * queues one refresh, which brings the entries and their index up to date, works out what each
 * filter lets through and ends in a relist. Typing, chips and the sort menu skip the refresh and
 * go straight to the relist, which joins search hits, filter flags and order into a list of
 * positions for the rows. Hits, flags, order and shown positions all point into the same entry
 * list, so they must be renewed whenever that list is replaced.
 */
#include "features/clients/clients_page.h"

#include "core/store.h"
#include "features/clients/client_detail.h"
#include "features/clients/clients_rows.h"
#include "theme/icons.h"
#include "theme/tokens.h"
#include "widgets/empty_state.h"
#include "widgets/kavlo_card.h"
#include "widgets/kavlo_chip.h"
#include "widgets/run_action.h"
#include "widgets/search_field.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavlo {

namespace {

// The key is what code compares and stores; the label is what the user reads. Labels hold
// non-ASCII letters and must be decoded as UTF-8, while keys are plain Latin-1.
struct Choice {
    const char *key;
    const char *label;
};

// The order here is also the chip order and the second index of m_passes. That array has four
// flags per client, so another filter needs a wider array in the header.
constexpr Choice kFilters[] = {
    {"all", "Të gjithë"}, {"renting", "Me qira tani"}, {"repeat", "Të kthyer"}, {"late", "Në vonesë"}};
constexpr Choice kSorts[] = {
    {"recent", "Qira e fundit"}, {"name", "Emri (A–Z)"}, {"revenue", "Të ardhurat"}, {"count", "Numri i qirave"}};

// An unknown key falls back to the label of the first order, so the button is not left blank.
QString sortLabel(const QString &key)
{
    for (const Choice &c : kSorts)
        if (key == QLatin1String(c.key))
            return QString::fromUtf8(c.label);
    return QString::fromUtf8(kSorts[0].label);
}

// Drops the last holds on a list's records on a worker thread.
void releaseOffThread(QList<ClientEntry> entries, ClientIndex index)
{
    // With no entries there is nothing costly to free, and the index simply dies with this call.
    if (entries.isEmpty())
        return;
    // One shared holder owns both values, so copying the job copies just a pointer. The reset in
    // the job then frees the records on the pool's thread.
    auto held = std::make_shared<std::pair<QList<ClientEntry>, ClientIndex>>(std::move(entries), std::move(index));
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

} // namespace

// Builds the widgets from top to bottom and refreshes last, because the refresh already reaches
// into the chips, card, stack, header and rows.
ClientsPage::ClientsPage(QWidget *parent) : QWidget(parent), m_store(KavloStore::of(this))
{
    setObjectName(QStringLiteral("clientsPage"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(12);

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(12);
    // A new search text needs no refresh: entries, counts and filter flags do not depend on it.
    m_search = new SearchField(QStringLiteral("Kërko emër, telefon, ID ose targë"), [this](const QString &text) {
        m_query = text;
        relist();
    });
    m_search->setObjectName(QStringLiteral("clientSearch"));
    searchRow->addWidget(m_search, 1);
    m_sortButton = new QToolButton;
    m_sortButton->setObjectName(QStringLiteral("sortButton"));
    m_sortButton->setToolTip(QStringLiteral("Rendit sipas"));
    m_sortButton->setAccessibleName(QStringLiteral("Rendit sipas"));
    m_sortButton->setIcon(kavloIcon(QStringLiteral("sort"), QColor(KavloColors::ink), 20));
    m_sortButton->setIconSize({20, 20});
    m_sortButton->setFixedHeight(48);
    m_sortButton->setMinimumWidth(48);
    m_sortButton->setCursor(Qt::PointingHandCursor);
    m_sortButton->setStyleSheet(QStringLiteral("QToolButton { background: white; border: 1px solid #D1D9EC;"
                                               " border-radius: 13px; padding: 0 12px; color: #0E1838;"
                                               " font-weight: 600; }"
                                               "QToolButton:hover { background: #F6F8FD; }"));
    connect(m_sortButton, &QToolButton::clicked, this, &ClientsPage::openSortMenu);
    searchRow->addWidget(m_sortButton, 0);
    searchRow->addStretch(0);
    v->addLayout(searchRow);

    auto *chipScroll = new QScrollArea;
    chipScroll->setObjectName(QStringLiteral("chipScroll"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->viewport()->setAutoFillBackground(false);
    m_chipRow = new QWidget;
    m_chipRow->setObjectName(QStringLiteral("chipRow"));
    m_chipRow->setAutoFillBackground(false);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(8);
    // The stretch goes in before the chips. buildChips inserts each chip at its own index, ahead
    // of the stretch, which therefore stays last and pushes them to the left.
    m_chipLayout->addStretch(1);
    chipScroll->setWidget(m_chipRow);
    buildChips();
    // Read after buildChips, since the height of the row comes from the chips in it.
    chipScroll->setFixedHeight(m_chipRow->sizeHint().height() + 8);
    v->addWidget(chipScroll);

    m_table = new QWidget;
    m_table->setObjectName(QStringLiteral("clientsTable"));
    auto *tv = new QVBoxLayout(m_table);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->setSpacing(0);
    m_header = clientsHeader(ClientsLayout::full);
    tv->addWidget(m_header);
    m_rows = new ClientRows;
    // The callback is stored in another object, so it holds a guarded pointer and does nothing
    // once the page is gone.
    QPointer<ClientsPage> self(this);
    m_rows->setOpenClient([self](const QString &key) {
        if (self)
            self->openClient(key);
    });
    tv->addWidget(m_rows, 1);
    // The captions lie outside the scrolling rows: they follow the rows' scroll bar.
    m_rows->verticalScrollBar()->installEventFilter(this);

    m_emptyHolder = new QWidget;
    m_emptyHolder->setObjectName(QStringLiteral("clientsEmpty"));
    auto *ev = new QVBoxLayout(m_emptyHolder);
    ev->setContentsMargins(16, 24, 16, 24);

    auto *cardBody = new QWidget;
    m_stack = new QStackedLayout(cardBody);
    m_stack->addWidget(m_table);
    m_stack->addWidget(m_emptyHolder);
    m_card = new KavloCard(cardBody);
    m_card->setObjectName(QStringLiteral("clientsCard"));
    m_card->setRadius(20);
    v->addWidget(m_card, 1);

    connect(m_store, &KavloStore::changed, this, &ClientsPage::scheduleRefresh);
    updateSortButton();
    // Called directly instead of queued, so the page has its list and counts when the constructor
    // returns.
    refresh();
}

// Takes the client's key and not a position, because positions change with each new entry list.
void ClientsPage::openClient(const QString &key)
{
    QCoro::Task<> detail = showClientDetail(this, key);
    runAction(this, std::move(detail));
}

// The key is stored unchecked. One that no chip has leaves every chip unselected, and the list is
// then limited by the search alone.
void ClientsPage::setFilter(const QString &key)
{
    m_filter = key;
    updateChips();
    relist();
}

void ClientsPage::updateChips()
{
    for (size_t f = 0; f < std::size(kFilters); ++f) {
        KavloChip *chip = m_chips[qsizetype(f)];
        chip->setSelected(m_filter == QLatin1String(kFilters[f].key));
        chip->setCount(m_counts.value(qsizetype(f)));
    }
}

void ClientsPage::buildChips()
{
    for (size_t f = 0; f < std::size(kFilters); ++f) {
        const QString key = QString::fromLatin1(kFilters[f].key);
        QPointer<ClientsPage> self(this);
        KavloChip::Options options;
        // During construction m_counts is still empty and value() gives 0; the first refresh sends
        // the real numbers.
        options.count = m_counts.value(qsizetype(f));
        auto *chip = new KavloChip(QString::fromUtf8(kFilters[f].label), key == m_filter,
                                   [self, key] {
                                       if (self)
                                           self->setFilter(key);
                                   },
                                   options);
        chip->setObjectName(QStringLiteral("filterChip"));
        chip->setProperty("filterKey", key);
        // Chips keep their width: a narrow row scrolls instead of cutting the labels.
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_chips.append(chip);
        m_chipLayout->insertWidget(int(f), chip);
    }
}

// The search hits stay valid, since they are flags by entry position and do not depend on the
// order.
void ClientsPage::setSort(const QString &key)
{
    m_sort = key;
    updateSortButton();
    relist();
}

QStringList ClientsPage::shownKeys() const
{
    QStringList keys;
    for (int i : m_shown)
        keys.append(m_entries[i].summary.key());
    return keys;
}

// Joins a burst of changes into one refresh. If the store reports three changes before the event
// loop runs again, the first queues the call and the other two return here.
void ClientsPage::scheduleRefresh()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &ClientsPage::refresh, Qt::QueuedConnection);
}

void ClientsPage::refresh()
{
    // Cleared first, so that a change reported from here on can queue another refresh.
    m_pending = false;
    ++m_refreshes;
    const StoreData &data = m_store->data();
    // An empty m_revision differs from any number, so the first call always builds. With an equal
    // revision the entries stay, but the time, currency and filter flags below are still renewed.
    if (m_revision != data.revision) {
        // A reload of the rentals leaves the old entries the last holders of every old record:
        // freeing them would keep the refresh waiting.
        const QList<ClientSummary> clients = m_store->clients();
        if (!m_revision) {
            // A new page has the search fields and every order at once.
            m_entries = clientEntries(clients);
            m_index = ClientIndex(m_entries, data, ClientIndex::When::now, m_sort);
        } else {
            // The store keeps the summaries of the clients a change did not touch: their
            // entries and search fields are taken over, found by their list of rentals.
            QHash<const Shared<Rental> *, int> before;
            before.reserve(m_entries.size());
            for (int i = 0; i < m_entries.size(); ++i)
                before.insert(m_entries[i].summary.rentals().begin(), i);
            QList<ClientEntry> entries;
            entries.reserve(clients.size());
            // For each new position, the old position it was taken from, or -1 for an entry made
            // anew. If A, B, C becomes B, A, C and just B's rentals changed, this holds -1, 0, 2.
            std::vector<int> reuse(size_t(clients.size()), -1);
            for (qsizetype k = 0; k < clients.size(); ++k) {
                const ClientRentals rentals = clients[k].rentals();
                const auto it = before.constFind(rentals.begin());
                // The address alone does not settle a match: the length and the client's key must
                // agree too before the old entry is taken over.
                if (it != before.cend() && m_entries[*it].summary.rentals().size() == rentals.size() &&
                    m_entries[*it].summary.key() == clients[k].key()) {
                    reuse[size_t(k)] = *it;
                    entries.append(m_entries[*it]);
                } else {
                    entries.append(clientEntry(clients[k]));
                }
            }
            // Must come before the moves below: it reads the old index, and reuse holds positions
            // in the old entry list.
            ClientIndex index(entries, data, m_sort, m_index, reuse);
            releaseOffThread(std::move(m_entries), std::move(m_index));
            m_entries = std::move(entries);
            m_index = std::move(index);
        }
        // The hits are flags by position in the replaced list. Without this reset an unchanged
        // query would skip the search, and relist would read flags of other clients or past the
        // end.
        m_hitsQuery.reset();
        m_revision = data.revision;
    }
    // Read once, so the filter flags, the chip counts and the pills of the rows all judge lateness
    // at the same moment.
    const QDateTime now = m_store->clock().now();
    m_rows->setNow(now);
    m_rows->setCurrency(m_store->currency());
    // The rows receive the address of m_entries, which stays the same when its content is
    // replaced, so they have to be told that their texts are out of date.
    m_rows->invalidate();
    // Counts over all clients: the search plays no part.
    QList<int> counts(qsizetype(std::size(kFilters)), 0);
    m_passes.resize(m_entries.size());
    QStringList keys;
    for (const Choice &c : kFilters)
        keys.append(QString::fromLatin1(c.key));
    // Filters are counted independently, so one client can add to several chips: flags of true,
    // true, false, false raise the first two counts by one each.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        for (size_t f = 0; f < std::size(kFilters); ++f) {
            const bool ok = clientMatches(m_entries[i], keys[qsizetype(f)], now);
            m_passes[i][f] = ok;
            counts[qsizetype(f)] += ok ? 1 : 0;
        }
    }
    // The first refresh always gets in here, because m_counts starts empty and counts has one
    // number per filter.
    if (counts != m_counts) {
        m_counts = counts;
        updateChips();
    }
    relist();
}

bool ClientsPage::passes(qsizetype i, int filter) const
{
    return filter < 0 || m_passes[i][size_t(filter)];
}

// Runs the search only when the query differs from the one behind m_hits. m_hitsQuery is empty
// after new entries arrive, so even an empty query is searched once and m_hits gets its flags
// before the loop reads them.
void ClientsPage::relist()
{
    if (m_hitsQuery != m_query) {
        m_hits = m_index.search(ClientQuery(m_query));
        m_hitsQuery = m_query;
    }
    int filter = -1;
    for (size_t f = 0; f < std::size(kFilters); ++f)
        if (m_filter == QLatin1String(kFilters[f].key))
            filter = int(f);
    QList<int> shown;
    shown.reserve(m_entries.size());
    // Walking the index's order keeps the result sorted without sorting here. With order 2, 0, 1
    // and hits for 0 and 2 that also pass the filter, the list becomes 2, 0.
    for (const int i : m_index.order(m_sort))
        if (m_hits[size_t(i)] && passes(i, filter))
            shown.append(i);
    m_shown = std::move(shown);

    if (m_shown.isEmpty()) {
        if (m_empty)
            m_empty->deleteLater();
        // Separates having no clients at all from a search or filter that leaves none, as each
        // case shows its own text.
        const bool none = m_entries.isEmpty();
        m_empty = none ? new EmptyState(QStringLiteral("Ende nuk ka klientë"),
                                        QStringLiteral("Klientët shtohen vetë kur krijoni qira: emri që shkruani te "
                                                       "«Qira e re» futet këtu."),
                                        nullptr, QStringLiteral("groups"))
                       : new EmptyState(QStringLiteral("Asnjë klient për këtë filtër"),
                                        QStringLiteral("Ndryshoni kërkimin ose zgjidhni një filtër tjetër."), nullptr,
                                        QStringLiteral("groups"));
        m_empty->setObjectName(none ? QStringLiteral("noClients") : QStringLiteral("noMatch"));
        m_emptyHolder->layout()->addWidget(m_empty);
        m_stack->setCurrentWidget(m_emptyHolder);
        // The hidden rows get an empty list as well, so they keep no positions that a later entry
        // list might not have.
        m_rows->setClients(&m_entries, {}, m_layout);
        return;
    }
    if (m_empty) {
        m_empty->deleteLater();
        m_empty = nullptr;
    }
    m_stack->setCurrentWidget(m_table);
    // Settles m_layout and the captions before the rows are built for that layout.
    fitLayout();
    m_rows->setClients(&m_entries, m_shown, m_layout);
}

// Picks the layout from the card's width and swaps the header when it changes. The property reads
// 0 while unset, and storing the layout plus one keeps a layout of value 0 apart from that. The
// constructor's header has no property, so the first call replaces it even if the layout is the
// same.
void ClientsPage::fitLayout()
{
    const ClientsLayout layout = clientsLayout(m_card->width());
    if (layout == m_layout && m_header->property("layout").toInt() == int(layout) + 1)
        return;
    m_layout = layout;
    auto *tv = static_cast<QVBoxLayout *>(m_table->layout());
    QWidget *header = clientsHeader(layout);
    header->setProperty("layout", int(layout) + 1);
    tv->replaceWidget(m_header, header);
    m_header->deleteLater();
    m_header = header;
    m_header->setVisible(layout != ClientsLayout::stacked);
    // A new header starts without the space for the scroll bar, so it is reserved again.
    fitCaptions();
}

void ClientsPage::fitCaptions()
{
    reserveCaptionsRight(m_header, m_rows->scrollBarReserve());
}

// The bar appearing or going changes the width left for the rows, and the captions must follow to
// stay above their columns. The event is passed on, not consumed.
bool ClientsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_rows->verticalScrollBar() &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        fitCaptions();
    return QWidget::eventFilter(watched, event);
}

void ClientsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateSortButton();
    const ClientsLayout before = m_layout;
    fitLayout();
    // A new width within the same layout is handled by the rows' own resize. An empty list needs
    // nothing here, as relist hands over the layout once there are clients to show.
    if (before != m_layout && !m_shown.isEmpty())
        m_rows->setClients(&m_entries, m_shown, m_layout);
}

// Depends on both the width and the order, so it runs on each resize and on each new order. When
// narrow, the tooltip and the accessible name still tell what the button does.
void ClientsPage::updateSortButton()
{
    const bool wide = isWide(this);
    m_sortButton->setText(wide ? sortLabel(m_sort) : QString());
    m_sortButton->setToolButtonStyle(wide ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
}

// Builds a new menu on each click, so the tick matches the current order. popup() returns at once,
// so the menu lives on the heap and deletes itself when closed.
void ClientsPage::openSortMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("sortMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid #E3E8F4; border-radius: 14px;"
                                       " padding: 6px 0; }"
                                       "QMenu::item { min-height: 48px; padding: 0 16px 0 36px; color: #0E1838; }"
                                       "QMenu::item:selected { background: #F0F3FB; }"));
    for (const Choice &c : kSorts) {
        QAction *a = menu->addAction(QString::fromUtf8(c.label));
        a->setCheckable(true);
        a->setChecked(m_sort == QLatin1String(c.key));
        a->setData(QString::fromLatin1(c.key));
    }
    connect(menu, &QMenu::triggered, this, [this](QAction *a) { setSort(a->data().toString()); });
    menu->popup(m_sortButton->mapToGlobal(QPoint(0, m_sortButton->height())));
}

} // namespace kavlo
