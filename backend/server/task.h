#pragma once
// The coroutine type of every handler and database call. Only Asio's awaitable (light) is
// seen here; the transport and the database files hold the heavy headers.
#include <utility>

#include <boost/asio/awaitable.hpp>

#include <chrono>

namespace kb {
template <typename T = void> using Task = boost::asio::awaitable<T>;

// Suspends the calling coroutine without blocking other connections.
Task<void> sleepFor(std::chrono::milliseconds delay);
} // namespace kb
