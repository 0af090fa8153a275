#pragma once
#include "core/photo_service.h"
#include "core/picture_source.h"

namespace kavlo {

// Chooses pictures, shrinks each on a worker and stores it in folder, one after the
// other. Gives the stored paths in the chosen order; never throws. Failures become
// toasts on page, only while it still exists.
QCoro::Task<QStringList> pickAndUploadPhotos(QObject *page, PhotoStorage &photos, PictureSource &source,
                                             Feedback &feedback, QString folder);

} // namespace kavlo
