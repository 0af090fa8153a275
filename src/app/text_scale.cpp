/*
 * Takes a text scale from the environment or else the primary screen, and caps a given one
 * separately.
 */
#include "app/text_scale.h"

#include "theme/tokens.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace kavlo {

double platformTextScale()
{
    bool ok = false;
    const double forced = qEnvironmentVariable("KAVLO_TEXT_SCALE").toDouble(&ok);
    // A value that is not a number is ignored.
    if (ok)
        return forced;
    const QScreen *screen = QGuiApplication::primaryScreen();
    // 120 DPI gives 1.25.
    return screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
}

double capTextScale(double factor)
{
    return std::clamp(factor, 0.0, maxTextScale);
}

} // namespace kavlo
