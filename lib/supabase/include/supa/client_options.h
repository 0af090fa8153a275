#pragma once
#include "supa/session_storage.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace supa {

struct ClientOptions {
    // Where the session survives a restart; in memory only when unset.
    std::shared_ptr<SessionStorage> sessionStorage;
    // The storage entry's name; "sb-<host>-auth-token" when empty.
    QString storageKey;
    // Deep links <urlScheme>://login-callback/#... are taken as sign-in callbacks.
    QString urlScheme;

    // Unix seconds now; the system clock when unset. Token expiry is judged by it.
    std::function<qint64()> clock;

    std::chrono::milliseconds requestTimeout{60000};
    // Table writes (insert, upsert, update, delete) give up sooner: a save that hangs
    // holds a clerk's form, and its outcome is then asked with a read of its own.
    std::chrono::milliseconds writeTimeout{20000};
    // A session is refreshed this long before its token expires.
    std::chrono::seconds refreshMargin{30};
    // After a failed automatic refresh that may pass (network), try again after this.
    std::chrono::milliseconds refreshRetry{10000};
    bool autoRefresh = true;
    // Replies larger than this are decoded on a worker thread of the client.
    qsizetype workerDecodeThreshold = 64 * 1024;

    std::chrono::milliseconds realtimeHeartbeat{25000};
    std::chrono::milliseconds realtimeJoinTimeout{10000};
    // Rejoin and reconnect back-off: doubles from the first step up to the last.
    std::chrono::milliseconds realtimeRetryFirst{1000};
    std::chrono::milliseconds realtimeRetryMax{10000};
};

} // namespace supa
