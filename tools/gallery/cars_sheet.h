#pragma once

#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

namespace kavlo::gallery {

// Contact sheets of the car pictures, as (file name, picture): every catalogue picture on
// its navy tile, the car tiles and colour dots of typed cars, and the brand pictures where
// the application shows them.
QList<QPair<QString, QImage>> carSheets();

} // namespace kavlo::gallery
