#include "features/expenses/expenses_page.h"

#include "core/format.h"
#include "core/store.h"
#include "features/expenses/expense_form.h"
#include "features/fleet/car_form.h"
#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dropdown_field.h"
#include "widgets/empty_state.h"
#include "widgets/flow_layout.h"
#include "widgets/kavlo_card.h"
#include "widgets/kavlo_chip.h"
#include "widgets/kpi_grid.h"
#include "widgets/kpi_tile.h"
#include "widgets/page_scroll.h"
#include "widgets/plate_chip.h"
#include "widgets/run_action.h"
#include "widgets/search_field.h"
#include "widgets/text_line.h"
#include "widgets/tone_pill.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace kavlo {

namespace {

constexpr int kSideMargin = 16;
constexpr int kStackBelow = 700;
constexpr int kOneLineFrom = 640;

TextStyle styled(TextRole role, QRgb color = KavloColors::ink, int weight = -1)
{
    TextStyle s = textStyle(role);
    s.color = QColor(color);
    if (weight > 0)
        s.weight = weight;
    return s;
}

QLabel *mutedLabel(const QString &text)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    const TextStyle s = styled(TextRole::BodySmall, KavloColors::muted);
    l->setFont(s.font());
    l->setStyleSheet(QStringLiteral("color: %1;").arg(s.color.name()));
    return l;
}

// A row of a list card that runs its handler when tapped.
class TapRow : public QWidget {
public:
    explicit TapRow(std::function<void()> onTap) : m_onTap(std::move(onTap))
    {
        if (m_onTap)
            setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    void setOnTap(std::function<void()> onTap)
    {
        m_onTap = std::move(onTap);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (m_onTap && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// One expense: one line from 640 wide, three lines below.
class ExpenseRow : public TapRow {
public:
    ExpenseRow(const Expense &e, const Car *car, const QString &currency, std::function<void()> onTap)
        : TapRow(std::move(onTap))
    {
        setObjectName(QStringLiteral("expenseRow"));
        const std::optional<QDateTime> d = parseYmd(e.date);
        m_date = d ? fmtD(*d) : QStringLiteral("—");
        m_plate = car ? car->plate : QString();
        m_carText = car ? car->label() : QStringLiteral("makinë e fshirë");
        m_text = rowText(e);
        m_amount = money(e.amount, currency);

        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(16, 12, 16, 12);
        v->setSpacing(0);
        m_wide = buildWide();
        m_wide->setObjectName(QStringLiteral("rowWide"));
        m_narrow = buildNarrow();
        m_narrow->setObjectName(QStringLiteral("rowNarrow"));
        v->addWidget(m_wide);
        v->addWidget(m_narrow);
        m_narrow->hide();
    }

    bool isOneLine() const { return !m_wide->isHidden(); }

    // Category, description and km as the row's text block shows them.
    static QString rowText(const Expense &e)
    {
        QString text = e.category;
        if (!e.description.isEmpty())
            text += QStringLiteral(" — ") + e.description;
        if (e.km)
            text += QStringLiteral(" · ") + fmtNum(double(*e.km)) + QStringLiteral(" km");
        return text;
    }
    static QFont textFont() { return textStyle(TextRole::BodyMedium).font(); }
    // The width the text block gets in a row `width` wide.
    int textWidth() const { return (isOneLine() ? m_wideText : m_narrowText)->width(); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        TapRow::resizeEvent(event);
        const bool wide = width() >= kOneLineFrom;
        if (wide != isOneLine()) {
            m_wide->setVisible(wide);
            m_narrow->setVisible(!wide);
        }
    }

private:
    QWidget *dateLine()
    {
        auto *t = new TextLine(m_date, styled(TextRole::BodyMedium, KavloColors::muted, 600));
        t->setObjectName(QStringLiteral("rowDate"));
        return t;
    }
    QWidget *carLine()
    {
        auto *w = new QWidget;
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(new PlateChip(m_plate), 0, Qt::AlignVCenter);
        auto *label = new TextLine(m_carText, styled(TextRole::BodyMedium, KavloColors::ink, 600));
        label->setObjectName(QStringLiteral("rowCar"));
        h->addWidget(label, 1);
        return w;
    }
    QWidget *textBlock()
    {
        auto *l = new QLabel(m_text);
        l->setObjectName(QStringLiteral("rowText"));
        l->setWordWrap(true);
        const TextStyle s = styled(TextRole::BodyMedium, KavloColors::muted);
        l->setFont(textFont());
        l->setStyleSheet(QStringLiteral("color: %1;").arg(s.color.name()));
        // At most two lines.
        l->setMaximumHeight(QFontMetrics(s.font()).lineSpacing() * 2 + 2);
        return l;
    }
    QWidget *amountLine()
    {
        TextStyle s = textStyle(TextRole::TitleSmall);
        s.family = QString::fromLatin1(family::figure);
        s.weight = 700;
        auto *t = new TextLine(m_amount, s);
        t->setObjectName(QStringLiteral("rowAmount"));
        t->setAlignment(Qt::AlignRight);
        return t;
    }
    QWidget *buildWide()
    {
        auto *w = new QWidget;
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        QWidget *date = dateLine();
        date->setFixedWidth(104);
        h->addWidget(date, 0, Qt::AlignVCenter);
        h->addWidget(carLine(), 4, Qt::AlignVCenter);
        h->addSpacing(16);
        m_wideText = textBlock();
        h->addWidget(m_wideText, 5, Qt::AlignVCenter);
        h->addSpacing(16);
        QWidget *amount = amountLine();
        amount->setFixedWidth(100);
        h->addWidget(amount, 0, Qt::AlignVCenter);
        return w;
    }
    QWidget *buildNarrow()
    {
        auto *w = new QWidget;
        auto *v = new QVBoxLayout(w);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->addWidget(dateLine(), 1);
        top->addWidget(amountLine(), 0);
        v->addLayout(top);
        v->addWidget(carLine());
        m_narrowText = textBlock();
        v->addWidget(m_narrowText);
        return w;
    }

    QString m_date, m_plate, m_carText, m_text, m_amount;
    QWidget *m_wideText = nullptr;
    QWidget *m_narrowText = nullptr;
    QWidget *m_wide;
    QWidget *m_narrow;
};

KavloTone serviceTone(const QString &state)
{
    if (state == QLatin1String("expired"))
        return KavloTone::red;
    if (state == QLatin1String("soon"))
        return KavloTone::amber;
    return KavloTone::green;
}

QWidget *serviceRow(const ServiceInfo &s)
{
    auto *row = new TapRow({});
    const Car car = s.car;
    row->setOnTap([row, car] { runAction(row, showCarForm(row, car)); });
    row->setObjectName(QStringLiteral("serviceRow"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(16, 12, 16, 12);
    h->setSpacing(12);
    auto *left = new QVBoxLayout;
    left->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new PlateChip(s.car.plate), 0, Qt::AlignVCenter);
    top->addWidget(new TextLine(s.car.label(), styled(TextRole::BodyMedium, KavloColors::ink, 600)), 1);
    left->addLayout(top);
    auto *detail = new TextLine(QStringLiteral("Tani ") + fmtNum(double(s.car.km)) + QStringLiteral(" km · servisi në ") +
                                    fmtNum(double(s.nextKm)) + QStringLiteral(" km"),
                                styled(TextRole::BodySmall, KavloColors::muted));
    detail->setObjectName(QStringLiteral("serviceDetail"));
    left->addWidget(detail);
    h->addLayout(left, 1);
    const QString pill = s.remaining > 0 ? fmtNum(double(s.remaining)) + QStringLiteral(" km")
                                         : QStringLiteral("kaluar ") + fmtNum(double(-s.remaining)) + QStringLiteral(" km");
    auto *p = new TonePill(pill, serviceTone(s.state));
    p->setObjectName(QStringLiteral("servicePill"));
    h->addWidget(p, 0, Qt::AlignVCenter);
    return row;
}

// A card of rows with a divider of 1 between them.
KavloCard *listCard(const QList<QWidget *> &rows)
{
    auto *inner = new QWidget;
    auto *v = new QVBoxLayout(inner);
    v->setContentsMargins(0, 4, 0, 4);
    v->setSpacing(0);
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            auto *d = new QFrame;
            d->setFixedHeight(1);
            d->setStyleSheet(QStringLiteral("background: #E3E8F4;"));
            v->addWidget(d);
        }
        v->addWidget(rows[i]);
    }
    return new KavloCard(inner);
}

} // namespace

ExpenseList::ExpenseList(QScrollArea *scroll, Open open, QWidget *parent)
    : LazyColumn(scroll, {.top = 4, .bottom = 4, .gap = 1, .rule = QColor(0xFFE3E8F4)}, parent), m_open(std::move(open))
{
    setObjectName(QStringLiteral("expenseRows"));
}

void ExpenseList::setExpenses(QList<Shared<Expense>> shown, const IdMap<Car> *cars, const QString &currency)
{
    m_shown = std::move(shown);
    m_cars = cars;
    m_currency = currency;
    setRows({.count = m_shown.size(),
             .height = [this](qsizetype i, int width) { return rowHeight(i, width); },
             .make = [this](qsizetype i) -> QWidget * {
                 const Shared<Expense> expense = m_shown[i];
                 QPointer<ExpenseList> self(this);
                 return new ExpenseRow(*expense, m_cars->find(expense->carId), m_currency, [self, expense] {
                     if (self && self->m_open)
                         self->m_open(*expense);
                 });
             }});
}

int ExpenseList::lines(const QString &text)
{
    const QFont font = ExpenseRow::textFont();
    auto advance = m_advances.constFind(text);
    if (advance == m_advances.cend())
        advance = m_advances.insert(text, QFontMetricsF(font).horizontalAdvance(text));
    if (*advance <= m_probe.textWidth)
        return 1;
    auto known = m_lines.constFind(text);
    if (known == m_lines.cend()) {
        // As the row's label wraps it.
        const QFontMetrics fm(font);
        const int h = fm.boundingRect(0, 0, m_probe.textWidth, 1 << 20, Qt::AlignLeft | Qt::TextWordWrap, text).height();
        known = m_lines.insert(text, std::clamp((h + fm.lineSpacing() / 2) / std::max(1, fm.lineSpacing()), 1, 3));
    }
    return *known;
}

void ExpenseList::probe(int width)
{
    // Rows laid out at this width, one for each count of text lines, give the heights.
    m_probe = Probe{};
    m_probe.width = width;
    m_lines.clear();
    Expense sample;
    sample.category = QStringLiteral("x");
    QString text = sample.category;
    for (int want = 1; want <= 3; ++want) {
        while (want > 1 && lines(text) < want && text.size() < 4000)
            text += QStringLiteral(" xx");
        sample.category = text;
        const std::unique_ptr<ExpenseRow> row(new ExpenseRow(sample, nullptr, m_currency, {}));
        row->setObjectName(QStringLiteral("expenseRowProbe"));
        row->setParent(this);
        // Outside the column, where nothing of it paints.
        row->setGeometry(-width - 10, 0, width, 200);
        row->show();
        layOutNow(row.get());
        if (want == 1)
            m_probe.textWidth = row->textWidth();
        m_probe.heights[want - 1] = row->heightForWidth(width);
    }
}

int ExpenseList::rowHeight(qsizetype i, int width)
{
    if (m_probe.width != width)
        probe(width);
    return m_probe.heights[lines(ExpenseRow::rowText(*m_shown[i])) - 1];
}

ExpensesPage::ExpensesPage(QWidget *parent) : QWidget(parent), m_store(KavloStore::of(this))
{
    setObjectName(QStringLiteral("expensesPage"));
    m_filters.year = QString::number(m_store->clock().now().date().year());

    const PageScroll scroll = addPageScroll(this, QStringLiteral("expensesBody"));
    m_scroll = scroll.area;
    m_scroll->viewport()->installEventFilter(this);
    QWidget *body = scroll.body;
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(kSideMargin, 16, kSideMargin, 24);
    m_bodyLayout->setSpacing(16);

    auto *addCar = new QPushButton(QStringLiteral("Shto makinë"));
    addCar->setObjectName(QStringLiteral("addCarButton"));
    addCar->setIcon(kavloIcon(QStringLiteral("add"), Qt::white, 18));
    connect(addCar, &QPushButton::clicked, this, [this] { runAction(this, showCarForm(this)); });
    m_emptyFleet = new EmptyState(QStringLiteral("Kavlo është bosh"),
                                  QStringLiteral("Shtoni së pari një makinë; pastaj regjistroni shpenzimet e saj."),
                                  addCar, QStringLiteral("directions_car"));
    m_emptyFleet->setObjectName(QStringLiteral("emptyFleet"));
    m_bodyLayout->addWidget(m_emptyFleet);

    m_filterBar = new QWidget;
    m_filterBar->setObjectName(QStringLiteral("filterBar"));
    auto *flow = new FlowLayout(m_filterBar, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    m_search = new SearchField(QStringLiteral("Kërko shërbim, shënim, targë"), [this](const QString &text) {
        m_filters.search = text;
        scheduleRefresh();
    });
    m_carFilter = new DropdownField(QStringLiteral("Automjeti"));
    m_yearFilter = new DropdownField(QStringLiteral("Viti"));
    QList<DropdownItem> categories{{kAll, QStringLiteral("Të gjitha shërbimet")}};
    for (const QString &c : expenseCategories())
        categories.append({c, c});
    m_categoryFilter = new DropdownField(QStringLiteral("Shërbimi"), categories);
    m_categoryFilter->setValue(kAll);
    for (DropdownField *d : {m_carFilter, m_yearFilter, m_categoryFilter})
        d->setDense(true);
    m_add = new QPushButton(QStringLiteral("Shto shpenzim"));
    m_add->setObjectName(QStringLiteral("addExpenseButton"));
    m_add->setIcon(kavloIcon(QStringLiteral("add"), Qt::white, 18, IconStyle::Filled));
    m_add->setIconSize(QSize(18, 18));
    KavloButtons::cta(m_add, {.height = 48, .padding = QMarginsF(16, 0, 16, 0), .radius = 13});
    for (QWidget *w : {static_cast<QWidget *>(m_search), static_cast<QWidget *>(m_carFilter),
                       static_cast<QWidget *>(m_yearFilter), static_cast<QWidget *>(m_categoryFilter),
                       static_cast<QWidget *>(m_add)})
        flow->addWidget(w);
    m_bodyLayout->addWidget(m_filterBar);
    m_bodyLayout->addStretch(1);

    connect(m_carFilter, &DropdownField::valueChanged, this, [this](const QString &v) {
        m_filters.car = v.isEmpty() ? kAll : v;
        scheduleRefresh();
    });
    connect(m_yearFilter, &DropdownField::valueChanged, this, [this](const QString &v) {
        m_filters.year = v.isEmpty() ? kAll : v;
        scheduleRefresh();
    });
    connect(m_categoryFilter, &DropdownField::valueChanged, this, [this](const QString &v) {
        m_filters.category = v.isEmpty() ? kAll : v;
        scheduleRefresh();
    });
    connect(m_add, &QPushButton::clicked, this, [this] {
        ExpenseFormArgs args;
        if (m_filters.car != kAll && m_store->cars().contains(m_filters.car))
            args.carId = m_filters.car;
        runAction(this, showExpenseForm(this, args));
    });
    QPointer<ExpensesPage> self(this);
    m_list = new ExpenseList(m_scroll, [self](const Expense &expense) {
        if (self)
            runAction(self, showExpenseForm(self, {.expense = expense}));
    });
    m_listCard = new KavloCard(m_list);
    m_listCard->setObjectName(QStringLiteral("expenseList"));
    m_listCard->setParent(this);
    m_listCard->hide();

    connect(m_store, &KavloStore::changed, this, &ExpensesPage::scheduleRefresh);
    refresh();
}

void ExpensesPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale)
        refresh();
}

void ExpensesPage::scheduleRefresh()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &ExpensesPage::refresh, Qt::QueuedConnection);
}

void ExpensesPage::setCategory(const QString &category)
{
    m_filters.category = m_filters.category == category ? kAll : category;
    const QSignalBlocker block(m_categoryFilter);
    m_categoryFilter->setValue(m_filters.category);
    scheduleRefresh();
}

void ExpensesPage::refresh()
{
    m_pending = false;
    // Nobody sees a hidden page: it catches up when shown. A new page fills itself at once.
    if (m_content && !isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    ++m_refreshes;
    const StoreData &data = m_store->data();
    const bool empty = data.cars.isEmpty();
    m_emptyFleet->setVisible(empty);
    m_filterBar->setVisible(!empty);
    const int scroll = m_scroll->verticalScrollBar()->value();
    if (m_content) {
        // The kept blocks leave the old content first.
        for (QWidget *kept : {static_cast<QWidget *>(m_listCard), m_services})
            if (kept && kept->parentWidget() != this) {
                kept->hide();
                kept->setParent(this);
            }
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (empty)
        return;

    const QDate today = m_store->clock().now().date();
    if (m_yearsKey != std::pair(data.expenses.version(), today)) {
        m_years = expenseYears(data, today);
        m_yearsKey = std::pair(data.expenses.version(), today);
    }
    const QStringList &years = m_years;
    {
        QList<DropdownItem> cars{{kAll, QStringLiteral("Të gjitha automjetet")}};
        for (const Car &c : m_store->carsSorted())
            cars.append({c.id, c.label() + QStringLiteral(" · ") + c.plate});
        QList<DropdownItem> yearItems{{kAll, QStringLiteral("Të gjitha vitet")}};
        for (const QString &y : years)
            yearItems.append({y, y});
        const QSignalBlocker b1(m_carFilter), b2(m_yearFilter);
        m_carFilter->setItems(cars);
        m_carFilter->setValue(data.cars.contains(m_filters.car) ? m_filters.car : kAll);
        m_yearFilter->setItems(yearItems);
        m_yearFilter->setValue(years.contains(m_filters.year) ? m_filters.year : kAll);
    }
    m_content = buildContent(years);
    m_bodyLayout->insertWidget(m_bodyLayout->indexOf(m_filterBar) + 1, m_content);
    fitFilters();
    m_scroll->verticalScrollBar()->setValue(scroll);
}

QWidget *ExpensesPage::buildContent(const QStringList &years)
{
    const StoreData &data = m_store->data();
    const QString currency = m_store->currency();
    const QList<Shared<Expense>> &sorted = m_store->expensesSorted();
    const QStringList *texts = nullptr;
    if (!m_filters.search.trimmed().isEmpty()) {
        const std::pair searchKey(data.expenses.version(), data.cars.version());
        if (m_searchKey != searchKey) {
            m_searchTexts = expenseSearchTexts(sorted, data);
            m_searchKey = searchKey;
        }
        texts = &m_searchTexts;
    }
    QList<Shared<Expense>> shown = filterExpenses(sorted, data, m_filters, years, texts);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("expensesContent"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    const ExpenseTotals totals = expenseTotals(shown, currency);
    KpiTile::Options dense;
    dense.dense = true;
    auto *total = new KpiTile(QStringLiteral("Totali i shpenzimeve"), totals.total, dense);
    total->setObjectName(QStringLiteral("kpiTotal"));
    auto *count = new KpiTile(QStringLiteral("Regjistrime"), totals.count, dense);
    count->setObjectName(QStringLiteral("kpiCount"));
    auto *average = new KpiTile(QStringLiteral("Mesatarja për regjistrim"), totals.average, dense);
    average->setObjectName(QStringLiteral("kpiAverage"));
    KpiGridOptions grid;
    grid.minTileWidth = 150;
    grid.gap = 12;
    grid.maxColumns = 3;
    v->addWidget(new KpiGrid({total, count, average}, grid));

    if (!shown.isEmpty()) {
        auto *chips = new QWidget;
        chips->setObjectName(QStringLiteral("categoryChips"));
        auto *flow = new FlowLayout(chips, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const CategorySum &c : categoryBreakdown(shown)) {
            const QString category = c.category;
            auto *chip = new KavloChip(category + QStringLiteral("  ") + money(double(roundWhole(c.sum)), currency),
                                       m_filters.category == category, [this, category] { setCategory(category); });
            chip->setObjectName(QStringLiteral("categoryChip"));
            chip->setProperty("category", category);
            flow->addWidget(chip);
        }
        v->addWidget(chips);
    }

    if (shown.isEmpty()) {
        auto *none = new EmptyState(
            QStringLiteral("Asnjë shpenzim"),
            QStringLiteral("Zgjidhni makinën, shërbimin dhe shumën: vaj e filtra, goma, frena, servis ose çdo "
                           "shpenzim tjetër."),
            nullptr, QStringLiteral("receipt_long"));
        auto *card = new KavloCard(none, QMargins(16, 24, 16, 24));
        card->setObjectName(QStringLiteral("expenseList"));
        v->addWidget(card);
    } else {
        v->addWidget(m_listCard);
        m_listCard->show();
        m_list->setExpenses(std::move(shown), &data.cars, currency);
    }

    // Every car's next service, whatever the filters: made again only when cars or expenses changed.
    const std::pair servicesKey(data.cars.version(), data.expenses.version());
    if (m_servicesKey != servicesKey) {
        delete m_services;
        m_services = nullptr;
        m_servicesKey = servicesKey;
        const QList<ServiceInfo> services = nextServices(data);
        if (!services.isEmpty()) {
            m_services = new QWidget;
            m_services->setObjectName(QStringLiteral("serviceBlock"));
            auto *sv = new QVBoxLayout(m_services);
            sv->setContentsMargins(0, 0, 0, 0);
            sv->setSpacing(16);
            auto *title =
                new TextLine(QStringLiteral("Servisi i radhës sipas kilometrave"), textStyle(TextRole::TitleMedium));
            sv->addWidget(title);
            QList<QWidget *> rows;
            for (const ServiceInfo &s : services)
                rows.append(serviceRow(s));
            KavloCard *card = listCard(rows);
            card->setObjectName(QStringLiteral("serviceList"));
            sv->addWidget(card);
            sv->addWidget(mutedLabel(QStringLiteral("Përditësoni kilometrat e makinës te «Kavlo» ose me "
                                                    "dorëzim/kthim qiraje, që llogaria të jetë e saktë.")));
        }
    }
    if (m_services) {
        v->addWidget(m_services);
        m_services->show();
    }
    return content;
}

bool ExpensesPage::eventFilter(QObject *watched, QEvent *event)
{
    // The filters size by the width the content gets, known once the viewport has it.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitFilters();
    return QWidget::eventFilter(watched, event);
}

void ExpensesPage::fitFilters()
{
    const int contentWidth = qMax(0, m_scroll->viewport()->width() - 2 * kSideMargin);
    if (contentWidth < kStackBelow) {
        m_search->setFixedWidth(qMin(contentWidth, 420));
        m_carFilter->setFixedWidth(contentWidth);
        m_yearFilter->setFixedWidth(contentWidth);
        m_categoryFilter->setFixedWidth(contentWidth);
    } else {
        m_search->setFixedWidth(280);
        m_carFilter->setFixedWidth(240);
        m_yearFilter->setFixedWidth(170);
        m_categoryFilter->setFixedWidth(200);
    }
}

} // namespace kavlo
