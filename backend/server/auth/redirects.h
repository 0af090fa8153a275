#pragma once
// Where mail links may send a browser with its tokens: the site address, an entry of the
// allow-list ('*' within one path segment, '**' anything) or a loopback http address.
#include "settings.h"

#include <string>

namespace kb::auth {

bool redirectAllowed(const Settings &settings, const std::string &url);
// The redirect when allowed, else the site address.
std::string chooseRedirect(const Settings &settings, const std::string &requested);

} // namespace kb::auth
