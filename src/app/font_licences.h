#pragma once
#include <QString>

namespace kavlo {

// The licence of the interface fonts, read from the bundled asset when it is asked for
// (never at start-up); empty when the asset is missing.
QString fontLicenceText();

} // namespace kavlo
