#pragma once
#include <QUrl>

namespace kavlo {

// Opens a link in the system's handler, outside the application. False when the system
// refused it.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual bool open(const QUrl &url) = 0;
};

} // namespace kavlo
