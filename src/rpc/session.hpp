// Internal to the connection code: the strand side of one Connection, a
// thin driver of its state machine (rpc/session_fsm.hpp).
//
// Everything that touches the stream or state shared by the requests runs
// on the connection's strand, so none of it takes a lock: the machine (the
// pending map, the sink's queue, the close), the one deadline timer that
// serves every sent request, and the reader. A request enters the strand
// once, with its frame (at once when the strand is free), and its coroutine
// is resumed once, on its own executor, by whichever of reply, close, failed
// send or deadline comes first. When the connection ends, its flag is set
// and its end listener (the pool's) is told; when it ends by a failure, the
// stream is reset before any request hears of it. The driver feeds the
// machine what happens (a request arrives, a write ends, a reply is read,
// the timer goes off, the connection closes) with the time of the steady
// clock, and does what the machine answers. A session is known to its
// runtime's context (rpc/session_registry.hpp), whose end ends it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/recycling_allocator.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/runtime.hpp"
#include "core/waiter.hpp"
#include "rpc/pending_map.hpp"
#include "rpc/session_fsm.hpp"
#include "rpc/session_registry.hpp"
#include "rpc/transport.hpp"

namespace torvek::rpc {

class Session final : public WriteListener, public std::enable_shared_from_this<Session> {
 public:
  // A session over `transport`, its reader started on the strand.
  static std::shared_ptr<Session> start(std::shared_ptr<WsTransport> transport);

  // Sends `frame`, request `id`, and completes with how the request ended:
  // its reply, the close of the connection (also when the sink is closed
  // already), a failed send, or no reply `secs` after the send. Called from
  // any thread.
  template <class CompletionToken>
  auto exchange(std::uint64_t id, std::string frame, std::uint64_t secs, CompletionToken&& token);

  // Returns at once, every waiting request failed (the one being written
  // once its write has ended); the Close frame is handed to the WebSocket
  // layer once the write in flight has ended, and the server's answer and
  // the end of the stream follow by themselves, all within the close limit
  // (failures ignored), after which the socket is reset. Writes nothing
  // when the connection has ended already. The sink is closed for good.
  Task<void> close();

  // Resets the stream at once (nothing the system still holds unsent goes
  // out), stops the reader and fails every waiting request; returns once
  // the socket is reset.
  Task<void> abort();

  // True once the connection has ended (the machine's `ended`). Any thread.
  bool ended() const noexcept { return ended_.load(std::memory_order_acquire); }

  // Calls `listener` once on the strand when the connection ends (soon, when
  // it has already), unless the last holder lets go first. It must not
  // block. A later listener replaces an earlier one.
  void on_end(std::function<void()> listener);

  // Requests that reached the strand and have not ended (their entries).
  Task<std::size_t> waiting_requests();

  // The release of the connection's last holder: stops the reader and drops
  // the sink without a Close frame. Called from any thread.
  void stop();

  // The runtime's end, when nothing runs any more: lets go of every caller's
  // handler without calling it and closes the socket.
  void abandon();

  explicit Session(std::shared_ptr<WsTransport> transport);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

 private:
  template <class Handler>
  class PendingFor;

  // All of these run on the strand.
  void feed(SessionFsm::Event event);
  void carry_out(SessionFsm::Action action);
  void on_written(beast::error_code error, bool sent) override;
  void set_timer(SteadyClock::time_point at);
  static Task<void> close_stream(std::shared_ptr<Session> self);
  // Once a close has begun: when the close limit passes before it is done
  // (a write that a server no longer takes, a closing handshake it never
  // answers), the socket is closed, which ends whatever is under way.
  void bound_close();
  static Task<void> read_replies(std::shared_ptr<Session> self);

  std::shared_ptr<WsTransport> transport_;
  const Strand strand_;
  SessionRegistry& registry_;
  SessionFsm fsm_;
  net::steady_timer timer_;
  net::steady_timer close_timer_;
  bool close_bounded_ = false;
  std::vector<std::unique_ptr<detail::Waiter<>>> close_waiters_;
  std::function<void()> end_listener_;  // on the strand
  std::atomic<bool> ended_{false};
};

// A request's entry, holding the coroutine's completion handler.
template <class Handler>
class Session::PendingFor final : public PendingRequest {
 public:
  using Allocator = net::recycling_allocator<PendingFor>;

  static PendingFor* make(Handler handler, std::uint64_t id, std::string frame,
                          std::uint64_t secs) {
    Allocator allocator;
    PendingFor* memory = allocator.allocate(1);
    return new (memory) PendingFor(std::move(handler), id, std::move(frame), secs);
  }

  void finish(RequestOutcome outcome) override {
    auto handler = std::move(handler_);
    auto work = std::move(work_);
    destroy();
    // Deferred: from a runtime thread, the request goes on on that thread
    // once the strand's work is done, instead of waking another thread.
    net::defer(work.get_executor(),
               [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                 std::move(handler)(std::move(outcome));
               });
  }

  void discard() override {
    // Let go of after the entry is gone: the caller's coroutine may hold the
    // last handle to what owns the entry.
    auto handler = std::move(handler_);
    auto work = std::move(work_);
    destroy();
  }

 private:
  void destroy() {
    this->~PendingFor();
    Allocator().deallocate(this, 1);
  }

  PendingFor(Handler handler, std::uint64_t id, std::string frame, std::uint64_t secs)
      : PendingRequest(id, std::move(frame), secs),
        handler_(std::move(handler)),
        work_(net::make_work_guard(handler_)) {}
  ~PendingFor() = default;

  Handler handler_;
  net::executor_work_guard<net::associated_executor_t<Handler>> work_;
};

template <class CompletionToken>
auto Session::exchange(std::uint64_t id, std::string frame, std::uint64_t secs,
                       CompletionToken&& token) {
  return net::async_initiate<CompletionToken, void(RequestOutcome)>(
      [this](auto handler, std::uint64_t id, std::string frame, std::uint64_t secs) {
        auto* request =
            PendingFor<decltype(handler)>::make(std::move(handler), id, std::move(frame), secs);
        // Runs here and now when the strand is free.
        net::dispatch(strand_, [self = shared_from_this(), request] {
          self->feed(SessionFsm::Event::admit(*request));
        });
      },
      token, id, std::move(frame), secs);
}

}  // namespace torvek::rpc
