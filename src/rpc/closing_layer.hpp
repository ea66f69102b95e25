// Internal to the connection code: the stream under a connection's
// WebSocket layer, the library's TCP or TLS stream with a teardown of our
// own.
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
#pragma once

#include <chrono>
#include <functional>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace torvek::rpc {

template <class Next>
class ClosingLayer {
 public:
  using executor_type = typename Next::executor_type;
  using next_layer_type = Next;

  explicit ClosingLayer(Next next) : next_(std::move(next)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  Next& next_layer() noexcept { return next_; }
  const Next& next_layer() const noexcept { return next_; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return next_.async_write_some(buffers, std::forward<Token>(token));
  }

  // Told (on the stream's strand) when the WebSocket layer starts its
  // teardown; `limit` bounds a TLS teardown.
  void on_closing(std::function<void()> callback, std::chrono::milliseconds limit) {
    on_closing_ = std::move(callback);
    limit_ = limit;
  }

  template <class Handler>
  friend void async_teardown(boost::beast::role_type, ClosingLayer& layer, Handler&& handler) {
    namespace beast = boost::beast;
    if (layer.on_closing_) layer.on_closing_();
    auto& tcp = beast::get_lowest_layer(layer.next_);
    if constexpr (std::is_same_v<Next, beast::tcp_stream>) {
      beast::error_code ignored;
      tcp.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
      tcp.close();
      auto executor = boost::asio::get_associated_executor(handler, layer.get_executor());
      boost::asio::post(
          executor, beast::bind_front_handler(std::forward<Handler>(handler), beast::error_code()));
    } else {
      tcp.expires_after(layer.limit_);
      layer.shut_down_tls(std::forward<Handler>(handler));
    }
  }

 private:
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
          boost::beast::get_lowest_layer(next_).close();
          self.complete({});
        },
        handler, next_);
  }

  Next next_;
  std::function<void()> on_closing_;
  std::chrono::milliseconds limit_{0};
};

}  // namespace torvek::rpc
