#pragma once
#include "features/shell/shell_store.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QStackedWidget;
class QLabel;
class QToolButton;

namespace kavlo {

class KavloScope;
class KavloSidebar;
class SidebarFooter;
class PageHeader;
class NavigationBar;
class AccountMenu;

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

    AppShell(ShellSession session, StoreFactory storeFactory, QWidget *parent = nullptr);
    ~AppShell() override;

    void goTo(int index);
    int currentIndex() const { return m_index; }
    void openCompany(const QJsonObject &row);
    void closeCompany();

    ShellStore *store() const { return m_store; }
    const ShellSession &effectiveSession() const { return m_effective; }
    // What stands now: "nocompany", "loading", "failure", "wide" or "narrow".
    QString mode() const { return m_mode; }
    QWidget *viewPage(int index) const;
    QString narrowTitle() const;
    KavloSidebar *sidebar() const { return m_sidebar; }
    PageHeader *header() const { return m_header; }
    NavigationBar *bottomBar() const { return m_bar; }
    QWidget *companyBanner() const { return m_banner; }

    // Filled by the pages of other areas as they land; the default builds a titled placeholder.
    using PageFactory = std::function<QWidget *(int index, AppShell *shell)>;
    void setPageFactory(PageFactory factory) { m_pageFactory = std::move(factory); }

signals:
    void signOutRequested();
    void newRentalRequested();

protected:
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void installStore(ShellStore *store);
    void rebuild();
    void buildPages();
    void dropPages();
    void showLayout(bool wide);
    void refreshChrome();
    void more();
    QList<int> visibleViews() const;

    ShellSession m_session;
    StoreFactory m_factory;
    PageFactory m_pageFactory;
    std::optional<QJsonObject> m_openedCompany;
    ShellSession m_effective;
    int m_index = 0;
    QPointer<ShellStore> m_store;
    KavloScope *m_scope = nullptr;
    QString m_mode;

    QWidget *m_root = nullptr; // the current top-level content
    QStackedWidget *m_stack = nullptr;
    QList<QWidget *> m_pages;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    KavloSidebar *m_sidebar = nullptr;
    SidebarFooter *m_footer = nullptr;
    PageHeader *m_header = nullptr;
    NavigationBar *m_bar = nullptr;
    QLabel *m_appBarTitle = nullptr;
};

} // namespace kavlo
