/*
 * Pictures the admin console by working it as a user would: choosing a tab, then clicking a button
 * or a menu item found by object name. The console reads its data first, so each shot hands its
 * steps to whenLoaded, which returns at once and runs them from a timer while the tool lets the
 * window settle. If the button or item is not found, the picture shows the tab or the open menu
 * without a dialog.
 */
#include "page_shot.h"

#include "features/admin/admin_page.h"
#include "features/shell/app_shell.h"

#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <functional>

// The console's tabs and dialogs, as the demo administrator sees them.

namespace {

using kavlo::AdminPage;

// Runs `then` on the console once its read has ended.
void whenLoaded(kavlo::shots::Context &c, std::function<void(AdminPage *)> then)
{
    // Index 8 is "admin" in the tool's list of views.
    c.shell->goTo(8);
    // A child of the window, so the polling ends with the window even if the console never
    // finishes loading.
    auto *timer = new QTimer(c.window);
    QPointer<QWidget> shell(c.shell);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, shell, then] {
        AdminPage *page = shell ? shell->findChild<AdminPage *>() : nullptr;
        if (!page || page->isLoading())
            return;
        // Stopped before `then` runs, so that the steps happen once even if they process events
        // themselves. The timer is deleted later because this code is running from its own signal.
        timer->stop();
        timer->deleteLater();
        then(page);
    });
    timer->start(50);
}

void onTab(kavlo::shots::Context &c, int tab, const char *button = nullptr)
{
    // `button` is kept as a bare pointer until the timer fires, so callers must pass a string
    // literal.
    whenLoaded(c, [tab, button](AdminPage *page) {
        page->tabBar()->setCurrentIndex(tab);
        if (button)
            if (auto *b = page->body()->findChild<QPushButton *>(QString::fromLatin1(button)))
                b->click();
    });
}

// Runs a menu item of the first account that has a menu.
void userItem(kavlo::shots::Context &c, const char *item)
{
    whenLoaded(c, [item](AdminPage *page) {
        page->tabBar()->setCurrentIndex(AdminPage::usersTab);
        for (const QJsonValue &v : page->users()) {
            QMenu *menu = page->userMenu(v.toObject());
            if (menu->actions().isEmpty()) { // the own row
                menu->deleteLater();
                continue;
            }
            // popup() returns at once, where exec() would block until the menu closed and the
            // click below would come too late.
            menu->popup(QPoint(0, 0));
            if (auto *b = menu->findChild<QPushButton *>(QString::fromLatin1(item)))
                b->click();
            return;
        }
    });
}

} // namespace

KAVLO_PAGE_SHOT("admin-companies", [](kavlo::shots::Context &c) { onTab(c, AdminPage::companiesTab); })
KAVLO_PAGE_SHOT("admin-users", [](kavlo::shots::Context &c) { onTab(c, AdminPage::usersTab); })
KAVLO_PAGE_SHOT("admin-company-form", [](kavlo::shots::Context &c) {
    onTab(c, AdminPage::companiesTab, "editCompany");
})
KAVLO_PAGE_SHOT("admin-new-account", [](kavlo::shots::Context &c) { onTab(c, AdminPage::usersTab, "newAccount"); })
KAVLO_PAGE_SHOT("admin-staff", [](kavlo::shots::Context &c) { onTab(c, AdminPage::companiesTab, "companyStaff"); })
KAVLO_PAGE_SHOT("admin-password", [](kavlo::shots::Context &c) { userItem(c, "menu_pw"); })
KAVLO_PAGE_SHOT("admin-move", [](kavlo::shots::Context &c) { userItem(c, "menu_move"); })
KAVLO_PAGE_SHOT("admin-delete-company", [](kavlo::shots::Context &c) {
    whenLoaded(c, [](AdminPage *page) {
        page->tabBar()->setCurrentIndex(AdminPage::companiesTab);
        // Without companies there is no menu to open, and the picture shows the empty tab.
        if (page->companies().isEmpty())
            return;
        QMenu *menu = page->companyMenu(page->companies().first().toObject());
        menu->popup(QPoint(0, 0));
        if (auto *b = menu->findChild<QPushButton *>(QStringLiteral("menuDelete")))
            b->click();
    });
})
