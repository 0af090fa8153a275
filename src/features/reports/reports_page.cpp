/*
 * Shows the fleet report for a chosen month, year, period or all time, and hands the same figures
 * to the CSV export. Setters change m_choices and ask for one queued refresh; refresh updates the
 * header, makes the section widgets if needed and fills them from derived(). derived() is the
 * single source of figures: it answers from kept results where its key matches and otherwise
 * computes, partly on a small thread pool. Workers read members and locals by reference, so each
 * function that starts them waits for them before it returns. Sections keep pointers to their
 * widgets in m_sections, which must be reset whenever those widgets go.
 */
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
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace kavlo {

namespace {

// Stands for "no single car" both in m_choices.carId and as the value of the first item in the car
// list.
const QString kAll = QStringLiteral("all");
// Indexed from 0 for January, unlike monthName, which counts from 1. Used for the heat map's
// columns and the chart's bars.
const QString kMonthShort[12] = {QStringLiteral("jan"), QStringLiteral("shk"), QStringLiteral("mar"),
                                 QStringLiteral("pri"), QStringLiteral("maj"), QStringLiteral("qer"),
                                 QStringLiteral("kor"), QStringLiteral("gus"), QStringLiteral("sht"),
                                 QStringLiteral("tet"), QStringLiteral("nën"), QStringLiteral("dhj")};

QString plain(qint64 n) { return QString::number(n); }

QString carName(const Car &car) { return car.label() + QLatin1Char('\n') + car.plate; }

// The heat map of cars by month in `metric`: a row of texts per car, each cell coloured by
// its share of the largest.
ReportTableData heatTable(const YearMatrix &matrix, const QList<Shared<Car>> &cars, const QString &metric,
                          const QString &cur)
{
    auto cash = [&cur](double v) { return money(std::round(v), cur); };
    // Picks the figure to show: "rev" is revenue, "exp" is expenses, and other values read as
    // rented days.
    auto valueOf = [&metric](const RepMonth &m) {
        return metric == QLatin1String("rev") ? m.revenue
               : metric == QLatin1String("exp") ? m.expenses
                                                : double(m.days);
    };
    ReportTableData heat;
    heat.columns << QStringLiteral("Automjeti");
    for (const QString &m : kMonthShort)
        heat.columns << m;
    heat.columns << QStringLiteral("Totali");
    // Starting at 1 keeps the later division by the maximum valid when the whole year is zero.
    double maximum = 1.0;
    for (const auto &row : matrix)
        for (const RepMonth &m : row.second)
            maximum = std::max(maximum, valueOf(m));
    QList<QList<double>> values;
    // Matrix rows and cars are matched by position, so both must come from the same car list in
    // the same order; the shorter one ends the loop.
    for (int i = 0; i < matrix.size() && i < cars.size(); ++i) {
        const Car &car = *cars[i];
        QStringList cells{carName(car)};
        QList<double> vals;
        double total = 0;
        for (const RepMonth &m : matrix[i].second) {
            const double x = valueOf(m);
            vals.append(x);
            // Months at or below zero show an empty cell and are left out of the row's total, so
            // the total equals the sum of what can be seen, apart from rounding.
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
    // The table calls this long after heatTable has returned, so the values and the maximum are
    // captured by copy.
    heat.cellColor = [values, maximum](int row, int column) -> std::optional<QColor> {
        // Column 0 is the car and column 13 the total; neither is coloured. Months fill columns 1
        // to 12, so column 1 reads value 0.
        if (column < 1 || column > 12 || row < 0 || row >= values.size())
            return std::nullopt;
        const double x = values[row].value(column - 1);
        if (x <= 0)
            return std::nullopt;
        QColor c = QColor::fromRgba(0xFF1E3FA8);
        // The opacity runs from just above 0.08 to 0.58. With a maximum of 20 days, 10 days give
        // 10 / 20 * 0.5 + 0.08 = 0.33, so even small values stay visible.
        c.setAlphaF(float(x / maximum * 0.5 + 0.08));
        return c;
    };
    return heat;
}

// Two widgets one above the other, `gap` apart.
QWidget *stacked(QWidget *top, QWidget *bottom, int gap)
{
    // The layout makes both widgets children of the new one. That one has no parent yet: the
    // caller must place it in a layout.
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(gap);
    v->addWidget(top);
    v->addWidget(bottom);
    return w;
}

// The threads the report's pieces are worked out on, side by side: the global pool may be
// busy with a page's background work, which a switch would wait behind.
QThreadPool *reportThreads()
{
    // Made once, on first use, and owned by the application object. Three threads match the three
    // tasks derived() can start at once; the calling thread does the client report meanwhile.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool(qApp);
        p->setMaxThreadCount(3);
        return p;
    }();
    return pool;
}

QWidget *spacer(int h)
{
    auto *w = new QWidget;
    w->setFixedHeight(h);
    return w;
}

} // namespace

// Modes other than "muaji" and "viti" are named by the range's own days, so for those the range
// must be worked out first. The result is the page title's ending and also feeds the exported
// file's name.
QString reportPeriodLabel(const QString &mode, int year, int month, const ReportPeriod &range)
{
    if (mode == QLatin1String("muaji"))
        return monthName(month) + QLatin1Char(' ') + QString::number(year);
    if (mode == QLatin1String("viti"))
        return QStringLiteral("Viti ") + QString::number(year);
    return fmtD(range.start) + QStringLiteral(" – ") + fmtD(range.lastDay());
}

// Builds the parts that live as long as the page, then makes the first refresh directly. m_layout
// has to be set before that refresh, because makeSections reads it for columns and density.
ReportsPage::ReportsPage(QWidget *parent) : QWidget(parent), m_store(KavloStore::of(this))
{
    setObjectName(QStringLiteral("reportsPage"));
    const QDateTime now = m_store->clock().now();
    // The page opens on the current month, by the store's clock rather than the system's, the same
    // clock derived() uses.
    m_choices.year = now.date().year();
    m_choices.month = now.date().month();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The page's colour is the window's behind it: filling it again costs a window's worth of
    // pixels on every paint.
    m_scroll->viewport()->setAutoFillBackground(false);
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
    // Holds the first place in the row for the mode toggle, which refreshHeader makes on its first
    // run.
    m_toggleSlot = new QWidget;
    auto *slotLayout = new QHBoxLayout(m_toggleSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(m_toggleSlot);
    // Each item's value is the month number as text, which the change handler turns back with
    // toInt.
    QList<DropdownItem> months;
    for (int m = 1; m <= 12; ++m)
        months.append({QString::number(m), monthName(m)});
    m_month = new DropdownField(QStringLiteral("Muaji"), months);
    m_month->setFixedWidth(170);
    m_year = new DropdownField(QStringLiteral("Viti"));
    m_year->setFixedWidth(120);
    // One options object serves both date fields. The icon label and the tap handler are replaced
    // before the second field is made: a widget can have only one parent, and each field must pick
    // its own end of the period.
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
    // The stretch has to stay last: refresh inserts the sections just before it, and it takes up
    // the spare height below them.
    m_body->addStretch(1);

    // An empty value is ignored here; toInt would make it 0, which setMonth would clamp to
    // January.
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
    // exportData() runs at the click and is passed by value, so later changes on the page don't
    // alter a file whose dialog is still open.
    connect(m_export, &QPushButton::clicked, this, [this] { runAction(this, exportReportCsv(this, exportData())); });
    connect(m_store, &KavloStore::changed, this, &ReportsPage::storeChanged);
    // Width changes of the scrolled body reach eventFilter, which decides whether another layout
    // is due.
    body->installEventFilter(this);
    m_layout = layoutFor(body->width());
    refresh();
}

// m_choices.carId itself is left alone, so the rest of the page must ask here instead of reading
// the choice directly.
QString ReportsPage::effectiveCar() const
{
    // A car deleted since it was chosen reads as all cars.
    return m_choices.carId != kAll && m_store->cars().contains(m_choices.carId) ? m_choices.carId : kAll;
}

// Looks in three places in turn: the result shown now, a few recent results, then a new
// computation that still reuses a kept year. The reference points at m_derived, so it holds its
// figures until a later call with another key replaces them.
const ReportsPage::Derived &ReportsPage::derived()
{
    const StoreData &data = m_store->data();
    const QDateTime now = m_store->clock().now();
    // Only the choices the mode reads: a period picked while the month shows leaves the month.
    const QString &mode = m_choices.mode;
    const bool byYear = mode == QLatin1String("muaji") || mode == QLatin1String("viti");
    const bool byPeriod = mode == QLatin1String("periudha");
    // Choices the mode ignores are set to a fixed value, so changing them causes no work: in
    // "viti" the month is 0 whether 3 or 5 is chosen. Today's date is part of the key because the
    // results depend on the current day as well as the data.
    const Key key{data.revision,
                  now.date(),
                  mode,
                  byYear ? m_choices.year : 0,
                  mode == QLatin1String("muaji") ? m_choices.month : 0,
                  byPeriod ? m_choices.from : std::nullopt,
                  byPeriod ? m_choices.to : std::nullopt,
                  effectiveCar()};
    if (m_key && *m_key == key)
        return m_derived;
    // Choices shown a moment ago come back without a computation.
    std::erase_if(m_recent, [&](const auto &r) { return r.first.revision != key.revision; });
    // After the erase above, what remains has the current revision. Such entries are added only
    // while m_key has that revision too, so m_key is set whenever one is found.
    const auto back = std::find_if(m_recent.begin(), m_recent.end(), [&](const auto &r) { return r.first == key; });
    if (back != m_recent.end()) {
        // Result and key are swapped as a pair, so the entry now holds what was shown until now.
        // With A, B, C kept and D shown, asking for B leaves A, C, D after the rotation, and A is
        // the first to go.
        std::swap(back->second, m_derived);
        std::swap(back->first, *m_key);
        std::rotate(back, back + 1, m_recent.end()); // what was shown, kept the longest
        return m_derived;
    }
    if (m_key && m_key->revision == key.revision) {
        if (m_recent.size() == 3)
            m_recent.erase(m_recent.begin());
        // A copy, not a move: the computation below still reads the years and the year totals from
        // the old m_derived.
        m_recent.emplace_back(*m_key, m_derived);
    }
    ++m_computes;
    // The order matters: the client basis is built from this one, and the workers started further
    // down read it as well, so it must be current before either.
    m_basis.update(data);
    const QList<ClientSummary> clients = m_store->clients();
    m_clientBasis.update(clients, m_basis, data.rentals.version());
    // The year sections do not follow the period: a period switch keeps them.
    const bool sameData = m_key && m_key->revision == key.revision && m_key->carId == key.carId;
    Derived d;
    // The range comes first because the shown year, the report and the label are taken from it.
    d.range = reportRange(m_basis, m_choices.mode, m_choices.year, m_choices.month, m_choices.from, m_choices.to, now);
    // Outside the month and year modes the year sections follow the year the range starts in: a
    // period from 20 November 2024 to 10 January 2025 shows 2024.
    d.shownYear = byYear ? m_choices.year : d.range.start.date().year();
    // The last few years shown, for a switch back to one of them.
    const auto kept = std::find_if(m_years.begin(), m_years.end(), [&](const KeptYear &y) {
        // The revision is part of the match, so a year kept from older data is never taken.
        return y.revision == key.revision && y.carId == key.carId && y.year == d.shownYear;
    });
    const bool newYear = kept == m_years.end();
    const QList<Shared<Car>> cars = reportCars(m_store->carsSorted(), key.carId);
    // The report and a year's figures read the data and the bases alone, and over a large
    // company's years each takes milliseconds: on the report's threads while this one makes the
    // client report. Its thousands of rows stay here: a worker's heap hands its pages back
    // between switches, and taking them again costs more than the rows. Nothing changes the
    // data or the bases until they are done.
    const QDateTime start = d.range.start, end = d.range.end;
    const QString carId = key.carId;
    const int shownYear = d.shownYear;
    // The worker uses the car list and the basis by reference, without a lock. That holds because
    // neither changes until the guard below has waited for it.
    QFuture<ReportResult> report = QtConcurrent::run(reportThreads(), [&cars, this, start, end] {
        return computeReport(cars, m_basis, start, end);
    });
    // A new year's heat map is thousands of texts: made there too, for the metric shown.
    struct YearFigures {
        YearMatrix matrix;
        QList<RepMonth> months;
        ReportTableData heat;
    };
    // Copies for the worker, also stored beside the finished heat table so that fillYearSections
    // can tell whether the table fits what it has to show.
    const QString heatMetric = m_choices.heatMetric, currency = m_store->currency();
    QFuture<YearFigures> yearFigures;
    if (newYear)
        yearFigures = QtConcurrent::run(reportThreads(), [&, shownYear, heatMetric, currency] {
            // The steps build on each other: the month totals and the heat table are both made
            // from the matrix.
            YearFigures y;
            y.matrix = yearMatrix(m_basis, shownYear, cars);
            y.months = monthTotals(y.matrix, shownYear, cars.size());
            y.heat = heatTable(y.matrix, cars, heatMetric, currency);
            return y;
        });
    QFuture<QList<RepYear>> totals;
    if (!sameData)
        totals = QtConcurrent::run(reportThreads(), [&] { return yearTotals(m_basis, cars); });
    // A future never started waits for ever; these are waited for on every way out.
    const auto joined = qScopeGuard([&] {
        // The guard is declared after the car list and the futures, so it runs before they are
        // destroyed, even when a step below throws. Otherwise a worker could read locals that are
        // gone.
        report.waitForFinished();
        if (newYear)
            yearFigures.waitForFinished();
        if (!sameData)
            totals.waitForFinished();
    });
    d.clients = computeClientReport(clients, m_clientBasis, m_basis, start, end, carId);
    // The list of years to choose from depends on the data and the day but not on the chosen
    // period, so a switch of period takes it from the previous result.
    const std::pair<quint64, QDate> yearsOf{key.revision, key.today};
    d.years = m_yearsOf == yearsOf ? m_derived.years : reportYears(m_basis, now);
    m_yearsOf = yearsOf;
    // Blocks until the worker is done; the client report above has used the time meanwhile.
    d.report = report.result();
    // A kept year brings its old generation number along, which lets the sections see that their
    // content still fits. The heat table isn't filled here; fillYearSections takes its own kept
    // copy or makes one from the matrix.
    if (!newYear) {
        std::rotate(kept, kept + 1, m_years.end()); // the latest used last, the last to go
        d.matrix = m_years.back().matrix;
        d.months = m_years.back().months;
        d.yearGeneration = m_years.back().generation;
    } else {
        const YearFigures &y = yearFigures.result();
        d.matrix = y.matrix;
        d.months = y.months;
        d.heat = y.heat;
        d.heatMetric = heatMetric;
        d.heatCurrency = currency;
        // A fresh number marks new year figures. The section keys compare this number instead of
        // comparing whole matrices.
        d.yearGeneration = ++m_generations;
        // Three years are kept. The front is the one used longest ago, since a reused year is
        // rotated to the back.
        if (m_years.size() == 3)
            m_years.erase(m_years.begin());
        m_years.push_back({key.revision, key.carId, d.shownYear, d.matrix, d.months, d.yearGeneration});
    }
    // Must come before m_derived is overwritten, because for the same data and car the totals are
    // copied from the old result.
    d.yearTotals = sameData ? m_derived.yearTotals : totals.result();
    d.label = reportPeriodLabel(m_choices.mode, m_choices.year, m_choices.month, d.range);
    // Result and key are replaced together at the end; a key without its result would make the
    // next call return the wrong figures.
    m_derived = std::move(d);
    m_key = key;
    return m_derived;
}

// Takes what derived() holds for the current choices, so the file and the page agree. The year
// comparison comes from yearTotals; d.years holds just the year numbers for the dropdown.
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
// The year is taken as given, even if the dropdown doesn't offer it; refreshHeader deals with that
// case.
void ReportsPage::setYear(int year)
{
    if (m_choices.year == year)
        return;
    m_choices.year = year;
    scheduleRefresh();
}
// The comparison uses the clamped month, so 13 while December is chosen changes nothing.
void ReportsPage::setMonth(int month)
{
    if (m_choices.month == std::clamp(month, 1, 12))
        return;
    m_choices.month = std::clamp(month, 1, 12);
    scheduleRefresh();
}
// Both ends are cut to the start of their day, so two picks on the same day give equal keys in
// derived(). An absent end stays absent. There is no test for equal values: a repeated choice
// costs a refresh but no new computation.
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
// The metric isn't part of the key in derived(), so a switch reuses the figures and only the heat
// map is filled again.
void ReportsPage::setHeatMetric(const QString &metric)
{
    if (m_choices.heatMetric == metric)
        return;
    m_choices.heatMetric = metric;
    scheduleRefresh();
}
// Affects how many client rows fillSections lists; the figures stay as they are.
void ReportsPage::setAllClients(bool all)
{
    if (m_choices.allClients == all)
        return;
    m_choices.allClients = all;
    scheduleRefresh();
}

// Works through the guarded pointer alone, because the page may be destroyed while the date dialog
// is open.
QCoro::Task<> ReportsPage::pickDay(QPointer<ReportsPage> self, bool from)
{
    const std::optional<QDateTime> current = from ? self->m_choices.from : self->m_choices.to;
    const Clock *clock = &self->m_store->clock();
    // The dialog starts at the day already chosen for this end, or at today if there is none.
    auto pick = pickDate(self, current ? current : std::optional(clock->today()), false, clock);
    const std::optional<QDateTime> day = co_await std::move(pick);
    // Ends quietly when the page is gone or the dialog gave no day. The page test comes first,
    // since the lines below use the page.
    if (!self || !day)
        co_return;
    // The other end is read now, after the wait, so a change made to it meanwhile is kept.
    if (from)
        self->setPeriod(day, self->m_choices.to);
    else
        self->setPeriod(self->m_choices.from, day);
}

// For a hidden page a flag is enough: many changes in a row cost nothing until showEvent sees it,
// and refresh clears it.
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

// Several changes within one turn of the event loop lead to one refresh: the first queues it, the
// others return at the flag. refresh clears the flag, and Qt drops the queued call if the page is
// destroyed first.
void ReportsPage::scheduleRefresh()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &ReportsPage::refresh, Qt::QueuedConnection);
}

ReportsPage::Layout ReportsPage::layoutFor(int width) const
{
    // 32 is the body's left and right margin of 16 each. The client figures sit inside a card and
    // have 44 less, so they can turn compact earlier: a width of 760 leaves 728 for the key
    // figures, not dense, but 684 inside the card, which is below 700.
    const int inner = std::max(0, width - 32);
    const int card = std::max(0, inner - 44);
    return Layout{reportGridColumns(inner), inner < 700, reportGridColumns(card), card < 700};
}

bool ReportsPage::eventFilter(QObject *watched, QEvent *event)
{
    // The list's width, not the page's: a shown scroll bar takes its share.
    if (watched == m_scroll->widget() && event->type() == QEvent::Resize) {
        // A refresh is asked for only when the width crosses into another layout; other resizes
        // are left to Qt. The event is passed on in either case.
        const Layout l = layoutFor(m_scroll->widget()->width());
        if (!(l == m_layout)) {
            m_layout = l;
            scheduleRefresh();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Brings the title and the controls in line with the choices. Assumes the store has cars, as
// refresh returns earlier for an empty fleet.
void ReportsPage::refreshHeader()
{
    const Derived &d = derived();
    m_header->titleLine()->setText(QStringLiteral("Raport i kavlës — ") + d.label);

    // Made once and kept. Its slot was put into the row by the constructor, so it still appears
    // before the other controls.
    if (!m_toggle) {
        m_toggle = new SegmentToggle(m_choices.mode,
                                     {{QStringLiteral("muaji"), QStringLiteral("Muaji")},
                                      {QStringLiteral("viti"), QStringLiteral("Viti")},
                                      {QStringLiteral("periudha"), QStringLiteral("Periudhë")},
                                      {QStringLiteral("gjitha"), QStringLiteral("Gjithë kohën")}},
                                     [this](const QVariant &v) { setMode(v.toString()); });
        m_toggle->setObjectName(QStringLiteral("periodToggle"));
        m_toggleSlot->layout()->addWidget(m_toggle);
    }
    m_toggle->setValue(m_choices.mode);

    const QString &mode = m_choices.mode;
    const bool month = mode == QLatin1String("muaji");
    const bool byYear = month || mode == QLatin1String("viti");
    const bool period = mode == QLatin1String("periudha");
    // Each mode shows just the controls it reads; in "gjitha" the month, year and both dates are
    // hidden.
    m_month->setVisible(month);
    m_year->setVisible(byYear);
    m_from->setVisible(period);
    m_to->setVisible(period);

    {
        // Values set by the page must not come back as the user's choice. Without the blockers a
        // year shown in place of one not offered could be written into m_choices through the
        // change handler.
        const QSignalBlocker b1(m_month), b2(m_year), b3(m_car);
        m_month->setValue(QString::number(m_choices.month));
        QList<DropdownItem> years;
        for (int y : d.years)
            years.append({QString::number(y), QString::number(y)});
        if (m_year->items() != years)
            m_year->setItems(years);
        // A year no longer offered shows the latest while the report keeps it.
        const bool offered = d.years.contains(m_choices.year);
        // With 2019 chosen and a list ending in 2025, the field shows 2025 while m_choices.year
        // stays 2019. With no years to offer, the chosen one is shown.
        m_year->setValue(QString::number(offered || d.years.isEmpty() ? m_choices.year : d.years.last()));
        // Five hundred cars are a long list to fill again: only when the cars changed.
        const quint64 carsVersion = m_store->data().cars.version();
        // The version tells cheaply that the cars may have changed; the item lists are then
        // compared, so a change that alters no id, label or plate doesn't refill the field. An
        // empty list forces the first fill.
        if (m_carsVersion != carsVersion || m_car->items().isEmpty()) {
            QList<DropdownItem> cars{{kAll, QStringLiteral("Të gjitha automjetet")}};
            for (const Shared<Car> &c : m_store->carsSorted())
                cars.append({c->id, c->label() + QStringLiteral(" · ") + c->plate});
            if (m_car->items() != cars)
                m_car->setItems(cars);
            m_carsVersion = carsVersion;
        }
        // Set on each refresh, because a deleted car must fall back to the item for all cars.
        m_car->setValue(effectiveCar());
    }
    m_from->setText(m_choices.from ? fmtD(*m_choices.from) : QString());
    m_to->setText(m_choices.to ? fmtD(*m_choices.to) : QString());
}

void ReportsPage::refresh()
{
    // Cleared before the work starts, so a change arriving during the refresh can queue another
    // one.
    m_pending = false;
    m_dirty = false;
    ++m_refreshes;
    const bool empty = m_store->cars().isEmpty();
    m_emptyFleet->setVisible(empty);
    m_header->setVisible(!empty);
    // Filling the sections can change the height of the body and move the view, so the position is
    // taken here and set again at the end.
    const int scroll = m_scroll->verticalScrollBar()->value();
    // The sections are made again only for another layout; otherwise they take the new values.
    if (m_content && (empty || !(m_sections.layout == m_layout))) {
        // deleteLater leaves the old widgets alive until control is back in the event loop. The
        // section pointers lead into them, so they are reset in the same step.
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
        m_sections = {};
    }
    // Without cars there is nothing to compute: the notice is visible, the header hidden, and the
    // content was removed above.
    if (empty)
        return;
    refreshHeader();
    if (!m_content) {
        makeSections();
        // One before the last item, which is the stretch added by the constructor.
        m_body->insertWidget(m_body->count() - 1, m_content);
    }
    fillSections();
    // A changed section's new size climbs the nested layouts one level per turn of the event
    // loop, and each turn paints what moved meanwhile: lay them out now, innermost first (the
    // reverse of findChildren's order), for one paint.
    QWidget *body = m_scroll->widget();
    const QList<QWidget *> inside = body->findChildren<QWidget *>();
    for (auto it = inside.crbegin(); it != inside.crend(); ++it)
        if (QLayout *l = (*it)->layout())
            l->activate();
    body->layout()->activate();
    // Delivers the viewport's waiting layout request now, ahead of the next line: a scroll bar
    // clamps a value to the range it has at that moment, so the range should fit the new height
    // first.
    QCoreApplication::sendPostedEvents(m_scroll->viewport(), QEvent::LayoutRequest);
    m_scroll->verticalScrollBar()->setValue(scroll);
}

namespace {

// The cars of a report from the most rented days and from the most revenue; equal values keep
// the store's car order. Sorted as places in the list: a car is dear to copy.
std::pair<std::vector<const RepCar *>, std::vector<const RepCar *>> carOrders(const ReportResult &r)
{
    // The pointers lead into r.perCar, so the report must outlive the result and its list must not
    // change meanwhile.
    std::vector<const RepCar *> byDays, byRevenue;
    byDays.reserve(size_t(r.perCar.size()));
    for (const RepCar &c : r.perCar)
        byDays.push_back(&c);
    // Copied before the first sort, so that equal revenues keep the report's order and not the
    // order by days.
    byRevenue = byDays;
    std::stable_sort(byDays.begin(), byDays.end(), [](const RepCar *a, const RepCar *b) { return a->days > b->days; });
    std::stable_sort(byRevenue.begin(), byRevenue.end(),
                     [](const RepCar *a, const RepCar *b) { return a->revenue > b->revenue; });
    return {std::move(byDays), std::move(byRevenue)};
}

// The per-car section's two lists of meters.
std::pair<QList<MeterRow>, QList<MeterRow>> carMeters(const ReportResult &r, const QString &cur)
{
    // Amounts are rounded for display only, after the sums are made. Two cars of 10.4 show as 10
    // and 10, while their total of 20.8 shows as 21.
    auto cash = [&cur](double v) { return money(std::round(v), cur); };
    const auto [byDays, byRevenue] = carOrders(r);
    // The car's label for both lists, made once.
    std::vector<QString> labels(size_t(r.perCar.size()));
    // The pointer's distance from the start of perCar is the car's place in the labels. A null
    // string means the label isn't made yet. The vector has its full size from the start, so the
    // returned references stay valid.
    const auto labelOf = [&](const RepCar *c) -> const QString & {
        QString &l = labels[size_t(c - r.perCar.data())];
        if (l.isNull())
            l = c->car->label();
        return l;
    };
    // The bar length is the car's days over the period's days: 15 of 30 gives 0.5. A period
    // without days gives 0.
    QList<MeterRow> use;
    use.reserve(qsizetype(byDays.size()));
    for (const RepCar *c : byDays)
        use.append({c->car->plate, labelOf(c), pct(double(c->days), double(r.days)),
                    r.days > 0 ? double(c->days) / double(r.days) : 0});
    // Bars are measured against the best earner, not the total: revenues of 800 and 400 give 1 and
    // 0.5. Starting at 0 means that without positive revenue all bars are empty.
    double top = 0;
    for (const RepCar *c : byRevenue)
        top = std::max(top, c->revenue);
    QList<MeterRow> earned;
    earned.reserve(qsizetype(byRevenue.size()));
    for (const RepCar *c : byRevenue)
        earned.append({c->car->plate, labelOf(c), cash(c->revenue), top > 0 ? c->revenue / top : 0});
    return {std::move(use), std::move(earned)};
}

// The per-car section's table, by revenue.
ReportTableData carTable(const ReportResult &r, const QString &cur)
{
    const RepTot &t = r.totals;
    auto cash = [&cur](double v) { return money(std::round(v), cur); };
    const double profit = t.revenue - t.expenses;
    // The same order as the revenue meters, so a car has the same place in both.
    const std::vector<const RepCar *> byRevenue = carOrders(r).second;
    ReportTableData cars;
    cars.columns = {QStringLiteral("Automjeti"),       QStringLiteral("Qira"),      QStringLiteral("Ditë pune"),
                    QStringLiteral("Shfrytëzimi"),     QStringLiteral("Të ardhura"), QStringLiteral("Shpenzime"),
                    QStringLiteral("Fitimi bruto"),    QStringLiteral("Çmimi mes./ditë"),
                    QStringLiteral("Ditë/qira"),       QStringLiteral("Km"),        QStringLiteral("Dëmtime të reja"),
                    QStringLiteral("Pesha")};
    cars.rows.reserve(qsizetype(byRevenue.size()));
    for (const RepCar *car : byRevenue) {
        const RepCar &c = *car;
        // A dash stands where there is nothing to show or to divide by: 900 over 6 days gives a
        // price of 150, while a car without rented days gets the dash.
        cars.rows.append({car->car->label() + QLatin1Char('\n') + c.car->plate, fmtNum(double(c.rentals)),
                          fmtNum(double(c.days)),
                          pct(double(c.days), double(r.days)), cash(c.revenue),
                          c.expenses > 0 ? cash(c.expenses) : QStringLiteral("—"), cash(c.revenue - c.expenses),
                          c.days >= 1 ? cash(c.revenue / double(c.days)) : QStringLiteral("—"),
                          c.started >= 1 ? fmtNum(double(c.startedDays) / double(c.started), 1)
                                         : QStringLiteral("—"),
                          c.km >= 1 ? fmtNum(double(c.km)) : QStringLiteral("—"),
                          c.damages >= 1 ? plain(c.damages) : QStringLiteral("—"),
                          pct(c.revenue, t.revenue)});
    }
    // The foot is taken from the report's totals, not added up from the rows. Its utilisation
    // divides by the days of the whole fleet, while a row divides by the days of the period.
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
    return cars;
}

// A place in the content's column for a section that comes and goes: its widgets live only
// while it shows, so what a user or a test finds in the content is what the report holds.
QWidget *placeIn(QVBoxLayout *column)
{
    auto *holder = new QWidget;
    auto *v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // Hidden until openPlace, so an unused place takes no room in the column.
    holder->hide();
    column->addWidget(holder);
    return holder;
}

// The widgets of a place: 16 of space above each card.
QVBoxLayout *openPlace(QWidget *holder)
{
    holder->show();
    // The cast relies on placeIn having given the holder a QVBoxLayout, so pass only holders made
    // there.
    return static_cast<QVBoxLayout *>(holder->layout());
}

void addCardTo(QVBoxLayout *v, QWidget *card)
{
    v->addWidget(spacer(16));
    v->addWidget(card);
}

// Empties a place so that it can be filled again. The caller must also drop its own pointers to
// the widgets inside, as they are deleted soon after.
void clearPlace(QWidget *holder)
{
    holder->hide();
    QLayout *l = holder->layout();
    while (QLayoutItem *item = l->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Taking the widget off its parent makes it vanish from findChildren at once, although
            // deletion waits for the event loop. The layout item is separate: takeAt hands it
            // over, so it is deleted here.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

// Counts content instead of asking for visibility, because the children of a hidden page are not
// visible even when their section is filled.
bool placeShown(QWidget *holder)
{
    return holder->layout()->count() > 0;
}

} // namespace

// Makes the frame of the page without any figures: the places in their order on screen, each still
// empty. fillSections has to follow, as refresh does, to put content in.
void ReportsPage::makeSections()
{
    m_sections = {};
    Sections &s = m_sections;
    // Remembers the layout these widgets are made for; refresh compares it with m_layout to decide
    // whether they can stay.
    s.layout = m_layout;
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("reportsContent"));
    auto *v = new QVBoxLayout(m_content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    s.column = v;

    // Key figures; the grid is made by fillSections, which knows the profit's tone.
    v->addWidget(spacer(16));
    // The grid's later position in the column, here 1, right after the first spacer. Items added
    // below move down when it is inserted.
    s.kpisAt = v->count();
    v->addWidget(spacer(12));
    s.sentence = reportNote(QString());
    s.sentence->setObjectName(QStringLiteral("reportSummary"));
    s.sentence->setContentsMargins(4, 0, 4, 0);
    v->addWidget(s.sentence);

    s.emptyPeriod = placeIn(v);
    s.cars = placeIn(v);
    s.categories = placeIn(v);
    s.month = placeIn(v);
    s.heat = placeIn(v);
    s.years = placeIn(v);
    s.clients = placeIn(v);
    s.nationalities = placeIn(v);
}

// Puts the current figures into the sections. Each follows one pattern: without data its place is
// cleared and its pointers set to null, with widgets present they take new values, and otherwise
// the widgets are made.
void ReportsPage::fillSections()
{
    const Derived &d = derived();
    Sections &s = m_sections;
    const ReportResult &r = d.report;
    const RepTot &t = r.totals;
    const QString cur = m_store->currency();
    auto cash = [&cur](double v) { return money(std::round(v), cur); };
    const double profit = t.revenue - t.expenses;
    const QDateTime now = m_store->clock().now();
    // The per-car texts, a row of figures for each of hundreds of cars, are made on a report
    // thread while this one fills the other sections; their widgets take them last.
    const bool none = t.rentals == 0 && t.expenses == 0;
    QFuture<std::pair<QList<MeterRow>, QList<MeterRow>>> metersMade;
    QFuture<ReportTableData> carTableMade;
    if (!none) {
        // The report is read by reference out of m_derived, so nothing may replace that result
        // before the guard below has waited. The currency is copied.
        metersMade = QtConcurrent::run(reportThreads(), [&r, cur] { return carMeters(r, cur); });
        carTableMade = QtConcurrent::run(reportThreads(), [&r, cur] { return carTable(r, cur); });
    }
    const auto joined = qScopeGuard([&] {
        // Covers every way out of the function. With nothing to report no task was started, and
        // waiting for such a future would never end.
        if (!none) {
            metersMade.waitForFinished();
            carTableMade.waitForFinished();
        }
    });

    // Key figures.
    const KavloTone profitTone = profit < 0 ? KavloTone::red : KavloTone::green;
    // The order must match that of the tiles below, since later refreshes pair the two by index.
    const QStringList values{cash(t.revenue),
                             cash(t.expenses),
                             cash(profit),
                             fmtNum(double(t.days)),
                             cash(avg(t.revenue, t.days)),
                             pct(double(t.days), double(r.days * r.cars.size()))};
    // Made here on the first fill after makeSections and inserted at the place reserved for it;
    // later fills only change values and the profit's colour.
    if (!s.kpis) {
        auto tile = [this](const char *name, const QString &label, const QString &value, const QString &icon,
                           KavloTone tone, bool highlight = false) -> KpiTile * {
            KpiTile::Options o;
            o.icon = icon;
            o.tone = tone;
            o.highlight = highlight;
            o.dense = m_layout.dense;
            auto *k = new KpiTile(label, value, o);
            k->setObjectName(QLatin1String(name));
            return k;
        };
        s.tiles = {
            tile("kpiRevenue", QStringLiteral("Të ardhura"), values[0], QStringLiteral("payments"), KavloTone::blue,
                 true),
            tile("kpiExpenses", QStringLiteral("Shpenzime"), values[1], QStringLiteral("receipt_long"),
                 KavloTone::amber),
            tile("kpiProfit", QStringLiteral("Fitimi bruto"), values[2], QStringLiteral("trending_up"), profitTone),
            tile("kpiDays", QStringLiteral("Ditë pune"), values[3], QStringLiteral("event_available"),
                 KavloTone::blue),
            tile("kpiPrice", QStringLiteral("Çmimi mesatar ditor"), values[4], QStringLiteral("sell"),
                 KavloTone::blue),
            tile("kpiUse", QStringLiteral("Shfrytëzimi i kavlës"), values[5], QStringLiteral("speed"),
                 KavloTone::blue),
        };
        KpiGridOptions grid;
        grid.columns = m_layout.columns;
        grid.gap = m_layout.dense ? 12 : 16;
        s.kpis = new KpiGrid(QList<QWidget *>(s.tiles.begin(), s.tiles.end()), grid);
        s.kpis->setObjectName(QStringLiteral("reportKpis"));
        s.column->insertWidget(s.kpisAt, s.kpis);
    } else {
        for (qsizetype i = 0; i < s.tiles.size(); ++i)
            s.tiles[i]->setValue(values[i]);
        // Index 2 is the profit, the one tile whose colour depends on its value: red below zero,
        // otherwise green.
        s.tiles[2]->setTone(profitTone);
    }

    // Spells out how the possible days come about, for example 30 days × 10 cars = 300. The parts
    // on reservations and cancellations are added only when there are any.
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
    if (s.sentence->text() != summary)
        s.sentence->setText(summary);

    if (r.categories.isEmpty()) {
        clearPlace(s.categories);
        s.categoryTable = nullptr;
    } else {
        ReportTableData cats;
        cats.columns = {QStringLiteral("Shërbimi"), QStringLiteral("Regjistrime"), QStringLiteral("Shuma"),
                        QStringLiteral("Pesha")};
        // The number of entries is added up here, while the amount in the foot is the report's
        // total expenses, against which the shares are measured too.
        qint64 count = 0;
        for (const RepCat &c : r.categories) {
            count += c.count;
            cats.rows.append({c.category, plain(c.count), cash(c.amount), pct(c.amount, t.expenses)});
        }
        cats.foot = QStringList{QStringLiteral("Totali"), plain(count), cash(t.expenses), QStringLiteral("100%")};
        if (placeShown(s.categories)) {
            s.categoryTable->setData(std::move(cats));
        } else {
            QWidget *table = reportTable(std::move(cats));
            // reportTable returns a widget that contains the table. The inner table is what takes
            // new data on later refreshes, so its pointer is kept.
            s.categoryTable = table->findChild<ReportTable *>();
            addCardTo(openPlace(s.categories), reportCard(QStringLiteral("Shpenzimet sipas shërbimit"), {table}));
        }
    }

    fillYearSections(d, cur, now);

    const ClientReport &c = d.clients;
    if (c.rows.isEmpty()) {
        clearPlace(s.clients);
        s.stats.clear();
        s.topTable = nullptr;
        s.repeatNote = nullptr;
        s.more = nullptr;
    } else {
        // In the order of the labels further down; boxes and figures are paired by index.
        const QStringList figures{fmtNum(double(c.rows.size())), fmtNum(double(c.newN())),
                                  fmtNum(double(c.returning())), fmtNum(double(c.clients)),
                                  fmtNum(c.avgQira(), 1),         cash(c.avgRev())};
        double sum = 0;
        qint64 repeat = 0;
        // Runs over all clients, not just the ten shown, so a share means the same in the short
        // and the long list. Clients with 1, 3 and 2 rentals count as two who came back.
        for (const ClientRow &row : c.rows) {
            sum += row.revenue;
            if (row.rentals > 1)
                ++repeat;
        }
        ReportTableData top;
        top.columns = {QStringLiteral("Klienti"), QStringLiteral("Telefoni"), QStringLiteral("Lloji"),
                       QStringLiteral("Qira"),    QStringLiteral("Ditë"),     QStringLiteral("Të ardhura"),
                       QStringLiteral("Pesha")};
        // Ten rows at most unless all are asked for; with 7 clients both choices list 7.
        const int shown = m_choices.allClients ? int(c.rows.size()) : std::min<int>(10, int(c.rows.size()));
        for (int i = 0; i < shown; ++i) {
            const ClientRow &row = c.rows[i];
            const auto &rentals = row.summary->rentals();
            QString name = rentals.isEmpty() ? QString() : rentals.first()->client->name.trimmed();
            const QString nationality = row.summary->nationality();
            // The nationality goes on a second line under the name, and that line is left out when
            // it is empty.
            if (!nationality.isEmpty())
                name += QLatin1Char('\n') + nationality;
            const QString phone = row.summary->phone();
            top.rows.append({name, phone.isEmpty() ? QStringLiteral("—") : phone,
                             row.isNew ? QStringLiteral("I ri") : QStringLiteral("I kthyer"), plain(row.rentals),
                             plain(row.days), cash(row.revenue), pct(row.revenue, sum)});
        }
        const QString repeated =
            plain(repeat) + QStringLiteral(" klientë janë kthyer më shumë se një herë në këtë periudhë.");
        if (placeShown(s.clients)) {
            for (qsizetype i = 0; i < s.stats.size(); ++i)
                s.stats[i]->setValue(figures[i]);
            s.topTable->setData(std::move(top));
            if (s.repeatNote->text() != repeated)
                s.repeatNote->setText(repeated);
        } else {
            QVBoxLayout *v = openPlace(s.clients);
            const QStringList labels{QStringLiteral("Klientë në periudhë"), QStringLiteral("Klientë të rinj"),
                                     QStringLiteral("Klientë të kthyer"),   QStringLiteral("Klientë gjithsej"),
                                     QStringLiteral("Qira për klient"),     QStringLiteral("Të ardhura për klient")};
            QList<QWidget *> boxes;
            for (qsizetype i = 0; i < labels.size(); ++i) {
                auto *box = new StatBox(labels[i], figures[i], m_layout.statCompact);
                s.stats.append(box);
                boxes.append(box);
            }
            KpiGridOptions sg;
            sg.columns = m_layout.statColumns;
            sg.gap = 12;
            auto *stats = new KpiGrid(boxes, sg);
            stats->setObjectName(QStringLiteral("clientStats"));
            addCardTo(v, reportCard(QStringLiteral("Raporti i klientëve"),
                                    {stats, reportNote(QStringLiteral(
                                                "I ri = qiraja e parë e klientit bie në këtë periudhë; i kthyer = "
                                                "kishte qira para saj. Mesataret llogariten mbi klientët me qira "
                                                "në periudhë; «gjithsej» numëron të gjithë klientët e regjistruar."))}));
            QWidget *table = reportTable(std::move(top));
            s.topTable = table->findChild<ReportTable *>();
            auto *foot = new QWidget;
            auto *fh = new QHBoxLayout(foot);
            fh->setContentsMargins(0, 0, 0, 0);
            s.repeatNote = reportNote(repeated);
            fh->addWidget(s.repeatNote, 1);
            // Kept so that the button can be added to this row later, when the number of clients
            // passes ten.
            s.footRow = fh;
            addCardTo(v, reportCard(QStringLiteral("Klientët kryesorë"), {table, foot}));
        }
        // The button to show all or ten, only past ten rows.
        if (c.rows.size() > 10) {
            // The text names what a click will do, not what shows now.
            const QString text = m_choices.allClients
                                     ? QStringLiteral("Shfaq vetëm 10")
                                     : QStringLiteral("Shfaq të gjithë (") + plain(c.rows.size()) + QLatin1Char(')');
            if (!s.more) {
                s.more = new QPushButton(text);
                s.more->setObjectName(QStringLiteral("allClientsButton"));
                s.more->setProperty("kavloRole", QStringLiteral("text"));
                // The choice is read at the click, so one connection serves for both directions.
                connect(s.more, &QPushButton::clicked, this, [this] { setAllClients(!m_choices.allClients); });
                s.footRow->addWidget(s.more, 0, Qt::AlignVCenter);
            } else if (s.more->text() != text) {
                s.more->setText(text);
            }
        } else if (s.more) {
            // Ten clients or fewer fit the short list, so the button goes. The null pointer lets a
            // later refresh make a new one.
            s.more->hide();
            s.more->setParent(nullptr);
            s.more->deleteLater();
            s.more = nullptr;
        }
    }

    if (r.nationalities.isEmpty()) {
        clearPlace(s.nationalities);
        s.nationalityTable = nullptr;
    } else {
        ReportTableData groups;
        groups.columns = {QStringLiteral("Shtetësia"), QStringLiteral("Qira"), QStringLiteral("Ditë"),
                          QStringLiteral("Të ardhura"), QStringLiteral("Pesha")};
        // Shares are parts of the period's total revenue, the same base as in the per-car table.
        for (const RepGroup &g : r.nationalities)
            groups.rows.append(
                {g.nationality, plain(g.count), plain(g.days), cash(g.revenue), pct(g.revenue, t.revenue)});
        if (placeShown(s.nationalities)) {
            s.nationalityTable->setData(std::move(groups));
        } else {
            QWidget *table = reportTable(std::move(groups));
            s.nationalityTable = table->findChild<ReportTable *>();
            addCardTo(openPlace(s.nationalities),
                      reportCard(QStringLiteral("Sipas shtetësisë së klientit"),
                                 {table, reportNote(QStringLiteral("Ndihmon të shihni nga cilat vende vijnë klientët, "
                                                                   "p.sh. për fushatat e reklamave."))}));
        }
    }

    // Neither rentals nor expenses: the car section gives way to a notice. The other sections were
    // filled above by their own data, so the year sections can still show here.
    if (none) {
        clearPlace(s.cars);
        s.use = s.earned = nullptr;
        s.carsTable = nullptr;
        // The notice has no figures in it, so one that already shows is left as it is.
        if (!placeShown(s.emptyPeriod)) {
            QVBoxLayout *v = openPlace(s.emptyPeriod);
            v->addWidget(spacer(24));
            auto *empty = new EmptyState(QStringLiteral("Asnjë qira në këtë periudhë"),
                                         QStringLiteral("Zgjidhni një periudhë tjetër, ose regjistroni qiratë te «Qiratë»."),
                                         nullptr, QStringLiteral("bar_chart"));
            empty->setObjectName(QStringLiteral("reportEmptyPeriod"));
            v->addWidget(empty);
            v->addWidget(spacer(24));
        }
    } else {
        clearPlace(s.emptyPeriod);
        // Waits for the per-car texts if the workers aren't done yet. Both results are local
        // values, so their lists can be moved into the widgets.
        auto [use, earned] = metersMade.result();
        ReportTableData cars = carTableMade.result();
        if (placeShown(s.cars)) {
            s.use->setRows(std::move(use));
            s.earned->setRows(std::move(earned));
            s.carsTable->setData(std::move(cars));
        } else {
            QVBoxLayout *v = openPlace(s.cars);
            s.use = new MetersCard(QStringLiteral("Shfrytëzimi sipas makinës"), std::move(use));
            s.earned = new MetersCard(QStringLiteral("Të ardhura sipas makinës"), std::move(earned));
            v->addWidget(spacer(16));
            v->addWidget(new PairBox(s.use, s.earned));
            QWidget *table = reportTable(std::move(cars));
            s.carsTable = table->findChild<ReportTable *>();
            addCardTo(v, reportCard(QStringLiteral("Sipas automjetit"),
                                    {table, reportNote(QStringLiteral("Km dhe dëmtimet llogariten vetëm për qiratë me "
                                                                      "dorëzim dhe kthim të regjistruar."))}));
        }
    }
}

// Fills the month table with its chart, the heat map and the year comparison. Each remembers what
// it was made from and is skipped when that is unchanged, so a switch of period within one year
// leaves these costly sections alone.
void ReportsPage::fillYearSections(const Derived &d, const QString &cur, const QDateTime &now)
{
    Sections &s = m_sections;
    auto cash = [&cur](double v) { return money(std::round(v), cur); };
    const ReportResult &r = d.report;

    // Month section: the shown year, whatever the range; its values change with the year alone.
    const std::optional<int> highlight =
        d.shownYear == now.date().year() ? std::optional<int>(now.date().month() - 1) : std::nullopt;
    // The highlight is part of the key because the current month moves on even when the data stay
    // the same. Generation and currency cover the figures and their texts.
    const YearKey monthKey{d.yearGeneration, cur, highlight, {}};
    if (!placeShown(s.month) || !(s.monthKey == monthKey)) {
        const QString year = plain(d.shownYear);
        QList<ChartBar> bars;
        QStringList spoken;
        for (int i = 0; i < 12; ++i) {
            // value() returns a default month past the end of the list, so twelve bars and twelve
            // rows come out whatever its length.
            const RepMonth &m = d.months.value(i);
            bars.append({m.revenue, kMonthShort[i], cash(m.revenue),
                         monthName(i + 1) + QLatin1Char(' ') + year + QStringLiteral(" · ") + plain(m.days) +
                             QStringLiteral(" ditë")});
            spoken.append(monthName(i + 1) + QLatin1Char(' ') + cash(m.revenue));
        }
        const QString spokenText =
            QStringLiteral("Të ardhura sipas muajve, ") + year + QStringLiteral(": ") + spoken.join(QStringLiteral(", "));
        ReportTableData months;
        months.columns = {QStringLiteral("Muaji"),      QStringLiteral("Qira"),      QStringLiteral("Ditë pune"),
                          QStringLiteral("Shfrytëzimi"), QStringLiteral("Të ardhura"), QStringLiteral("Shpenzime"),
                          QStringLiteral("Fitimi bruto"), QStringLiteral("Çmimi mes./ditë")};
        // The foot's utilisation is made from the summed days and capacity, not from the monthly
        // percentages: 31 of 310 days and 0 of 280 give 31 / 590, about 5.3 percent.
        RepMonth sum;
        for (int i = 0; i < 12; ++i) {
            const RepMonth &m = d.months.value(i);
            sum.rentals += m.rentals;
            sum.days += m.days;
            sum.capacity += m.capacity;
            sum.revenue += m.revenue;
            sum.expenses += m.expenses;
            // Each dash depends on its own figure, so a month with expenses and no rentals still
            // shows its expenses and a negative profit.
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
        const QString title = QStringLiteral("Sipas muajve, ") + year;
        if (placeShown(s.month)) {
            s.monthCard->titleLine()->setText(title);
            s.chart->setBars(std::move(bars), highlight, spokenText);
            s.monthTable->setData(std::move(months));
        } else {
            s.chart = new RevenueChart(bars, highlight, 260, spokenText);
            QWidget *table = reportTable(std::move(months));
            s.monthTable = table->findChild<ReportTable *>();
            s.monthCard = static_cast<Panel *>(reportCard(
                title, {stacked(s.chart, table, 14),
                        reportNote(QStringLiteral("Qira = numri i qirave që kanë të paktën një ditë në atë muaj; "
                                                  "një qira që kalon muajin numërohet në të dy."))}));
            addCardTo(openPlace(s.month), s.monthCard);
        }
        // Stored after the widgets have taken the values, so the key describes what really shows.
        s.monthKey = monthKey;
    }

    // Heat map of cars by month: 500 cars make thousands of cells, made again only when its
    // year, metric or currency changed.
    const YearKey heatKey{d.yearGeneration, cur, std::nullopt, m_choices.heatMetric};
    if (!placeShown(s.heat) || !(s.heatKey == heatKey)) {
        const QString &metric = m_choices.heatMetric;
        const auto keptHeat = std::find_if(s.heatKept.begin(), s.heatKept.end(),
                                           [&](const auto &k) { return k.first == heatKey; });
        ReportTableData heat;
        if (keptHeat != s.heatKept.end()) {
            heat = keptHeat->second;
        } else {
            // The table made on the worker fits only if metric and currency are still the same.
            // For a kept year, or after a switch of metric, it is built here from the matrix.
            heat = d.heatMetric == metric && d.heatCurrency == cur ? d.heat : heatTable(d.matrix, r.cars, metric, cur);
            // The years shown last, for a switch back to one of them.
            if (s.heatKept.size() == 2)
                s.heatKept.removeFirst();
            // Added before the table is moved into the widget below, which would leave nothing to
            // keep.
            s.heatKept.append({heatKey, heat});
        }
        const QString title = QStringLiteral("Automjet × muaj, ") + plain(d.shownYear);
        if (placeShown(s.heat)) {
            s.heatCard->titleLine()->setText(title);
            // Needed when the metric was changed by a call to setHeatMetric and not by a click on
            // this toggle.
            s.heatToggle->setValue(metric);
            s.heatTable->setData(std::move(heat));
        } else {
            auto *toggleRow = new QWidget;
            auto *h = new QHBoxLayout(toggleRow);
            h->setContentsMargins(0, 0, 0, 0);
            s.heatToggle = new SegmentToggle(metric,
                                             {{QStringLiteral("dite"), QStringLiteral("Ditë pune")},
                                              {QStringLiteral("rev"), QStringLiteral("Të ardhura")},
                                              {QStringLiteral("exp"), QStringLiteral("Shpenzime")}},
                                             [this](const QVariant &m) { setHeatMetric(m.toString()); });
            s.heatToggle->setObjectName(QStringLiteral("heatToggle"));
            h->addWidget(s.heatToggle);
            h->addStretch(1);
            QWidget *table = reportTable(std::move(heat));
            s.heatTable = table->findChild<ReportTable *>();
            s.heatCard = static_cast<Panel *>(reportCard(title, {stacked(toggleRow, table, 12)}));
            addCardTo(openPlace(s.heat), s.heatCard);
        }
        s.heatKey = heatKey;
    }

    // The year comparison follows the data and the cars, not the period.
    if (d.yearTotals.isEmpty()) {
        clearPlace(s.years);
        s.yearTotals.clear();
        s.yearsTable = nullptr;
        s.yearsNote = nullptr;
        return;
    }
    const int thisYear = now.date().year();
    // The current year is compared as well: at New Year the note below the table changes even
    // though the totals may not.
    if (placeShown(s.years) && s.yearTotals == d.yearTotals && s.yearsCurrency == cur && s.thisYear == thisYear)
        return;
    ReportTableData years;
    years.columns = {QStringLiteral("Viti"),       QStringLiteral("Qira"),      QStringLiteral("Ditë pune"),
                     QStringLiteral("Të ardhura"), QStringLiteral("Shpenzime"), QStringLiteral("Fitimi bruto"),
                     QStringLiteral("Çmimi mes./ditë"), QStringLiteral("Ndryshimi i të ardhurave")};
    // Tells whether the listed years include the one still running, which decides if the note is
    // shown.
    bool current = false;
    for (int i = 0; i < d.yearTotals.size(); ++i) {
        const RepYear &y = d.yearTotals[i];
        current = current || y.year == thisYear;
        QString change = QStringLiteral("—");
        // Compared with the row above. From 1000 to 1250 reads +25, from 1000 to 800 the number
        // brings its own minus. The first row, and one after a year without revenue, have no base
        // and keep the dash.
        if (i > 0 && d.yearTotals[i - 1].revenue != 0) {
            const double before = d.yearTotals[i - 1].revenue;
            change = (y.revenue >= before ? QStringLiteral("+") : QString()) +
                     fmtNum((y.revenue - before) / before * 100, 1) + QLatin1Char('%');
        }
        years.rows.append({plain(y.year), fmtNum(double(y.rentals)), fmtNum(double(y.days)), cash(y.revenue),
                           y.expenses > 0 ? cash(y.expenses) : QStringLiteral("—"), cash(y.revenue - y.expenses),
                           y.days >= 1 ? cash(y.revenue / double(y.days)) : QStringLiteral("—"), change});
    }
    const QString note = QStringLiteral("Viti ") + plain(thisYear) + QStringLiteral(" është ende në vazhdim.");
    // The table can be updated in place only if the note is present exactly when needed; otherwise
    // the whole card is made again with or without it.
    if (placeShown(s.years) && bool(s.yearsNote) == current) {
        s.yearsTable->setData(std::move(years));
        if (s.yearsNote && s.yearsNote->text() != note)
            s.yearsNote->setText(note);
    } else {
        clearPlace(s.years);
        QWidget *table = reportTable(std::move(years));
        s.yearsTable = table->findChild<ReportTable *>();
        QList<QWidget *> children{table};
        s.yearsNote = current ? reportNote(note) : nullptr;
        if (s.yearsNote)
            children << s.yearsNote;
        addCardTo(openPlace(s.years), reportCard(QStringLiteral("Krahasimi i viteve"), children));
    }
    // Records what the card was made from, for the early return above on the next refresh.
    s.yearTotals = d.yearTotals;
    s.yearsCurrency = cur;
    s.thisYear = thisYear;
}

} // namespace kavlo
