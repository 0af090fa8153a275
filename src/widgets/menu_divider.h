#pragma once

class QMenu;
class QWidgetAction;

namespace kavlo {

// A divider line for a popup menu, 16 high with the line in the middle; it cannot be chosen.
QWidgetAction *menuDivider(QMenu *menu);

} // namespace kavlo
