// The WebSocket transport of a Connection, over TCP or TLS.
#include "rpc/transport.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket.hpp>

namespace torvek::rpc {

namespace {

template <class Ws>
class WsTransportFor;

// Completes a write on the strand (the stream's executor, since the handler
// has none of its own).
template <class Ws>
struct WriteDone {
  WsTransportFor<Ws>* transport;
  std::shared_ptr<WriteListener> listener;  // holds the transport too
  void operator()(beast::error_code error, std::size_t) const {
    transport->write_ended(error, *listener);
  }
  // A write is started by the work it continues (a request entering the
  // strand, or the end of the previous write), so Asio may run its
  // completion on the same thread instead of waking another one.
  friend bool asio_handler_is_continuation(WriteDone*) { return true; }
};

template <class Ws>
class WsTransportFor final : public WsTransport {
 public:
  WsTransportFor(Ws ws, TlsConnector connector, Strand strand, const ConnectLimits& limits)
      : WsTransport(std::move(strand), limits.close_handshake_timeout),
        connector_(std::move(connector)),
        ws_(std::move(ws)),
        send_timer_(this->strand()),
        send_timeout_(limits.send_timeout),
        close_timeout_(limits.close_handshake_timeout) {
    ws_.next_layer().tcp().expires_never();
    ws_.read_message_max(limits.max_message_bytes);
    // One Text frame a request, however long (the layer would otherwise
    // split a message longer than its write buffer into continuations).
    ws_.auto_fragment(false);
    websocket::stream_base::timeout timeouts{};
    // The handshake limit of an open stream bounds its closing handshake.
    timeouts.handshake_timeout = limits.close_handshake_timeout;
    // A Ping after half the idle limit without a byte from the server; the
    // connection fails when the other half passes without one either.
    timeouts.idle_timeout = limits.idle_timeout;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.text(true);
  }

  void start_write(const std::string& frame, std::shared_ptr<WriteListener> listener) override {
    // Beast reports a write on a stream that has ended as "Operation
    // canceled"; the socket layer's word for that state is clearer.
    if (!ws_.is_open()) {
      net::post(strand(), [listener = std::move(listener)] {
        listener->on_written(net::error::not_connected, /*sent=*/false);
      });
      return;
    }
    writing_ = true;
    write_started_ = Clock::now();
    written_before_ = ws_.next_layer().bytes_written();
    if (!send_timer_armed_) arm_send_timer(listener, send_timeout_);
    ws_.async_write(net::buffer(frame), WriteDone<Ws>{this, std::move(listener)});
  }

  void write_ended(beast::error_code error, WriteListener& listener) {
    writing_ = false;
    if (error && send_timed_out_) error = beast::error::timeout;
    // Bytes of the WebSocket layer's own (a Pong before ours) count too: a
    // write is taken as not sent only when nothing at all went out.
    listener.on_written(error, ws_.next_layer().bytes_written() != written_before_);
  }

  Task<ReadOutcome> read(beast::flat_buffer& buffer) override {
    auto [error, read] = co_await ws_.async_read(buffer, kAwaitTuple);
    co_return ReadOutcome{error, ws_.got_text()};
  }

  Task<void> close() override {
    send_timer_.cancel();
    ws_.next_layer().end_orderly();
    auto& tcp = ws_.next_layer().tcp();
    // Not open: the server has ended the connection, or the layer has
    // failed it; nothing more is written.
    if (ws_.is_open()) (void)co_await ws_.async_close(websocket::close_reason(), kAwaitTuple);
    tcp.close();
  }

  void abort() override { ws_.next_layer().reset(); }

  void cancel() override {
    ws_.next_layer().tcp().cancel();
    send_timer_.cancel();
  }

  void on_closing(std::function<void(bool clean)> callback) override {
    if (!callback) {
      ws_.next_layer().on_closing(nullptr, close_timeout_);
      ws_.control_callback();
      return;
    }
    ws_.next_layer().on_closing([callback] { callback(false); }, close_timeout_);
    ws_.control_callback(
        [this, callback = std::move(callback)](websocket::frame_type kind, beast::string_view) {
          if (kind != websocket::frame_type::close) return;
          // The server's own clean close: its handshake ends orderly.
          ws_.next_layer().end_orderly();
          callback(true);
        });
  }

  void abandon() override { ws_.next_layer().tcp().close(); }

 private:
  using Clock = std::chrono::steady_clock;

  // One wait serves every write: when it ends, a write that has run for the
  // whole limit closes the socket; one that started later moves the wait on
  // to its own limit. `keep` holds the transport while the wait runs.
  void arm_send_timer(std::shared_ptr<WriteListener> keep, Clock::duration after) {
    send_timer_armed_ = true;
    send_timer_.expires_after(after);
    send_timer_.async_wait([this, keep = std::move(keep)](const beast::error_code& error) mutable {
      send_timer_armed_ = false;
      if (error || !writing_) return;
      const auto ran = Clock::now() - write_started_;
      if (ran < send_timeout_) {
        arm_send_timer(std::move(keep), send_timeout_ - ran);
        return;
      }
      send_timed_out_ = true;
      abort();
    });
  }

  TlsConnector connector_;  // declared first: outlives the TLS stream made from it
  Ws ws_;
  // On the strand: the write in progress and the wait that bounds it.
  net::steady_timer send_timer_;
  bool send_timer_armed_ = false;
  bool writing_ = false;
  bool send_timed_out_ = false;
  Clock::time_point write_started_{};
  std::uint64_t written_before_ = 0;  // the layer's count when the write began
  const Clock::duration send_timeout_;
  const std::chrono::milliseconds close_timeout_;
};

template <class Ws>
std::shared_ptr<WsTransport> wrap(Ws stream, TlsConnector connector, Strand strand,
                                  const ConnectLimits& limits) {
  auto* transport = new WsTransportFor<Ws>(std::move(stream), std::move(connector), strand, limits);
  // The stream is destroyed on its strand, where nothing else can touch it;
  // the handler owns it, so that a runtime that ends before the handler
  // runs destroys it with the handler.
  return std::shared_ptr<WsTransport>(transport, [strand](WsTransport* released) {
    net::post(strand, [owned = std::unique_ptr<WsTransport>(released)] {});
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
