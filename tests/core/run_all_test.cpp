#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/oneshot.hpp"
#include "core/run_all.hpp"
#include "core/runtime.hpp"
#include "fixture/block_on.hpp"

namespace torvek {
namespace {

// Task i ends only after task i + 1 has ended, so the tasks must all run at
// once (one after another would never end) and finish in the reverse order
// of the list; the results still keep the list's order.
TEST(RunAll, RunsEveryTaskAtOnceAndKeepsTheListsOrder) {
  constexpr int kTasks = 5;
  using Link = OneShot<int>;
  std::vector<std::shared_ptr<Link::Receiver>> waits;
  std::vector<std::shared_ptr<Link::Sender>> signals;
  for (int i = 0; i < kTasks; ++i) {
    auto [sender, receiver] = Link::make();
    signals.push_back(std::make_shared<Link::Sender>(std::move(sender)));
    waits.push_back(std::make_shared<Link::Receiver>(std::move(receiver)));
  }
  // waits[i] is sent by task i + 1 as it ends; the last task waits for nothing.
  auto start = [&](int i) {
    std::shared_ptr<Link::Receiver> wait = i + 1 < kTasks ? waits[i + 1] : nullptr;
    std::shared_ptr<Link::Sender> signal = signals[i];
    return [i, wait, signal]() -> Task<int> {
      if (wait) (void)co_await wait->receive();
      signal->send(i);
      co_return i * 10;
    };
  };
  std::vector<decltype(start(0))> starts;
  for (int i = 0; i < kTasks; ++i) starts.push_back(start(i));

  const std::vector<std::optional<int>> results = fixture::block_on(run_all(std::move(starts)));
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(results[i], i * 10) << i;
}

}  // namespace
}  // namespace torvek
