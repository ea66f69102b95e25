// The strand side of a Connection: the driver of its state machine, the
// deadline timer, the reader, the close and the stop.
#include "rpc/session.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "rpc/protocol.hpp"

namespace torvek::rpc {

namespace {

using Event = SessionFsm::Event;

// A reply buffer that grew beyond this is given back after its message.
constexpr std::size_t kKeptBufferBytes = 1u << 20;

}  // namespace

std::shared_ptr<Session> Session::start(std::shared_ptr<WsTransport> transport) {
  auto session = std::make_shared<Session>(std::move(transport));
  session->registry_.add(session);
  spawn(session->strand_, read_replies(session));
  return session;
}

Session::Session(std::shared_ptr<WsTransport> transport)
    : transport_(std::move(transport)),
      strand_(transport_->strand()),
      registry_(net::use_service<SessionRegistry>(net::query(strand_, net::execution::context))),
      timer_(strand_),
      close_timer_(strand_) {}

// Every request holds its connection, and the connection this session, so
// nothing is pending any more here.
Session::~Session() { registry_.remove(this); }

Task<void> Session::close() {
  auto self = shared_from_this();
  co_await net::async_initiate<const net::use_awaitable_t<>&, void()>(
      [this](auto handler) {
        auto waiter = detail::make_waiter<>(std::move(handler));
        net::dispatch(strand_, [self = shared_from_this(), waiter = std::move(waiter)]() mutable {
          // Answered when the close in progress, or this one, is done.
          self->close_waiters_.push_back(std::move(waiter));
          self->feed(Event::close());
          self->bound_close();
        });
      },
      net::use_awaitable);
}

Task<std::size_t> Session::waiting_requests() {
  auto self = shared_from_this();
  co_return co_await run_on(strand_, [](std::shared_ptr<Session> self) -> Task<std::size_t> {
    co_return self->fsm_.waiting_requests();
  }(self));
}

void Session::on_end(std::function<void()> listener) {
  net::dispatch(strand_, [self = shared_from_this(), listener = std::move(listener)]() mutable {
    if (self->fsm_.ended()) {
      listener();
      return;
    }
    self->end_listener_ = std::move(listener);
  });
}

Task<void> Session::abort() {
  co_await net::co_spawn(
      strand_,
      [](std::shared_ptr<Session> self) -> Task<void> {
        self->feed(Event::abort());  // the socket is reset here
        co_return;
      }(shared_from_this()),
      net::use_awaitable);
}

void Session::stop() {
  net::dispatch(strand_, [self = shared_from_this()] {
    self->end_listener_ = nullptr;  // nobody holds the connection any more
    self->feed(Event::stop());
  });
}

void Session::abandon() {
  end_listener_ = nullptr;
  // Each let go of outside the containers: a caller's coroutine may hold
  // the last handle to its connection.
  auto waiters = std::exchange(close_waiters_, {});
  waiters.clear();
  FinishedList abandoned = fsm_.abandon();
  while (!abandoned.empty()) {
    PendingRequest& request = abandoned.front();
    abandoned.pop_front();
    request.discard();
  }
  transport_->abandon();
}

// --- the driver

void Session::feed(SessionFsm::Event event) { carry_out(fsm_.resume(std::move(event))); }

void Session::carry_out(SessionFsm::Action action) {
  if (action.ended) {
    // Set before any request is resumed, so that a caller that saw its
    // request fail finds the connection ended.
    ended_.store(true, std::memory_order_release);
    if (auto listener = std::exchange(end_listener_, nullptr)) listener();
  }
  // Before any failure is told: nothing the system still holds of a failed
  // request may reach the server after its caller has heard of the failure.
  if (action.reset_stream) transport_->abort();
  while (!action.finished.empty()) {
    PendingRequest& request = action.finished.front();
    action.finished.pop_front();
    request.finish(std::move(request.outcome));  // the entry is gone afterwards
  }
  if (action.write) transport_->start_write(action.write->frame, shared_from_this());
  if (action.timer) set_timer(*action.timer);
  if (action.close_stream) spawn(strand_, close_stream(shared_from_this()));
  if (action.stop_io) {
    transport_->cancel();
    timer_.cancel();
    close_timer_.cancel();
  }
  if (action.answer_close) {
    for (auto& waiter : std::exchange(close_waiters_, {})) waiter->complete();
  }
}

void Session::bound_close() {
  using Close = SessionFsm::CloseState;
  const Close state = fsm_.close_state();
  if (close_bounded_ || (state != Close::Waiting && state != Close::Closing)) return;
  close_bounded_ = true;
  close_timer_.expires_after(transport_->close_limit());
  close_timer_.async_wait([self = shared_from_this()](const beast::error_code& error) {
    if (!error && self->fsm_.close_state() != SessionFsm::CloseState::Done) {
      self->transport_->abort();
    }
  });
}

void Session::on_written(beast::error_code error, bool sent) {
  std::optional<std::string> failure;
  if (error) failure = error.message();
  feed(Event::written(SteadyClock::now(), std::move(failure), sent));
}

// A wait that the timer's next setting cancels ends with an error and is no
// event; one that had ended already is fed, and the machine finds nothing
// due (it sets the timer again).
void Session::set_timer(SteadyClock::time_point at) {
  timer_.expires_at(at);
  timer_.async_wait([self = shared_from_this()](const beast::error_code& error) {
    if (!error) self->feed(Event::timer_fired(SteadyClock::now()));
  });
}

Task<void> Session::close_stream(std::shared_ptr<Session> self) {
  co_await self->transport_->close();
  self->feed(Event::close_done());
}

// --- the reader

// Receives every frame and hands each reply to the request that waits for
// it. It holds the session, never the Connection, so that the release of
// the last holder stops it.
Task<void> Session::read_replies(std::shared_ptr<Session> self) {
  auto& transport = *self->transport_;
  // The server's Close frame, or the WebSocket layer failing the connection
  // after a protocol violation, fails the waiting requests at once; the
  // layer still ends its closing before the read ends.
  transport.on_closing(
      [session = self.get()](bool clean) { session->feed(Event::closing(clean)); });
  beast::flat_buffer buffer;
  while (!self->fsm_.reader_stopped()) {
    const ReadOutcome outcome = co_await transport.read(buffer);
    if (outcome.error) break;  // Close, end of stream, read error, stop
    std::optional<RoutedReply> routed;
    if (outcome.text) {
      const auto data = buffer.cdata();
      routed =
          route_reply_frame(std::string_view(static_cast<const char*>(data.data()), data.size()));
    }
    buffer.consume(buffer.size());
    if (buffer.capacity() > kKeptBufferBytes) buffer.shrink_to_fit();
    // Not JSON, not an object, no integer id; Binary: ignored.
    if (routed) self->feed(Event::reply_for(routed->id, std::move(routed->reply)));
  }
  transport.on_closing(nullptr);
  self->feed(Event::read_ended());
}

}  // namespace torvek::rpc
