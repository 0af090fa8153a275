#pragma once
// Small pieces the console's tabs share.
#include <QRgb>
#include <QString>

#include <functional>

class QLabel;
class QLayout;
class QMenu;
class QWidget;

namespace kavlo::admin {

// A vertical scroll area around `inner`, on the page's colour.
QWidget *scrolling(QWidget *inner);
// A muted line of size 12 (0xFF4A5679), wrapping.
QLabel *mutedLine(const QString &text);
// A flat white card (no shadow) around the layout's widget.
QWidget *flatCard(QWidget *content, const char *name);
// Deletes every widget of the layout at once (what a search refill drops).
void clearLayout(QLayout *layout);
// A popup menu item 48 high; the menu closes before `onChosen` runs.
void addMenuItem(QMenu *menu, const QString &icon, const QString &label, const char *name, QRgb color,
                 std::function<void()> onChosen);
// The menu's divider, 16 high.
void addMenuDivider(QMenu *menu);
// The three-dot button that pops `makeMenu()` up under itself.
QWidget *menuButton(const char *name, std::function<QMenu *()> makeMenu);

} // namespace kavlo::admin
