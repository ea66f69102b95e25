// ContinuingExecutor: the inner executor of the strand that serialises one
// network stream's work (a server connection, a download).
#pragma once

#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace torvek {

namespace net = boost::asio;

// An executor for the strand of one connection or download. Asio runs work that is
// posted as a fork (Beast completes an operation whose data was already
// buffered that way) by waking another worker thread; on a stream whose work
// is serialised by its strand anyway, that only adds a thread hand-off to
// every step. This executor ignores the fork preference and always submits
// as a continuation: from a runtime thread, the work runs on that thread
// after its current handler. Everything else is the runtime's executor.
//
// It holds the runtime's io_context executor itself, not a polymorphic one:
// a strand over it is small enough for the polymorphic executor that the
// streams keep to hold it in place, and its properties are answered without
// the heap, which every operation on the stream would otherwise pay for.
template <class Inner>
class BasicContinuingExecutor {
 public:
  // (A factory, not a converting constructor: that would make Asio's
  // executor checks on this type depend on themselves.)
  static BasicContinuingExecutor over(const net::any_io_executor& inner) {
    return BasicContinuingExecutor(
        net::prefer(io_executor_of(inner), net::execution::relationship.continuation), 0);
  }

  template <class Function>
  void execute(Function&& function) const {
    inner_.execute(std::forward<Function>(function));
  }

  net::execution_context& query(net::execution::context_t) const noexcept {
    return net::query(inner_, net::execution::context);
  }
  net::execution::blocking_t query(net::execution::blocking_t) const noexcept {
    return net::query(inner_, net::execution::blocking);
  }
  BasicContinuingExecutor require(net::execution::blocking_t::never_t never) const {
    return BasicContinuingExecutor(net::require(inner_, never), 0);
  }
  BasicContinuingExecutor prefer(net::execution::blocking_t::possibly_t possibly) const {
    return BasicContinuingExecutor(net::prefer(inner_, possibly), 0);
  }
  auto prefer(net::execution::outstanding_work_t::tracked_t tracked) const {
    using Tracked = std::decay_t<decltype(net::prefer(inner_, tracked))>;
    return BasicContinuingExecutor<Tracked>(net::prefer(inner_, tracked), 0);
  }
  auto prefer(net::execution::outstanding_work_t::untracked_t untracked) const {
    using Untracked = std::decay_t<decltype(net::prefer(inner_, untracked))>;
    return BasicContinuingExecutor<Untracked>(net::prefer(inner_, untracked), 0);
  }

  friend bool operator==(const BasicContinuingExecutor& a,
                         const BasicContinuingExecutor& b) noexcept {
    return a.inner_ == b.inner_;
  }
  friend bool operator!=(const BasicContinuingExecutor& a,
                         const BasicContinuingExecutor& b) noexcept {
    return !(a == b);
  }

  BasicContinuingExecutor(Inner inner, int) noexcept : inner_(std::move(inner)) {}

 private:
  // The io_context executor behind `inner` (the runtime's, whatever
  // executor of it the caller runs on).
  static net::io_context::executor_type io_executor_of(const net::any_io_executor& inner) {
    if (const auto* io = inner.target<net::io_context::executor_type>()) return *io;
    auto& context = net::query(inner, net::execution::context);
    return static_cast<net::io_context&>(context).get_executor();
  }

  Inner inner_;
};

using ContinuingExecutor = BasicContinuingExecutor<net::io_context::executor_type>;

// A strand whose work runs as continuations on the runtime's threads.
using ContinuingStrand = net::strand<ContinuingExecutor>;

}  // namespace torvek
