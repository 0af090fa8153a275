#pragma once
// A link opener that records the links and accepts or refuses them as told.
#include "core/url_launcher.h"

#include <QList>

namespace kavlo::test {

class FakeUrlLauncher final : public kavlo::UrlLauncher {
public:
    bool accept = true;
    QList<QUrl> opened;

    bool open(const QUrl &url) override
    {
        opened.append(url);
        return accept;
    }
};

} // namespace kavlo::test
