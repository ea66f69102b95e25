// run_all: a list of tasks run at once, their results collected in the
// list's order.
#pragma once

#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "core/oneshot.hpp"
#include "core/runtime.hpp"

namespace torvek {

namespace detail {

template <class T, class Start>
Task<void> run_and_send(Start start, typename OneShot<T>::Sender done) {
  T value = co_await start();
  done.send(std::move(value));
}

}  // namespace detail

// Spawns the task of every `starts[i]()` on this coroutine's executor, one
// after another without waiting, then waits for each in the list's order.
// Each start owns what its task needs: the tasks are detached and may
// outlive the caller. The results keep the list's order; a task that ended
// without a value (destroyed with its runtime) leaves nothing in its place.
template <class Start, class T = typename std::invoke_result_t<Start&>::value_type>
Task<std::vector<std::optional<T>>> run_all(
    std::vector<Start> starts, std::source_location where = std::source_location::current()) {
  const auto executor = co_await net::this_coro::executor;
  std::vector<typename OneShot<T>::Receiver> calls;
  calls.reserve(starts.size());
  for (Start& start : starts) {
    auto [sender, receiver] = OneShot<T>::make();
    spawn(executor, detail::run_and_send<T>(std::move(start), std::move(sender)), where);
    calls.push_back(std::move(receiver));
  }
  std::vector<std::optional<T>> results;
  results.reserve(calls.size());
  for (auto& call : calls) {
    auto finished = co_await call.receive();
    results.push_back(std::move(finished.value));
  }
  co_return results;
}

}  // namespace torvek
