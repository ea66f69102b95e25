// ContinuingExecutor: the inner executor of the strand that serialises one
// network stream's work (a server connection, a download).
#pragma once

#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution.hpp>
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
class ContinuingExecutor {
 public:
  // (A factory, not a converting constructor: that would make Asio's
  // executor checks on this type depend on themselves.)
  static ContinuingExecutor over(const net::any_io_executor& inner) {
    return ContinuingExecutor(net::prefer(inner, net::execution::relationship.continuation), 0);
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
  ContinuingExecutor require(net::execution::blocking_t::never_t never) const {
    return ContinuingExecutor(net::require(inner_, never), 0);
  }
  ContinuingExecutor prefer(net::execution::blocking_t::possibly_t possibly) const {
    return ContinuingExecutor(net::prefer(inner_, possibly), 0);
  }
  ContinuingExecutor prefer(net::execution::outstanding_work_t::tracked_t tracked) const {
    return ContinuingExecutor(net::prefer(inner_, tracked), 0);
  }
  ContinuingExecutor prefer(net::execution::outstanding_work_t::untracked_t untracked) const {
    return ContinuingExecutor(net::prefer(inner_, untracked), 0);
  }

  friend bool operator==(const ContinuingExecutor& a, const ContinuingExecutor& b) noexcept {
    return a.inner_ == b.inner_;
  }
  friend bool operator!=(const ContinuingExecutor& a, const ContinuingExecutor& b) noexcept {
    return !(a == b);
  }

 private:
  ContinuingExecutor(net::any_io_executor inner, int) : inner_(std::move(inner)) {}
  net::any_io_executor inner_;
};

// A strand whose work runs as continuations on the runtime's threads.
using ContinuingStrand = net::strand<ContinuingExecutor>;

}  // namespace torvek
