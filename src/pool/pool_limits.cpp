/*
 * Waits on a timer of the awaiting coroutine's executor and answers true however the wait ends.
 */
#include "pool/pool_limits.hpp"

#include <boost/asio/steady_timer.hpp>

namespace torvek {

Task<bool> PoolClock::sleep_on_timer(std::chrono::milliseconds duration) {
  net::steady_timer timer(co_await net::this_coro::executor, duration);
  (void)co_await timer.async_wait(kAwaitTuple);
  co_return true;
}

}  // namespace torvek
