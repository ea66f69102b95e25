/*
 * Drives OpenSSL directly on a non-blocking socket: each try turns the result of its SSL calls
 * into a Step that says ended, failed or waiting for readiness, and Operation waits and tries
 * again. A shared State holds the socket, the SSL and the deadline, so operations in progress
 * survive a move of the stream. A deadline acts by cancelling the socket's waits, and a generation
 * counter makes outdated timer handlers harmless.
 */
#include "net/tls_stream.hpp"

#include <cerrno>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/ssl/error.hpp>

#include "net/socket_bio.hpp"

namespace torvek {

namespace tls_detail {

namespace {

// The outcome of an SSL call that returned `result`, with the socket's
// errno as it was right after the call. Mirrors how Asio's TLS stream maps
// them, so that callers and texts do not depend on which stream ran.
Step outcome_of(SSL* ssl, int result, int saved_errno) {
  // SSL_get_error also looks at the thread's error queue, so each try empties the queue first; an
  // old entry could turn a plain wait into a failure.
  const int kind = SSL_get_error(ssl, result);
  Step step;
  switch (kind) {
    case SSL_ERROR_WANT_READ: step.want = Step::Want::Read; return step;
    case SSL_ERROR_WANT_WRITE: step.want = Step::Want::Write; return step;
    case SSL_ERROR_ZERO_RETURN: step.error = net::error::eof; return step;
    default: break;
  }
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code != 0 && ERR_GET_LIB(code) == ERR_LIB_SSL &&
      ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
    step.error = net::ssl::error::stream_truncated;
  } else if (code != 0) {
    step.error = ErrorCode(static_cast<int>(code), net::error::get_ssl_category());
  } else if (kind == SSL_ERROR_SYSCALL && saved_errno != 0) {
    step.error = ErrorCode(saved_errno, boost::system::system_category());
  } else if (kind == SSL_ERROR_SYSCALL) {
    // No queued error and errno 0 mean that the connection ended without close_notify.
    step.error = net::ssl::error::stream_truncated;
  } else {
    step.error = net::ssl::error::unspecified_system_error;
  }
  return step;
}

}  // namespace

std::span<char> gather_scratch() {
  thread_local std::array<char, kGatherBytes> scratch;
  return scratch;
}

State::State(net::ip::tcp::socket socket_in, SSL* ssl_in)
    : socket(std::move(socket_in)), timer(socket.get_executor()), ssl(ssl_in) {}

State::~State() { SSL_free(ssl); }

// The clock is checked too, because the deadline can pass before the timer's handler has run.
bool State::out_of_time() const { return expired || (deadline && Clock::now() >= *deadline); }

ErrorCode State::wait_failure(const ErrorCode& error) const {
  if (error == net::error::operation_aborted && out_of_time()) {
    return boost::beast::error::timeout;
  }
  return error;
}

// Raising the generation disarms a timer handler that is already queued, which cancelling the
// timer cannot stop.
void State::close() {
  ++deadline_generation;
  deadline.reset();
  timer.cancel();
  ErrorCode ignored;
  socket.close(ignored);
}

Step State::try_handshake() {
  ERR_clear_error();
  errno = 0;
  const int result = SSL_connect(ssl);
  if (result == 1) return Step{};
  return outcome_of(ssl, result, errno);
}

Step State::try_read(net::mutable_buffer into) {
  if (into.size() == 0) return Step{};
  if (deferred_read_error) {
    Step step{Step::Want::Nothing, *deferred_read_error, 0};
    deferred_read_error.reset();
    return step;
  }
  // Reads record after record while they are there: a download's large
  // buffer then fills in one operation instead of one per 16 KiB record.
  auto* data = static_cast<unsigned char*>(into.data());
  std::size_t total = 0;
  while (total < into.size()) {
    ERR_clear_error();
    errno = 0;
    std::size_t got = 0;
    const int result = SSL_read_ex(ssl, data + total, into.size() - total, &got);
    if (result == 1) {
      total += got;
      continue;
    }
    Step step = outcome_of(ssl, result, errno);
    if (total == 0) return step;
    // Bytes already read are delivered first: with 16384 bytes and then an eof, this call returns
    // 16384 without error and the next returns eof. A mere wait is not kept, as the next read
    // meets it again.
    if (step.want == Step::Want::Nothing) deferred_read_error = step.error;
    break;
  }
  return Step{Step::Want::Nothing, {}, total};
}

Step State::try_write(net::const_buffer from) {
  if (from.size() == 0) return Step{};
  ERR_clear_error();
  errno = 0;
  std::size_t written = 0;
  const int result = SSL_write_ex(ssl, from.data(), from.size(), &written);
  if (result == 1) return Step{Step::Want::Nothing, {}, written};
  return outcome_of(ssl, result, errno);
}

void State::shut_down() {
  if (socket.is_open()) {
    ERR_clear_error();
    // One try: close_notify goes out if the socket takes it; the peer's
    // answer is not waited for.
    (void)SSL_shutdown(ssl);
    ERR_clear_error();
    ErrorCode ignored;
    socket.shutdown(net::socket_base::shutdown_both, ignored);
  }
  close();
}

}  // namespace tls_detail

Result<TlsStream, std::string> TlsStream::over(boost::beast::tcp_stream&& tcp,
                                               const TlsConnector& connector) {
  ERR_clear_error();
  SSL* ssl = SSL_new(connector->native_handle());
  // The socket is released only after this check, so a failure here leaves `tcp` intact.
  if (!ssl) return take_tls_error_text("SSL_new failed");
  auto socket = tcp.release_socket();
  boost::beast::error_code error;
  // OpenSSL works on this socket itself; in blocking mode a try would hold up the thread instead
  // of asking for a wait.
  socket.non_blocking(true, error);
  BIO* bio = error ? nullptr : new_socket_bio(socket.native_handle());
  if (!bio) {
    SSL_free(ssl);
    return error ? error.message() : take_tls_error_text("BIO_new failed");
  }
  // One BIO serves both directions and now belongs to the SSL, so SSL_free releases it as well.
  SSL_set_bio(ssl, bio, bio);
  SSL_set_connect_state(ssl);
  // A write that waited is tried again from the operation's own copy.
  SSL_set_mode(ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return TlsStream(std::make_shared<tls_detail::State>(std::move(socket), ssl));
}

TlsStream& TlsStream::operator=(TlsStream&& other) noexcept {
  if (this != &other) {
    // Operations in progress share the old state, so dropping the pointer alone would leave its
    // socket open.
    if (state_) state_->close();
    state_ = std::move(other.state_);
  }
  return *this;
}

TlsStream::~TlsStream() {
  // Operations in progress hold the state: closing the socket ends them.
  if (state_) state_->close();
}

void TlsStream::expires_at(std::chrono::steady_clock::time_point deadline) {
  auto& state = *state_;
  const std::uint64_t generation = ++state.deadline_generation;
  state.expired = false;
  state.deadline = deadline;
  state.timer.expires_at(deadline);
  // The weak pointer keeps a pending timer from prolonging the state's life. If generation 1
  // expires but expires_at has since made it 2, the late handler returns without cancelling
  // anything.
  state.timer.async_wait([weak = std::weak_ptr<tls_detail::State>(state_),
                          generation](const boost::system::error_code& error) {
    if (error) return;
    auto alive = weak.lock();
    if (!alive || alive->deadline_generation != generation) return;
    alive->expired = true;
    boost::system::error_code ignored;
    // The cancelled waits end with operation_aborted, which wait_failure reports as a time-out
    // because `expired` is already set.
    alive->socket.cancel(ignored);
  });
}

void TlsStream::expires_after(std::chrono::steady_clock::duration limit) {
  expires_at(std::chrono::steady_clock::now() + limit);
}

void TlsStream::expires_never() {
  auto& state = *state_;
  ++state.deadline_generation;
  // Without this reset, operations started after a missed deadline would time out at once.
  state.expired = false;
  state.deadline.reset();
  state.timer.cancel();
}

void TlsStream::cancel() {
  boost::system::error_code ignored;
  state_->socket.cancel(ignored);
}

void TlsStream::close() { state_->close(); }

}  // namespace torvek
