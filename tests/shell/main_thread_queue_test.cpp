/*
 * Pushes text into a MainThreadQueue and pumps the GLib default main context on the test's own
 * thread until batches arrive. The queue is built from a callback that receives newline-joined
 * batches and one that gives the current page number, which decides whether a push is still
 * delivered. Both tests finish pushing before they call run_until.
 */
#include "shell/main_thread_queue.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace torvek::shell {
namespace {

// Runs the default main context until `done` or a time limit.
void run_until(const std::function<bool()>& done) {
  // The iteration does not block, so the time limit is checked even while no source is ready.
  const auto limit = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < limit) g_main_context_iteration(nullptr, FALSE);
}

TEST(MainThreadQueue, DeliversEveryPushOnTheMainThreadInOrder) {
  std::vector<std::string> received;
  const auto main_thread = std::this_thread::get_id();
  bool on_main = true;
  MainThreadQueue queue(
      [&](std::string batch) {
        on_main = on_main && std::this_thread::get_id() == main_thread;
        std::size_t start = 0;
        // For "a\nb" the first pass takes "a"; then end is npos, and the wrapped count makes
        // substr take the rest, "b".
        for (;;) {
          auto end = batch.find('\n', start);
          received.push_back(batch.substr(start, end - start));
          if (end == std::string::npos) break;
          start = end + 1;
        }
      },
      [] { return 1u; });

  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&queue, t] {
      for (int i = 0; i < kEach; ++i) {
        queue.push(1, std::to_string(t) + ":" + std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  run_until([&] { return received.size() == kThreads * kEach; });

  ASSERT_EQ(received.size(), std::size_t{kThreads * kEach});
  EXPECT_TRUE(on_main);
  // Order is expected per pushing thread only: threads may interleave, so each has its own next
  // number.
  std::vector<int> next(kThreads, 0);
  for (const auto& item : received) {
    const int t = std::stoi(item.substr(0, item.find(':')));
    const int i = std::stoi(item.substr(item.find(':') + 1));
    EXPECT_EQ(i, next[t]++) << "thread " << t << " out of order";
  }
}

TEST(MainThreadQueue, DropsDeliveriesForAnOlderPage) {
  std::vector<std::string> received;
  std::uint64_t current = 2;
  MainThreadQueue queue([&](std::string batch) { received.push_back(batch); },
                        [&] { return current; });
  queue.push(1, "old");
  queue.push(2, "a");
  queue.push(2, "b");
  // The wait ends at the first batch, so both pushes for page 2 must be in it.
  run_until([&] { return !received.empty(); });
  EXPECT_EQ(received, std::vector<std::string>{"a\nb"});
}

}  // namespace
}  // namespace torvek::shell
