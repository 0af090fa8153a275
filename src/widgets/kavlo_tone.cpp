/*
 * Looks up a tone's two colours in parallel tables, so a new tone needs an entry in both.
 */
#include "widgets/kavlo_tone.h"

#include <array>

namespace kavlo {

namespace {
// Indexed by the tone's position in the enumeration.
constexpr std::array<QRgb, 6> foregrounds{0xFF1B3697, 0xFF1B3697, 0xFFB42323,
                                          0xFF8E5200, 0xFF1F7236, 0xFF586282};
constexpr std::array<QRgb, 6> backgrounds{0xFFDDE5FB, 0xFFF6F8FD, 0xFFFDE7E7,
                                          0xFFFFF0CD, 0xFFDDF3E2, 0xFFE8ECF6};
} // namespace

QColor KavloToneColors::fg(KavloTone tone)
{
    // An index beyond the table makes at() throw instead of reading past its end.
    return QColor::fromRgba(foregrounds.at(size_t(tone)));
}

QColor KavloToneColors::bg(KavloTone tone)
{
    return QColor::fromRgba(backgrounds.at(size_t(tone)));
}

} // namespace kavlo
