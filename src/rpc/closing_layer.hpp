// Internal to the connection code: the stream under a connection's
// WebSocket layer, the library's TCP or TLS stream with a teardown of our
// own, a count of the bytes written through it, and the choice between an
// orderly end and a reset of its socket.
//
// The WebSocket layer tears its stream down after a closing handshake and
// after it has failed the connection itself (a protocol violation by the
// server: a masked frame, a bad close code, invalid UTF-8, …). The library's
// teardown then waits for the server's end, its TCP FIN or its TLS
// close_notify, and when the layer failed the connection nothing bounds that
// wait: a server that keeps TCP open holds the read, and every request
// waiting on it, for ever. Here the teardown first tells the connection that
// it is closing (so its waiting requests fail at once), then ends within a
// limit: over TCP the socket is closed at once (the Close frame is sent; the
// server's end is not waited for), over TLS close_notify is sent and the
// server's awaited under the TCP stream's deadline, which closes the socket
// when it passes.
//
// The socket ends orderly (what is queued goes out, then its end) unless it
// ends by a failure, which resets it (SO_LINGER 0: whatever the system still
// holds unsent is dropped), chosen at that moment: a teardown that is not
// orderly (after a protocol violation) resets at once, over TLS too, without
// waiting for anything; and every close of the socket that the WebSocket
// layer makes itself (its keep-alive found the server silent, its closing
// handshake ran out of time, a close was cancelled) comes here through the
// library's `beast_close_socket`, and resets. (The layer offers no
// `next_layer`, so that the library's lowest layer is this one.) A socket
// that nothing closed, such as one open when the program ends, ends orderly.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/associator.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/handler_continuation_hook.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace torvek::rpc {

// A write's completion handler that counts the bytes the next layer took.
template <class Handler>
struct CountingHandler {
  Handler handler;
  std::uint64_t* written;

  void operator()(boost::beast::error_code error, std::size_t bytes) {
    *written += bytes;
    std::move(handler)(error, bytes);
  }
  friend bool asio_handler_is_continuation(CountingHandler* self) {
    return boost_asio_handler_cont_helpers::is_continuation(self->handler);
  }
};

// Closes the socket of `stream` with a reset (SO_LINGER 0): what the system
// still holds unsent is dropped. Failures (a socket closed already) are
// ignored.
inline void reset_socket(boost::beast::tcp_stream& stream) {
  boost::beast::error_code ignored;
  stream.socket().set_option(boost::asio::socket_base::linger(true, 0), ignored);
  stream.close();
}

template <class Next>
class ClosingLayer {
 public:
  using executor_type = typename Next::executor_type;

  explicit ClosingLayer(Next next) : next_(std::move(next)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  // The TCP stream at the bottom.
  boost::beast::tcp_stream& tcp() noexcept { return boost::beast::get_lowest_layer(next_); }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const Buffers& buffers) {
          next_.async_write_some(buffers,
                                 CountingHandler<decltype(handler)>{std::move(handler), &written_});
        },
        token, buffers);
  }

  // Bytes that the stream beneath has taken from writes through this layer.
  std::uint64_t bytes_written() const noexcept { return written_; }

  // The end is a failure: the socket is reset now.
  void reset() { reset_socket(tcp()); }
  // The teardown to come ends the socket orderly (after a clean closing
  // handshake): what is queued goes out, then its end.
  void end_orderly() { orderly_ = true; }

  // Told (on the stream's strand) when the WebSocket layer starts its
  // teardown; `limit` bounds a TLS teardown.
  void on_closing(std::function<void()> callback, std::chrono::milliseconds limit) {
    on_closing_ = std::move(callback);
    limit_ = limit;
  }

  template <class Handler>
  friend void async_teardown(boost::beast::role_type, ClosingLayer& layer, Handler&& handler) {
    if (layer.on_closing_) layer.on_closing_();
    if constexpr (!std::is_same_v<Next, boost::beast::tcp_stream>) {
      if (layer.orderly_) {
        layer.tcp().expires_after(layer.limit_);
        layer.shut_down_tls(std::forward<Handler>(handler));
        return;
      }
    }
    layer.close_at_once(std::forward<Handler>(handler));
  }

  // The WebSocket layer's own close of the socket: a failure end.
  friend void beast_close_socket(ClosingLayer& layer) { layer.reset(); }

 private:
  // The socket closed now, orderly (after the Close frame, its end) or
  // reset; the teardown succeeds.
  template <class Handler>
  void close_at_once(Handler&& handler) {
    namespace beast = boost::beast;
    if (orderly_) {
      beast::error_code ignored;
      tcp().socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
      tcp().close();
    } else {
      reset();
    }
    auto executor = boost::asio::get_associated_executor(handler, get_executor());
    boost::asio::post(
        executor, beast::bind_front_handler(std::forward<Handler>(handler), beast::error_code()));
  }

  // close_notify sent and the server's awaited (within the TCP stream's
  // deadline), then the socket closed; whatever the server did, the
  // teardown itself succeeds, as the library's does after eof.
  template <class Handler>
  auto shut_down_tls(Handler&& handler) {
    return boost::asio::async_compose<Handler, void(boost::beast::error_code)>(
        [this, started = false](auto& self, boost::beast::error_code = {}) mutable {
          if (!started) {
            started = true;
            next_.async_shutdown(std::move(self));
            return;
          }
          tcp().close();
          self.complete({});
        },
        handler, next_);
  }

  Next next_;
  std::function<void()> on_closing_;
  std::chrono::milliseconds limit_{0};
  std::uint64_t written_ = 0;
  bool orderly_ = false;
};

}  // namespace torvek::rpc

namespace boost::asio {

// The counting handler runs where the handler it wraps would, with its
// allocator and cancellation.
template <template <class, class> class Associator, class Handler, class DefaultCandidate>
struct associator<Associator, torvek::rpc::CountingHandler<Handler>, DefaultCandidate> {
  using type = typename Associator<Handler, DefaultCandidate>::type;

  static type get(const torvek::rpc::CountingHandler<Handler>& counting) noexcept {
    return Associator<Handler, DefaultCandidate>::get(counting.handler);
  }
  static auto get(const torvek::rpc::CountingHandler<Handler>& counting,
                  const DefaultCandidate& candidate) noexcept
      -> decltype(Associator<Handler, DefaultCandidate>::get(counting.handler, candidate)) {
    return Associator<Handler, DefaultCandidate>::get(counting.handler, candidate);
  }
};

}  // namespace boost::asio
