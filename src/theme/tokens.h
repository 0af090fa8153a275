#pragma once

#include <QColor>
#include <QFont>
#include <QMarginsF>

class QWidget;

namespace kavlo {

// The shared palette. Widgets that set a colour themselves take it from here.
struct KavloColors {
    static constexpr QRgb ink = 0xFF0E1838;
    static constexpr QRgb muted = 0xFF4A5679;
    static constexpr QRgb faint = 0xFF7A85A6;
    static constexpr QRgb primary = 0xFF1E3FA8;
    static constexpr QRgb primaryDark = 0xFF1B3697;
    static constexpr QRgb accent = 0xFF3B64F0;
    static constexpr QRgb filledButton = 0xFF375DE1;
    static constexpr QRgb ctaLight = 0xFF4A73FF;
    static constexpr QRgb ctaDark = 0xFF2447C4;
    static constexpr QRgb selectedControl = 0xFF2447C4;
    static constexpr QRgb lightBlue = 0xFFDDE5FB;
    static constexpr QRgb page = 0xFFF2F5FC;
    static constexpr QRgb softFill = 0xFFF6F8FD;
    static constexpr QRgb greyFill = 0xFFE8ECF6;
    static constexpr QRgb outline = 0xFFD1D9EC;
    static constexpr QRgb divider = 0xFFE3E8F4;
    static constexpr QRgb danger = 0xFFB42323;
    static constexpr QRgb dangerFill = 0xFFFDE7E7;
    static constexpr QRgb error = 0xFFC62828;
    static constexpr QRgb success = 0xFF1F7236;
    static constexpr QRgb successFill = 0xFFDDF3E2;
    static constexpr QRgb warning = 0xFF8E5200;
    static constexpr QRgb warningFill = 0xFFFFF0CD;
    static constexpr QRgb badge = 0xFFEC5555;
    static constexpr QRgb navyLight = 0xFF14296F;
    static constexpr QRgb navyDark = 0xFF0A1440;
    static constexpr QRgb inversePrimary = 0xFF9DB4FF;
    static constexpr QRgb white = 0xFFFFFFFF;
    // Neutral greys of counts, unselected segments and the instrument faces.
    static constexpr QRgb slate = 0xFF586282;
    static constexpr QRgb instrument = 0xFF1B1F27;
    static constexpr QRgb instrumentEdge = 0xFF3A404C;
    static constexpr QRgb instrumentText = 0xFFF3F4F6;
    static constexpr QRgb gaugeTrack = 0xFFE7EAF0;
    static constexpr QRgb shadow = 0xFF0F1838;
    static constexpr QRgb scrim = 0xFF070C22;
    static constexpr QRgb surfaceDim = 0xFFE9EDF7;
    static constexpr QRgb surfaceHigh = 0xFFF0F3FB;
};

// The interface families, as Qt registers the bundled files.
namespace family {
inline constexpr const char *text = "DM Sans";
inline constexpr const char *heading = "Sora Tabular"; // Sora with tabular digits
inline constexpr const char *figure = "Sora";          // Sora with proportional digits
inline constexpr const char *plate = "Barlow Semi Condensed";
inline constexpr const char *icons = "Material Icons";
inline constexpr const char *iconsOutlined = "Material Icons Outlined";
} // namespace family

// The user's text-scale factor; every font the theme hands out is multiplied by it.
// Capped at 1.3; a smaller factor is kept as it is.
double textScale();
void setTextScale(double factor);
inline constexpr double maxTextScale = 1.3;

// A font of `px` logical pixels (before the text scale) in `family`. `scaled` false keeps
// the size whatever the text scale (dial labels).
QFont kavloFont(const QString &family, double px, int weight = 400, double letterSpacing = 0,
                bool scaled = true);
// The logical pixel size a font of kavloFont() is drawn at.
double fontPixels(const QFont &font);

enum class TextRole {
    DisplayLarge,
    DisplayMedium,
    DisplaySmall,
    HeadlineLarge,
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    TitleSmall,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
    LabelMedium,
    LabelSmall,
};

struct TextStyle {
    QString family;
    double size = 14; // logical pixels before the text scale
    int weight = 400;
    double letterSpacing = 0; // pixels
    double lineHeight = 1.0;  // multiple of the size
    QColor color = QColor(KavloColors::ink);

    QFont font() const;
    // Height of one line of this style at the current text scale.
    double linePixels() const;
};

TextStyle textStyle(TextRole role);

// The wide layout starts at a window 840 logical pixels wide.
inline constexpr double wideBreakpoint = 840;
constexpr bool isWide(double width)
{
    return width >= wideBreakpoint;
}
bool isWide(const QWidget *w); // by the width of the widget's window

} // namespace kavlo
