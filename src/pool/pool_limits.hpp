// Every limit of the pool, the polling and the background poller, in one
// place, and the clock they read. The defaults are the program's fixed
// values; tests pass shorter limits and a clock of their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/runtime.hpp"
#include "rpc/limits.hpp"

namespace torvek {

struct PoolLimits {
  // Opening a connection (`Connection::connect`).
  ConnectLimits connect;
  // The reply time-out of each of a poll's five requests.
  std::uint64_t poll_request_secs = 30;
  // Profiles polled at once.
  std::size_t poll_group_size = 8;
  // The background poller's wait before each cycle.
  std::chrono::milliseconds cycle_wait = std::chrono::seconds(45);
  // A pooled connection unused for this long is closed by the poller.
  std::chrono::milliseconds idle_limit = std::chrono::seconds(180);
};

struct PoolClock {
  using Monotonic = std::chrono::steady_clock::time_point;

  // Last use and idle time of pooled connections.
  std::function<Monotonic()> monotonic = [] { return std::chrono::steady_clock::now(); };
  // "lastOkAt": Unix seconds of the system clock.
  std::function<std::int64_t()> unix_seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The background poller's wait. The program's clock waits on a timer and
  // answers true; a test's clock may answer false to end the poller.
  std::function<Task<bool>(std::chrono::milliseconds)> sleep = sleep_on_timer;

  static Task<bool> sleep_on_timer(std::chrono::milliseconds duration);
};

}  // namespace torvek
