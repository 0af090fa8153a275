#include "app.h"

// One line per module: each defines `void kb::<name>(App &)` in its own folder.
// clang-format off
#define KB_MODULES(X) \
    X(registerRest) \
    X(registerAuth) \
    X(registerSite) \
    X(registerStorage) \
    X(registerFunctions) \
    X(registerRealtime)
// clang-format on

namespace kb {
#define KB_DECLARE(name) void name(App &);
KB_MODULES(KB_DECLARE)
#undef KB_DECLARE

void registerModules(App &app)
{
#define KB_CALL(name) name(app);
    KB_MODULES(KB_CALL)
#undef KB_CALL
}
} // namespace kb
