/*
 * Passes a URL to the desktop's handler; an invalid one returns false without reaching it.
 */
#include "widgets/qt_url_launcher.h"

#include <QDesktopServices>

namespace kavlo {

bool QtUrlLauncher::open(const QUrl &url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace kavlo
