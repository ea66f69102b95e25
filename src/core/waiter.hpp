// A suspended coroutine waiting on one of the program's synchronisation
// primitives, with its completion handler type-erased so that waiters of any
// executor can share a queue.
#pragma once

#include <memory>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/executor_work_guard.hpp>

namespace torvek::detail {

template <class... Args>
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Resumes the waiting coroutine on its own executor (never inline). It is
  // deferred: called from a thread of that executor, the waiter runs on the
  // same thread after the current handler instead of waking another one.
  virtual void complete(Args... args) = 0;
};

template <class Handler, class... Args>
class WaiterFor final : public Waiter<Args...> {
 public:
  explicit WaiterFor(Handler handler)
      : handler_(std::move(handler)), work_(boost::asio::make_work_guard(handler_)) {}

  void complete(Args... args) override {
    auto executor = work_.get_executor();
    boost::asio::defer(executor,
                       [handler = std::move(handler_), ... args = std::move(args)]() mutable {
                         std::move(handler)(std::move(args)...);
                       });
    work_.reset();
  }

 private:
  Handler handler_;
  boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> work_;
};

template <class... Args, class Handler>
std::unique_ptr<Waiter<Args...>> make_waiter(Handler handler) {
  return std::make_unique<WaiterFor<Handler, Args...>>(std::move(handler));
}

}  // namespace torvek::detail
