#pragma once

#include "core/photo_storage.h"

#include <QUrl>

#include <QCoro/QCoroTask>

class QWidget;

namespace kavlo {

class HostedDialog;

// Opens the picture behind `url` large, on black, fitted whole, to zoom and pan; the task
// completes when it is closed.
HostedDialog *openLightbox(QWidget *context, PhotoStorage &storage, const QUrl &url);
QCoro::Task<void> showLightbox(QWidget *context, PhotoStorage &storage, QUrl url);

} // namespace kavlo
