#include "features/reports/reports_page.h"

#include "core/format.h"
#include "core/store.h"
#include "features/reports/report_blocks.h"
#include "features/reports/report_csv.h"
#include "features/reports/revenue_chart.h"
#include "theme/icons.h"
#include "theme/tokens.h"
#include "widgets/dialogs.h"
#include "widgets/dropdown_field.h"
#include "widgets/empty_state.h"
#include "widgets/f_field.h"
#include "widgets/flow_layout.h"
#include "widgets/kavlo_tone.h"
#include "widgets/kpi_grid.h"
#include "widgets/kpi_tile.h"
#include "widgets/panel.h"
#include "widgets/run_action.h"
#include "widgets/segment_toggle.h"
#include "widgets/text_line.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavlo {

namespace {

const QString kAll = QStringLiteral("all");
const QString kMonthShort[12] = {QStringLiteral("jan"), QStringLiteral("shk"), QStringLiteral("mar"),
                                 QStringLiteral("pri"), QStringLiteral("maj"), QStringLiteral("qer"),
                                 QStringLiteral("kor"), QStringLiteral("gus"), QStringLiteral("sht"),
                                 QStringLiteral("tet"), QStringLiteral("nën"), QStringLiteral("dhj")};

QString plain(qint64 n) { return QString::number(n); }

QString carName(const Car &car) { return car.label() + QLatin1Char('\n') + car.plate; }

// Two widgets one above the other, `gap` apart.
QWidget *stacked(QWidget *top, QWidget *bottom, int gap)
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(gap);
    v->addWidget(top);
    v->addWidget(bottom);
    return w;
}

QWidget *spacer(int h)
{
    auto *w = new QWidget;
    w->setFixedHeight(h);
    return w;
}

} // namespace

QString reportPeriodLabel(const QString &mode, int year, int month, const ReportPeriod &range)
{
    if (mode == QLatin1String("muaji"))
        return monthName(month) + QLatin1Char(' ') + QString::number(year);
    if (mode == QLatin1String("viti"))
        return QStringLiteral("Viti ") + QString::number(year);
    return fmtD(range.start) + QStringLiteral(" – ") + fmtD(range.lastDay());
}

ReportsPage::ReportsPage(QWidget *parent) : QWidget(parent), m_store(KavloStore::of(this))
{
    setObjectName(QStringLiteral("reportsPage"));
    const QDateTime now = m_store->clock().now();
    m_choices.year = now.date().year();
    m_choices.month = now.date().month();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(m_scroll);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("reportsBody"));
    body->setAutoFillBackground(false);
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(16, 0, 16, 24);
    m_body->setSpacing(0);
    m_scroll->setWidget(body);

    m_emptyFleet = new EmptyState(QStringLiteral("Kavlo është bosh"),
                                  QStringLiteral("Raportet mbushen sapo të regjistrohen makinat dhe qiratë."), nullptr,
                                  QStringLiteral("bar_chart"));
    m_body->addWidget(m_emptyFleet);

    // The header's controls live as long as the page, so focus and typing survive refreshes.
    m_controls = new QWidget;
    auto *flow = new FlowLayout(m_controls, 10);
    m_toggleSlot = new QWidget;
    auto *slotLayout = new QHBoxLayout(m_toggleSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(m_toggleSlot);
    QList<DropdownItem> months;
    for (int m = 1; m <= 12; ++m)
        months.append({QString::number(m), monthName(m)});
    m_month = new DropdownField(QStringLiteral("Muaji"), months);
    m_month->setFixedWidth(170);
    m_year = new DropdownField(QStringLiteral("Viti"));
    m_year->setFixedWidth(120);
    FFieldOptions dateOptions;
    dateOptions.readOnly = true;
    dateOptions.suffix = new QLabel;
    static_cast<QLabel *>(dateOptions.suffix)
        ->setPixmap(kavloIcon(QStringLiteral("calendar_today"), QColor::fromRgba(KavloColors::muted), 18).pixmap(18, 18));
    dateOptions.onTap = [this] { runAction(this, pickDay(this, true)); };
    m_from = new FField(QStringLiteral("Nga"), dateOptions);
    m_from->setFixedWidth(150);
    dateOptions.suffix = new QLabel;
    static_cast<QLabel *>(dateOptions.suffix)
        ->setPixmap(kavloIcon(QStringLiteral("calendar_today"), QColor::fromRgba(KavloColors::muted), 18).pixmap(18, 18));
    dateOptions.onTap = [this] { runAction(this, pickDay(this, false)); };
    m_to = new FField(QStringLiteral("Deri"), dateOptions);
    m_to->setFixedWidth(150);
    m_car = new DropdownField(QStringLiteral("Automjeti"));
    m_car->setFixedWidth(240);
    for (DropdownField *d : {m_month, m_year, m_car})
        d->setDense(true);
    m_export = new QPushButton(QStringLiteral("Eksporto në Excel"));
    m_export->setObjectName(QStringLiteral("exportButton"));
    m_export->setProperty("kavloRole", QStringLiteral("outlined"));
    m_export->setIcon(kavloIcon(QStringLiteral("table_chart"), QColor::fromRgba(KavloColors::ink), 18));
    m_export->setIconSize(QSize(18, 18));
    for (QWidget *w : QList<QWidget *>{m_month, m_year, m_from, m_to, m_car, m_export})
        flow->addWidget(w);
    m_header = new Panel(QStringLiteral("Raport i kavlës — "), m_controls, 22);
    m_header->setObjectName(QStringLiteral("reportsHeader"));
    m_body->addWidget(m_header);
    m_body->addStretch(1);

    connect(m_month, &DropdownField::valueChanged, this, [this](const QString &v) {
        if (!v.isEmpty())
            setMonth(v.toInt());
    });
    connect(m_year, &DropdownField::valueChanged, this, [this](const QString &v) {
        if (!v.isEmpty())
            setYear(v.toInt());
    });
    connect(m_car, &DropdownField::valueChanged, this,
            [this](const QString &v) { setCar(v.isEmpty() ? kAll : v); });
    connect(m_export, &QPushButton::clicked, this, [this] { runAction(this, exportReportCsv(this, exportData())); });
    connect(m_store, &KavloStore::changed, this, &ReportsPage::storeChanged);
    body->installEventFilter(this);
    m_layout = layoutFor(body->width());
    refresh();
}

QString ReportsPage::effectiveCar() const
{
    // A car deleted since it was chosen reads as all cars.
    return m_choices.carId != kAll && m_store->cars().contains(m_choices.carId) ? m_choices.carId : kAll;
}

const ReportsPage::Derived &ReportsPage::derived()
{
    const StoreData &data = m_store->data();
    const QDateTime now = m_store->clock().now();
    const Key key{data.revision,  now.date(),      m_choices.mode, m_choices.year, m_choices.month,
                  m_choices.from, m_choices.to, effectiveCar()};
    if (m_key && *m_key == key)
        return m_derived;
    ++m_computes;
    m_basis.update(data);
    // The year sections do not follow the period: a period switch keeps them.
    const bool sameData = m_key && m_key->revision == key.revision && m_key->carId == key.carId;
    Derived d;
    d.range = reportRange(m_basis, m_choices.mode, m_choices.year, m_choices.month, m_choices.from, m_choices.to, now);
    d.report = computeReport(data, m_basis, d.range.start, d.range.end, key.carId);
    const QList<ClientSummary> clients = m_store->clients();
    m_clientBasis.update(clients, m_basis, data.rentals.version());
    d.clients = computeClientReport(clients, m_clientBasis, m_basis, d.range.start, d.range.end, key.carId);
    d.years = sameData && m_key->today == key.today ? m_derived.years : reportYears(m_basis, now);
    const bool byYear = m_choices.mode == QLatin1String("muaji") || m_choices.mode == QLatin1String("viti");
    d.shownYear = byYear ? m_choices.year : d.range.start.date().year();
    if (sameData && d.shownYear == m_derived.shownYear) {
        d.matrix = m_derived.matrix;
        d.months = m_derived.months;
        d.yearGeneration = m_derived.yearGeneration;
    } else {
        d.matrix = yearMatrix(m_basis, d.shownYear, d.report.cars);
        d.months = monthTotals(d.matrix, d.shownYear, d.report.cars.size());
        d.yearGeneration = ++m_generations;
    }
    d.yearTotals = sameData ? m_derived.yearTotals : yearTotals(m_basis, d.report.cars);
    d.label = reportPeriodLabel(m_choices.mode, m_choices.year, m_choices.month, d.range);
    m_derived = std::move(d);
    m_key = key;
    return m_derived;
}

ReportExport ReportsPage::exportData()
{
    const Derived &d = derived();
    ReportExport e;
    e.company = m_store->settings().company;
    e.currency = m_store->settings().currency;
    e.report = d.report;
    e.clients = d.clients;
    e.periodLabel = d.label;
    e.months = d.months;
    e.shownYear = d.shownYear;
    e.years = d.yearTotals;
    return e;
}

void ReportsPage::setMode(const QString &mode)
{
    // Choosing what shows already changes nothing.
    if (m_choices.mode == mode)
        return;
    m_choices.mode = mode;
    scheduleRefresh();
}
void ReportsPage::setYear(int year)
{
    if (m_choices.year == year)
        return;
    m_choices.year = year;
    scheduleRefresh();
}
void ReportsPage::setMonth(int month)
{
    if (m_choices.month == std::clamp(month, 1, 12))
        return;
    m_choices.month = std::clamp(month, 1, 12);
    scheduleRefresh();
}
void ReportsPage::setPeriod(std::optional<QDateTime> from, std::optional<QDateTime> to)
{
    m_choices.from = from ? std::optional(startOfDay(*from)) : std::nullopt;
    m_choices.to = to ? std::optional(startOfDay(*to)) : std::nullopt;
    scheduleRefresh();
}
void ReportsPage::setCar(const QString &carId)
{
    if (m_choices.carId == carId)
        return;
    m_choices.carId = carId;
    scheduleRefresh();
}
void ReportsPage::setHeatMetric(const QString &metric)
{
    if (m_choices.heatMetric == metric)
        return;
    m_choices.heatMetric = metric;
    scheduleRefresh();
}
void ReportsPage::setAllClients(bool all)
{
    if (m_choices.allClients == all)
        return;
    m_choices.allClients = all;
    scheduleRefresh();
}

QCoro::Task<> ReportsPage::pickDay(QPointer<ReportsPage> self, bool from)
{
    const std::optional<QDateTime> current = from ? self->m_choices.from : self->m_choices.to;
    const Clock *clock = &self->m_store->clock();
    auto pick = pickDate(self, current ? current : std::optional(clock->today()), false, clock);
    const std::optional<QDateTime> day = co_await std::move(pick);
    if (!self || !day)
        co_return;
    if (from)
        self->setPeriod(day, self->m_choices.to);
    else
        self->setPeriod(self->m_choices.from, day);
}

void ReportsPage::storeChanged()
{
    // A hidden page catches up when it is shown again.
    if (!isVisible()) {
        m_dirty = true;
        return;
    }
    scheduleRefresh();
}

void ReportsPage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_dirty)
        scheduleRefresh();
}

void ReportsPage::scheduleRefresh()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &ReportsPage::refresh, Qt::QueuedConnection);
}

ReportsPage::Layout ReportsPage::layoutFor(int width) const
{
    const int inner = std::max(0, width - 32);
    const int card = std::max(0, inner - 44);
    return Layout{reportGridColumns(inner), inner < 700, reportGridColumns(card), card < 700};
}

bool ReportsPage::eventFilter(QObject *watched, QEvent *event)
{
    // The list's width, not the page's: a shown scroll bar takes its share.
    if (watched == m_scroll->widget() && event->type() == QEvent::Resize) {
        const Layout l = layoutFor(m_scroll->widget()->width());
        if (!(l == m_layout)) {
            m_layout = l;
            scheduleRefresh();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ReportsPage::refreshHeader()
{
    const Derived &d = derived();
    m_header->titleLine()->setText(QStringLiteral("Raport i kavlës — ") + d.label);

    delete m_toggle;
    m_toggle = new SegmentToggle(m_choices.mode,
                                 {{QStringLiteral("muaji"), QStringLiteral("Muaji")},
                                  {QStringLiteral("viti"), QStringLiteral("Viti")},
                                  {QStringLiteral("periudha"), QStringLiteral("Periudhë")},
                                  {QStringLiteral("gjitha"), QStringLiteral("Gjithë kohën")}},
                                 [this](const QVariant &v) { setMode(v.toString()); });
    m_toggle->setObjectName(QStringLiteral("periodToggle"));
    m_toggleSlot->layout()->addWidget(m_toggle);

    const QString &mode = m_choices.mode;
    const bool month = mode == QLatin1String("muaji");
    const bool byYear = month || mode == QLatin1String("viti");
    const bool period = mode == QLatin1String("periudha");
    m_month->setVisible(month);
    m_year->setVisible(byYear);
    m_from->setVisible(period);
    m_to->setVisible(period);

    {
        const QSignalBlocker b1(m_month), b2(m_year), b3(m_car);
        m_month->setValue(QString::number(m_choices.month));
        QList<DropdownItem> years;
        for (int y : d.years)
            years.append({QString::number(y), QString::number(y)});
        m_year->setItems(years);
        // A year no longer offered shows the latest while the report keeps it.
        const bool offered = d.years.contains(m_choices.year);
        m_year->setValue(QString::number(offered || d.years.isEmpty() ? m_choices.year : d.years.last()));
        QList<DropdownItem> cars{{kAll, QStringLiteral("Të gjitha automjetet")}};
        for (const Shared<Car> &c : m_store->carsSorted())
            cars.append({c->id, c->label() + QStringLiteral(" · ") + c->plate});
        m_car->setItems(cars);
        m_car->setValue(effectiveCar());
    }
    m_from->setText(m_choices.from ? fmtD(*m_choices.from) : QString());
    m_to->setText(m_choices.to ? fmtD(*m_choices.to) : QString());
}

void ReportsPage::refresh()
{
    m_pending = false;
    m_dirty = false;
    ++m_refreshes;
    const bool empty = m_store->cars().isEmpty();
    m_emptyFleet->setVisible(empty);
    m_header->setVisible(!empty);
    const int scroll = m_scroll->verticalScrollBar()->value();
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (empty)
        return;
    refreshHeader();
    m_content = buildContent();
    m_body->insertWidget(m_body->count() - 1, m_content);
    m_scroll->verticalScrollBar()->setValue(scroll);
}

QWidget *ReportsPage::buildContent()
{
    const Derived &d = derived();
    const ReportResult &r = d.report;
    const RepTot &t = r.totals;
    const QString cur = m_store->currency();
    auto cash = [&cur](double v) { return money(std::round(v), cur); };
    const double profit = t.revenue - t.expenses;
    const QDateTime now = m_store->clock().now();

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("reportsContent"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Key figures.
    v->addWidget(spacer(16));
    auto tile = [this](const char *name, const QString &label, const QString &value, const QString &icon,
                       KavloTone tone, bool highlight = false) -> QWidget * {
        KpiTile::Options o;
        o.icon = icon;
        o.tone = tone;
        o.highlight = highlight;
        o.dense = m_layout.dense;
        auto *k = new KpiTile(label, value, o);
        k->setObjectName(QLatin1String(name));
        return k;
    };
    const QList<QWidget *> tiles{
        tile("kpiRevenue", QStringLiteral("Të ardhura"), cash(t.revenue), QStringLiteral("payments"), KavloTone::blue, true),
        tile("kpiExpenses", QStringLiteral("Shpenzime"), cash(t.expenses), QStringLiteral("receipt_long"), KavloTone::amber),
        tile("kpiProfit", QStringLiteral("Fitimi bruto"), cash(profit), QStringLiteral("trending_up"),
             profit < 0 ? KavloTone::red : KavloTone::green),
        tile("kpiDays", QStringLiteral("Ditë pune"), fmtNum(double(t.days)), QStringLiteral("event_available"), KavloTone::blue),
        tile("kpiPrice", QStringLiteral("Çmimi mesatar ditor"), cash(avg(t.revenue, t.days)), QStringLiteral("sell"),
             KavloTone::blue),
        tile("kpiUse", QStringLiteral("Shfrytëzimi i kavlës"), pct(double(t.days), double(r.days * r.cars.size())),
             QStringLiteral("speed"), KavloTone::blue),
    };
    KpiGridOptions grid;
    grid.columns = m_layout.columns;
    grid.gap = m_layout.dense ? 12 : 16;
    auto *kpis = new KpiGrid(tiles, grid);
    kpis->setObjectName(QStringLiteral("reportKpis"));
    v->addWidget(kpis);
    v->addWidget(spacer(12));

    QString summary = d.label + QStringLiteral(": ") + fmtNum(double(t.rentals)) + QStringLiteral(" qira, mesatarisht ") +
                      fmtNum(avg(double(t.startedDays), t.started), 1) + QStringLiteral(" ditë secila. ") +
                      fmtNum(double(r.days)) + QStringLiteral(" ditë kalendarike × ") + plain(r.cars.size()) +
                      QStringLiteral(" automjete = ") + fmtNum(double(r.fleetDays())) +
                      QStringLiteral(" ditë të mundshme. Fitimi bruto = të ardhurat e qirave − shpenzimet e "
                                     "regjistruara të makinave (pa amortizim, paga e tatime).");
    if (t.reserved > 0)
        summary += QStringLiteral(" Nga të ardhurat, ") + cash(t.reserved) +
                   QStringLiteral(" janë rezervime ende pa u dorëzuar.");
    if (r.cancelled >= 1)
        summary += QStringLiteral(" Të anuluara: ") + plain(r.cancelled) + QStringLiteral(" qira (") +
                   cash(r.cancelledValue) + QStringLiteral(").");
    QLabel *sentence = reportNote(summary);
    sentence->setObjectName(QStringLiteral("reportSummary"));
    sentence->setContentsMargins(4, 0, 4, 0);
    v->addWidget(sentence);

    auto addCard = [v](QWidget *card) {
        v->addWidget(spacer(16));
        v->addWidget(card);
    };

    if (t.rentals == 0 && t.expenses == 0) {
        v->addWidget(spacer(24));
        auto *none = new EmptyState(QStringLiteral("Asnjë qira në këtë periudhë"),
                                    QStringLiteral("Zgjidhni një periudhë tjetër, ose regjistroni qiratë te «Qiratë»."),
                                    nullptr, QStringLiteral("bar_chart"));
        none->setObjectName(QStringLiteral("reportEmptyPeriod"));
        v->addWidget(none);
        v->addWidget(spacer(24));
    } else {
        // Meters and the per-car table; equal values keep the store's car order.
        QList<RepCar> byDays = r.perCar;
        std::stable_sort(byDays.begin(), byDays.end(), [](const RepCar &a, const RepCar &b) { return a.days > b.days; });
        QList<RepCar> byRevenue = r.perCar;
        std::stable_sort(byRevenue.begin(), byRevenue.end(),
                         [](const RepCar &a, const RepCar &b) { return a.revenue > b.revenue; });
        QList<MeterRow> use;
        for (const RepCar &c : byDays)
            use.append({c.car.plate, c.car.label(), pct(double(c.days), double(r.days)),
                        r.days > 0 ? double(c.days) / double(r.days) : 0});
        double top = 0;
        for (const RepCar &c : byRevenue)
            top = std::max(top, c.revenue);
        QList<MeterRow> earned;
        for (const RepCar &c : byRevenue)
            earned.append({c.car.plate, c.car.label(), cash(c.revenue), top > 0 ? c.revenue / top : 0});
        v->addWidget(spacer(16));
        v->addWidget(new PairBox(new MetersCard(QStringLiteral("Shfrytëzimi sipas makinës"), use),
                                 new MetersCard(QStringLiteral("Të ardhura sipas makinës"), earned)));

        ReportTableData cars;
        cars.columns = {QStringLiteral("Automjeti"),       QStringLiteral("Qira"),      QStringLiteral("Ditë pune"),
                        QStringLiteral("Shfrytëzimi"),     QStringLiteral("Të ardhura"), QStringLiteral("Shpenzime"),
                        QStringLiteral("Fitimi bruto"),    QStringLiteral("Çmimi mes./ditë"),
                        QStringLiteral("Ditë/qira"),       QStringLiteral("Km"),        QStringLiteral("Dëmtime të reja"),
                        QStringLiteral("Pesha")};
        for (const RepCar &c : byRevenue)
            cars.rows.append({carName(c.car), fmtNum(double(c.rentals)), fmtNum(double(c.days)),
                              pct(double(c.days), double(r.days)), cash(c.revenue),
                              c.expenses > 0 ? cash(c.expenses) : QStringLiteral("—"), cash(c.revenue - c.expenses),
                              c.days >= 1 ? cash(c.revenue / double(c.days)) : QStringLiteral("—"),
                              c.started >= 1 ? fmtNum(double(c.startedDays) / double(c.started), 1)
                                             : QStringLiteral("—"),
                              c.km >= 1 ? fmtNum(double(c.km)) : QStringLiteral("—"),
                              c.damages >= 1 ? plain(c.damages) : QStringLiteral("—"),
                              pct(c.revenue, t.revenue)});
        cars.foot = QStringList{QStringLiteral("Totali"),
                                fmtNum(double(t.rentals)),
                                fmtNum(double(t.days)),
                                pct(double(t.days), double(r.fleetDays())),
                                cash(t.revenue),
                                cash(t.expenses),
                                cash(profit),
                                cash(avg(t.revenue, t.days)),
                                t.started >= 1 ? fmtNum(double(t.startedDays) / double(t.started), 1)
                                               : QStringLiteral("—"),
                                t.km >= 1 ? fmtNum(double(t.km)) : QStringLiteral("—"),
                                t.damages >= 1 ? plain(t.damages) : QStringLiteral("—"),
                                QStringLiteral("100%")};
        addCard(reportCard(QStringLiteral("Sipas automjetit"),
                           {reportTable(cars),
                            reportNote(QStringLiteral("Km dhe dëmtimet llogariten vetëm për qiratë me dorëzim dhe "
                                                      "kthim të regjistruar."))}));
    }

    if (!r.categories.isEmpty()) {
        ReportTableData cats;
        cats.columns = {QStringLiteral("Shërbimi"), QStringLiteral("Regjistrime"), QStringLiteral("Shuma"),
                        QStringLiteral("Pesha")};
        qint64 count = 0;
        for (const RepCat &c : r.categories) {
            count += c.count;
            cats.rows.append({c.category, plain(c.count), cash(c.amount), pct(c.amount, t.expenses)});
        }
        cats.foot = QStringList{QStringLiteral("Totali"), plain(count), cash(t.expenses), QStringLiteral("100%")};
        addCard(reportCard(QStringLiteral("Shpenzimet sipas shërbimit"), {reportTable(cats)}));
    }

    // Month section: the shown year, whatever the range.
    {
        const QString year = plain(d.shownYear);
        QList<ChartBar> bars;
        QStringList spoken;
        for (int i = 0; i < 12; ++i) {
            const RepMonth &m = d.months.value(i);
            bars.append({m.revenue, kMonthShort[i], cash(m.revenue),
                         monthName(i + 1) + QLatin1Char(' ') + year + QStringLiteral(" · ") + plain(m.days) +
                             QStringLiteral(" ditë")});
            spoken.append(monthName(i + 1) + QLatin1Char(' ') + cash(m.revenue));
        }
        const std::optional<int> highlight =
            d.shownYear == now.date().year() ? std::optional<int>(now.date().month() - 1) : std::nullopt;
        auto *chart = new RevenueChart(bars, highlight, 260,
                                       QStringLiteral("Të ardhura sipas muajve, ") + year + QStringLiteral(": ") +
                                           spoken.join(QStringLiteral(", ")));
        ReportTableData months;
        months.columns = {QStringLiteral("Muaji"),      QStringLiteral("Qira"),      QStringLiteral("Ditë pune"),
                          QStringLiteral("Shfrytëzimi"), QStringLiteral("Të ardhura"), QStringLiteral("Shpenzime"),
                          QStringLiteral("Fitimi bruto"), QStringLiteral("Çmimi mes./ditë")};
        RepMonth sum;
        for (int i = 0; i < 12; ++i) {
            const RepMonth &m = d.months.value(i);
            sum.rentals += m.rentals;
            sum.days += m.days;
            sum.capacity += m.capacity;
            sum.revenue += m.revenue;
            sum.expenses += m.expenses;
            months.rows.append({monthName(i + 1), m.rentals >= 1 ? plain(m.rentals) : QStringLiteral("—"),
                                m.days >= 1 ? plain(m.days) : QStringLiteral("—"),
                                pct(double(m.days), double(m.capacity)),
                                m.revenue > 0 ? cash(m.revenue) : QStringLiteral("—"),
                                m.expenses > 0 ? cash(m.expenses) : QStringLiteral("—"),
                                m.revenue > 0 || m.expenses > 0 ? cash(m.revenue - m.expenses) : QStringLiteral("—"),
                                m.days >= 1 ? cash(m.revenue / double(m.days)) : QStringLiteral("—")});
        }
        months.foot = QStringList{QStringLiteral("Totali ") + year,
                                  fmtNum(double(sum.rentals)),
                                  fmtNum(double(sum.days)),
                                  pct(double(sum.days), double(sum.capacity)),
                                  cash(sum.revenue),
                                  cash(sum.expenses),
                                  cash(sum.revenue - sum.expenses),
                                  sum.days >= 1 ? cash(sum.revenue / double(sum.days)) : QStringLiteral("—")};
        addCard(reportCard(QStringLiteral("Sipas muajve, ") + year,
                           {stacked(chart, reportTable(months), 14),
                            reportNote(QStringLiteral("Qira = numri i qirave që kanë të paktën një ditë në atë muaj; "
                                                      "një qira që kalon muajin numërohet në të dy."))}));
    }

    // Heat map of cars by month: 500 cars make thousands of cells, kept while its year is.
    if (m_heat.card && m_heat.generation == d.yearGeneration && m_heat.metric == m_choices.heatMetric &&
        m_heat.currency == cur) {
        addCard(m_heat.card);
    } else {
        const QString &metric = m_choices.heatMetric;
        auto valueOf = [&metric](const RepMonth &m) {
            return metric == QLatin1String("rev") ? m.revenue
                   : metric == QLatin1String("exp") ? m.expenses
                                                    : double(m.days);
        };
        auto *toggleRow = new QWidget;
        auto *h = new QHBoxLayout(toggleRow);
        h->setContentsMargins(0, 0, 0, 0);
        auto *toggle = new SegmentToggle(metric,
                                         {{QStringLiteral("dite"), QStringLiteral("Ditë pune")},
                                          {QStringLiteral("rev"), QStringLiteral("Të ardhura")},
                                          {QStringLiteral("exp"), QStringLiteral("Shpenzime")}},
                                         [this](const QVariant &m) { setHeatMetric(m.toString()); });
        toggle->setObjectName(QStringLiteral("heatToggle"));
        h->addWidget(toggle);
        h->addStretch(1);
        ReportTableData heat;
        heat.columns << QStringLiteral("Automjeti");
        for (const QString &m : kMonthShort)
            heat.columns << m;
        heat.columns << QStringLiteral("Totali");
        double maximum = 1.0;
        for (const auto &row : d.matrix)
            for (const RepMonth &m : row.second)
                maximum = std::max(maximum, valueOf(m));
        QList<QList<double>> values;
        for (int i = 0; i < d.matrix.size() && i < r.cars.size(); ++i) {
            const Car &car = *r.cars[i];
            QStringList cells{carName(car)};
            QList<double> vals;
            double total = 0;
            for (const RepMonth &m : d.matrix[i].second) {
                const double x = valueOf(m);
                vals.append(x);
                total += std::max(0.0, x) > 0 ? x : 0;
                if (x <= 0)
                    cells << QString();
                else
                    cells << (metric == QLatin1String("dite") ? plain(qint64(x)) : fmtNum(std::round(x)));
            }
            cells << (metric == QLatin1String("dite") ? fmtNum(total) : cash(total));
            heat.rows.append(cells);
            values.append(vals);
        }
        heat.cellColor = [values, maximum](int row, int column) -> std::optional<QColor> {
            if (column < 1 || column > 12 || row < 0 || row >= values.size())
                return std::nullopt;
            const double x = values[row].value(column - 1);
            if (x <= 0)
                return std::nullopt;
            QColor c = QColor::fromRgba(0xFF1E3FA8);
            c.setAlphaF(float(x / maximum * 0.5 + 0.08));
            return c;
        };
        QWidget *card = reportCard(QStringLiteral("Automjet × muaj, ") + plain(d.shownYear),
                                   {stacked(toggleRow, reportTable(heat), 12)});
        m_heat = {card, d.yearGeneration, metric, cur};
        addCard(card);
    }

    if (!d.yearTotals.isEmpty()) {
        ReportTableData years;
        years.columns = {QStringLiteral("Viti"),       QStringLiteral("Qira"),      QStringLiteral("Ditë pune"),
                         QStringLiteral("Të ardhura"), QStringLiteral("Shpenzime"), QStringLiteral("Fitimi bruto"),
                         QStringLiteral("Çmimi mes./ditë"), QStringLiteral("Ndryshimi i të ardhurave")};
        bool current = false;
        for (int i = 0; i < d.yearTotals.size(); ++i) {
            const RepYear &y = d.yearTotals[i];
            current = current || y.year == now.date().year();
            QString change = QStringLiteral("—");
            if (i > 0 && d.yearTotals[i - 1].revenue != 0) {
                const double before = d.yearTotals[i - 1].revenue;
                change = (y.revenue >= before ? QStringLiteral("+") : QString()) +
                         fmtNum((y.revenue - before) / before * 100, 1) + QLatin1Char('%');
            }
            years.rows.append({plain(y.year), fmtNum(double(y.rentals)), fmtNum(double(y.days)), cash(y.revenue),
                               y.expenses > 0 ? cash(y.expenses) : QStringLiteral("—"), cash(y.revenue - y.expenses),
                               y.days >= 1 ? cash(y.revenue / double(y.days)) : QStringLiteral("—"), change});
        }
        QList<QWidget *> children{reportTable(years)};
        if (current)
            children << reportNote(QStringLiteral("Viti ") + plain(now.date().year()) +
                                   QStringLiteral(" është ende në vazhdim."));
        addCard(reportCard(QStringLiteral("Krahasimi i viteve"), children));
    }

    const ClientReport &c = d.clients;
    if (!c.rows.isEmpty()) {
        auto stat = [this](const QString &label, const QString &value) -> QWidget * {
            return new StatBox(label, value, m_layout.statCompact);
        };
        KpiGridOptions sg;
        sg.columns = m_layout.statColumns;
        sg.gap = 12;
        auto *stats = new KpiGrid({stat(QStringLiteral("Klientë në periudhë"), fmtNum(double(c.rows.size()))),
                                   stat(QStringLiteral("Klientë të rinj"), fmtNum(double(c.newN()))),
                                   stat(QStringLiteral("Klientë të kthyer"), fmtNum(double(c.returning()))),
                                   stat(QStringLiteral("Klientë gjithsej"), fmtNum(double(c.clients))),
                                   stat(QStringLiteral("Qira për klient"), fmtNum(c.avgQira(), 1)),
                                   stat(QStringLiteral("Të ardhura për klient"), cash(c.avgRev()))},
                                  sg);
        stats->setObjectName(QStringLiteral("clientStats"));
        addCard(reportCard(
            QStringLiteral("Raporti i klientëve"),
            {stats, reportNote(QStringLiteral(
                        "I ri = qiraja e parë e klientit bie në këtë periudhë; i kthyer = kishte qira para saj. "
                        "Mesataret llogariten mbi klientët me qira në periudhë; «gjithsej» numëron të gjithë "
                        "klientët e regjistruar."))}));

        double sum = 0;
        qint64 repeat = 0;
        for (const ClientRow &row : c.rows) {
            sum += row.revenue;
            if (row.rentals > 1)
                ++repeat;
        }
        ReportTableData top;
        top.columns = {QStringLiteral("Klienti"), QStringLiteral("Telefoni"), QStringLiteral("Lloji"),
                       QStringLiteral("Qira"),    QStringLiteral("Ditë"),     QStringLiteral("Të ardhura"),
                       QStringLiteral("Pesha")};
        const int shown = m_choices.allClients ? int(c.rows.size()) : std::min<int>(10, int(c.rows.size()));
        for (int i = 0; i < shown; ++i) {
            const ClientRow &row = c.rows[i];
            const auto &rentals = row.summary.rentals();
            QString name = rentals.isEmpty() ? QString() : rentals.first()->client->name.trimmed();
            const QString nationality = row.summary.nationality();
            if (!nationality.isEmpty())
                name += QLatin1Char('\n') + nationality;
            const QString phone = row.summary.phone();
            top.rows.append({name, phone.isEmpty() ? QStringLiteral("—") : phone,
                             row.isNew ? QStringLiteral("I ri") : QStringLiteral("I kthyer"), plain(row.rentals),
                             plain(row.days), cash(row.revenue), pct(row.revenue, sum)});
        }
        auto *foot = new QWidget;
        auto *fh = new QHBoxLayout(foot);
        fh->setContentsMargins(0, 0, 0, 0);
        fh->addWidget(reportNote(plain(repeat) +
                                 QStringLiteral(" klientë janë kthyer më shumë se një herë në këtë periudhë.")),
                      1);
        if (c.rows.size() > 10) {
            auto *more = new QPushButton(m_choices.allClients
                                             ? QStringLiteral("Shfaq vetëm 10")
                                             : QStringLiteral("Shfaq të gjithë (") + plain(c.rows.size()) +
                                                   QLatin1Char(')'));
            more->setObjectName(QStringLiteral("allClientsButton"));
            more->setProperty("kavloRole", QStringLiteral("text"));
            connect(more, &QPushButton::clicked, this, [this] { setAllClients(!m_choices.allClients); });
            fh->addWidget(more, 0, Qt::AlignVCenter);
        }
        addCard(reportCard(QStringLiteral("Klientët kryesorë"), {reportTable(top), foot}));
    }

    if (!r.nationalities.isEmpty()) {
        ReportTableData groups;
        groups.columns = {QStringLiteral("Shtetësia"), QStringLiteral("Qira"), QStringLiteral("Ditë"),
                          QStringLiteral("Të ardhura"), QStringLiteral("Pesha")};
        for (const RepGroup &g : r.nationalities)
            groups.rows.append(
                {g.nationality, plain(g.count), plain(g.days), cash(g.revenue), pct(g.revenue, t.revenue)});
        addCard(reportCard(QStringLiteral("Sipas shtetësisë së klientit"),
                           {reportTable(groups),
                            reportNote(QStringLiteral("Ndihmon të shihni nga cilat vende vijnë klientët, p.sh. për "
                                                      "fushatat e reklamave."))}));
    }
    return content;
}

} // namespace kavlo
