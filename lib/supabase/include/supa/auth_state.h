#pragma once
#include "supa/session.h"

#include <QMetaType>

#include <optional>

namespace supa {

enum class AuthChangeEvent {
    InitialSession, // after the stored session was restored (or there was none)
    SignedIn,
    SignedOut,
    TokenRefreshed,
    UserUpdated,
    PasswordRecovery, // signed in through a recovery link: the user should set a new password
};

struct AuthState {
    AuthChangeEvent event = AuthChangeEvent::InitialSession;
    std::optional<Session> session;
};

const char *eventName(AuthChangeEvent event);

} // namespace supa

Q_DECLARE_METATYPE(supa::AuthState)
