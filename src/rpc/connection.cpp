// Requests, replies and the close of a Connection; their strand side is the
// session's.
#include "rpc/connection.hpp"

#include "rpc/protocol.hpp"
#include "rpc/session.hpp"
#include "rpc/transport.hpp"

namespace torvek {

// The session starts before any shared_ptr owns this object, which works because it receives the
// transport and not the Connection.
Connection::Connection(std::string profile_id, std::shared_ptr<rpc::WsTransport> transport,
                       RequestLimits limits)
    : profile_id_(std::move(profile_id)),
      session_(rpc::Session::start(std::move(transport))),
      limits_(limits) {}

Connection::~Connection() { session_->stop(); }

Task<AppResult<nlohmann::json>> Connection::request(std::string method, nlohmann::json params,
                                                    std::uint64_t timeout_secs) {
  // Holds the Connection across the wait; otherwise the last holder letting go would run the
  // destructor and stop the session under this request. It also requires that a shared_ptr owns
  // the object.
  auto self = shared_from_this();
  RequestAttempt attempted = co_await attempt(std::move(method), std::move(params), timeout_secs);
  co_return std::move(attempted.result);
}

Task<AppResult<nlohmann::json>> Connection::call(std::string domain, std::string op,
                                                 nlohmann::json args, std::uint64_t timeout_secs) {
  auto self = shared_from_this();
  RequestAttempt attempted =
      co_await attempt_call(std::move(domain), std::move(op), std::move(args), timeout_secs);
  co_return std::move(attempted.result);
}

Task<RequestAttempt> Connection::attempt(std::string method, nlohmann::json params,
                                         std::uint64_t timeout_secs) {
  auto self = shared_from_this();
  // fetch_add returns the old value, so the first request gets 1. Relaxed order suffices because
  // only uniqueness matters: the number publishes no other data, and concurrent callers may reach
  // the strand in a different order.
  const std::uint64_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  std::string frame = write_request_frame(id, method, params);
  co_return co_await exchange(id, std::move(frame), timeout_secs);
}

Task<RequestAttempt> Connection::attempt_call(std::string domain, std::string op,
                                              nlohmann::json args, std::uint64_t timeout_secs) {
  auto self = shared_from_this();
  const std::uint64_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  std::string frame = write_call_frame(id, domain, op, args);
  co_return co_await exchange(id, std::move(frame), timeout_secs);
}

// Takes no hold of its own on the Connection; attempt and attempt_call keep it alive until this
// returns.
Task<RequestAttempt> Connection::exchange(std::uint64_t id, std::string frame,
                                          std::uint64_t timeout_secs) {
  using End = rpc::RequestOutcome::End;
  // The clamped value both bounds the wait and appears in the time-out text, so the message names
  // the limit that really applied.
  const std::uint64_t secs = clamp_timeout_secs(timeout_secs, limits_);
  rpc::RequestOutcome outcome =
      co_await session_->exchange(id, std::move(frame), secs, net::use_awaitable);
  const auto closed = [] { return AppError::connect(std::string(rpc_text::kSessionClosed)); };
  // Closed and NotSent give the same error and differ only in `sent`, which tells the caller
  // whether the server may have acted. SendFailed keeps the default true, since part of the frame
  // may have left.
  switch (outcome.end) {
    case End::Reply: co_return RequestAttempt{interpret_reply(std::move(outcome.reply))};
    case End::Closed: co_return RequestAttempt{closed()};
    case End::NotSent: co_return RequestAttempt{closed(), /*sent=*/false};
    case End::SendFailed:
      co_return RequestAttempt{AppError::connect(std::move(outcome.send_error))};
    case End::TimedOut: break;
  }
  // A time-out is an Rpc error, unlike the Connect errors above, and nothing here ends the
  // connection, so later requests can still use it.
  co_return RequestAttempt{AppError::rpc(reply_timeout_text(secs)), true, /*timed_out=*/true};
}

Task<void> Connection::close() {
  auto self = shared_from_this();
  co_await session_->close();
}

Task<void> Connection::abort() {
  auto self = shared_from_this();
  co_await session_->abort();
}

// Asked without entering the strand, so the answer may be outdated once the caller acts on it; a
// request's own result is what decides.
bool Connection::ended() const noexcept { return session_->ended(); }

void Connection::on_end(std::function<void()> listener) { session_->on_end(std::move(listener)); }

Task<std::size_t> Connection::waiting_requests() {
  auto self = shared_from_this();
  co_return co_await session_->waiting_requests();
}

}  // namespace torvek
