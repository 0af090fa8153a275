#pragma once

namespace kavlo {
// Registers every bundled font weight with Qt, once; returns false when one is missing.
bool registerApplicationFonts();
// Opens every bundled face once (a compressed one is unpacked then), so that the first page
// shown after a wait does not open them while the user waits for it.
void openApplicationFonts();
} // namespace kavlo
