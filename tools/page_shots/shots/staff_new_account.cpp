#include "page_shot.h"

#include "features/settings/staff_manager.h"
#include "features/shell/app_shell.h"

#include <QPushButton>
#include <QTimer>

// The settings view's staff manager with its new-account dialog open.
KAVLO_PAGE_SHOT("staff-new-account", [](kavlo::shots::Context &c) {
    c.shell->goTo(7);
    if (auto *staff = c.shell->findChild<kavlo::StaffManager *>())
        QTimer::singleShot(300, staff, [staff] { staff->addButton()->click(); });
})
