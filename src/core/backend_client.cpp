/*
 * Gathers the session store, link scheme and realtime timings into options, builds the client from
 * them and hands its ownership to the caller.
 */
#include "core/backend_client.h"

#include "core/keychain_session_storage.h"
#include "core/qt_keychain_store.h"

#include <supa/auth.h>

namespace kavlo {

std::unique_ptr<supa::Client> makeBackendClient(const AppConfig &config,
                                                std::shared_ptr<supa::SessionStorage> storage)
{
    supa::ClientOptions o;
    // The keychain store is made only when no storage was passed in.
    o.sessionStorage = storage ? std::move(storage)
                               : std::make_shared<KeychainSessionStorage>(std::make_shared<QtKeychainStore>("Kavlo"));
    o.urlScheme = config.urlScheme;
    o.realtimeHeartbeat = config.realtimeHeartbeat;
    o.realtimeJoinTimeout = config.realtimeJoinTimeout;
    auto client = std::make_unique<supa::Client>(config.backendUrl, config.publishableKey, std::move(o));
    // Set before the client is returned, so no caller can begin a sign-in under another flow.
    client->auth()->setFlowType(supa::FlowType::Pkce);
    return client;
}

} // namespace kavlo
