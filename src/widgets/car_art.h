#pragma once

#include <QColor>
#include <QString>

namespace kavlo {

// The paint colour of a car from its colour text ("E bardhë", "Gri metalik", "Blue"); a
// neutral blue-grey when the text names no known colour.
QColor paintFor(const QString &colour);

} // namespace kavlo
