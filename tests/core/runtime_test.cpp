#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "core/async_mutex.hpp"
#include "core/oneshot.hpp"
#include "core/runtime.hpp"

namespace torvek {
namespace {

using namespace std::chrono_literals;

// Runs a coroutine to completion on `executor` (the program's runtime unless
// given) and returns its value.
template <class T>
T block_on(Task<T> task, const net::any_io_executor& executor = Runtime::global().executor()) {
  std::promise<T> promise;
  auto future = promise.get_future();
  net::co_spawn(executor, std::move(task), [&promise](std::exception_ptr error, T value) {
    if (error)
      promise.set_exception(error);
    else
      promise.set_value(std::move(value));
  });
  return future.get();
}

Task<void> sleep_for(std::chrono::milliseconds duration) {
  net::steady_timer timer(co_await net::this_coro::executor, duration);
  co_await timer.async_wait(net::use_awaitable);
}

// Twenty waiters, started one after the other on `strand` while the lock is
// held; the order in which they got it.
Task<std::vector<int>> take_in_turn(net::any_io_executor strand) {
  AsyncMutex mutex;
  std::vector<int> order;
  std::mutex order_mutex;
  auto guard = co_await mutex.lock();
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) {
    spawn(strand,
          [](AsyncMutex& m, std::vector<int>& o, std::mutex& om, std::atomic<int>& d,
             int i) -> Task<void> {
            auto g = co_await m.lock();
            {
              std::lock_guard l(om);
              o.push_back(i);
            }
            ++d;
          }(mutex, order, order_mutex, done, i));
    // The waiter runs up to its wait before this coroutine goes on.
    co_await net::post(strand, net::use_awaitable);
  }
  EXPECT_FALSE(mutex.try_lock().has_value());
  guard.reset();
  while (done < 20) co_await sleep_for(1ms);
  EXPECT_TRUE(mutex.try_lock().has_value());
  co_return order;
}

TEST(AsyncMutex, ServesWaitersInArrivalOrder) {
  // On one strand of the runtime, whose handlers run in the order they were
  // queued: each waiter reaches the lock before the next one starts, however
  // late the runtime's threads get to run.
  const net::any_io_executor strand = net::make_strand(Runtime::global().executor());
  const auto order = block_on(take_in_turn(strand), strand);
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(OneShot, DeliversClosesAndTimesOut) {
  block_on([]() -> Task<int> {
    using Channel = OneShot<int>;
    {
      auto [tx, rx] = Channel::make();
      spawn([](Channel::Sender tx) -> Task<void> {
        co_await sleep_for(20ms);
        tx.send(7);
      }(std::move(tx)));
      auto got = co_await rx.receive_until(std::chrono::steady_clock::now() + 5s);
      EXPECT_EQ(got.outcome, Channel::Outcome::Value);
      EXPECT_EQ(got.value, 7);
    }
    {
      auto [tx, rx] = Channel::make();
      spawn([](Channel::Sender tx) -> Task<void> {
        co_await sleep_for(20ms);
        tx.close();
      }(std::move(tx)));
      auto got = co_await rx.receive();
      EXPECT_EQ(got.outcome, Channel::Outcome::Closed);
    }
    {
      auto [tx, rx] = Channel::make();
      const auto start = std::chrono::steady_clock::now();
      auto got = co_await rx.receive_until(start + 50ms);
      EXPECT_EQ(got.outcome, Channel::Outcome::TimedOut);
      EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
      EXPECT_FALSE(tx.send(1));  // the receiver is gone: the late value is dropped
    }
    {
      auto [tx, rx] = Channel::make();
      EXPECT_TRUE(tx.send(3));  // sent before anyone waits
      auto got = co_await rx.receive_until(std::chrono::steady_clock::now());
      EXPECT_EQ(got.value, 3);
    }
    co_return 0;
  }());
}

TEST(OneShot, ManyConcurrentWaitersWithDeadlines) {
  // Values racing their deadlines: every receiver ends exactly once.
  auto results = block_on([]() -> Task<int> {
    std::atomic<int> finished{0};
    for (int i = 0; i < 500; ++i) {
      auto [tx, rx] = OneShot<int>::make();
      spawn([](OneShot<int>::Receiver rx, std::atomic<int>& f, int i) -> Task<void> {
        co_await rx.receive_until(std::chrono::steady_clock::now() +
                                  std::chrono::microseconds(i % 7 * 100));
        ++f;
      }(std::move(rx), finished, i));
      spawn([](OneShot<int>::Sender tx, int i) -> Task<void> {
        co_await sleep_for(std::chrono::milliseconds(i % 3));
        tx.send(i);
      }(std::move(tx), i));
    }
    while (finished < 500) co_await sleep_for(1ms);
    co_return finished.load();
  }());
  EXPECT_EQ(results, 500);
}

TEST(Runtime, RunBlockingResumesOnTheCallersExecutor) {
  auto [value, other_thread] = block_on([]() -> Task<std::pair<int, bool>> {
    const auto caller = std::this_thread::get_id();
    auto [v, id] = co_await run_blocking([] { return std::pair{42, std::this_thread::get_id()}; });
    co_await run_blocking([] {});
    co_return std::pair{v, id != caller};
  }());
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(other_thread);
}

}  // namespace
}  // namespace torvek
