#pragma once
#include "core/app_config.h"
#include "core/update_check.h"
#include "features/shell/shell_store.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QLabel;
class QToolButton;

namespace supa {
class Client;
}

namespace kavlo {

class AppBarTitle;
class KavloScope;
class KavloSidebar;
class SidebarFooter;
class PageHeader;
class NavigationBar;
class AccountMenu;
class UrlLauncher;

// What the shell does beyond its store, supplied by whoever signs in; all optional.
struct ShellHooks {
    // Ends the session; the sign-in gate hears the sign-out and takes over.
    std::function<void()> signOut;
    // Run once at start; none when nothing newer was published.
    std::function<QCoro::Task<std::optional<UpdateInfo>>()> checkForUpdate;
    // Opens the installer link; the system's handler when null.
    UrlLauncher *launcher = nullptr;
    // Where "Shkarko" goes when the published link is not a web link.
    QUrl downloadPage;
};

struct ShellView {
    QString label;
    QString icon;
};

// The frame a signed-in user works in: the company's store, the views and the layout
// that fits the window.
class AppShell : public QWidget {
    Q_OBJECT
public:
    static const QList<ShellView> &views();
    static const QList<int> &barViews();

    AppShell(AppSession session, StoreFactory storeFactory, ShellHooks hooks = {}, QWidget *parent = nullptr);
    ~AppShell() override;

    // The shell of a signed-in client: company stores of that client, sign-out through its
    // auth service, the published update check of `config`.
    static AppShell *create(supa::Client *client, const AppSession &session,
                            const AppConfig &config = AppConfig::fromBuild(), QWidget *parent = nullptr);

    void goTo(int index);
    int currentIndex() const { return m_index; }
    void openCompany(const QJsonObject &row);
    void closeCompany();

    ShellStore *store() const { return m_store; }
    const AppSession &session() const { return m_session; }
    const AppSession &effectiveSession() const { return m_effective; }
    // What stands now: "nocompany", "loading", "failure", "wide" or "narrow".
    QString mode() const { return m_mode; }
    QWidget *viewPage(int index) const;
    QString narrowTitle() const;
    KavloSidebar *sidebar() const { return m_sidebar; }
    PageHeader *header() const { return m_header; }
    NavigationBar *bottomBar() const { return m_bar; }
    AppBarTitle *appBarTitle() const { return m_appBarTitle; }
    QWidget *companyBanner() const { return m_banner; }

    // Filled by the pages of other areas as they land; the default builds a titled placeholder.
    // A page made with `shell` as its parent finds the store through its scope at once.
    using PageFactory = std::function<QWidget *(int index, AppShell *shell)>;
    void setPageFactory(PageFactory factory);

signals:
    void signOutRequested();
    void newRentalRequested();

protected:
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void installStore(ShellStore *store);
    void replaceStore();
    void signOut();
    void fitUnderBanner();
    static QCoro::Task<> notifyUpdate(QPointer<AppShell> self);
    void rebuild();
    void buildPages();
    // The page of a visible view's position, made now if it was not yet.
    QWidget *ensurePage(int position);
    void buildNextPage();
    void dropPages();
    void showLayout(bool wide);
    void refreshChrome();
    void more();
    QList<int> visibleViews() const;

    AppSession m_session;
    StoreFactory m_factory;
    ShellHooks m_hooks;
    std::unique_ptr<UrlLauncher> m_ownLauncher;
    QPointer<QWidget> m_updateBanner;
    QPointer<QWidget> m_sheet;
    PageFactory m_pageFactory;
    std::optional<QJsonObject> m_openedCompany;
    AppSession m_effective;
    int m_index = 0;
    QPointer<ShellStore> m_store;
    KavloScope *m_scope = nullptr;
    QString m_mode;

    QWidget *m_root = nullptr; // the current top-level content
    QStackedWidget *m_stack = nullptr;
    QList<QWidget *> m_pages; // by position among the visible views; null until made
    QPointer<QWidget> m_firstPaintOf; // the page whose first paint lets the others be made
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    KavloSidebar *m_sidebar = nullptr;
    SidebarFooter *m_footer = nullptr;
    PageHeader *m_header = nullptr;
    NavigationBar *m_bar = nullptr;
    AppBarTitle *m_appBarTitle = nullptr;
};

} // namespace kavlo
