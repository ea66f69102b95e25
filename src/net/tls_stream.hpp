// TlsStream: a TLS client stream on a TCP socket that OpenSSL reads and
// writes itself, waiting for the socket's readiness between tries.
//
// Asio's own TLS stream keeps two 17 KiB buffers in its core and a 34 KiB BIO
// pair for the whole life of every connection. This one holds no buffer of
// its own, and OpenSSL gives its record buffers back whenever the connection
// is idle (SSL_MODE_RELEASE_BUFFERS, set on every context), so a pooled
// connection keeps only its TLS state.
//
// It is its own lowest layer, with the deadline interface of
// beast::tcp_stream (expires_at, expires_after, expires_never, cancel, close,
// socket), so the code that drives a plain tcp_stream drives this one too. An
// operation that runs past the deadline ends with beast::error::timeout.
// Failures are reported as Asio's TLS stream reports them: the TLS layer's in
// the SSL category, the socket's as they are, a peer that closed without
// close_notify as ssl::error::stream_truncated, one that sent it as eof.
//
// Like any Asio stream it is used from one strand; one read and one write
// may be in progress at once. Destroying it closes the socket.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "core/app_error.hpp"
#include "net/tls.hpp"

namespace torvek {

namespace tls_detail {

namespace net = boost::asio;
using ErrorCode = boost::beast::error_code;
using Clock = std::chrono::steady_clock;

// What one try of an operation needs next: nothing (it ended, with `error`
// and `bytes`), or the socket readable or writable before the next try.
struct Step {
  enum class Want { Nothing, Read, Write };
  Want want = Want::Nothing;
  ErrorCode error;
  std::size_t bytes = 0;
};

// Everything of one stream, shared with its operations in progress and its
// deadline's timer, so that a moved stream keeps working.
struct State {
  State(net::ip::tcp::socket socket, SSL* ssl);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool out_of_time() const;
  // The error of a wait that ended with `error`: a cancel by the deadline is
  // a time-out.
  ErrorCode wait_failure(const ErrorCode& error) const;
  void close();

  Step try_handshake();
  Step try_read(net::mutable_buffer into);
  Step try_write(net::const_buffer from);
  // Sends close_notify if the socket takes it at once, then closes.
  void shut_down();

  net::ip::tcp::socket socket;
  net::steady_timer timer;
  SSL* ssl;  // owned
  std::optional<Clock::time_point> deadline;
  std::uint64_t deadline_generation = 0;
  bool expired = false;
  // An error met by a read after it had data for its caller: the next read
  // reports it.
  std::optional<ErrorCode> deferred_read_error;
};

// The largest piece that a write gathers from several buffers (one record).
inline constexpr std::size_t kGatherBytes = 16 * 1024;

// An operation of the stream: tries `attempt`, waits for the socket as it
// asks, tries again; never completes inside the call that starts it.
template <class Attempt>
class Operation {
 public:
  Operation(std::shared_ptr<State> state, Attempt attempt)
      : state_(std::move(state)), attempt_(std::move(attempt)) {}

  template <class Self>
  void operator()(Self& self, ErrorCode wait_error = {}) {
    switch (phase_) {
      case Phase::Start:
        if (state_->out_of_time())
          return finish_later(self, Step{{}, boost::beast::error::timeout});
        break;
      case Phase::Posted: return self.complete(result_.error, result_.bytes);
      case Phase::Waiting:
        if (wait_error) return self.complete(state_->wait_failure(wait_error), 0);
        break;
    }
    Step step = attempt_(*state_);
    if (step.want == Step::Want::Nothing) {
      if (phase_ == Phase::Start) return finish_later(self, step);
      return self.complete(step.error, step.bytes);
    }
    if (phase_ == Phase::Start) attempt_.keep();
    phase_ = Phase::Waiting;
    state_->socket.async_wait(
        step.want == Step::Want::Read ? net::socket_base::wait_read : net::socket_base::wait_write,
        std::move(self));
  }

 private:
  enum class Phase { Start, Posted, Waiting };

  template <class Self>
  void finish_later(Self& self, Step step) {
    result_ = std::move(step);
    phase_ = Phase::Posted;
    net::post(std::move(self));
  }

  std::shared_ptr<State> state_;
  Attempt attempt_;
  Phase phase_ = Phase::Start;
  Step result_;
};

struct Handshake {
  Step operator()(State& state) const { return state.try_handshake(); }
  void keep() {}
};

// A read into the first non-empty buffer of the sequence, as Asio's TLS
// stream does.
struct Read {
  net::mutable_buffer into;
  Step operator()(State& state) const { return state.try_read(into); }
  void keep() {}
};

// Where a write gathers several buffers on this thread. Only a write's
// first try uses it, within the call that makes the try.
std::span<char> gather_scratch();

// A write of one buffer as it stands, or of up to kGatherBytes gathered from
// several (a WebSocket frame's header and payload go out as one record).
// The gathered bytes are copied to the operation's own heap storage only
// when the write has to wait and be tried again.
template <class Buffers>
class Write {
 public:
  explicit Write(const Buffers& buffers) : buffers_(buffers) {}

  Step operator()(State& state) {
    if (kept_) return state.try_write(net::const_buffer(kept_.get(), gathered_));
    auto first = net::buffer_sequence_begin(buffers_);
    const auto last = net::buffer_sequence_end(buffers_);
    while (first != last && net::const_buffer(*first).size() == 0) ++first;
    if (first == last) return Step{};
    auto next = first;
    if (++next == last) return state.try_write(net::const_buffer(*first));
    const std::span<char> scratch = gather_scratch();
    gathered_ = net::buffer_copy(net::buffer(scratch.data(), scratch.size()), buffers_);
    scratch_ = scratch.data();
    return state.try_write(net::const_buffer(scratch_, gathered_));
  }

  // Called when the first try has to wait, before anything else runs on
  // this thread.
  void keep() {
    if (!scratch_) return;
    kept_ = std::make_unique_for_overwrite<char[]>(gathered_);
    std::memcpy(kept_.get(), scratch_, gathered_);
    scratch_ = nullptr;
  }

 private:
  Buffers buffers_;
  std::size_t gathered_ = 0;
  const char* scratch_ = nullptr;
  std::unique_ptr<char[]> kept_;
};

}  // namespace tls_detail

class TlsStream {
 public:
  using executor_type = boost::asio::any_io_executor;

  // A client stream over the connected `tcp` (its deadline is not carried
  // over), on a fresh SSL of `connector`'s context. The TLS layer's text
  // when OpenSSL cannot make one.
  static Result<TlsStream, std::string> over(boost::beast::tcp_stream&& tcp,
                                             const TlsConnector& connector);

  TlsStream(TlsStream&&) noexcept = default;
  TlsStream& operator=(TlsStream&& other) noexcept;
  ~TlsStream();

  executor_type get_executor() noexcept { return state_->socket.get_executor(); }
  SSL* native_handle() const noexcept { return state_->ssl; }
  boost::asio::ip::tcp::socket& socket() noexcept { return state_->socket; }

  void expires_at(std::chrono::steady_clock::time_point deadline);
  void expires_after(std::chrono::steady_clock::duration limit);
  void expires_never();
  // Ends every operation in progress with operation_aborted.
  void cancel();
  void close();

  template <class Token>
  auto async_handshake(Token&& token) {
    return start(tls_detail::Handshake{}, std::forward<Token>(token));
  }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    boost::asio::mutable_buffer into;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      into = boost::asio::mutable_buffer(*it);
      if (into.size() != 0) break;
    }
    return start(tls_detail::Read{into}, std::forward<Token>(token));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return start(tls_detail::Write<ConstBuffers>(buffers), std::forward<Token>(token));
  }

  // The WebSocket layer's closing of the stream, after its closing handshake:
  // close_notify (without waiting for the peer's), then the socket closed.
  friend void teardown(boost::beast::role_type, TlsStream& stream,
                       boost::beast::error_code& error) {
    stream.state_->shut_down();
    error = {};
  }
  template <class Handler>
  friend void async_teardown(boost::beast::role_type, TlsStream& stream, Handler&& handler) {
    stream.state_->shut_down();
    auto executor = boost::asio::get_associated_executor(handler, stream.get_executor());
    boost::asio::post(executor, boost::beast::bind_front_handler(std::forward<Handler>(handler),
                                                                 boost::beast::error_code()));
  }
  // How Beast closes the stream when its own time limits run out.
  friend void beast_close_socket(TlsStream& stream) { stream.close(); }

 private:
  explicit TlsStream(std::shared_ptr<tls_detail::State> state) : state_(std::move(state)) {}

  template <class Attempt, class Token>
  auto start(Attempt attempt, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::beast::error_code, std::size_t)>(
        tls_detail::Operation<Attempt>(state_, std::move(attempt)), token, state_->socket);
  }

  std::shared_ptr<tls_detail::State> state_;
};

}  // namespace torvek
