/*
 * Reads a bundled text resource whole and decodes it as UTF-8, on each call.
 */
#include "app/font_licences.h"

#include <QFile>

namespace kavlo {

QString fontLicenceText()
{
    QFile f(QStringLiteral(":/assets/fonts/ui/OFL.txt"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace kavlo
