#pragma once
#include "core/photo_storage.h"

#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace kavlo {

// Lets the user choose pictures, shrinks and stores each, and gives the stored paths in
// the chosen order: empty when the choice was cancelled or failed. It reports its own
// failures to the user.
class PhotoPicker {
public:
    virtual ~PhotoPicker() = default;
    virtual QCoro::Task<QStringList> pickAndUpload(QObject *context, PhotoStorage &storage, bool camera,
                                                   QString folder) = 0;
};

} // namespace kavlo
