/*
 * Turns design sizes in pixels into Qt fonts and line heights, all multiplied by one process-wide
 * text scale. A role is looked up in a fixed table, and the resulting style builds its font or
 * line height from the scale in force at that moment. A font already built keeps its old size, so
 * setTextScale has to run before fonts are made, and they must be built again after a change.
 */
#include "theme/tokens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kavlo {

namespace {
double g_textScale = 1.0;

// Qt turns points into pixels by the screen's logical DPI; that factor is the text scale's
// business, so it is divided out here and the (capped) text scale applied instead.
double screenDpi()
{
    // With no primary screen, or a DPI that is not positive, 96 stands in, so the divisions by
    // this result stay valid.
    const QScreen *s = QGuiApplication::primaryScreen();
    const double dpi = s ? s->logicalDotsPerInchY() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}
} // namespace

double textScale()
{
    return g_textScale;
}

void setTextScale(double factor)
{
    // Zero, negative and NaN factors all fall back to 1.0; small positive ones pass unchanged, as
    // only the upper end is capped.
    g_textScale = factor > 0 ? std::min(factor, maxTextScale) : 1.0;
}

QFont kavloFont(const QString &family, double px, int weight, double letterSpacing, bool scaled)
{
    const double scale = scaled ? g_textScale : 1.0;
    QFont f(family);
    // At 120 DPI and scale 1, 14 px becomes 8.4 points, which Qt turns back into 14 px.
    f.setPointSizeF(px * scale * 72.0 / screenDpi());
    f.setWeight(QFont::Weight(weight));
    // Absolute spacing is in pixels, so it must grow with the glyphs to keep its proportion.
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing * scale);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

double fontPixels(const QFont &font)
{
    // Qt reports -1 here for a font sized in points, which then takes the inverse of kavloFont's
    // conversion; the text scale stays included.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() * screenDpi() / 72.0;
}

QFont TextStyle::font() const
{
    return kavloFont(family, size, weight, letterSpacing);
}

double TextStyle::linePixels() const
{
    return size * lineHeight * g_textScale;
}

TextStyle textStyle(TextRole role)
{
    const auto sora = [](double size, int weight, double ls, double lh) {
        return TextStyle{family::heading, size, weight, ls, lh, QColor(KavloColors::ink)};
    };
    const auto dm = [](double size, int weight, double ls, double lh) {
        return TextStyle{family::text, size, weight, ls, lh, QColor(KavloColors::ink)};
    };
    switch (role) {
    case TextRole::DisplayLarge:
        return sora(40, 800, -1.0, 1.1);
    case TextRole::DisplayMedium:
        return sora(34, 800, -0.8, 1.1);
    case TextRole::DisplaySmall:
        return sora(28, 800, -0.7, 1.15);
    case TextRole::HeadlineLarge:
        return sora(32, 800, -0.7, 1.1);
    case TextRole::HeadlineMedium:
        return sora(29, 800, -0.7, 1.15);
    case TextRole::HeadlineSmall:
        return sora(24, 800, -0.6, 1.2);
    case TextRole::TitleLarge:
        return sora(20, 700, -0.4, 1.25);
    case TextRole::TitleMedium:
        return sora(16.5, 700, -0.3, 1.3);
    case TextRole::TitleSmall:
        return dm(14, 700, 0, 1.35);
    case TextRole::BodyLarge:
        return dm(15, 400, 0, 1.5);
    case TextRole::BodyMedium:
        return dm(14, 400, 0, 1.5);
    case TextRole::BodySmall:
        return dm(12.5, 400, 0, 1.45);
    case TextRole::LabelLarge:
        return dm(14, 600, 0, 1.3);
    case TextRole::LabelMedium:
        return dm(12, 600, 0, 1.3);
    case TextRole::LabelSmall:
        return dm(11, 700, 0.6, 1.3);
    }
    return dm(14, 400, 0, 1.5);
}

bool isWide(const QWidget *w)
{
    if (!w)
        return false;
    // The window's width decides, so a narrow panel in a wide window counts as wide.
    const QWidget *win = w->window();
    return isWide(double(win ? win->width() : w->width()));
}

} // namespace kavlo
