/*
 * Builds the calendar page's widgets once and afterwards only updates them: period, span and
 * search changes call refresh() directly, while store changes and resizes queue it through
 * scheduleRefresh(). refresh() reads the clock once, updates the key figures and then shows either
 * the chart card or the empty state, depending on whether the store holds cars. The costly steps
 * are cached behind keys (store revision, rentals version, period, tile look), so a keystroke in
 * the search repeats just the cheap ones. Taps in the chart come back as signals that open the car
 * form, the rental form or the rental detail.
 */
#include "features/calendar/calendar_page.h"

#include "core/format.h"
#include "core/store.h"
#include "features/calendar/gantt_view.h"
#include "features/fleet/car_form.h"
#include "features/rentals/rental_detail.h"
#include "features/rentals/rental_form.h"
#include "theme/icons.h"
#include "theme/tokens.h"
#include "widgets/empty_state.h"
#include "widgets/flow_layout.h"
#include "widgets/kavlo_card.h"
#include "widgets/kpi_grid.h"
#include "widgets/kpi_tile.h"
#include "widgets/lazy_column.h"
#include "widgets/page_scroll.h"
#include "widgets/run_action.h"
#include "widgets/search_field.h"
#include "widgets/segment_toggle.h"
#include "widgets/text_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kavlo {

namespace {

constexpr QRgb kLine = 0xFFE3E8F4;

// A wrapping row whose items, line by line, are spread with the free space between them.
class SpreadLayout : public QLayout {
public:
    SpreadLayout(QWidget *parent, int spacing, int lineSpacing) : QLayout(parent), m_gap(spacing), m_lineGap(lineSpacing)
    {
    }
    // A layout owns its items and QLayout does not free them, so they are deleted here. The
    // widgets inside belong to the parent widget and are left alone.
    ~SpreadLayout() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    // value() yields null past the end, which is how Qt's walks over a layout know to stop.
    QLayoutItem *itemAt(int i) const override { return m_items.value(i); }
    // QList::takeAt needs a valid index, hence the check. The null at the end also terminates the
    // destructor's loop.
    QLayoutItem *takeAt(int i) override { return i >= 0 && i < m_items.size() ? m_items.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Measures with the same pass that later places the items, so the promised height and the real
    // arrangement cannot drift apart.
    int heightForWidth(int w) const override { return arrange(QRect(0, 0, w, 0), false); }
    void setGeometry(const QRect &r) override
    {
        QLayout::setGeometry(r);
        arrange(r, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    // The width is that of the widest single item, not the sum, because everything else can wrap.
    // The height covers one item; the height of the wrapped lines comes from heightForWidth().
    QSize minimumSize() const override
    {
        QSize s;
        for (QLayoutItem *item : m_items)
            if (!item->isEmpty())
                s = s.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return s + QSize(m.left() + m.right(), m.top() + m.bottom());
    }

private:
    // Breaks the items into lines first, then spreads each line over the full width and returns
    // the height used, margins included. With apply false nothing moves. For example, items of
    // 200, 300 and 120 in a width of 700 with a gap of 16 need 652 and share a line; the free 80
    // is split into two gaps of 40, so they start at 0, 240 and 580.
    int arrange(const QRect &rect, bool apply) const
    {
        const QRect r = rect.marginsRemoved(contentsMargins());
        // Starts with one empty line so that lines.last() is valid from the first item on.
        QList<QList<QLayoutItem *>> lines(1);
        int lineWidth = 0;
        for (QLayoutItem *item : m_items) {
            if (item->isEmpty())
                continue;
            // An item wider than the row is cut to the row's width and so fills a line by itself
            // instead of running over the edge. The second pass must cap in the same way.
            const int w = std::min(item->sizeHint().width(), r.width());
            // The first item of a line is accepted whatever its width, otherwise an oversized one
            // would leave an empty line behind it.
            if (!lines.last().isEmpty() && lineWidth + m_gap + w > r.width()) {
                lines.append(QList<QLayoutItem *>());
                lineWidth = 0;
            }
            lineWidth += (lines.last().isEmpty() ? 0 : m_gap) + w;
            lines.last().append(item);
        }
        int y = r.top();
        for (const QList<QLayoutItem *> &line : lines) {
            if (line.isEmpty())
                continue;
            int used = 0;
            int height = 0;
            QList<QSize> sizes;
            for (QLayoutItem *item : line) {
                const int w = std::min(item->sizeHint().width(), r.width());
                // Wrapping items such as the flow of controls grow taller when narrow, so their
                // height is asked for at the width they really get.
                const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
                sizes.append(QSize(w, h));
                used += w;
                height = std::max(height, h);
            }
            const int gaps = int(line.size()) - 1;
            // A single item has no gap to divide by and stays at the left. The division drops the
            // remainder, so the last item may end a few pixels short of the right edge.
            const int between = gaps > 0 ? std::max(m_gap, (r.width() - used) / gaps) : 0;
            int x = r.left();
            for (int i = 0; i < line.size(); ++i) {
                // Lower items are centred on the height of the line's tallest one.
                if (apply)
                    line[i]->setGeometry(QRect(QPoint(x, y + (height - sizes[i].height()) / 2), sizes[i]));
                x += sizes[i].width() + between;
            }
            y += height + m_lineGap;
        }
        // After the last line y stands one line gap too far down; that gap is taken back, and the
        // margins removed from r at the start are added again.
        return y - m_lineGap - r.top() + contentsMargins().top() + contentsMargins().bottom();
    }

    QList<QLayoutItem *> m_items;
    int m_gap;
    int m_lineGap;
};

// A plain QWidget paints no background of its own, so the line gets its colour through the palette
// and autofill.
QWidget *divider()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, QColor(kLine));
    line->setPalette(pal);
    return line;
}

// The gap is a widget rather than layout spacing because refresh() has to resize it and hide it
// together with the block it precedes.
QWidget *spacer(int height)
{
    auto *w = new QWidget;
    w->setFixedHeight(height);
    return w;
}

// One legend entry: its swatch, then the label.
class LegendSwatch : public QWidget {
public:
    // An invalid fillEnd means a flat fill and an invalid border means none, so one class serves
    // each look in the legend.
    LegendSwatch(QColor fill, QColor fillEnd, QColor border) : m_fill(fill), m_end(fillEnd), m_border(border)
    {
        setFixedSize(22, 10);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 1.5 wide pen is centred on its path, so an inset of half of that, 0.75, keeps the
        // stroke inside the widget. The corner radius shrinks by as much, from 4 to 3.25.
        const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        if (m_end.isValid()) {
            QLinearGradient g(0, 0, width(), height());
            g.setColorAt(0, m_fill);
            g.setColorAt(1, m_end);
            p.fillPath(path, g);
        } else {
            p.fillPath(path, m_fill);
        }
        if (m_border.isValid()) {
            p.setPen(QPen(m_border, 1.5));
            p.drawRoundedRect(r, 3.25, 3.25);
        }
    }

private:
    QColor m_fill, m_end, m_border;
};

// A size of 0 keeps the size of the role; a larger value replaces just that part of the style.
QLabel *styledLabel(const QString &text, TextRole role, QRgb color, double size = 0)
{
    auto *l = new QLabel(text);
    TextStyle s = textStyle(role);
    if (size > 0)
        s.size = size;
    l->setFont(s.font());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(color));
    l->setPalette(pal);
    // Without this QLabel guesses the format, and a search text quoted in the no-match line could
    // be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The period navigation: previous, "Sot" and next in one outlined white box.
class NavGroup : public QWidget {
public:
    // The callbacks are called without a check for an empty function, so all three have to be set.
    NavGroup(std::function<void()> onPrev, std::function<void()> onToday, std::function<void()> onNext)
    {
        setObjectName(QStringLiteral("calendarNav"));
        auto *h = new QHBoxLayout(this);
        // One pixel on each side keeps the buttons' hover background off the outline that
        // paintEvent() draws.
        h->setContentsMargins(1, 1, 1, 1);
        h->setSpacing(0);
        auto btn = [](QToolButton *b, int minW) {
            b->setAutoRaise(true);
            b->setCursor(Qt::PointingHandCursor);
            b->setMinimumSize(minW, 42);
            b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0 10px; background: transparent; }"
                                            "QToolButton:hover { background: #F0F3FB; }"
                                            "QToolButton:pressed { background: #E9EDF7; }"));
            return b;
        };
        auto *prev = btn(new QToolButton, 40);
        prev->setObjectName(QStringLiteral("calendarPrev"));
        prev->setIcon(kavloIcon(QStringLiteral("chevron_left"), QColor(KavloColors::muted), 22));
        prev->setIconSize(QSize(22, 22));
        prev->setToolTip(QStringLiteral("Periudha e mëparshme"));
        auto *today = btn(new QToolButton, 56);
        today->setObjectName(QStringLiteral("calendarToday"));
        today->setText(QStringLiteral("Sot"));
        today->setFont(kavloFont(QString::fromLatin1(family::text), 13, 600));
        auto *next = btn(new QToolButton, 40);
        next->setObjectName(QStringLiteral("calendarNext"));
        next->setIcon(kavloIcon(QStringLiteral("chevron_right"), QColor(KavloColors::muted), 22));
        next->setIconSize(QSize(22, 22));
        next->setToolTip(QStringLiteral("Periudha tjetër"));
        connect(prev, &QToolButton::clicked, this, [f = std::move(onPrev)] { f(); });
        connect(today, &QToolButton::clicked, this, [f = std::move(onToday)] { f(); });
        connect(next, &QToolButton::clicked, this, [f = std::move(onNext)] { f(); });
        h->addWidget(prev);
        h->addWidget(rule());
        h->addWidget(today);
        h->addWidget(rule());
        h->addWidget(next);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(KavloColors::outline), 1));
        p.setBrush(Qt::white);
        // The half pixel inset centres the 1 wide pen on whole pixels, so the straight edges stay
        // sharp under antialiasing.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    }

private:
    static QWidget *rule()
    {
        auto *r = new QWidget;
        r->setFixedWidth(1);
        r->setAutoFillBackground(true);
        QPalette pal = r->palette();
        pal.setColor(QPalette::Window, QColor(KavloColors::outline));
        r->setPalette(pal);
        return r;
    }
};

} // namespace

// Chart, no-match line and empty state are all created here and later merely shown or hidden. The
// refresh() at the end reads nearly every widget member, so it has to stay after the last of them
// is assigned.
CalendarPage::CalendarPage(std::function<void()> onAlerts, QWidget *parent)
    : QWidget(parent), m_store(KavloStore::of(this)), m_onAlerts(std::move(onAlerts))
{
    setObjectName(QStringLiteral("calendarPage"));
    const PageScroll scroll = addPageScroll(this, QStringLiteral("calendarBody"));
    m_scroll = scroll.area;
    m_scroll->setObjectName(QStringLiteral("calendarScroll"));
    QWidget *body = scroll.body;
    m_body = new QVBoxLayout(body);
    m_body->setSpacing(0);

    // The slot holds the figures' place at the top of the body while refreshFigures() swaps the
    // grid inside it.
    m_kpiSlot = new QWidget;
    auto *kv = new QVBoxLayout(m_kpiSlot);
    kv->setContentsMargins(0, 0, 0, 0);
    m_body->addWidget(m_kpiSlot);

    m_cardGap = spacer(20);
    m_body->addWidget(m_cardGap);
    auto *cardContent = new QWidget;
    auto *cv = new QVBoxLayout(cardContent);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(0);
    m_toolbar = buildToolbar();
    cv->addWidget(m_toolbar);
    cv->addWidget(divider());
    m_chart = new GanttView;
    cv->addWidget(m_chart);
    m_noMatch = styledLabel(QString(), TextRole::BodyMedium, KavloColors::muted, 14);
    m_noMatch->setObjectName(QStringLiteral("calendarNoMatch"));
    m_noMatch->setWordWrap(true);
    m_noMatch->setContentsMargins(22, 26, 22, 26);
    cv->addWidget(m_noMatch);
    cv->addWidget(divider());
    cv->addWidget(buildLegend());
    m_card = new KavloCard(cardContent);
    m_card->setObjectName(QStringLiteral("calendarCard"));
    m_card->setRadius(20);
    m_body->addWidget(m_card);

    m_emptyGap = spacer(24);
    m_body->addWidget(m_emptyGap);
    auto *addFirst = m_addCar = new QPushButton(QStringLiteral("Shto makinën e parë"));
    addFirst->setObjectName(QStringLiteral("calendarAddCar"));
    addFirst->setIcon(kavloIcon(QStringLiteral("add"), Qt::white, 20));
    connect(addFirst, &QPushButton::clicked, this, [this] {
        QCoro::Task<> task = showCarForm(this);
        runAction(this, std::move(task));
    });
    m_empty = new EmptyState(QStringLiteral("Kavlo është bosh"),
                             QStringLiteral("Shtoni makinën e parë me targën, dokumentet dhe çmimin ditor. Pastaj "
                                            "kalendari mbushet vetë me qiratë."),
                             addFirst, QStringLiteral("directions_car"));
    m_empty->setObjectName(QStringLiteral("calendarEmpty"));
    m_body->addWidget(m_empty);
    m_body->addStretch(1);

    connect(m_chart, &GanttView::freeDayTapped, this, &CalendarPage::openFreeDay);
    connect(m_chart, &GanttView::labelTapped, this, &CalendarPage::openCar);
    connect(m_chart, &GanttView::barTapped, this, &CalendarPage::openRental);
    connect(m_store, &KavloStore::changed, this, &CalendarPage::scheduleRefresh);
    // Called directly because scheduleRefresh() does nothing while the page is not visible yet.
    refresh();
}

// Lays out title, search and controls in a SpreadLayout: side by side when they fit, wrapped when
// they do not. It also assigns the period line, search box and controls that refreshChart() and
// rebuildToggle() use, so it must run before either.
QWidget *CalendarPage::buildToolbar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("calendarToolbar"));
    auto *spread = new SpreadLayout(bar, 16, 12);
    spread->setContentsMargins(22, 18, 22, 16);

    auto *titles = new QWidget;
    auto *tv = new QVBoxLayout(titles);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->setSpacing(2);
    auto *title = new TextLine(QStringLiteral("Kalendari i kavlës"), textStyle(TextRole::TitleLarge));
    title->setObjectName(QStringLiteral("calendarTitle"));
    tv->addWidget(title);
    TextStyle small = textStyle(TextRole::BodySmall);
    small.color = QColor(KavloColors::muted);
    m_period = new TextLine(QString(), small);
    m_period->setObjectName(QStringLiteral("calendarPeriod"));
    tv->addWidget(m_period);
    spread->addWidget(titles);

    m_searchBox = new QWidget;
    auto *sv = new QVBoxLayout(m_searchBox);
    sv->setContentsMargins(0, 0, 0, 0);
    // Typed text goes to setQuery(), which writes to the field only when the two differ, so typing
    // does not rewrite the field.
    m_search = new SearchField(QStringLiteral("Kërko targë, markë ose model"), [this](const QString &text) {
        setQuery(text);
    }, 300);
    m_search->setObjectName(QStringLiteral("calendarSearch"));
    sv->addWidget(m_search);
    spread->addWidget(m_searchBox);

    m_controls = new QWidget;
    auto *flow = new FlowLayout(m_controls, 10);
    flow->setLineSpacing(8);
    flow->setContentsMargins(0, 0, 0, 0);
    m_nav = new NavGroup([this] { previousPeriod(); }, [this] { today(); }, [this] { nextPeriod(); });
    flow->addWidget(m_nav);
    spread->addWidget(m_controls);
    // Needs m_controls with its FlowLayout in place, and comes after the navigation so that the
    // toggle lands behind it.
    rebuildToggle();
    return bar;
}

// The toggle receives its selected value on construction, so a change of span replaces the whole
// widget. The cast holds because buildToolbar() gives m_controls a FlowLayout. The new toggle is
// appended, which keeps it last in the row.
void CalendarPage::rebuildToggle()
{
    auto *flow = static_cast<FlowLayout *>(m_controls->layout());
    if (m_toggle) {
        flow->removeWidget(m_toggle);
        m_toggle->deleteLater();
    }
    m_toggle = new SegmentToggle(m_days,
                                 {{14, QStringLiteral("14 ditë")}, {30, QStringLiteral("30 ditë")},
                                  {60, QStringLiteral("60 ditë")}},
                                 [this](const QVariant &v) { setDays(v.toInt()); });
    m_toggle->setObjectName(QStringLiteral("calendarSpan"));
    flow->addWidget(m_toggle);
}

// The swatch colours are written out here and not taken from ganttBarStyle(), so a change of the
// bar colours has to be repeated in the legend.
QWidget *CalendarPage::buildLegend()
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("calendarLegend"));
    auto *v = new QVBoxLayout(block);
    v->setContentsMargins(22, 14, 22, 16);
    v->setSpacing(10);
    auto *row = new QWidget;
    auto *flow = new FlowLayout(row, 18);
    flow->setLineSpacing(8);
    flow->setContentsMargins(0, 0, 0, 0);
    auto entry = [flow](const QString &label, QColor fill, QColor end, QColor border) {
        auto *e = new QWidget;
        auto *h = new QHBoxLayout(e);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(new LegendSwatch(fill, end, border), 0, Qt::AlignVCenter);
        QLabel *l = styledLabel(label, TextRole::BodySmall, KavloColors::muted, 12);
        h->addWidget(l, 0, Qt::AlignVCenter);
        flow->addWidget(e);
    };
    // QColor's constructor from a QRgb ignores the alpha, so the translucent border goes through
    // fromRgba(): 0x59 is 89 of 255, about 35 percent.
    entry(QStringLiteral("Rezervuar"), QColor(0xFFDDE5FB), QColor(), QColor::fromRgba(0x593F6BF2));
    entry(QStringLiteral("Me qira"), QColor(0xFF3F6BF2), QColor(0xFF2447C4), QColor());
    entry(QStringLiteral("Vonesë"), QColor(0xFFEC5555), QColor(0xFFC62828), QColor());
    entry(QStringLiteral("Përfunduar"), QColor(0xFFE8ECF6), QColor(), QColor());
    v->addWidget(row);
    QLabel *help = styledLabel(QStringLiteral("Klikoni një ditë të lirë për të hapur një qira të re për atë makinë. "
                                              "Klikoni një shirit për të hapur qiranë dhe kontratën."),
                               TextRole::BodySmall, KavloColors::muted);
    help->setObjectName(QStringLiteral("calendarHelp"));
    help->setWordWrap(true);
    v->addWidget(help);
    return block;
}

// Judged by the page's own width; 700 itself counts as wide. Margins, tiles and search box all ask
// here, so they switch together.
bool CalendarPage::compact() const
{
    return width() < 700;
}

// Lengths the toggle does not offer are dropped, among them the 0 that a failed toInt() returns.
// The start of the range stays, so the period grows or shrinks at its end.
void CalendarPage::setDays(int days)
{
    if (days != 14 && days != 30 && days != 60)
        return;
    m_days = days;
    // The toggle reports its taps from inside its own event handler: replace it afterwards.
    QMetaObject::invokeMethod(this, &CalendarPage::rebuildToggle, Qt::QueuedConnection);
    refresh();
}

// Moves the range by n days, backwards when negative. The start can still be unset, as on a page
// without cars, and then the move counts from the default start.
void CalendarPage::shift(int n)
{
    if (!m_rangeStart)
        m_rangeStart = calendarDefaultStart(m_store->clock().now());
    m_rangeStart = addDays(*m_rangeStart, n);
    refresh();
}

// Half a period per step leaves the other half in view for orientation: 7 days of 14, 15 of 30, 30
// of 60.
void CalendarPage::previousPeriod()
{
    shift(-(m_days / 2));
}

void CalendarPage::nextPeriod()
{
    shift(m_days / 2);
}

void CalendarPage::today()
{
    m_rangeStart = calendarDefaultStart(m_store->clock().now());
    refresh();
    // Has to follow refresh(), which hands the chart the new range and updates the m_dayWidth the
    // scroll position is computed from.
    scrollToToday();
}

void CalendarPage::setQuery(const QString &query)
{
    m_query = query;
    if (m_search->text() != query)
        m_search->setText(query);
    refresh();
}

void CalendarPage::scheduleRefresh()
{
    // Nobody sees a hidden page; showing it refreshes it.
    if (!isVisible())
        return;
    // A burst of changes within one turn shares a single queued refresh; refresh() clears the flag
    // when it runs.
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &CalendarPage::refresh, Qt::QueuedConnection);
}

void CalendarPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // The width decides the compact look, the tile columns and the chart's geometry, so a resize
    // takes the same queued route as a change of data.
    scheduleRefresh();
}

void CalendarPage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Now, and laid out now: a refresh on the next turn would come after the first paint,
    // which would show the toolbar and the legend where the size the page was made at put them.
    refresh();
    layOutNow(this);
}

// One reading of the clock serves figures and chart, so both describe the same moment. Without
// cars the chart step is skipped altogether, and m_rangeStart can stay empty until the first car
// arrives.
void CalendarPage::refresh()
{
    m_pending = false;
    ++m_refreshes;
    const QDateTime now = m_store->clock().now();
    const bool dense = compact();
    m_body->setContentsMargins(16, dense ? 16 : 0, 16, 24);
    refreshFigures(now);
    const bool haveCars = !m_store->cars().values().isEmpty();
    m_cardGap->setFixedHeight(dense ? 12 : 20);
    m_cardGap->setVisible(haveCars);
    m_card->setVisible(haveCars);
    m_emptyGap->setVisible(!haveCars);
    m_empty->setVisible(!haveCars);
    if (haveCars)
        refreshChart(now);
}

// An empty m_figureRevision compares unequal to any revision, so the first call collects the
// rentals. The counts themselves are taken anew on each call, because they depend on the time and
// not just on the data.
void CalendarPage::refreshFigures(const QDateTime &now)
{
    // Once per change, the few rentals the figures read; each keystroke then walks only those.
    if (m_figureRevision != m_store->data().revision) {
        m_figureRentals = figureRentals(m_store->rentals().values());
        m_figureRevision = m_store->data().revision;
    }
    const CalendarFigures f = calendarFigures(m_store->carsSorted(), m_figureRentals, now);
    const qint64 docs = m_store->alertCount();
    // The order must match that of the tiles built below, since the quick path assigns the values
    // by index.
    const QList<qint64> values{qint64(f.freeNow),      qint64(f.rentedNow), qint64(f.pickupsToday),
                               qint64(f.returnsToday), qint64(f.late),      docs};
    const bool dense = compact();
    const int columns = calendarKpiColumns(width());
    // Holds what changes the look, not the counts. Late rentals going from 0 to 1 turn the tile
    // red and rebuild the row; from 1 to 2 only the number is rewritten.
    const TilesKey key{dense, columns, f.late >= 1, docs >= 1};
    if (m_kpis && m_tilesKey == key) {
        // The same look: only the figures change.
        const QList<QWidget *> tiles = m_kpis->tiles();
        // The cast relies on the row being built from KpiTile objects alone, as the tile lambda
        // below does.
        for (int i = 0; i < tiles.size(); ++i)
            static_cast<KpiTile *>(tiles[i])->setValue(QString::number(values.value(i)));
        return;
    }
    m_tilesKey = key;
    auto tile = [dense](const char *name, const QString &label, qint64 count, const QString &icon, KavloTone tone,
                        std::function<void()> onTap = {}) -> QWidget * {
        KpiTile::Options o;
        o.icon = icon;
        o.tone = tone;
        o.dense = dense;
        o.onTap = std::move(onTap);
        auto *t = new KpiTile(label, QString::number(count), o);
        t->setObjectName(QString::fromLatin1(name));
        return t;
    };
    const QList<QWidget *> tiles{
        tile("kpiFree", QStringLiteral("Të lira tani"), values[0], QStringLiteral("directions_car"), KavloTone::green),
        tile("kpiRented", QStringLiteral("Me qira tani"), values[1], QStringLiteral("vpn_key"), KavloTone::blue),
        tile("kpiPickups", QStringLiteral("Marrje sot"), values[2], QStringLiteral("login"), KavloTone::blue),
        tile("kpiReturns", QStringLiteral("Kthime sot"), values[3], QStringLiteral("logout"), KavloTone::blue),
        tile("kpiLate", QStringLiteral("Në vonesë"), values[4], QStringLiteral("schedule"),
             key.late ? KavloTone::red : KavloTone::grey),
        tile("kpiDocs", QStringLiteral("Dokumente afër skadimit"), values[5], QStringLiteral("warning_amber"),
             key.docs ? KavloTone::amber : KavloTone::grey,
             [this] {
                 if (m_onAlerts)
                     m_onAlerts();
             }),
    };
    KpiGridOptions grid;
    grid.minTileWidth = 200;
    grid.gap = dense ? 12 : 16;
    grid.maxColumns = 6;
    grid.columns = columns;
    auto *kpis = new KpiGrid(tiles, grid);
    kpis->setObjectName(QStringLiteral("calendarKpis"));
    if (m_kpis) {
        // Out of sight at once: the new row must not wait a turn to show in its place.
        m_kpis->hide();
        m_kpiSlot->layout()->removeWidget(m_kpis);
        m_kpis->deleteLater();
    }
    m_kpis = kpis;
    m_kpiSlot->layout()->addWidget(kpis);
    // A widget added to a visible parent would otherwise appear a turn later. It must come after
    // addWidget(), because showing a widget without a parent opens a window. In a hidden slot the
    // grid appears along with the slot.
    if (m_kpiSlot->isVisible())
        kpis->show();
}

// Updates the period text and search width, filters the cars, then either names the failed search
// or gives the chart its complete content. Bars are kept for all cars, so the filter does not
// touch them.
void CalendarPage::refreshChart(const QDateTime &now)
{
    if (!m_rangeStart)
        m_rangeStart = calendarDefaultStart(now);
    m_period->setText(calendarPeriodText(*m_rangeStart, m_days));

    // 32 is the two side margins of 16 that refresh() sets on the body: a viewport of 1000 leaves
    // a card of 968.
    const double cardWidth = std::max(0, m_scroll->viewport()->width() - 32);
    const bool dense = compact();
    // Compact pages give the search the whole toolbar row.
    m_search->setMaximumWidth(dense ? QWIDGETSIZE_MAX : 300);
    // 44 is the toolbar's left and right margin of 22 each. A compact card of 568 gives a search
    // box of 524, and it never falls below 220.
    m_searchBox->setFixedWidth(dense ? std::max(220, int(cardWidth) - 44) : 300);

    const QList<Shared<Car>> cars = m_store->carsSorted();
    QList<Shared<Car>> shown;
    shown.reserve(cars.size());
    for (const Shared<Car> &c : cars)
        if (c->matchesQuery(m_query))
            shown.append(c);
    const QString trimmed = m_query.trimmed();
    if (shown.isEmpty()) {
        m_chart->hide();
        m_noMatch->setText(QStringLiteral("Asnjë makinë nuk përputhet me «") + trimmed + QStringLiteral("»"));
        m_noMatch->show();
    } else {
        const quint64 rentals = m_store->rentals().version();
        // The bars depend on these three values and on neither the search text nor the time, so
        // typing reuses m_bars.
        const BarsKey key{rentals, *m_rangeStart, m_days};
        if (!m_barsKey || !(*m_barsKey == key)) {
            // A second, longer-lived cache: moving the period changes the bars but not the index,
            // which is built again only for a new version of the rentals.
            if (m_indexVersion != rentals) {
                m_barIndex.build(m_store->rentals().values());
                m_indexVersion = rentals;
            }
            m_bars = m_barIndex.barsByCar(*m_rangeStart, m_days);
            m_barsKey = key;
        }
        // A viewport without a height yet would leave the geometry nothing to work with, so 900
        // stands in.
        const double available = m_scroll->viewport()->height() > 0 ? m_scroll->viewport()->height() : 900;
        const GanttGeometry g = ganttGeometry(cardWidth, available, m_days, shown.size());
        m_dayWidth = g.dayWidth;
        GanttView::Content c;
        // Moving empties the list, so its size has to be read for the geometry before this point.
        c.cars = std::move(shown);
        c.allCars = cars.size();
        // A query of spaces alone does not count as a search.
        c.searching = !trimmed.isEmpty();
        c.bars = m_bars;
        c.rangeStart = *m_rangeStart;
        c.days = m_days;
        c.now = now;
        c.currency = m_store->currency();
        c.labelWidth = g.labelWidth;
        c.dayWidth = g.dayWidth;
        m_chart->setContent(std::move(c));
        // The scroll bar's height is added so that it does not cover the last row. With its height
        // fixed to the whole grid, the chart leaves vertical scrolling to the page.
        m_chart->setFixedHeight(int(g.gridHeight) + m_chart->horizontalScrollBar()->sizeHint().height());
        m_noMatch->hide();
        m_chart->show();
    }
    // Only the first chart refresh scrolls by itself; later ones leave the position the user has
    // chosen.
    if (!m_scrolled) {
        m_scrolled = true;
        scrollToToday();
    }
}

// Puts the day two before today at the left edge. With a range that began 10 days ago and columns
// 36 wide the target is (10 - 2) × 36 = 288; with the default start it is 0.
void CalendarPage::scrollToToday()
{
    if (!m_rangeStart)
        return;
    ++m_scrollsToToday;
    const qint64 d = daysBetween(*m_rangeStart, startOfDay(m_store->clock().now()));
    m_chart->scrollTimelineToSoon(double(d - 2) * m_dayWidth);
}

// day counts columns from the start of the range, so column 3 of a range starting on 12 May opens
// the form for 15 May.
void CalendarPage::openFreeDay(const QString &carId, int day)
{
    if (!m_rangeStart)
        return;
    QCoro::Task<> task = showRentalForm(this, RentalFormArgs{.carId = carId, .date = addDays(*m_rangeStart, day)});
    runAction(this, std::move(task));
}

void CalendarPage::openRental(const QString &rentalId)
{
    QCoro::Task<> task = showRentalDetail(this, rentalId);
    runAction(this, std::move(task));
}

void CalendarPage::openCar(const QString &carId)
{
    const Car *car = m_store->cars().find(carId);
    // The car may have left the store since the chart was last filled; the tap then does nothing.
    if (!car)
        return;
    QCoro::Task<> task = showCarForm(this, *car);
    runAction(this, std::move(task));
}

} // namespace kavlo
