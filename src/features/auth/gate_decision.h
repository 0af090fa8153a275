#pragma once
#include <supa/auth_state.h>

#include <QString>

#include <optional>

namespace kavlo {

enum class GatePage { Login, NewPassword, Loader };

struct GateDecision {
    GatePage page = GatePage::Login;
    bool recovery = false; // the recovery flag after this step
    QString userId;        // the loader's user
};

// One step of the sign-in gate: the latest auth change (none before the first one),
// the client's current session and the recovery flag before the step. passwordRequired: the
// session came from a mail link and has not set a password yet; nothing else opens until it has.
GateDecision decideGate(const std::optional<supa::AuthState> &latest,
                        const std::optional<supa::Session> &current, bool recovery,
                        bool passwordRequired = false);

} // namespace kavlo
