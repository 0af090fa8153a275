#pragma once

#include <QColor>

namespace kavlo {

// The state colours of pills, tiles and figures.
enum class KavloTone { blue, ring, red, amber, green, grey };

struct KavloToneColors {
    static QColor fg(KavloTone tone); // text, dot, icon
    static QColor bg(KavloTone tone); // pill and tile fill
};

} // namespace kavlo
