// The strand side of a Connection: the sink's queue, the pending map with
// its one deadline timer, the reader, the close and the stop.
#include "rpc/session.hpp"

#include <optional>
#include <string_view>

#include "rpc/protocol.hpp"

namespace torvek::rpc {

namespace {

using End = RequestOutcome::End;

// A reply buffer that grew beyond this is given back after its message.
constexpr std::size_t kKeptBufferBytes = 1u << 20;

void finish_closed(PendingRequest& request) { request.finish({End::Closed, {}, {}}); }

}  // namespace

std::shared_ptr<Session> Session::start(std::shared_ptr<WsTransport> transport) {
  auto session = std::make_shared<Session>(std::move(transport));
  spawn(session->strand_, read_replies(session));
  return session;
}

Session::Session(std::shared_ptr<WsTransport> transport)
    : transport_(std::move(transport)), strand_(transport_->strand()), timer_(strand_) {}

// Every request holds its connection, and the connection this session, so
// nothing is pending any more here.
Session::~Session() = default;

Task<void> Session::close() {
  auto self = shared_from_this();
  co_await net::async_initiate<const net::use_awaitable_t<>&, void()>(
      [this](auto handler) {
        auto waiter = detail::make_waiter<>(std::move(handler));
        net::dispatch(strand_, [self = shared_from_this(), waiter = std::move(waiter)]() mutable {
          self->begin_close(std::move(waiter));
        });
      },
      net::use_awaitable);
}

Task<std::size_t> Session::waiting_requests() {
  auto self = shared_from_this();
  co_return co_await run_on(strand_, [](std::shared_ptr<Session> self) -> Task<std::size_t> {
    co_return self->pending_.size();
  }(self));
}

void Session::stop() {
  net::dispatch(strand_, [self = shared_from_this()] {
    self->stopped_ = true;
    self->sink_open_ = false;  // dropped without a Close frame
    self->transport_->cancel();
    self->timer_.cancel();
    self->fail_waiting();
  });
}

// --- requests and the sink

void Session::admit(PendingRequest& request) {
  if (!sink_open_ || closing_) {
    finish_closed(request);  // the sink is empty (or about to be, behind a close)
    return;
  }
  if (PendingRequest* replaced = pending_.put(request)) finish_closed(*replaced);
  queue_.push_back(request);
  if (!writing_) write_front();
}

void Session::write_front() {
  PendingRequest& request = queue_.front();
  request.stage = PendingRequest::Stage::Writing;
  writing_ = true;
  transport_->start_write(request.frame, shared_from_this());
}

void Session::on_written(beast::error_code error) {
  PendingRequest& request = queue_.front();
  queue_.pop_front();
  writing_ = false;
  if (error) {
    // The sink is empty for good; the requests behind this one find it so.
    sink_open_ = false;
    pending_.remove(request);
    request.finish({End::SendFailed, {}, error.message()});
    while (!queue_.empty()) {
      PendingRequest& behind = queue_.front();
      queue_.pop_front();
      pending_.remove(behind);
      finish_closed(behind);
    }
  } else {
    sent(request);
    if (!queue_.empty()) write_front();
  }
  if (closing_ && !writing_) close_sink();
}

void Session::sent(PendingRequest& request) {
  if (request.early_reply) {
    request.finish({End::Reply, std::move(*request.early_reply), {}});
    return;
  }
  if (request.orphaned) {
    finish_closed(request);
    return;
  }
  // The time-out runs from here: neither the wait for the sink nor the send
  // counts against it.
  request.stage = PendingRequest::Stage::Waiting;
  request.deadline = SteadyClock::now() + std::chrono::seconds(request.secs);
  pending_.start_deadline(request);
  if (!timer_armed_ || request.deadline < timer_at_) arm_timer();
}

void Session::deliver(std::uint64_t id, nlohmann::json reply) {
  PendingRequest* request = pending_.take(id);
  if (!request) return;  // nobody waits for this id (any more)
  if (request->stage == PendingRequest::Stage::Waiting) {
    request->finish({End::Reply, std::move(reply), {}});
  } else {
    request->early_reply = std::move(reply);  // handed over when its write ends
  }
}

// Every request in the map fails as closed: at once when it has been sent,
// else once its write has ended.
void Session::fail_waiting() {
  while (PendingRequest* request = pending_.take_any()) {
    if (request->stage == PendingRequest::Stage::Waiting) {
      finish_closed(*request);
    } else {
      request->orphaned = true;
    }
  }
}

// --- the deadline timer

void Session::arm_timer() {
  const auto earliest = pending_.earliest_deadline();
  if (!earliest) return;
  timer_armed_ = true;
  timer_at_ = *earliest;
  const std::uint64_t generation = ++timer_generation_;
  timer_.expires_at(timer_at_);  // a wait in progress becomes stale
  timer_.async_wait([self = shared_from_this(), generation](const beast::error_code&) {
    self->on_timer(generation);
  });
}

void Session::on_timer(std::uint64_t generation) {
  if (generation != timer_generation_ || stopped_) return;
  timer_armed_ = false;
  const auto now = SteadyClock::now();
  while (PendingRequest* expired = pending_.take_expired(now)) {
    expired->finish({End::TimedOut, {}, {}});
  }
  // Requests that ended before their deadline left no wait of their own; the
  // timer moves on to the earliest one still waiting.
  arm_timer();
}

// --- the close

void Session::begin_close(std::unique_ptr<detail::Waiter<>> waiter) {
  close_waiters_.push_back(std::move(waiter));
  if (closing_) return;  // it ends with the close in progress
  closing_ = true;
  if (!writing_) close_sink();
}

void Session::close_sink() {
  if (!sink_open_) {
    after_close_frame();
    return;
  }
  sink_open_ = false;
  spawn(strand_, [](std::shared_ptr<Session> self) -> Task<void> {
    co_await self->transport_->close_now();
    self->after_close_frame();
  }(shared_from_this()));
}

void Session::after_close_frame() {
  stopped_ = true;
  transport_->cancel();
  timer_.cancel();
  fail_waiting();
  closing_ = false;
  for (auto& waiter : std::exchange(close_waiters_, {})) waiter->complete();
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
  transport.on_closing([session = self.get()] { session->fail_waiting(); });
  beast::flat_buffer buffer;
  while (!self->stopped_) {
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
    if (routed) self->deliver(routed->id, std::move(routed->reply));
  }
  transport.on_closing(nullptr);
  self->fail_waiting();
}

}  // namespace torvek::rpc
