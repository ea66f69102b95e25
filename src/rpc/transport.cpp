// The WebSocket transport of a Connection, over TCP or TLS.
#include "rpc/transport.hpp"

#include <array>

#include <openssl/rand.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket.hpp>

namespace torvek::rpc {

namespace {

constexpr auto kTuple = net::as_tuple(net::use_awaitable);

// Completes a write on the strand (the stream's executor, since the handler
// has none of its own).
struct WriteDone {
  std::shared_ptr<WriteListener> listener;
  void operator()(beast::error_code error, std::size_t) const { listener->on_written(error); }
  // A write is started by the work it continues (a request entering the
  // strand, or the end of the previous write), so Asio may run its
  // completion on the same thread instead of waking another one.
  friend bool asio_handler_is_continuation(WriteDone*) { return true; }
};

template <class Ws>
class WsTransportFor final : public WsTransport {
 public:
  WsTransportFor(Ws ws, TlsConnector connector, Strand strand, const ConnectLimits& limits)
      : WsTransport(std::move(strand)), connector_(std::move(connector)), ws_(std::move(ws)) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.read_message_max(limits.max_message_bytes);
    websocket::stream_base::timeout timeouts{};
    // The handshake limit of an open stream bounds its closing handshake.
    timeouts.handshake_timeout = limits.close_handshake_timeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.text(true);
  }

  void start_write(const std::string& frame, std::shared_ptr<WriteListener> listener) override {
    // Beast reports a write on a stream that has ended as "Operation
    // canceled"; the socket layer's word for that state is clearer.
    if (!ws_.is_open()) {
      net::post(strand(), [listener = std::move(listener)] {
        listener->on_written(net::error::not_connected);
      });
      return;
    }
    ws_.async_write(net::buffer(frame), WriteDone{std::move(listener)});
  }

  Task<ReadOutcome> read(beast::flat_buffer& buffer) override {
    auto [error, read] = co_await ws_.async_read(buffer, kTuple);
    co_return ReadOutcome{error, ws_.got_text()};
  }

  Task<void> close_now() override {
    auto& tcp = beast::get_lowest_layer(ws_);
    // With nothing of the WebSocket layer in progress any more, the Close
    // frame can go out directly: FIN, opcode 8, masked, no payload. Beast's
    // own close would wait for the server's answering Close frame.
    tcp.cancel();
    std::array<unsigned char, 6> frame{0x88, 0x80, 0, 0, 0, 0};
    (void)RAND_bytes(frame.data() + 2, 4);
    (void)co_await net::async_write(ws_.next_layer(), net::buffer(frame), kTuple);
    beast::error_code ignored;
    tcp.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    tcp.close();
  }

  void cancel() override { beast::get_lowest_layer(ws_).cancel(); }

  void on_server_close(std::function<void()> callback) override {
    if (!callback) {
      ws_.control_callback();
      return;
    }
    ws_.control_callback(
        [callback = std::move(callback)](websocket::frame_type kind, beast::string_view) {
          if (kind == websocket::frame_type::close) callback();
        });
  }

 private:
  TlsConnector connector_;  // declared first: outlives the TLS stream made from it
  Ws ws_;
};

template <class Ws>
std::shared_ptr<WsTransport> wrap(Ws stream, TlsConnector connector, Strand strand,
                                  const ConnectLimits& limits) {
  auto* transport = new WsTransportFor<Ws>(std::move(stream), std::move(connector), strand, limits);
  // The stream is destroyed on its strand, where nothing else can touch it.
  return std::shared_ptr<WsTransport>(transport, [strand](WsTransport* released) {
    net::post(strand, [released] { delete released; });
  });
}

}  // namespace

std::shared_ptr<WsTransport> make_transport(PlainWebSocket stream, Strand strand,
                                            const ConnectLimits& limits) {
  return wrap(std::move(stream), nullptr, std::move(strand), limits);
}

std::shared_ptr<WsTransport> make_transport(TlsWebSocket stream, TlsConnector connector,
                                            Strand strand, const ConnectLimits& limits) {
  return wrap(std::move(stream), std::move(connector), std::move(strand), limits);
}

}  // namespace torvek::rpc
