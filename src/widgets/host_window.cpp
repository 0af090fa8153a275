/*
 * Climbs from the widget itself to the first marked widget or window; null gives null.
 */
#include "widgets/host_window.h"

#include <QWidget>

namespace kavlo {

QWidget *hostWindow(const QWidget *w)
{
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (p->property(hostWindowProperty).toBool() || p->isWindow())
            return const_cast<QWidget *>(p);
    }
    return nullptr;
}

} // namespace kavlo
