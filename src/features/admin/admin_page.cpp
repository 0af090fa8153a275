/*
 * Shows the administrators' three-tab console and owns the read cycle behind it. A load first
 * swaps the body for a spinner and then, unless a newer load overtook it, for the error view or
 * for tabs made afresh from the lists just read. The tab bar and the refresh button stay in place
 * throughout, so the bar's index carries the chosen tab from one body to the next. Writes go
 * through run(), which reports the outcome and reads everything again on success. The search text
 * is kept outside the body and so outlives each rebuild.
 */
#include "features/admin/admin_page.h"

#include "core/admin_api.h"
#include "core/clock.h"
#include "core/store.h"
#include "features/admin/admin_widgets.h"
#include "features/admin/console_rows.h"
#include "theme/icons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dialogs.h"
#include "widgets/empty_state.h"
#include "widgets/flow_layout.h"
#include "widgets/kpi_tile.h"
#include "widgets/run_action.h"
#include "widgets/spinner.h"

#include <supa/client.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace kavlo {

namespace {

// A procedure's reply that is not a list fails the read with a text naming it.
QCoro::Task<QJsonArray> readProcedure(supa::Client *client, QString name)
{
    // The name is a parameter by value because it is read again after the wait, when the caller's
    // temporary string is gone.
    supa::QueryBuilder q = client->rpc(name);
    auto calling = q.execute();
    const supa::PostgrestResponse reply = co_await std::move(calling);
    // toArray() turns an object or a null into an empty array, which would look like a backend
    // without rows.
    if (!reply.data.isArray())
        throw std::runtime_error((QStringLiteral("Përgjigja e ") + name + QStringLiteral(" nuk është listë.")).toStdString());
    co_return reply.data.toArray();
}

// The theme sets the selected tab bolder than the others; room for the bold label on every
// tab keeps the selected one from being cut.
class ConsoleTabBar : public QTabBar {
protected:
    QSize tabSizeHint(int index) const override
    {
        const QSize size = QTabBar::tabSizeHint(index);
        const QString label = tabText(index);
        const int bold = QFontMetrics(kavloFont(QString::fromLatin1(family::text), 14, 700)).horizontalAdvance(label);
        const int plain = QFontMetrics(kavloFont(QString::fromLatin1(family::text), 14, 600)).horizontalAdvance(label);
        // With a bold width of 90 and a plain width of 84 the tab grows by 6 + 2 = 8 pixels.
        // Should the bold label measure narrower, max() holds the difference at 0 and only the 2
        // is added.
        return size + QSize(std::max(0, bold - plain) + 2, 0);
    }
};

} // namespace

AdminPage::AdminPage(supa::Client *client, AppSession session, std::function<void(const QJsonObject &)> onOpenCompany,
                     const Clock &clock, QWidget *parent)
    : QWidget(parent), m_client(client), m_session(std::move(session)), m_onOpenCompany(std::move(onOpenCompany)),
      m_clock(clock),
      m_companyHeights(
          [this] {
              // Neither lambda runs here: the card is made when a height is first asked for, after
              // the constructor has set the remaining members. The row has a value for the
              // optional parts too, because fillCompanyProbe() looks the labels up by name and
              // uses them unchecked.
              return companyCard(QJsonObject{{QStringLiteral("id"), QStringLiteral("probe")},
                                             {QStringLiteral("name"), QStringLiteral("x")},
                                             {QStringLiteral("active"), false},
                                             {QStringLiteral("contact"), QStringLiteral("x")},
                                             {QStringLiteral("notes"), QStringLiteral("x")}});
          },
          [this](QWidget *card, const QJsonObject &company) { fillCompanyProbe(card, company); }),
      m_userHeights(
          [this] {
              return userTile(QJsonObject{{QStringLiteral("id"), QStringLiteral("probe")},
                                          {QStringLiteral("role"), QStringLiteral("owner")},
                                          {QStringLiteral("active"), false},
                                          {QStringLiteral("email"), QStringLiteral("x")}});
          },
          [this](QWidget *tile, const QJsonObject &user) { fillUserProbe(tile, user); })
{
    setObjectName(QStringLiteral("adminPage"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("adminBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#adminBar { background: white; }"));
    auto *bl = new QHBoxLayout(bar);
    bl->setContentsMargins(4, 0, 8, 0);
    bl->setSpacing(4);
    m_tabBar = new ConsoleTabBar;
    m_tabBar->setObjectName(QStringLiteral("adminTabs"));
    m_tabBar->setExpanding(false);
    m_tabBar->setUsesScrollButtons(true);
    m_tabBar->setDrawBase(false);
    m_tabBar->setElideMode(Qt::ElideNone);
    m_tabBar->addTab(QStringLiteral("Përmbledhje"));
    m_tabBar->addTab(QStringLiteral("Kompanitë"));
    m_tabBar->addTab(QStringLiteral("Përdoruesit"));
    m_tabBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bl->addWidget(m_tabBar, 1, Qt::AlignBottom);
    m_refresh = new QToolButton;
    m_refresh->setObjectName(QStringLiteral("adminRefresh"));
    m_refresh->setAutoRaise(true);
    m_refresh->setToolTip(QStringLiteral("Rifresko"));
    m_refresh->setAccessibleName(QStringLiteral("Rifresko"));
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setIcon(kavloIcon(QStringLiteral("refresh"), QColor(KavloColors::ink), 24));
    m_refresh->setIconSize(QSize(24, 24));
    bl->addWidget(m_refresh, 0, Qt::AlignVCenter);
    v->addWidget(bar);
    auto *rule = new QWidget;
    rule->setAttribute(Qt::WA_StyledBackground);
    rule->setStyleSheet(QStringLiteral("background: #E3E8F4;"));
    rule->setFixedHeight(1);
    v->addWidget(rule);
    m_bodyLayout = new QVBoxLayout;
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    v->addLayout(m_bodyLayout, 1);

    // Under the spinner or the error view there is no tab stack; a tab chosen then is remembered
    // by the bar alone, and rebuild() applies it.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (m_tabs)
            m_tabs->setCurrentIndex(index);
    });
    connect(m_refresh, &QToolButton::clicked, this, &AdminPage::reload);
    // Last, because the load runs at once up to its first wait, and its rebuild() already needs
    // the body layout.
    reload();
}

int AdminPage::currentTab() const
{
    return m_tabBar->currentIndex();
}

QString AdminPage::myId() const
{
    return m_session.user().id;
}

void AdminPage::reload()
{
    runAction(this, load(QPointer<AdminPage>(this)));
}

QCoro::Task<> AdminPage::load(QPointer<AdminPage> self)
{
    // Taking a number makes earlier loads stale. If load 1 is still waiting when refresh is
    // pressed, the counter goes to 2, and load 1 finds 1 != 2 on resuming and returns without
    // touching the page.
    const quint64 seq = ++self->m_loadSeq;
    self->m_loading = true;
    self->m_error.reset();
    self->rebuild();
    supa::Client *client = self->m_client;
    std::optional<QString> failure;
    QJsonArray companies, stats, users;
    // The reads run one after another into locals, and the members change only once the last has
    // arrived. A failure in the third therefore leaves the earlier companies, statistics and
    // accounts as they were.
    try {
        supa::QueryBuilder q = client->from(QStringLiteral("companies"));
        q.select().order(QStringLiteral("name"));
        auto reading = q.rows();
        companies = co_await std::move(reading);
        // The page may have been destroyed during the wait, so self is tested before a member is
        // read.
        if (!self || seq != self->m_loadSeq)
            co_return;
        auto readingStats = readProcedure(client, QStringLiteral("admin_company_stats"));
        stats = co_await std::move(readingStats);
        if (!self || seq != self->m_loadSeq)
            co_return;
        auto readingUsers = readProcedure(client, QStringLiteral("admin_users_overview"));
        users = co_await std::move(readingUsers);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // A load that a newer one overtook leaves the lists and the spinner to it.
    if (!self || seq != self->m_loadSeq)
        co_return;
    if (failure) {
        self->m_error = failure;
    } else {
        self->m_companies = companies;
        QHash<QString, QJsonObject> byCompany;
        // Keyed by company for the cards' lookup. Should two rows name the same company, the later
        // one replaces the earlier.
        for (const QJsonValue &v : std::as_const(stats)) {
            const QJsonObject row = v.toObject();
            byCompany.insert(row.value(QLatin1String("company_id")).toString(), row);
        }
        self->m_stats = byCompany;
        self->m_users = users;
    }
    self->m_loading = false;
    self->rebuild();
}

// The caller has already started the action; what it throws is held in the task until the co_await
// inside the try. A failed action shows its message and leaves the lists alone, and only a
// successful one is followed by a new read. load() catches the exceptions of its own reads, so a
// failed re-read appears as the error view, after the success toast.
QCoro::Task<> AdminPage::run(QPointer<AdminPage> self, QCoro::Task<> action, QString success)
{
    std::optional<QString> failure;
    try {
        co_await std::move(action);
    } catch (const AdminApiException &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = friendlyError(e);
    }
    if (!self)
        co_return;
    if (failure) {
        showToast(self, *failure, true);
        co_return;
    }
    showToast(self, success);
    auto reading = load(self);
    co_await std::move(reading);
}

void AdminPage::rebuild()
{
    if (m_body) {
        // The old body lives on until the event loop deletes it, because rebuild() can be reached
        // from a click on the body's own retry button. The new name and hide() keep it out of
        // lookups and out of view until then.
        m_body->setObjectName(QStringLiteral("adminBodyGone"));
        m_body->hide();
        m_bodyLayout->removeWidget(m_body);
        m_body->deleteLater();
    }
    m_tabs = nullptr;
    // What was read may have changed every row.
    m_companyHeights.clear();
    m_userHeights.clear();
    // These point into the old body. Cleared at once, they keep setSearch() and the fill methods
    // off widgets that are only waiting to be deleted.
    m_companyList = nullptr;
    m_userList = nullptr;
    m_companySearch = nullptr;
    m_userSearch = nullptr;
    if (m_loading) {
        m_body = new QWidget;
        auto *l = new QVBoxLayout(m_body);
        auto *spinner = new Spinner(40, 4);
        spinner->setObjectName(QStringLiteral("adminSpinner"));
        l->addWidget(spinner, 0, Qt::AlignCenter);
    } else if (m_error) {
        m_body = new QWidget;
        auto *l = new QVBoxLayout(m_body);
        auto *retry = new QPushButton(QStringLiteral("Provo përsëri"));
        retry->setObjectName(QStringLiteral("adminRetry"));
        retry->setProperty(roleProperty, "outlined");
        retry->setCursor(Qt::PointingHandCursor);
        connect(retry, &QPushButton::clicked, this, &AdminPage::reload);
        auto *empty = new EmptyState(QStringLiteral("Nuk u lexuan të dhënat"), *m_error, retry);
        empty->setObjectName(QStringLiteral("adminError"));
        // The failure's own words: never read them as markup.
        if (auto *message = empty->findChild<QLabel *>(QStringLiteral("emptyStateMessage")))
            message->setTextFormat(Qt::PlainText);
        l->addStretch(1);
        l->addWidget(empty);
        l->addStretch(2);
    } else {
        m_tabs = new QStackedWidget;
        m_body = m_tabs;
        // The pages go in by the order of the Tab values, since the bar's index picks the page.
        m_tabs->addWidget(overview());
        m_tabs->addWidget(companiesPage());
        m_tabs->addWidget(usersPage());
        // A new stack starts at its first page, so the bar's choice is put back after each read.
        m_tabs->setCurrentIndex(m_tabBar->currentIndex());
    }
    m_body->setObjectName(m_tabs ? QStringLiteral("adminTabView") : QStringLiteral("adminBody"));
    m_bodyLayout->addWidget(m_body);
}

QLabel *AdminPage::pill(const QString &text, QRgb color)
{
    auto *l = new QLabel(text);
    l->setObjectName(QStringLiteral("adminPill"));
    l->setTextFormat(Qt::PlainText);
    l->setFont(kavloFont(QString::fromLatin1(family::text), 11, 600));
    const QColor c(color);
    // The 4 is the padding of 2 above and 2 below the text. A font height of 14 gives 18 and a
    // radius of 9, which rounds the ends to half circles.
    const int h = l->fontMetrics().height() + 4;
    l->setFixedHeight(h);
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    l->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, 31); color: %4; border-radius: %5px;"
                                    " padding: 2px 8px; }")
                         .arg(c.red())
                         .arg(c.green())
                         .arg(c.blue())
                         .arg(c.name())
                         .arg(h / 2));
    return l;
}

QWidget *AdminPage::kpi(const QString &value, const QString &label, std::function<void()> onTap)
{
    KpiTile::Options options;
    options.dense = true;
    options.onTap = std::move(onTap);
    auto *tile = new KpiTile(label, value, options);
    tile->setFixedWidth(176);
    return tile;
}

QWidget *AdminPage::overview()
{
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("adminOverview"));
    auto *v = new QVBoxLayout(inner);
    v->setContentsMargins(16, 16, 16, 16);
    auto *tiles = new QWidget;
    auto *flow = new FlowLayout(tiles, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    const console::Sums sums = console::overviewSums(m_stats);
    QPointer<QTabBar> bar(m_tabBar);
    // The tile moves only the bar, whose currentChanged then turns the stack, so the two stay in
    // step.
    flow->addWidget(kpi(QString::number(m_companies.size()), QStringLiteral("kompani"), [bar] {
        if (bar)
            bar->setCurrentIndex(companiesTab);
    }));
    flow->addWidget(kpi(QString::number(m_users.size()), QStringLiteral("përdorues"), [bar] {
        if (bar)
            bar->setCurrentIndex(usersTab);
    }));
    flow->addWidget(kpi(QString::number(sums.cars), QStringLiteral("makina në sistem"), {}));
    flow->addWidget(kpi(QString::number(sums.rentals), QStringLiteral("qira gjithsej"), {}));
    v->addWidget(tiles);
    v->addStretch(1);
    return admin::scrolling(inner);
}

void AdminPage::setSearch(const QString &text, QLineEdit *from)
{
    m_search = text;
    // One search filters both lists; the other tab's field shows it too.
    for (QLineEdit *field : {m_companySearch.data(), m_userSearch.data()}) {
        if (field && field != from && field->text() != text) {
            // Without the blocker the other field's textChanged would call setSearch() again with
            // itself as the source. The field being typed in is skipped, so its cursor stays where
            // the user has it.
            const QSignalBlocker quiet(field);
            field->setText(text);
        }
    }
    refillLists();
}

void AdminPage::refillLists()
{
    fillCompanies();
    fillUsers();
}

} // namespace kavlo
