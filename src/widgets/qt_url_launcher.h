#pragma once

#include "core/url_launcher.h"

namespace kavlo {

// Opens links with QDesktopServices.
class QtUrlLauncher final : public UrlLauncher {
public:
    bool open(const QUrl &url) override;
};

} // namespace kavlo
