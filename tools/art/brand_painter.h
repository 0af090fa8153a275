#pragma once

#include <QImage>
#include <QString>

namespace kavlo::art {

// The brand pictures, white and blue on a transparent background: they always stand on
// the navy of the sidebar, the sign-in panel or a brand tile.
QImage renderMark();                          // the "K" monogram, 320×200
QImage renderLogo(const QString &fontFamily); // monogram and word "Kavlo", 300 high
QImage renderAppIcon(int size);               // the monogram on a navy tile, size×size
QImage renderHero();                          // the flagship saloon for the sign-in panel, 1120×480

} // namespace kavlo::art
