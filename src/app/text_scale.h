#pragma once

namespace kavlo {

// The platform's text-scale factor: the screen's logical DPI over 96, or KAVLO_TEXT_SCALE.
double platformTextScale();
// The application's cap: at most 1.3, never raised, never below 0.
double capTextScale(double factor);

} // namespace kavlo
