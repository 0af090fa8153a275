#pragma once

namespace kavlo {
// Registers every bundled font weight with Qt, once; returns false when one is missing.
bool registerApplicationFonts();
} // namespace kavlo
