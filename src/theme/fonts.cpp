#include "theme/fonts.h"

#include <QDirIterator>
#include <QFontDatabase>

namespace kavlo {

bool registerApplicationFonts()
{
    static const bool ok = [] {
        bool all = true;
        for (const char *dir : {":/assets/fonts", ":/assets/fonts/ui", ":/assets/icons"}) {
            QDirIterator it(dir, {"*.ttf", "*.woff2"}, QDir::Files);
            while (it.hasNext())
                all = QFontDatabase::addApplicationFont(it.next()) >= 0 && all;
        }
        return all;
    }();
    return ok;
}

} // namespace kavlo
