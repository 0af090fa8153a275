#pragma once

namespace supa {
// Sent in X-Client-Info with every request.
inline constexpr const char *kClientInfo = "supa-cpp/0.1.0";
} // namespace supa
