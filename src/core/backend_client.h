#pragma once
#include "core/app_config.h"

#include <supa/client.h>

#include <memory>

namespace kavlo {

// The backend client the application runs with: the configured address and key,
// its deep-link scheme, the intervals of the configuration, and the session in
// the system keychain (or its owner-only file). storage replaces that for tests.
std::unique_ptr<supa::Client> makeBackendClient(const AppConfig &config,
                                                std::shared_ptr<supa::SessionStorage> storage = {});

} // namespace kavlo
