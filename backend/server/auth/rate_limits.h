#pragma once
// Request and mail limits of the auth service, counted per client address and per e-mail
// address, as the hosted service counts them. A limit of 0 is no limit.
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kb::auth {

class RateLimits {
public:
    using Clock = std::chrono::steady_clock;

    // At most `limit` hits per key within each window; true when this hit is allowed (and counted).
    bool allowRequest(const std::string &key, int limit, std::chrono::seconds window,
                      Clock::time_point now = Clock::now());
    // At most one mail per key every `interval`; true when this one may go (and counted).
    bool allowMail(const std::string &key, std::chrono::seconds interval, Clock::time_point now = Clock::now());

private:
    struct Window {
        Clock::time_point start;
        std::chrono::seconds length{0};
        int count = 0;
    };
    void prune(Clock::time_point now);

    std::mutex m_mutex;
    std::unordered_map<std::string, Window> m_windows;
};

} // namespace kb::auth
