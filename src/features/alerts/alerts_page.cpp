/*
 * Shows the car documents that have expired or soon will, the services due by mileage, and a field
 * for how many days ahead to warn. A change in the store goes through scheduleRefresh to a queued
 * refresh, which compares the store's answers with those on show and swaps in new content only
 * when they differ. Alerts first become plain text items; a LazyColumn then asks for heights and
 * cards by index, and the heights come from a cache that outlives the content. Saving the window
 * is a coroutine that may outlast the page, so it reaches the page through a QPointer.
 */
#include "features/alerts/alerts_page.h"

#include "core/format.h"
#include "core/store.h"
#include "features/fleet/car_form.h"
#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dialogs.h"
#include "widgets/empty_state.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_tile.h"
#include "widgets/kavlo_card.h"
#include "widgets/lazy_column.h"
#include "widgets/page_scroll.h"
#include "widgets/panel.h"
#include "widgets/plate_chip.h"
#include "widgets/run_action.h"
#include "widgets/text_line.h"
#include "widgets/tone_pill.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>

namespace kavlo {

namespace {

constexpr QRgb kDanger = 0xFFB42323;
constexpr QRgb kWarning = 0xFF8E5200;

// A weight of 0 or less keeps the role's own weight. Wrapping makes the label's height depend on
// its width, which is why Heights has to measure card texts per width.
QLabel *textLabel(const QString &text, TextRole role, QRgb color, int weight = -1)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    TextStyle s = textStyle(role);
    if (weight > 0)
        s.weight = weight;
    l->setFont(s.font());
    // QColor::name() drops the alpha: 0xFFB42323 becomes "#b42323".
    l->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(color).name()));
    return l;
}

// A group heading: a dot and "title (count)" in the group's colour.
QWidget *head(const QString &title, qsizetype count, QRgb color)
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("alertHead"));
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 8, 0, 0);
    h->setSpacing(8);
    auto *dot = new QLabel;
    // A radius of 5 on a 10 by 10 label makes the dot round; change both together.
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(QColor(color).name()));
    h->addWidget(dot, 0, Qt::AlignVCenter);
    TextStyle s = textStyle(TextRole::TitleSmall);
    s.color = QColor(color);
    auto *t = new TextLine(title + QStringLiteral(" (") + QString::number(count) + QStringLiteral(")"), s);
    t->setObjectName(QStringLiteral("alertHeadText"));
    h->addWidget(t, 1);
    return w;
}

// What one alert card says.
struct AlertTexts {
    Car car{};
    // Picks red and "Urgjente" for the card when true, amber and "Afër" when false.
    bool urgent = false;
    QString icon, title, detail;
};

// One alert card; a tap opens the car's editor, where its dates and services change.
QWidget *alertRow(const AlertTexts &a)
{
    const Car &car = a.car;
    const bool urgent = a.urgent;
    auto *inner = new QWidget;
    auto *h = new QHBoxLayout(inner);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(14);
    h->addWidget(new IconTile(a.icon, urgent ? KavloTone::red : KavloTone::amber, 44), 0, Qt::AlignTop);
    auto *col = new QVBoxLayout;
    col->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new PlateChip(car.plate), 0, Qt::AlignVCenter);
    auto *pill = new TonePill(urgent ? QStringLiteral("Urgjente") : QStringLiteral("Afër"),
                              urgent ? KavloTone::red : KavloTone::amber);
    pill->setObjectName(QStringLiteral("alertPill"));
    top->addWidget(pill, 0, Qt::AlignVCenter);
    top->addStretch(1);
    col->addLayout(top);
    QLabel *t = textLabel(a.title, TextRole::BodyLarge, KavloColors::ink, 700);
    // Heights::at finds this label and the detail label by object name and uses the result
    // unchecked, so a rename has to be made there too.
    t->setObjectName(QStringLiteral("alertTitle"));
    col->addWidget(t);
    QLabel *d = textLabel(a.detail, TextRole::BodyMedium, KavloColors::muted);
    d->setObjectName(QStringLiteral("alertDetail"));
    col->addWidget(d);
    h->addLayout(col, 1);
    auto *chevron = new QLabel;
    chevron->setObjectName(QStringLiteral("alertChevron"));
    chevron->setPixmap(kavloIcon(QStringLiteral("chevron_right"), QColor(KavloColors::muted), 24).pixmap(24, 24));
    h->addWidget(chevron, 0, Qt::AlignTop);
    auto *card = new KavloCard(inner, QMargins(16, 14, 16, 14));
    card->setObjectName(QStringLiteral("alertRow"));
    // `car` is a reference here, but capturing it copies the Car, so a tap does not depend on the
    // item the card was built from.
    card->setOnTap([card, car] { runAction(card, showCarForm(card, car)); });
    return card;
}

// The expired wording negates `days`: -3 reads "(3 ditë më parë)", while a document still running
// with 5 reads "(edhe 5 ditë)".
AlertTexts docAlertTexts(const DocAlert &a)
{
    const bool expired = a.state == QLatin1String("expired");
    const QString date = fmtD(parseYmd(a.date));
    const QString detail = expired ? QStringLiteral("Skadoi më ") + date + QStringLiteral(" (") +
                                         QString::number(-a.days) + QStringLiteral(" ditë më parë)")
                                   : QStringLiteral("Skadon më ") + date + QStringLiteral(" (edhe ") +
                                         QString::number(a.days) + QStringLiteral(" ditë)");
    return {a.car, expired, QStringLiteral("warning_amber"), a.type.label + QStringLiteral(" — ") + a.car.label(),
            detail};
}

// The wording follows `remaining` and the tone follows `state`, two separate tests. With 1500
// remaining the text says how many km are left; with -200 it says the service was passed by 200,
// and 0 falls in that second branch as passed by 0.
AlertTexts serviceAlertTexts(const ServiceInfo &s)
{
    const QString now = QStringLiteral(" km (tani ") + fmtNum(double(s.car.km)) + QStringLiteral(" km)");
    const QString detail =
        s.remaining > 0
            ? QStringLiteral("Servisi në ") + fmtNum(double(s.nextKm)) + QStringLiteral(" km — edhe ") +
                  fmtNum(double(s.remaining)) + now
            : QStringLiteral("Servisi në ") + fmtNum(double(s.nextKm)) + QStringLiteral(" km ka kaluar me ") +
                  fmtNum(double(-s.remaining)) + now;
    return {s.car, s.state == QLatin1String("expired"), QStringLiteral("build"),
            QStringLiteral("Servisi — ") + s.car.label(), detail};
}

// A row of the alert column: a group heading or an alert card.
struct AlertItem {
    // Set for a card. When empty, the row is a heading and the three fields below describe it.
    std::optional<AlertTexts> alert;
    QString head;
    qsizetype count = 0;
    QRgb color = 0;
};

} // namespace

// Heights of the column's rows: a card laid out at the column's width gives what a card needs
// besides its two texts, and the texts wrapped as its labels wrap them. Kept by the page for
// the last few widths, so that rows built again for changed alerts measure only new texts.
class AlertsPage::Heights {
public:
    explicit Heights(QWidget *host) : m_host(host) {}

    int head()
    {
        // One sample heading is measured once and its height serves them all, which holds only
        // while a heading's height does not change with its text, count or width.
        if (m_head < 0) {
            const std::unique_ptr<QWidget> head(kavlo::head(QStringLiteral("x"), 0, kDanger));
            m_head = head->sizeHint().height();
        }
        return m_head;
    }

    // `width` is the column's, not a label's. With a base of 76, a title of 22 and a detail
    // wrapped to 40, the card is 138 high.
    int card(const QString &title, const QString &detail, int width)
    {
        Width &w = at(width);
        return w.base + w.title.height(title) + w.detail.height(detail);
    }

    // Texts of rows no longer shown are forgotten once a width holds many more than `rows`.
    void expect(qsizetype rows)
    {
        // With 10 rows the limit is 84 texts, so the 85th gets both tables of that width cleared.
        // The base stays, so no new probe card is needed; the texts are simply measured again when
        // asked for.
        for (Width &w : m_widths)
            if (w.title.heights.size() > 2 * rows + 64 || w.detail.heights.size() > 2 * rows + 64) {
                w.title.heights.clear();
                w.detail.heights.clear();
            }
    }

private:
    // One label's texts: the height of each wrapped at the label's width, as the label lays it out.
    struct Label {
        QFontMetrics metrics;
        // The label's width inside the card, read from the probe, and so narrower than the column.
        int width;
        QHash<QString, int> heights;

        int height(const QString &text)
        {
            // The rectangle's height of 1 << 20 leaves room for as many lines as the text wraps
            // to; only the width limits it.
            auto it = heights.constFind(text);
            if (it == heights.cend())
                it = heights.insert(
                    text,
                    metrics.boundingRect(0, 0, width, 1 << 20, Qt::AlignLeft | Qt::TextWordWrap, text).height());
            return *it;
        }
    };
    struct Width {
        int width;
        // The card's height without its two texts: margins, spacing and whatever else does not
        // depend on them.
        int base;
        Label title, detail;
    };

    // Finds the measurements for a column width or makes them from a probe card. The reference
    // stays good until the entry is dropped, so use it before asking for further widths.
    Width &at(int width)
    {
        for (Width &w : m_widths)
            if (w.width == width)
                return w;
        // The base comes from an empty Car and one-letter texts, so it fits every card only while
        // the plate, pill and icon take the same height whatever they show.
        const AlertTexts sample{Car{}, false, QStringLiteral("build"), QStringLiteral("x"), QStringLiteral("x")};
        // The probe lives only for this call. Deleting a child widget also takes it out of its
        // parent, so the unique_ptr and the host do not both delete it.
        const std::unique_ptr<QWidget> card(alertRow(sample));
        // A name of its own keeps the probe from being found as a real "alertRow" while it is a
        // child of the body.
        card->setObjectName(QStringLiteral("alertRowProbe"));
        // As a child of the body the probe takes on the fonts and style sheets that real cards
        // inherit there; measured without a parent it could come out different.
        card->setParent(m_host);
        // Outside the body, where nothing of it paints.
        card->setGeometry(-width - 10, 0, width, 300);
        card->show();
        // The label widths are read just below, so the layout must have run at this width first.
        layOutNow(card.get());
        const auto *title = card->findChild<QLabel *>(QStringLiteral("alertTitle"));
        const auto *detail = card->findChild<QLabel *>(QStringLiteral("alertDetail"));
        // The base starts at 0 because working it out needs the two labels' own metrics, which
        // exist only once `w` does.
        Width w{width, 0, {QFontMetrics(title->font()), title->width(), {}},
                {QFontMetrics(detail->font()), detail->width(), {}}};
        // If the probe is 118 high and its one-line texts take 22 and 20, the base is 76. Both
        // parts use the same measuring as card(), so the sum there matches.
        w.base = card->heightForWidth(width) - w.title.height(sample.title) - w.detail.height(sample.detail);
        // Measured: its shadow would show at the body's edge.
        card->hide();
        // At most four widths are kept. The one added first goes, even if it was used more
        // recently than the others.
        if (m_widths.size() >= 4)
            m_widths.pop_front();
        m_widths.push_back(std::move(w));
        return m_widths.back();
    }

    QWidget *m_host;
    // -1 until the first heading has been measured.
    int m_head = -1;
    std::deque<Width> m_widths;
};

AlertsPage::AlertsPage(QWidget *parent) : QWidget(parent), m_store(KavloStore::of(this))
{
    setObjectName(QStringLiteral("alertsPage"));
    const PageScroll scroll = addPageScroll(this, QStringLiteral("alertsBody"));
    m_scroll = scroll.area;
    // Shared, because the height callback given to the column holds it as well. It belongs to the
    // page rather than the content, so a rebuild keeps the measured texts.
    m_heights = std::make_shared<Heights>(scroll.body);
    m_bodyLayout = new QVBoxLayout(scroll.body);
    m_bodyLayout->setContentsMargins(16, 16, 16, 24);
    m_bodyLayout->setSpacing(12);

    m_title = new TextLine(QStringLiteral("Dokumentacioni i kavlës"), textStyle(TextRole::TitleLarge));
    m_title->setObjectName(QStringLiteral("alertsTitle"));
    m_bodyLayout->addWidget(m_title);

    auto *settings = new QWidget;
    auto *sv = new QVBoxLayout(settings);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(12);
    m_windowText = textLabel(QString(), TextRole::BodyMedium, KavloColors::muted);
    m_windowText->setObjectName(QStringLiteral("alertWindowText"));
    sv->addWidget(m_windowText);
    auto *line = new QWidget;
    auto *flow = new FlowLayout(line, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(textLabel(QStringLiteral("Njofto"), TextRole::BodyMedium, KavloColors::ink, 600));
    m_days = new QLineEdit;
    m_days->setObjectName(QStringLiteral("alertDaysField"));
    m_days->setFixedWidth(84);
    m_days->setAlignment(Qt::AlignCenter);
    // Only a hint to on-screen keyboards; other text can still be entered, so saveDays parses and
    // clamps the value itself.
    m_days->setInputMethodHints(Qt::ImhDigitsOnly);
    flow->addWidget(m_days);
    flow->addWidget(textLabel(QStringLiteral("ditë përpara"), TextRole::BodyMedium, KavloColors::ink, 600));
    m_save = new QPushButton(QStringLiteral("Ruaj"));
    m_save->setObjectName(QStringLiteral("alertDaysSave"));
    KavloButtons::tonal(m_save);
    flow->addWidget(m_save);
    sv->addWidget(line);
    auto *panel = new Panel(QString(), settings);
    panel->setObjectName(QStringLiteral("alertWindowPanel"));
    m_bodyLayout->addWidget(panel);
    // This stretch has to stay the last item: refresh inserts the content just before it.
    m_bodyLayout->addStretch(1);

    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!m_saving)
            runAction(this, saveDays(QPointer<AlertsPage>(this)));
    });
    // Enter goes through the button, and click() does nothing on a disabled button, so Enter
    // cannot start a second save while one runs.
    connect(m_days, &QLineEdit::returnPressed, m_save, &QPushButton::click);
    connect(m_store, &KavloStore::changed, this, &AlertsPage::scheduleRefresh);
    // Builds the first content at once. It needs the scroll area, body layout, labels and field,
    // so it comes last.
    refresh();
}

void AlertsPage::followDays()
{
    // An untouched field follows the store, so a save never writes back a window it only showed.
    const QString now = QString::number(m_store->settings().alertDays);
    // With "30" last filled in and the store now at 14, a field showing "30" or nothing becomes
    // "14", while one edited to "45" is left alone. On the first call the field is empty and gets
    // filled.
    if (m_days->text() != m_followedDays && !m_days->text().isEmpty())
        return;
    // setText moves the cursor and drops the selection and undo history, so an equal text is not
    // set again.
    if (m_days->text() != now)
        m_days->setText(now);
    m_followedDays = now;
}

void AlertsPage::scheduleRefresh()
{
    // Runs at once, even for a hidden page, since only the rebuild of the content is worth putting
    // off.
    followDays();
    // A hidden page catches up when it is shown again.
    if (!isVisible()) {
        m_dirty = true;
        return;
    }
    // Three changes signalled in one go lead to a single queued refresh, which then reads the
    // store as the last of them left it.
    if (m_pending)
        return;
    m_pending = true;
    // Queued on the page itself, so the call is dropped if the page is destroyed before it runs.
    QMetaObject::invokeMethod(this, &AlertsPage::refresh, Qt::QueuedConnection);
}

void AlertsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget already counts as visible when its show event arrives, so this queues a refresh
    // instead of marking the page dirty again.
    if (m_dirty)
        scheduleRefresh();
}

void AlertsPage::refresh()
{
    // Cleared before the store is read, so a change signalled from here on can queue another
    // refresh.
    m_pending = false;
    m_dirty = false;
    const qint64 days = m_store->settings().alertDays;
    followDays();
    m_windowText->setText(
        QStringLiteral("Sinjalizimi shfaqet ") + QString::number(days) +
        QStringLiteral(" ditë para skadimit të TPL, kaskos, kolaudimit, taksës vjetore dhe lejes "
                       "së qarkullimit. Datat ndryshohen te çdo makinë."));
    m_title->setVisible(!isWide(this));
    // The store keeps its answers until what they depend on changes, and the page keeps the
    // answers it shows: equal ones show as they are, whatever else in the store changed. Kept
    // answers compare at once; answers worked out again (an expense changed, say) item by item.
    const QList<DocAlert> docs = m_store->alertList();
    const QList<ServiceInfo> services = m_store->serviceAlerts();
    // Without content, as on the first call, nothing counts as the same, so the page gets built
    // even when there are no alerts.
    const bool same = m_content && days == m_shownDays && docs == m_shownDocs && services == m_shownServices;
    // Taken over even when equal: lists that share their data with the store's compare by pointer
    // next time instead of item by item.
    m_shownDays = days;
    m_shownDocs = docs;
    m_shownServices = services;
    if (same)
        return;
    // Read before the old content is hidden, since the scroll range can shrink once it leaves the
    // layout.
    const int scroll = m_scroll->verticalScrollBar()->value();
    if (m_content) {
        m_content->hide();
        // Hidden now so that the layout gives it no room, and deleted when control is back in the
        // event loop, as a card's own handler may still be running.
        m_content->deleteLater();
    }
    m_content = buildContent();
    // count() - 1 is the place of the closing stretch, so the content lands between the settings
    // panel and the stretch.
    m_bodyLayout->insertWidget(m_bodyLayout->count() - 1, m_content);
    m_scroll->verticalScrollBar()->setValue(scroll);
}

// Reads only the m_shown fields, which refresh must set first. The returned widget has no parent
// until refresh puts it in the layout.
QWidget *AlertsPage::buildContent()
{
    const qint64 days = m_shownDays;
    const QList<DocAlert> &docs = m_shownDocs;
    const QList<ServiceInfo> &services = m_shownServices;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("alertsContent"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    if (docs.isEmpty() && services.isEmpty()) {
        auto *empty = new EmptyState(
            QStringLiteral("Asnjë dokument afër skadimit"),
            QStringLiteral("Të gjitha dokumentet me datë janë në rregull dhe asnjë makinë nuk ka servis të afërt."),
            nullptr, QStringLiteral("check_circle"));
        auto *card = new KavloCard(empty, QMargins(16, 28, 16, 28));
        card->setObjectName(QStringLiteral("alertsEmpty"));
        v->addWidget(card);
        return content;
    }
    // Any state other than "expired" is counted and listed as soon.
    QList<DocAlert> expired, soon;
    for (const DocAlert &a : docs)
        (a.state == QLatin1String("expired") ? expired : soon).append(a);
    const qsizetype servicesExpired =
        std::count_if(services.begin(), services.end(),
                      [](const ServiceInfo &s) { return s.state == QLatin1String("expired"); });

    auto *pills = new QWidget;
    auto *flow = new FlowLayout(pills, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    // The pills count documents and services together, though services have a single group below.
    // With 2 expired documents, 3 soon and 4 services of which 1 is expired, red shows 3 and amber
    // 3 + 4 - 1 = 6.
    auto *red = new TonePill(QString::number(expired.size() + servicesExpired) + QStringLiteral(" të skaduara"),
                             KavloTone::red);
    red->setObjectName(QStringLiteral("expiredPill"));
    auto *amber = new TonePill(QString::number(soon.size() + services.size() - servicesExpired) +
                                   QStringLiteral(" afër skadimit"),
                               KavloTone::amber);
    amber->setObjectName(QStringLiteral("soonPill"));
    flow->addWidget(red);
    flow->addWidget(amber);
    v->addWidget(pills);

    // Headings and cards in one column, built only near the view: a fleet's alerts can run long.
    auto items = std::make_shared<QList<AlertItem>>();
    if (!expired.isEmpty()) {
        items->append({{}, QStringLiteral("Të skaduara"), expired.size(), kDanger});
        for (const DocAlert &a : expired)
            items->append({docAlertTexts(a), {}, 0, 0});
    }
    if (!soon.isEmpty()) {
        items->append({{},
                       QStringLiteral("Skadojnë brenda ") + QString::number(days) + QStringLiteral(" ditëve"),
                       soon.size(),
                       kWarning});
        for (const DocAlert &a : soon)
            items->append({docAlertTexts(a), {}, 0, 0});
    }
    if (!services.isEmpty()) {
        items->append({{}, QStringLiteral("Servisi sipas kilometrave"), services.size(), kWarning});
        for (const ServiceInfo &s : services)
            items->append({serviceAlertTexts(s), {}, 0, 0});
    }
    auto *column = new LazyColumn(m_scroll, {.top = 0, .bottom = 0, .gap = 12, .rule = {}});
    column->setObjectName(QStringLiteral("alertColumn"));
    // Called before the rows are set, so a clearing does not throw away heights just measured for
    // this column.
    m_heights->expect(items->size());
    column->setRows({.count = items->size(),
                     .height =
                         [items, heights = m_heights](qsizetype i, int width) {
                             // Headings and cards share one index: 2 expired and 1 soon document
                             // give heading 0, cards 1 and 2, heading 3 and card 4. The height
                             // told here must be that of the widget `make` builds for the same
                             // index.
                             const AlertItem &item = items->at(i);
                             return item.alert ? heights->card(item.alert->title, item.alert->detail, width)
                                               : heights->head();
                         },
                     .make = [items](qsizetype i) -> QWidget * {
                         const AlertItem &item = items->at(i);
                         return item.alert ? alertRow(*item.alert) : head(item.head, item.count, item.color);
                     }});
    v->addWidget(column);
    return content;
}

void AlertsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // refresh sets this too, but a resize changes nothing in the store and so would not bring one
    // about.
    m_title->setVisible(!isWide(this));
}

// Static, with the page passed as a QPointer, so that after the wait it can tell whether the page
// still exists.
QCoro::Task<> AlertsPage::saveDays(QPointer<AlertsPage> self)
{
    KavloStore *store = self->m_store;
    bool ok = false;
    qint64 value = self->m_days->text().trimmed().toLongLong(&ok);
    if (!ok)
        value = store->settings().alertDays;
    // "0" becomes 1 and "900" becomes 365; text that is no number, or an empty field, sends the
    // window the store already has.
    value = std::clamp<qint64>(value, 1, 365);

    // Set before the first wait, so a click during the save finds it and starts nothing.
    self->m_saving = true;
    self->m_save->setEnabled(false);
    // A copy: the store's own settings change only with what the backend stored.
    CompanySettings settings = store->settings();
    settings.alertDays = value;
    const QString typed = self->m_days->text();
    // Kept until after the page check, so that a failure is shown only on a page that still
    // exists.
    std::exception_ptr failure;
    try {
        auto saving = store->saveSettings(settings);
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        showToast(self, friendlyError(failure), true);
    else {
        // The field shows what was stored; one typed in while the save ran keeps its text.
        const QString stored = QString::number(store->settings().alertDays);
        // `typed` is the raw text from before the save, so "900" left untouched is replaced by the
        // number the store now holds.
        if (self->m_days->text() == typed)
            self->m_days->setText(stored);
        // If "45" was stored while the user typed "60", the field now differs from the followed
        // text, and later store changes leave it alone.
        self->m_followedDays = stored;
        showToast(self, QStringLiteral("Sinjalizimi u vendos ") + QString::number(value) +
                            QStringLiteral(" ditë përpara."));
    }
    // Reached after success and failure alike, so a failed save can be tried again.
    self->m_saving = false;
    self->m_save->setEnabled(true);
}

} // namespace kavlo
