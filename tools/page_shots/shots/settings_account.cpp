#include "page_shot.h"

#include "features/settings/settings_page.h"
#include "features/shell/app_shell.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

// The settings view scrolled to the own account and the staff.
KAVLO_PAGE_SHOT("settings-account", [](kavlo::shots::Context &c) {
    c.shell->goTo(7);
    if (auto *page = c.shell->findChild<kavlo::SettingsPage *>())
        QTimer::singleShot(500, page, [page] {
            QScrollBar *bar = page->findChild<QScrollArea *>()->verticalScrollBar();
            bar->setValue(bar->maximum());
        });
})
