#pragma once
// The coroutine type of every handler and database call. Only Asio's awaitable (light) is
// seen here; the transport and the database files hold the heavy headers.
#include <utility>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>

namespace kb {
template <typename T = void> using Task = boost::asio::awaitable<T>;

// Suspends the calling coroutine without blocking other connections.
Task<void> sleepFor(std::chrono::milliseconds delay);
// Runs work on a worker thread and resumes the caller on its own loop afterwards; work's
// exceptions come back to the caller. Work touches nothing the event loop shares.
Task<void> offLoop(std::function<void()> work);
// Waits for the work still running on those threads; called once the event loop has stopped and
// before it is destroyed, since each piece of work ends by resuming its caller on that loop.
void joinOffLoopWork();
} // namespace kb
