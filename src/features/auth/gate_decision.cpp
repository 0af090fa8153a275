/*
 * Picks the page of the sign-in gate from its arguments alone and keeps no state: the caller must
 * feed the returned recovery flag into the next call.
 */
#include "features/auth/gate_decision.h"

namespace kavlo {

GateDecision decideGate(const std::optional<supa::AuthState> &latest,
                        const std::optional<supa::Session> &current, bool recovery, bool passwordRequired)
{
    GateDecision d;
    d.recovery = recovery;
    // Events other than these three leave the flag as it was, so a token refresh in the middle of
    // a recovery does not end it.
    if (latest) {
        if (latest->event == supa::AuthChangeEvent::PasswordRecovery)
            d.recovery = true;
        else if (latest->event == supa::AuthChangeEvent::SignedOut ||
                 latest->event == supa::AuthChangeEvent::UserUpdated)
            d.recovery = false;
    }
    // The session carried by the event wins; the client's own is used when there is no event or it
    // carries none.
    const std::optional<supa::Session> session = latest && latest->session ? latest->session : current;
    // Nobody signed in comes first: a recovery without a session is just a login.
    if (!session || session->user.isNull()) {
        d.page = GatePage::Login;
        return d;
    }
    d.page = d.recovery || passwordRequired ? GatePage::NewPassword : GatePage::Loader;
    d.userId = session->user.id;
    return d;
}

} // namespace kavlo
