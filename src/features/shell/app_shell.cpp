#include "features/shell/app_shell.h"
#include "features/shell/view_pages.h"

#include "core/app_config.h"
#include "core/freed_memory.h"
#include "core/kavlo_scope.h"
#include "features/rentals/rental_form.h"
#include "features/shell/account_menu.h"
#include "features/shell/kavlo_shell_store.h"
#include "features/shell/more_sheet.h"
#include "features/shell/page_header.h"
#include "features/shell/page_meta.h"
#include "features/shell/sidebar.h"
#include "features/shell/update_banner.h"
#include "theme/fonts.h"
#include "theme/icons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/app_bar_title.h"
#include "widgets/empty_state.h"
#include "widgets/messenger.h"
#include "widgets/navigation_bar.h"
#include "widgets/qt_url_launcher.h"
#include "widgets/run_action.h"
#include "widgets/spinner.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <supa/auth.h>
#include <supa/client.h>

namespace kavlo {

namespace {
constexpr int kAdminView = 8;
constexpr int kAlertsView = 6;
// How long after the shown page's first paint the other pages start being made.
constexpr int kAfterFirstPaint = 200;

QWidget *filled(QRgb color, QWidget *w)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(color));
    w->setPalette(pal);
    return w;
}

AccountInfo accountOf(const AppSession &s)
{
    return AccountInfo{s.fullName(), s.user().email, roleText(s.isAdmin(), s.profile()),
                       AppConfig::fromBuild().supportPhone};
}

bool hasCompany(const AppSession &s)
{
    return s.company().has_value();
}

// The place of a view whose page has not been built yet: its title and nothing more.
QWidget *placeholderPage(const QString &title)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("placeholder"));
    page->setAccessibleName(title);
    auto *l = new QVBoxLayout(page);
    l->addStretch(1);
    l->addWidget(new EmptyState(title, {}, nullptr, {}));
    l->addStretch(2);
    return page;
}

QCoro::Task<> signOutQuietly(supa::Client *client)
{
    try {
        auto task = client->auth()->signOut();
        co_await std::move(task);
    } catch (const std::exception &) {
        // A failed sign-out is not reported; the gate shows what the auth state says.
    }
}

bool isInside(const QWidget *w, const QWidget *ancestor)
{
    for (; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}
} // namespace

const QList<ShellView> &AppShell::views()
{
    static const QList<ShellView> list = {
        {QStringLiteral("Kalendari"), QStringLiteral("calendar_month")},
        {QStringLiteral("Kavlo"), QStringLiteral("directions_car")},
        {QStringLiteral("Qiratë"), QStringLiteral("key")},
        {QStringLiteral("Klientët"), QStringLiteral("groups")},
        {QStringLiteral("Shpenzimet"), QStringLiteral("account_balance_wallet")},
        {QStringLiteral("Raportet"), QStringLiteral("bar_chart")},
        {QStringLiteral("Sinjalizimet"), QStringLiteral("notifications")},
        {QStringLiteral("Cilësimet"), QStringLiteral("tune")},
        {QStringLiteral("Administrimi"), QStringLiteral("admin_panel_settings")},
    };
    return list;
}

const QList<int> &AppShell::barViews()
{
    static const QList<int> list = {0, 1, 2, kAlertsView};
    return list;
}

AppShell::AppShell(AppSession session, StoreFactory storeFactory, ShellHooks hooks, QWidget *parent)
    : QWidget(parent), m_session(std::move(session)), m_factory(std::move(storeFactory)),
      m_hooks(std::move(hooks)), m_effective(m_session)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    filled(KavloColors::page, this);
    if (!m_hooks.launcher) {
        m_ownLauncher = std::make_unique<QtUrlLauncher>();
        m_hooks.launcher = m_ownLauncher.get();
    }
    connect(this, &AppShell::signOutRequested, this, &AppShell::signOut);
    installStore(m_factory(m_effective));
    // An administrator without a company of their own gets a store that never loads.
    if (hasCompany(m_effective))
        m_store->load();
    rebuild();
    // Once the shell stands in its window, where the messenger is.
    if (m_hooks.checkForUpdate)
        QMetaObject::invokeMethod(
            this, [this] { QCoro::connect(notifyUpdate(this), this, [] {}); }, Qt::QueuedConnection);
}

AppShell *AppShell::create(supa::Client *client, const AppSession &session, const AppConfig &config,
                           QWidget *parent)
{
    ShellHooks hooks;
    hooks.signOut = [client] {
        // Not awaited and not reported: the gate follows the auth state.
        QCoro::connect(signOutQuietly(client), client, [] {});
    };
    hooks.checkForUpdate = [config]() { return kavlo::checkForUpdate(config); };
    hooks.downloadPage = config.sitePage(QStringLiteral("/kavlo/"));
    auto *shell = new AppShell(session, KavloShellStore::factory(client, config), std::move(hooks), parent);
    // Before the first load ends, which is when the pages are made.
    shell->setPageFactory(makeViewPage);
    connect(shell, &AppShell::newRentalRequested, shell, [shell] { runAction(shell, showRentalForm(shell)); });
    return shell;
}

AppShell::~AppShell()
{
    // Pages go before the store they look at.
    delete m_stack;
    m_stack = nullptr;
    m_pages.clear();
    delete m_root;
    m_root = nullptr;
    if (m_store) {
        m_store->dispose();
        delete m_store;
    }
}

void AppShell::signOut()
{
    if (m_hooks.signOut)
        m_hooks.signOut();
}

QCoro::Task<> AppShell::notifyUpdate(QPointer<AppShell> self)
{
    auto check = self->m_hooks.checkForUpdate();
    const std::optional<UpdateInfo> info = co_await std::move(check);
    if (!info || !self)
        co_return;
    const UpdateOffer offer{info->version, info->notes, QUrl(info->windows), self->m_hooks.downloadPage};
    if (!showUpdateBanner(self, offer, *self->m_hooks.launcher))
        co_return;
    self->m_updateBanner = Messenger::of(self)->banner();
    if (self->m_updateBanner) {
        self->m_updateBanner->installEventFilter(self);
        // A banner being destroyed is not to be asked anything: the space simply goes.
        AppShell *shell = self.data();
        connect(self->m_updateBanner, &QObject::destroyed, shell,
                [shell] { shell->layout()->setContentsMargins(0, 0, 0, 0); });
    }
    self->fitUnderBanner();
}

void AppShell::fitUnderBanner()
{
    // The banner lies over the window's top; the shell's content starts below it.
    int top = 0;
    if (m_updateBanner && m_updateBanner->isVisible() && m_updateBanner->parentWidget()) {
        const int bannerBottom = m_updateBanner->geometry().bottom() + 1;
        const int shellTop = mapTo(m_updateBanner->parentWidget(), QPoint(0, 0)).y();
        top = std::max(0, bannerBottom - shellTop);
    }
    layout()->setContentsMargins(0, top, 0, 0);
}

QList<int> AppShell::visibleViews() const
{
    QList<int> out;
    for (int i = 0; i < views().size(); ++i)
        if (i != kAdminView || m_session.isAdmin())
            out.append(i);
    return out;
}

void AppShell::installStore(ShellStore *store)
{
    m_store = store;
    delete m_scope;
    m_scope = new KavloScope(store->scopeStore(), this);
    connect(store, &ShellStore::changed, this, &AppShell::rebuild);
}

void AppShell::openCompany(const QJsonObject &row)
{
    m_openedCompany = row;
    m_effective = m_session.withCompany(row);
    m_index = 0;
    replaceStore();
}

void AppShell::closeCompany()
{
    m_openedCompany.reset();
    m_effective = m_session;
    m_index = hasCompany(m_session) ? kAdminView : 0;
    replaceStore();
}

void AppShell::replaceStore()
{
    // The old store goes right after the new one is in place, even with its load running.
    ShellStore *old = m_store;
    dropPages();
    installStore(m_factory(m_effective));
    if (old) {
        disconnect(old, nullptr, this, nullptr);
        old->dispose();
        old->deleteLater();
    }
    if (hasCompany(m_effective))
        m_store->load();
    rebuild();
}

void AppShell::setPageFactory(PageFactory factory)
{
    m_pageFactory = std::move(factory);
    // The body without a company stood before there was a factory to make the console.
    if (m_mode == QLatin1String("nocompany")) {
        m_mode.clear();
        rebuild();
    }
}

void AppShell::goTo(int index)
{
    if (index < 0 || index >= views().size() || (index == kAdminView && !m_session.isAdmin()))
        return;
    m_index = index;
    if (m_stack && index < m_pages.size())
        m_stack->setCurrentWidget(ensurePage(index));
    refreshChrome();
    // The page's refresh leaves the heap with room it freed among what the pages keep.
    returnFreedMemorySoon();
}

QWidget *AppShell::viewPage(int index) const
{
    // A page still waiting to be made is made when asked for.
    return index >= 0 && index < m_pages.size() ? const_cast<AppShell *>(this)->ensurePage(index) : nullptr;
}

QWidget *AppShell::ensurePage(int position)
{
    if (!m_pages[position]) {
        const int view = visibleViews()[position];
        // Pages are made with the shell as their parent, so they find the store at once.
        QWidget *page = m_pageFactory ? m_pageFactory(view, this) : nullptr;
        if (!page)
            page = placeholderPage(views()[view].label);
        m_stack->addWidget(page);
        m_pages[position] = page;
    }
    return m_pages[position];
}

void AppShell::buildPages()
{
    m_stack = new QStackedWidget(this);
    const int count = int(visibleViews().size());
    m_pages = QList<QWidget *>(count, nullptr);
    const int current = std::min(m_index, count - 1);
    QWidget *shown = ensurePage(current);
    m_stack->setCurrentWidget(shown);
    if (!isVisible()) {
        for (int i = 0; i < count; ++i)
            ensurePage(i);
        return;
    }
    // Every view is made at sign-in, the one shown first: the others follow once it has
    // been painted, one an event-loop turn, so the clerk sees the calendar without
    // waiting for pages nobody sees yet.
    shown->installEventFilter(this);
    m_firstPaintOf = shown;
    // A window that is not painted (minimised, say) still gets them soon.
    QTimer::singleShot(2000, this, &AppShell::buildNextPage);
}

void AppShell::buildNextPage()
{
    if (!m_stack)
        return;
    const qsizetype next = m_pages.indexOf(nullptr);
    if (next < 0)
        return;
    ensurePage(int(next));
    if (m_pages.indexOf(nullptr) >= 0)
        QTimer::singleShot(0, this, &AppShell::buildNextPage);
    else
        returnFreedMemorySoon();
}

void AppShell::dropPages()
{
    // Deferred: the page whose button asked for this (the console opening a company) is
    // still on the stack.
    if (m_stack) {
        m_stack->hide();
        m_stack->deleteLater();
    }
    m_stack = nullptr;
    m_pages.clear();
    m_firstPaintOf = nullptr;
}

void AppShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_mode == QLatin1String("wide") || m_mode == QLatin1String("narrow"))
        rebuild();
}

void AppShell::rebuild()
{
    QString want;
    if (!hasCompany(m_effective))
        want = QStringLiteral("nocompany");
    else if (!m_store->loaded())
        want = QStringLiteral("loading");
    // Until one load has succeeded in full a partial load would show as empty data.
    else if (!m_store->errorText().isEmpty() && (!m_store->loadedInFull() || m_store->data().cars.isEmpty()))
        want = QStringLiteral("failure");
    else
        want = isWide(double(width())) ? QStringLiteral("wide") : QStringLiteral("narrow");

    const bool isLayout = want == QLatin1String("wide") || want == QLatin1String("narrow");
    if (want == m_mode && isLayout) {
        refreshChrome();
        return;
    }
    if (want == m_mode && want != QLatin1String("failure"))
        return;

    QWidget *next = nullptr;
    if (!isLayout) {
        dropPages();
        if (want == QLatin1String("nocompany")) {
            next = new QWidget;
            auto *l = new QVBoxLayout(next);
            l->setContentsMargins(0, 0, 0, 0);
            auto *bar = filled(KavloColors::white, new QWidget);
            bar->setMinimumHeight(56);
            auto *bl = new QHBoxLayout(bar);
            bl->setContentsMargins(16, 4, 8, 4);
            auto *title = new QLabel(QStringLiteral("Kavlo — Administrimi"));
            title->setFont(textStyle(TextRole::TitleLarge).font());
            bl->addWidget(title, 1);
            auto *out = new QToolButton;
            out->setAutoRaise(true);
            out->setIcon(kavloIcon(QStringLiteral("logout"), QColor(KavloColors::ink), 24));
            out->setIconSize({24, 24});
            out->setCursor(Qt::PointingHandCursor);
            out->setToolTip(QStringLiteral("Dil"));
            out->setAccessibleName(QStringLiteral("Dil"));
            connect(out, &QToolButton::clicked, this, &AppShell::signOutRequested);
            bl->addWidget(out);
            l->setSpacing(0);
            l->addWidget(bar);
            auto *rule = filled(KavloColors::divider, new QWidget);
            rule->setFixedHeight(1);
            l->addWidget(rule);
            QWidget *console = m_pageFactory ? m_pageFactory(kAdminView, this) : nullptr;
            l->addWidget(console ? console : placeholderPage(views()[kAdminView].label), 1);
        } else if (want == QLatin1String("loading")) {
            next = new QWidget;
            auto *l = new QVBoxLayout(next);
            l->addWidget(new Spinner(40, 4), 0, Qt::AlignCenter);
            // While the rows come: the pages shown after them need every face open.
            QTimer::singleShot(0, this, [] { openApplicationFonts(); });
        } else {
            auto *retry = new QPushButton(kavloIcon(QStringLiteral("refresh"), Qt::white, 18),
                                          QStringLiteral("Provo përsëri"));
            retry->setProperty("kavloRole", "filled");
            connect(retry, &QPushButton::clicked, this, [this] {
                if (m_store)
                    m_store->reload();
            });
            next = new QWidget;
            auto *l = new QVBoxLayout(next);
            l->addStretch(1);
            auto *empty = new EmptyState(QStringLiteral("Të dhënat nuk u ngarkuan"), m_store->errorText(),
                                         retry, QStringLiteral("cloud_off"));
            // The sentence can carry the server's own words: never read them as markup.
            if (auto *message = empty->findChild<QLabel *>(QStringLiteral("emptyStateMessage")))
                message->setTextFormat(Qt::PlainText);
            l->addWidget(empty);
            l->addStretch(2);
        }
        m_sidebar = nullptr;
        m_footer = nullptr;
        m_header = nullptr;
        m_bar = nullptr;
        m_banner = nullptr;
        m_appBarTitle = nullptr;
    } else {
        if (!m_stack)
            buildPages();
        showLayout(want == QLatin1String("wide"));
        m_mode = want;
        return;
    }
    if (m_root) {
        // Out of the layout at once: a deferred delete would hold its space until the loop runs.
        m_root->hide();
        layout()->removeWidget(m_root);
        m_root->deleteLater();
    }
    m_root = next;
    layout()->addWidget(next);
    next->show();
    m_mode = want;
}

void AppShell::showLayout(bool wide)
{
    // The sheet belongs to the bottom bar that goes with the old frame.
    if (m_sheet)
        m_sheet->deleteLater();
    // The view stack moves into the new frame; keep the focused field focused.
    QWidget *focused = QApplication::focusWidget();
    if (!isInside(focused, m_stack))
        focused = nullptr;
    m_stack->setParent(nullptr);

    QWidget *frame = new QWidget;
    m_banner = nullptr;
    if (m_openedCompany) {
        m_banner = filled(KavloColors::warningFill, new QWidget);
        m_banner->setObjectName(QStringLiteral("companyBanner"));
        auto *bl = new QHBoxLayout(m_banner);
        bl->setContentsMargins(16, 8, 12, 8);
        auto *eye = new QLabel;
        eye->setPixmap(
            kavloIcon(QStringLiteral("visibility"), QColor(KavloColors::warning), 20).pixmap(20, 20));
        bl->addWidget(eye);
        m_bannerText = new QLabel(QStringLiteral("Po shikon kompaninë «") +
                                  m_openedCompany->value(QStringLiteral("name")).toString() +
                                  QStringLiteral("» si administrator."));
        m_bannerText->setTextFormat(Qt::PlainText);
        m_bannerText->setFont(kavloFont(family::text, 14, 600));
        m_bannerText->setStyleSheet(QStringLiteral("color: #8E5200;"));
        bl->addWidget(m_bannerText, 1);
        auto *close = new QPushButton(QStringLiteral("Mbyll"));
        close->setProperty("kavloRole", "text");
        close->setFlat(true);
        close->setCursor(Qt::PointingHandCursor);
        close->setStyleSheet(QStringLiteral("QPushButton { color: #8E5200; background: transparent; }"
                                            "QPushButton:hover { background: rgba(142, 82, 0, 20); }"));
        connect(close, &QPushButton::clicked, this, &AppShell::closeCompany);
        bl->addWidget(close);
    }
    const auto signOut = [this] { emit signOutRequested(); };
    const auto reload = [this] {
        if (m_store)
            m_store->reload();
    };

    if (wide) {
        auto *row = new QHBoxLayout(frame);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        m_footer = new SidebarFooter(accountOf(m_session), reload, signOut);
        m_sidebar = new KavloSidebar(m_footer);
        connect(m_sidebar, &KavloSidebar::selectedRequested, this, [this](int position) {
            const QList<int> visible = visibleViews();
            if (position >= 0 && position < visible.size())
                goTo(visible[position]);
        });
        row->addWidget(m_sidebar);
        auto *col = new QVBoxLayout;
        col->setSpacing(0);
        if (m_banner)
            col->addWidget(m_banner);
        m_header = new PageHeader;
        connect(m_header, &PageHeader::bellRequested, this, [this] { goTo(kAlertsView); });
        connect(m_header, &PageHeader::newRentalRequested, this, &AppShell::newRentalRequested);
        col->addWidget(m_header);
        col->addWidget(m_stack, 1);
        row->addLayout(col, 1);
        m_bar = nullptr;
        m_appBarTitle = nullptr;
    } else {
        auto *col = new QVBoxLayout(frame);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        auto *appBar = new QFrame;
        appBar->setProperty(roleProperty, "appBar");
        appBar->setMinimumHeight(56);
        auto *al = new QHBoxLayout(appBar);
        al->setContentsMargins(16, 6, 6, 6);
        m_appBarTitle = new AppBarTitle;
        al->addWidget(m_appBarTitle, 1);
        auto *refresh = new QToolButton;
        refresh->setAutoRaise(true);
        refresh->setIcon(kavloIcon(QStringLiteral("refresh"), QColor(KavloColors::ink), 24));
        refresh->setIconSize({24, 24});
        refresh->setToolTip(QStringLiteral("Rifresko"));
        refresh->setAccessibleName(QStringLiteral("Rifresko"));
        connect(refresh, &QToolButton::clicked, this, reload);
        al->addWidget(refresh);
        al->addWidget(new AccountMenu(accountOf(m_session), signOut));
        col->addWidget(appBar);
        if (m_banner)
            col->addWidget(m_banner);
        col->addWidget(m_stack, 1);
        auto *border = filled(KavloColors::divider, new QWidget);
        border->setFixedHeight(1);
        col->addWidget(border);
        QList<NavigationBar::Item> items;
        for (int v : barViews())
            items.append({views()[v].icon, views()[v].label, {}});
        items.append({QStringLiteral("more_horiz"), QStringLiteral("Më shumë"), {}});
        m_bar = new NavigationBar(items);
        connect(m_bar, &NavigationBar::currentChanged, this, [this](int position) {
            if (position < barViews().size())
                goTo(barViews()[position]);
            else
                more();
        });
        // "Më shumë" opens its sheet again when it is already the selected destination.
        m_bar->installEventFilter(this);
        col->addWidget(m_bar);
        m_sidebar = nullptr;
        m_footer = nullptr;
        m_header = nullptr;
    }
    if (m_root) {
        // Out of the layout at once: a deferred delete would hold its space until the loop runs.
        m_root->hide();
        layout()->removeWidget(m_root);
        m_root->deleteLater();
    }
    m_root = frame;
    layout()->addWidget(frame);
    // Sidebar width, entries and titles before the frame shows: set afterwards they would
    // lay the page out again, and entries added to a shown list appear only a turn later.
    refreshChrome();
    frame->show();
    // Toasts and snack bars stand above the narrow layout's navigation bar.
    if (Messenger *messenger = Messenger::of(this))
        messenger->setBottomBar(m_bar);
    m_stack->show();
    if (focused)
        focused->setFocus();
}

QString AppShell::narrowTitle() const
{
    return (m_store ? m_store->brandName() : QString()) + QStringLiteral(" · ") + views()[m_index].label;
}

void AppShell::refreshChrome()
{
    if (!m_store)
        return;
    const qint64 alerts = m_store->alertCount();
    if (m_sidebar) {
        QList<SidebarItem> items;
        int selected = 0;
        const QList<int> visible = visibleViews();
        for (int i = 0; i < visible.size(); ++i) {
            const int v = visible[i];
            items.append({views()[v].label, views()[v].icon, v == kAlertsView ? alerts : 0, v == kAdminView});
            if (v == m_index)
                selected = i;
        }
        m_sidebar->setItems(items);
        m_sidebar->setSelected(selected);
        m_sidebar->setSidebarWidth(width() >= 1100 ? 272 : 232);
        m_footer->setBrandName(m_store->brandName());
    }
    if (m_header) {
        const auto [title, subtitle] =
            pageMeta(m_index, PageMetaInput{m_store->data(), alerts, m_session.fullName(),
                                            QDateTime::currentDateTime()});
        m_header->setTexts(title, subtitle);
        m_header->setAlertCount(alerts);
    }
    if (m_bar) {
        const qsizetype pos = barViews().indexOf(m_index);
        const QSignalBlocker quiet(m_bar);
        m_bar->setCurrentIndex(pos >= 0 ? int(pos) : int(barViews().size()));
        m_bar->setBadge(int(barViews().indexOf(kAlertsView)),
                        alerts >= 1 ? QString::number(alerts) : QString());
    }
    if (m_appBarTitle)
        m_appBarTitle->setParts(m_store->brandName(), views()[m_index].label);
}

bool AppShell::eventFilter(QObject *watched, QEvent *event)
{
    if (m_firstPaintOf && watched == m_firstPaintOf.data() && event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        m_firstPaintOf = nullptr;
        // A moment after the first paint, so that what the page lays out once shown (a
        // row of figures, the toolbar) is painted before the other pages hold up the loop.
        QTimer::singleShot(kAfterFirstPaint, this, &AppShell::buildNextPage);
    }
    if (watched == m_updateBanner &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Hide))
        QMetaObject::invokeMethod(this, &AppShell::fitUnderBanner, Qt::QueuedConnection);
    if (watched == m_bar && event->type() == QEvent::MouseButtonRelease && m_bar->width() > 0) {
        const auto *e = static_cast<QMouseEvent *>(event);
        const int places = int(barViews().size()) + 1;
        const int at = int(e->position().x() * places / m_bar->width());
        if (at == places - 1 && m_bar->currentIndex() == places - 1)
            QMetaObject::invokeMethod(this, &AppShell::more, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void AppShell::more()
{
    QList<MoreSheet::Row> rows;
    for (int v : visibleViews())
        if (!barViews().contains(v))
            rows.append({v, views()[v].icon, views()[v].label, v == m_index});
    if (m_sheet)
        m_sheet->deleteLater();
    MoreSheet *sheet = MoreSheet::open(this, rows);
    m_sheet = sheet;
    connect(sheet, &MoreSheet::chosen, this, &AppShell::goTo);
    // Closing the sheet without a choice leaves the selection where it was.
    connect(sheet, &MoreSheet::dismissed, this, &AppShell::refreshChrome);
}

} // namespace kavlo
