/*
 * Counts hits per key in fixed windows that open with a key's first hit, all under one mutex; a
 * mail limit is simply one hit per interval.
 */
#include "rate_limits.h"

namespace kb::auth {
namespace {
constexpr size_t kPruneAbove = 100000; // keys kept before expired ones are dropped
}

void RateLimits::prune(Clock::time_point now)
{
    if (m_windows.size() < kPruneAbove)
        return;
    // An expired window counts the same as none, since allowRequest would restart it, so dropping
    // it forgets no live limit.
    std::erase_if(m_windows, [now](const auto &kv) { return now - kv.second.start >= kv.second.length; });
}

bool RateLimits::allowRequest(const std::string &key, int limit, std::chrono::seconds window,
                              Clock::time_point now)
{
    if (limit <= 0)
        return true;
    std::lock_guard lock(m_mutex);
    prune(now);
    auto &w = m_windows[key];
    // A count of 0 marks an entry that the lookup above has just created.
    if (w.count == 0 || now - w.start >= w.length) {
        w = Window{now, window, 0};
    }
    if (w.count >= limit)
        return false; // a refused request does not push the window further
    ++w.count;
    return true;
}

bool RateLimits::allowMail(const std::string &key, std::chrono::seconds interval, Clock::time_point now)
{
    // An interval of zero or less becomes limit 0, which lets the mail through uncounted.
    return allowRequest(key, interval.count() > 0 ? 1 : 0, interval, now);
}

} // namespace kb::auth
