/*
 * Shows the fleet as a grid of cards that a search text and a row of chips narrow down. A
 * keystroke, a tapped chip or a store change only records what is wanted and asks for a refresh;
 * refresh() then makes a FleetModel from a cached FleetIndex and passes it to the chips and to
 * FleetGrid. The grid creates cards as their rows come into view, measures them, and places the
 * rows again on scrolling or resizing. The index has to be current before the model is made,
 * because the model takes its states from there.
 */
#include "features/fleet/fleet_page.h"

#include "core/store.h"
#include "core/format.h"
#include "core/store_views.h"
#include "features/fleet/car_card.h"
#include "features/fleet/car_form.h"
#include "theme/icons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/empty_state.h"
#include "widgets/flow_layout.h"
#include "widgets/kavlo_chip.h"
#include "widgets/run_action.h"
#include "widgets/search_field.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <utility>
#include <cmath>

namespace kavlo {

// Counts over the searched cars and ignores the chosen filter, so the numbers on the chips stay
// the same when another chip is tapped.
int FleetModel::count(const QString &key) const
{
    if (key.isEmpty())
        return int(searched.size());
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        n += it.value() == key;
    return n;
}

// All four lists are filled in the same pass and share positions: entry i of each belongs to car
// i. fleetModel relies on this, so a car must never be added to one list alone.
FleetIndex fleetIndex(const StoreData &data, const QDateTime &now)
{
    FleetIndex ix;
    ix.cars = carsSorted(data);
    ix.states.reserve(ix.cars.size());
    ix.joined.reserve(ix.cars.size());
    ix.folded.reserve(ix.cars.size());
    for (const Shared<Car> &car : std::as_const(ix.cars)) {
        ix.states.append(carDocState(data, *car, now));
        ix.joined.append((car->plate + ' ' + car->make + ' ' + car->model + ' ' + car->color).toLower());
        // The fields are joined without a separator and lose their blanks, so "golf7" finds a
        // "Golf 7" and "aa123" finds "AA 123".
        ix.folded.append(foldText(car->plate + car->make + car->model + car->color).remove(QLatin1Char(' ')));
    }
    return ix;
}

// Matches as Car::matchesQuery does, over the keys made once.
FleetModel fleetModel(const FleetIndex &ix, const QString &query, const QString &filter)
{
    FleetModel m;
    m.noCars = ix.cars.isEmpty();
    // A query of blanks alone trims to nothing and lets every car through.
    const QString q = query.trimmed().toLower();
    const QString folded = q.isEmpty() ? QString() : foldText(query).remove(QLatin1Char(' '));
    for (qsizetype i = 0; i < ix.cars.size(); ++i) {
        // A car passes if either key contains the query. The check for an empty folded text is
        // needed because every string contains the empty one, so a query that folds to nothing
        // would otherwise match all cars.
        if (!q.isEmpty() && !ix.joined[i].contains(q) && (folded.isEmpty() || !ix.folded[i].contains(folded)))
            continue;
        const Shared<Car> &car = ix.cars[i];
        m.searched.append(car);
        m.states.insert(car->id, ix.states[i]);
        // The filter narrows only the shown cars; searched and states are filled before it, since
        // the chips count from them.
        if (filter.isEmpty() || ix.states[i] == filter)
            m.shown.append(car);
    }
    return m;
}

FleetModel fleetModel(const StoreData &data, const QString &query, const QString &filter, const QDateTime &now)
{
    return fleetModel(fleetIndex(data, now), query, filter);
}

QString tappedFilter(const QString &current, const QString &key)
{
    return current == key ? QString() : key;
}

int fleetColumns(double width)
{
    // The 12 and 370 follow from the grid's margins: n cells of 350 with gaps of 20 and sides of
    // 16 need 370n + 12. A width of 752 thus gives 2 columns of 350, and 751 gives 1. The lower
    // bound of 1 also keeps the callers from dividing by zero in a very narrow grid.
    return std::clamp(int(std::floor((width - 12) / 370)), 1, 4);
}

// --- grid ------------------------------------------------------------------------------

FleetGrid::FleetGrid(KavloStore *store, QScrollArea *scroll, QWidget *parent)
    : QWidget(parent), m_store(store), m_scroll(scroll)
{
    setObjectName(QStringLiteral("fleetGrid"));
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
}

int FleetGrid::columns() const
{
    return fleetColumns(width());
}

int FleetGrid::rowCount() const
{
    const int cols = columns();
    // Division rounded up: 7 cars in 3 columns give (7 + 2) / 3 = 3 rows, and no cars give 0.
    return int((m_cars.size() + cols - 1) / cols);
}

void FleetGrid::setCars(const QList<Shared<Car>> &cars, qint64 alertDays, bool dataChanged)
{
    m_cars = cars;
    // A card is built with the alert window, so a new one makes the cards due even if the caller
    // reports no change.
    if (alertDays != m_alertDays)
        dataChanged = true;
    m_alertDays = alertDays;
    m_rebuilt = 0;
    // Cards of cars that are gone go with them; the others wait, hidden, until in view.
    QSet<QString> ids;
    for (const Shared<Car> &c : cars)
        ids.insert(c->id);
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        // Asks the store, not the given list: a car that is merely filtered out keeps its card for
        // when it comes back.
        if (!m_store->cars().contains(it.key())) {
            it.value()->hide();
            // The card lives on until the event loop deletes it, so it is hidden first and taken
            // out of all three hashes; nothing here may reach it afterwards.
            it.value()->deleteLater();
            m_cardRevision.remove(it.key());
            m_cardHeights.remove(it.key());
            it = m_cards.erase(it);
            continue;
        }
        if (!ids.contains(it.key()))
            it.value()->hide();
        ++it;
    }
    // A search or a filter keeps the cards as they are; new data: every card in view looks again.
    if (dataChanged)
        m_cardRevision.clear();
    place();
}

// Returns the car's card ready to be measured: created on first need, refreshed if due, otherwise
// as it is. placeRows calls this only for rows in view, so cards out of view put off their refresh
// until they are scrolled to.
CarCard *FleetGrid::cardFor(const Car &car)
{
    CarCard *card = m_cards.value(car.id);
    if (!card) {
        card = new CarCard(m_store, car, m_alertDays, this);
        m_cards.insert(car.id, card);
        m_cardRevision.insert(car.id, 1);
        return card;
    }
    // Only the presence of the id counts, not the value 1: an id missing here means the card has
    // yet to look at the new data.
    if (!m_cardRevision.contains(car.id)) {
        if (card->refresh(car, m_alertDays)) {
            ++m_rebuilt;
            // A rebuilt card may have another height; forgetting the old one makes placeRows
            // measure it again.
            m_cardHeights.remove(car.id);
        }
        m_cardRevision.insert(car.id, 1);
    }
    return card;
}

int FleetGrid::knownRowHeight(int row, int cols) const
{
    int tallest = 0;
    for (int i = 0; i < cols; ++i) {
        const qsizetype at = qsizetype(row) * cols + i;
        if (at >= m_cars.size())
            break;
        // Zero stands for "not measured". One such card makes the whole row fall back to the
        // estimate, because the tallest card is not yet known.
        const int h = m_cardHeights.value(m_cars[at]->id);
        if (!h)
            return m_estimate;
        tallest = std::max(tallest, h);
    }
    return tallest ? tallest : m_estimate;
}

// Rows that were never in view count with the estimate, so the result can shift once they are
// measured. With nothing measured and an estimate of 470, row 2 starts at 2 * (470 + 20) = 980.
QRect FleetGrid::rowRect(int row) const
{
    const int cols = columns();
    int y = 0;
    for (int r = 0; r < row; ++r)
        y += knownRowHeight(r, cols) + gap;
    return QRect(side, y, width() - 2 * side, knownRowHeight(row, cols));
}

QSize FleetGrid::sizeHint() const
{
    const int cols = columns();
    const int rows = rowCount();
    int h = 0;
    // A gap goes between rows only, and the side margin goes below the last: three rows of 470
    // give 3 * 470 + 2 * 20 + 16 = 1466.
    for (int r = 0; r < rows; ++r)
        h += knownRowHeight(r, cols) + (r ? gap : 0);
    return QSize(400, h + side);
}

void FleetGrid::resizeEvent(QResizeEvent *e)
{
    // Only a new width changes the cards' heights; a new height is this grid's own doing.
    if (e->size().width() != e->oldSize().width())
        m_cardHeights.clear();
    place();
}

void FleetGrid::place()
{
    if (width() <= 0)
        return;
    // Placing resizes the grid, and a shorter grid moves the scroll bar and this widget: place
    // again for the rows that then meet the viewport.
    if (m_placing) {
        m_placeAgain = true;
        return;
    }
    m_placing = true;
    // Each pass may measure new cards and so change the height again. The limit of three ends the
    // loop even if the heights do not settle.
    for (int pass = 0; pass < 3; ++pass) {
        m_placeAgain = false;
        placeRows();
        if (!m_placeAgain)
            break;
    }
    m_placing = false;
}

// Walks down all rows with a running y, but builds, measures and places only those that meet the
// viewport. The others add their known or estimated height, so that the scroll bar covers the
// whole fleet.
void FleetGrid::placeRows()
{
    const int cols = columns();
    const int rows = rowCount();
    // At a width of 1200 with 3 columns this is (1200 - 32 - 40) / 3 = 376; the cells start at 16,
    // 412 and 808, and the last ends at 1184, 16 short of the edge.
    const double cellW = (width() - 2.0 * side - gap * (cols - 1)) / cols;
    // The rows that meet the viewport, in this widget's coordinates.
    const int top = -pos().y();
    const int bottom = top + m_scroll->viewport()->height();
    QSet<QString> inView;
    int y = 0;
    for (int r = 0; r < rows; ++r) {
        int h = knownRowHeight(r, cols);
        if (y + h >= top && y <= bottom) {
            QList<CarCard *> cards;
            int tallest = 0;
            for (int i = 0; i < cols; ++i) {
                const qsizetype at = qsizetype(r) * cols + i;
                if (at >= m_cars.size())
                    break;
                // Must come before the height is read, since a refresh in here may drop the stored
                // one.
                CarCard *card = cardFor(*m_cars[at]);
                cards.append(card);
                inView.insert(card->carId());
                int &known = m_cardHeights[card->carId()];
                if (!known) {
                    // heightForWidth is negative for a widget whose height does not depend on its
                    // width; its size hint is used then.
                    const int hfw = card->heightForWidth(int(cellW));
                    known = hfw > 0 ? hfw : card->sizeHint().height();
                }
                tallest = std::max(tallest, known);
            }
            // The first row sets the estimate for all rows not yet measured, including those
            // further down in this same pass.
            if (r == 0 && tallest)
                m_estimate = tallest;
            h = tallest;
            // A second loop, because each card gets the height of the tallest in its row, known
            // only after all were measured.
            for (int i = 0; i < cards.size(); ++i) {
                const int x = int(std::round(side + i * (cellW + gap)));
                cards[i]->setGeometry(x, y, int(cellW), h);
                cards[i]->show();
            }
        }
        y += h + gap;
    }
    for (CarCard *card : std::as_const(m_cards))
        if (!inView.contains(card->carId()))
            card->hide();
    // The last row's gap is taken back and the bottom margin added: two rows of 470 give 980 - 20
    // + 16 = 976. Without rows only the margin of 16 is left.
    const int total = std::max(0, y - gap) + side;
    if (minimumHeight() != total) {
        setMinimumHeight(total);
        // A minimum height alone can make the widget grow but not shrink, so it is resized too, to
        // no less than the viewport.
        resize(width(), std::max(total, m_scroll->viewport()->height()));
    }
}

// --- page ------------------------------------------------------------------------------

OneShown::OneShown(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void OneShown::addWidget(QWidget *w)
{
    m_widgets.append(w);
    m_layout->addWidget(w, 1);
    // The first widget added is the one shown; later ones start hidden, and a box layout gives
    // hidden widgets no space.
    if (!m_current)
        m_current = w;
    else
        w->hide();
}

void OneShown::setCurrentWidget(QWidget *w)
{
    // A widget that was not added before is ignored, so the current one stays.
    if (w == m_current || !m_widgets.contains(w))
        return;
    // Shown first, so that focus inside the old one has somewhere to go.
    w->show();
    if (m_current)
        m_current->hide();
    m_current = w;
}

namespace {

struct ChipDef {
    const char *key;
    const char *label;
    QRgb dot, fill, text;
};
// The order is that of the chips on the page, and updateChips pairs chip and entry by position. A
// dot of 0 marks the entry that keeps the chip's default colours.
const ChipDef kChips[] = {
    {"", "Të gjitha", 0, 0, 0},
    {"ok", "Në rregull", 0xFF1F7236, 0xFFDDF3E2, 0xFF1F7236},
    {"soon", "Skadon së shpejti", 0xFF8E5200, 0xFFFFF0CD, 0xFF8E5200},
    {"expired", "Të skaduara", 0xFFB42323, 0xFFFDE7E7, 0xFFB42323},
    {"none", "Pa datë", 0xFF586282, 0xFFE8ECF6, 0xFF586282},
};

// The "soon" text contains the alert window, which is why updateChips compares the tooltips on
// every refresh.
QString chipTooltip(const QString &key, qint64 alertDays)
{
    if (key == QLatin1String("ok"))
        return QStringLiteral("Të gjitha dokumentet kanë datë dhe nuk skadojnë së shpejti");
    if (key == QLatin1String("soon"))
        return QStringLiteral("Të paktën një dokument skadon brenda ") + QString::number(alertDays) +
               QStringLiteral(" ditëve");
    if (key == QLatin1String("expired"))
        return QStringLiteral("Të paktën një dokument është i skaduar");
    if (key == QLatin1String("none"))
        return QStringLiteral("Asnjë dokument i skaduar ose afër skadimit, por të paktën një pa datë");
    return QStringLiteral("Të gjitha makinat");
}

QPushButton *outlined(const QString &text, const QString &icon = {})
{
    auto *b = new QPushButton(text);
    b->setProperty(roleProperty, "outlined");
    if (!icon.isEmpty()) {
        b->setIcon(kavloIcon(icon, QColor(KavloColors::ink), 18));
        b->setIconSize(QSize(18, 18));
    }
    return b;
}

} // namespace

FleetPage::FleetPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fleetPage"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 16, 0, 0);
    v->setSpacing(14);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(16, 0, 16, 0);
    top->setSpacing(12);
    m_search = new SearchField(QStringLiteral("Kërko targë, markë ose model"), [this](const QString &text) {
        m_query = text;
        scheduleRefresh();
    });
    m_search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    top->addWidget(m_search, 1);
    top->addStretch(0);
    QPushButton *add = outlined(QStringLiteral("Shto makinë"), QStringLiteral("add"));
    add->setObjectName(QStringLiteral("addCarButton"));
    connect(add, &QPushButton::clicked, this, [this] { runAction(this, showCarForm(this)); });
    top->addWidget(add);
    v->addLayout(top);

    m_body = new OneShown;
    m_empty = new EmptyState(QStringLiteral("Kavlo është bosh"),
                             QStringLiteral("Shtoni makinën e parë me targën, dokumentet dhe çmimin ditor."), nullptr,
                             QStringLiteral("directions_car"));
    m_empty->setObjectName(QStringLiteral("fleetEmpty"));
    m_body->addWidget(m_empty);

    auto *main = new QWidget;
    m_main = main;
    auto *mv = new QVBoxLayout(main);
    mv->setContentsMargins(0, 0, 0, 0);
    mv->setSpacing(14);
    m_chipRow = new QWidget;
    m_chipRow->setObjectName(QStringLiteral("fleetChips"));
    auto *chipSides = new QVBoxLayout(m_chipRow);
    chipSides->setContentsMargins(16, 0, 16, 0);
    auto *chips = new QWidget;
    m_chipFlow = new FlowLayout(chips, 8);
    chipSides->addWidget(chips);
    mv->addWidget(m_chipRow);

    m_results = new OneShown;
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("fleetScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The scroll area must exist first, because the grid connects to its scroll bar on
    // construction.
    m_grid = new FleetGrid(store(), m_scroll);
    m_scroll->setWidget(m_grid);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns the widget's background filling on.
    m_grid->setAutoFillBackground(false);
    m_results->addWidget(m_scroll);

    QPushButton *clear = outlined(QStringLiteral("Hiq filtrin"));
    clear->setObjectName(QStringLiteral("clearFilterButton"));
    connect(clear, &QPushButton::clicked, this, [this] { setFilter(QString()); });
    m_noFilterMatch = new EmptyState(QStringLiteral("Asnjë makinë nuk përputhet me filtrin."), {}, clear,
                                     QStringLiteral("search"));
    m_noFilterMatch->setObjectName(QStringLiteral("noFilterMatch"));
    m_results->addWidget(m_noFilterMatch);
    m_noSearchMatch = new EmptyState(QStringLiteral("Asnjë makinë nuk përputhet me kërkimin."), {}, nullptr,
                                     QStringLiteral("search"));
    m_noSearchMatch->setObjectName(QStringLiteral("noSearchMatch"));
    m_results->addWidget(m_noSearchMatch);
    mv->addWidget(m_results, 1);
    m_body->addWidget(main);
    v->addWidget(m_body, 1);

    connect(store(), &KavloStore::changed, this, [this] {
        // Stays set until a refresh uses it, so a change that arrives while the page is hidden is
        // not lost.
        m_dataChanged = true;
        scheduleRefresh();
    });
    // Runs directly rather than scheduled, so the page has its content before it is first shown.
    refresh();
}

KavloStore *FleetPage::store() const
{
    return KavloStore::of(this);
}

void FleetPage::setFilter(const QString &key)
{
    m_filter = key;
    scheduleRefresh();
}

void FleetPage::scheduleRefresh()
{
    // One refresh for every notification of this turn of the event loop.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // The flag is checked again when the timer fires, as refreshNow() may have done the work by
    // then. Passing the page as context drops the call if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // A hidden page stays pending: showing it refreshes it.
        if (m_refreshPending && isVisible())
            refresh();
    });
}

void FleetPage::refreshNow()
{
    if (m_refreshPending)
        refresh();
}

void FleetPage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    refreshNow();
}

// Reads the widgets as they stand, so a change still waiting for its refresh does not show here
// yet.
QString FleetPage::shownState() const
{
    if (m_body->currentWidget() == m_empty)
        return QStringLiteral("empty");
    QWidget *r = m_results->currentWidget();
    return r == m_noFilterMatch ? QStringLiteral("noMatchFilter")
                                : r == m_noSearchMatch ? QStringLiteral("noMatchSearch") : QStringLiteral("grid");
}

void FleetPage::refresh()
{
    // Cleared before the work, so that a request made during the refresh schedules another one.
    m_refreshPending = false;
    KavloStore *s = store();
    const QDateTime now = s->clock().now();
    // States and search keys follow only the cars, the alert window and the day: a new
    // rental or expense leaves them as they are.
    const QDate today = now.toLocalTime().date();
    const qint64 alertDays = s->settings().alertDays;
    const IndexKey key{s->cars().version(), alertDays, today};
    if (!m_indexKey || *m_indexKey != key) {
        m_index = fleetIndex(s->data(), now);
        m_indexKey = key;
        // A new day or alert window can reach this point without a store change; the cards then
        // have to look at their cars again as well.
        m_dataChanged = true;
    }
    const FleetModel model = fleetModel(m_index, m_query, m_filter);
    // Takes the flag and resets it in one step. After a keystroke it is false and the cards stay
    // untouched; after a new rental it is true although the index was kept.
    const bool dataChanged = std::exchange(m_dataChanged, false);
    if (model.noCars) {
        m_body->setCurrentWidget(m_empty);
        // Handing over an empty list also removes the cards of the cars that are gone.
        m_grid->setCars({}, alertDays, dataChanged);
        return;
    }
    m_body->setCurrentWidget(m_main);
    updateChips(model, alertDays);

    if (!model.shown.isEmpty())
        m_results->setCurrentWidget(m_scroll);
    else
        m_results->setCurrentWidget(m_filter.isEmpty() ? m_noSearchMatch : m_noFilterMatch);
    // Also called when nothing is shown, so that cards left from the previous result are hidden.
    m_grid->setCars(model.shown, alertDays, dataChanged);
}

void FleetPage::updateChips(const FleetModel &model, qint64 alertDays)
{
    // The chips are made once and changed in place, so a tap repaints only the two chips whose
    // selection moved and a keystroke only those whose counts did.
    if (m_chips.isEmpty()) {
        for (const ChipDef &feat : kChips) {
            const QString key = QString::fromLatin1(feat.key);
            KavloChip::Options o;
            o.count = model.count(key);
            if (feat.dot) {
                o.dot = QColor::fromRgba(feat.dot);
                o.selectedColor = QColor::fromRgba(feat.fill);
                o.selectedTextColor = QColor::fromRgba(feat.text);
            }
            // The key is captured by value, while the filter is read at the moment of the tap, so
            // a second tap on the same chip clears it.
            auto *chip = new KavloChip(QString::fromUtf8(feat.label), m_filter == key,
                                       [this, key] { setFilter(tappedFilter(m_filter, key)); }, o);
            chip->setObjectName(QStringLiteral("filterChip"));
            chip->setProperty("filterKey", key);
            chip->setToolTip(chipTooltip(key, alertDays));
            m_chipFlow->addWidget(chip);
            m_chips.append(chip);
        }
        return;
    }
    bool resized = false;
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        auto *chip = static_cast<KavloChip *>(m_chips[i]);
        const QString key = QString::fromLatin1(kChips[i].key);
        chip->setSelected(m_filter == key);
        // Read after the selection is set and before the count changes, so only a change of size
        // caused by the count asks for a new layout.
        const QSize before = chip->sizeHint();
        chip->setCount(model.count(key));
        resized |= chip->sizeHint() != before;
        const QString tooltip = chipTooltip(key, alertDays);
        if (chip->toolTip() != tooltip)
            chip->setToolTip(tooltip);
    }
    // A count of more digits widens its chip: the row takes the new widths now, so that no
    // label is cut to the old width until the layout's turn comes.
    if (resized)
        m_chipFlow->activate();
}

} // namespace kavlo
