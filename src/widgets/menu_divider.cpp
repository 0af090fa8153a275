#include "widgets/menu_divider.h"

#include <QMenu>
#include <QVBoxLayout>
#include <QWidget>
#include <QWidgetAction>

namespace kavlo {

QWidgetAction *menuDivider(QMenu *menu)
{
    auto *action = new QWidgetAction(menu);
    auto *box = new QWidget;
    // The menu leaves out a widget whose size hint is empty: a line has no width of its own.
    box->setMinimumWidth(1);
    box->setFixedHeight(16);
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(0, 7, 0, 8);
    auto *line = new QWidget;
    // A plain widget paints its style-sheet background only when asked to.
    line->setAttribute(Qt::WA_StyledBackground);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E3E8F4;"));
    l->addWidget(line);
    action->setDefaultWidget(box);
    action->setEnabled(false);
    return action;
}

} // namespace kavlo
