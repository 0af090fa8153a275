#pragma once

#include "sheet.h"

namespace gallery {

// Contact sheets of the car pictures: every catalogue picture on its navy tile, the car
// tiles and colour dots of typed cars, and the brand pictures where the application shows them.
QList<SheetDef> carSheets();

} // namespace gallery
