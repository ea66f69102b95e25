// Requests, replies, the reader task and the close of a Connection, and the
// WebSocket transport they run on.
#include "rpc/connection.hpp"

#include <array>
#include <chrono>

#include <openssl/rand.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "rpc/protocol.hpp"
#include "rpc/transport.hpp"

namespace torvek {

namespace rpc {
namespace {

constexpr auto kTuple = net::as_tuple(net::use_awaitable);

// A reply buffer that grew beyond this is given back after its message.
constexpr std::size_t kKeptBufferBytes = 1u << 20;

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
  }

  Task<WriteOutcome> write_text(const std::string& frame) override {
    // A plain asynchronous operation rather than a coroutine spawned on the
    // strand: entering a free strand and resuming the caller both happen
    // without a trip through the scheduler, which dominates a round trip.
    return net::async_initiate<const net::use_awaitable_t<>&, void(WriteOutcome)>(
        [this, &frame](auto handler) {
          net::dispatch(strand(), [this, &frame, handler = std::move(handler)]() mutable {
            start_write(frame, std::move(handler));
          });
        },
        net::use_awaitable);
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

  // On the strand. The handler of the Beast operation has no executor of
  // its own, so Beast runs it, and every step before it, on the stream's
  // strand; the caller is then resumed on its own executor.
  template <class Handler>
  void start_write(const std::string& frame, Handler handler) {
    // Beast reports a write on a stream that has ended as "Operation
    // canceled"; the socket layer's word for that state is clearer.
    if (!ws_.is_open()) {
      WriteDone<Handler>{std::move(handler)}(net::error::not_connected, 0);
      return;
    }
    ws_.text(true);
    ws_.async_write(net::buffer(frame), WriteDone<Handler>{std::move(handler)});
  }

  template <class Handler>
  struct WriteDone {
    Handler handler;
    void operator()(beast::error_code error, std::size_t) {
      auto executor = net::get_associated_executor(handler);
      net::dispatch(executor, [handler = std::move(handler), error]() mutable {
        std::move(handler)(WriteOutcome{error});
      });
    }
    // The sender holds the sink lock until this completes, so the
    // completion continues its work: Asio may then run it on the thread
    // that finished the write instead of waking another one.
    friend bool asio_handler_is_continuation(WriteDone*) { return true; }
  };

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

// Fails every waiting request: their channels close without a reply.
Task<void> fail_all(std::shared_ptr<PendingMap> pending) {
  auto guard = co_await pending->mutex.lock();
  auto entries = std::move(pending->entries);
  pending->entries.clear();
}

// Receives every frame and hands each reply to the request that waits for
// it. Holds the receiving side and the pending map, never the Connection.
Task<void> reader_task(std::shared_ptr<WsTransport> transport, std::shared_ptr<PendingMap> pending,
                       std::shared_ptr<ReaderControl> control) {
  // The server's Close frame fails the waiting requests at once; the
  // WebSocket layer still answers it before the read ends.
  transport->on_server_close(
      [pending, strand = transport->strand()] { spawn(strand, fail_all(pending)); });
  beast::flat_buffer buffer;
  while (!control->aborted()) {
    const ReadOutcome outcome = co_await transport->read(buffer);
    if (outcome.error) break;  // Close, end of stream, read error, abort
    std::optional<RoutedReply> routed;
    if (outcome.text) {
      const auto data = buffer.cdata();
      routed =
          route_reply_frame(std::string_view(static_cast<const char*>(data.data()), data.size()));
    }
    buffer.consume(buffer.size());
    if (buffer.capacity() > kKeptBufferBytes) buffer.shrink_to_fit();
    if (!routed) continue;  // not JSON, not an object, no integer id; Binary
    auto guard = co_await pending->mutex.lock();
    auto entry = pending->entries.find(routed->id);
    if (entry == pending->entries.end()) continue;  // nobody waits for this id
    auto sender = std::move(entry->second);
    pending->entries.erase(entry);
    sender.send(std::move(routed->reply));  // dropped if its request stopped waiting
  }
  transport->on_server_close(nullptr);
  co_await fail_all(std::move(pending));
}

}  // namespace

void ReaderControl::abort() {
  aborted_.store(true, std::memory_order_release);
  if (auto transport = transport_.lock()) {
    net::post(transport->strand(), [transport] { transport->cancel(); });
  }
}

std::shared_ptr<WsTransport> make_transport(PlainWebSocket stream, Strand strand,
                                            const ConnectLimits& limits) {
  return wrap(std::move(stream), nullptr, std::move(strand), limits);
}

std::shared_ptr<WsTransport> make_transport(TlsWebSocket stream, TlsConnector connector,
                                            Strand strand, const ConnectLimits& limits) {
  return wrap(std::move(stream), std::move(connector), std::move(strand), limits);
}

}  // namespace rpc

Task<void> remove_pending(std::shared_ptr<PendingMap> pending, std::uint64_t id) {
  auto guard = co_await pending->mutex.lock();
  pending->entries.erase(id);
}

Connection::Connection(std::string profile_id, std::shared_ptr<rpc::WsTransport> transport,
                       RequestLimits limits)
    : profile_id_(std::move(profile_id)),
      sink_(transport),
      pending_(std::make_shared<PendingMap>()),
      reader_(std::make_shared<rpc::ReaderControl>(transport)),
      limits_(limits) {
  spawn(transport->strand(), rpc::reader_task(transport, pending_, reader_));
}

Connection::~Connection() {
  reader_->abort();
  // Nothing is sent: the sending side is only released.
  if (auto guard = sink_mutex_.try_lock()) sink_.reset();
}

Task<AppResult<nlohmann::json>> Connection::request(std::string method, nlohmann::json params,
                                                    std::uint64_t timeout_secs) {
  auto self = shared_from_this();
  const std::uint64_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  auto [sender, receiver] = OneShot<nlohmann::json>::make();
  {
    auto guard = co_await pending_->mutex.lock();
    pending_->entries.insert_or_assign(id, std::move(sender));  // a replaced entry closes
  }
  const std::string frame = write_request_frame(id, method, params);

  std::optional<AppError> send_failure;
  {
    auto guard = co_await sink_mutex_.lock();
    if (!sink_) {
      send_failure = AppError::connect(std::string(rpc_text::kSessionClosed));
    } else {
      auto transport = sink_;
      const auto [error] = co_await transport->write_text(frame);
      if (error) {
        sink_.reset();  // empty for good
        send_failure = AppError::connect(error.message());
      }
    }
  }
  if (send_failure) {
    co_await remove_pending(pending_, id);
    co_return std::move(*send_failure);
  }

  // The time-out runs from here: neither the wait for the sink nor the send
  // counts against it.
  const std::uint64_t secs = clamp_timeout_secs(timeout_secs, limits_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(secs);
  auto received = co_await receiver.receive_until(deadline);
  switch (received.outcome) {
    case OneShot<nlohmann::json>::Outcome::Value:
      co_return interpret_reply(std::move(*received.value));
    case OneShot<nlohmann::json>::Outcome::Closed:
      co_return AppError::connect(std::string(rpc_text::kSessionClosed));
    case OneShot<nlohmann::json>::Outcome::TimedOut: break;
  }
  receiver.close();  // a reply that comes later is discarded
  spawn(co_await net::this_coro::executor, remove_pending(pending_, id));
  co_return AppError::rpc(reply_timeout_text(secs));
}

Task<AppResult<nlohmann::json>> Connection::call(std::string domain, std::string op,
                                                 nlohmann::json args, std::uint64_t timeout_secs) {
  std::string method = "call";
  nlohmann::json params = call_params(domain, op, std::move(args));
  co_return co_await request(std::move(method), std::move(params), timeout_secs);
}

Task<void> Connection::close() {
  auto self = shared_from_this();
  {
    auto guard = co_await sink_mutex_.lock();
    if (auto transport = std::exchange(sink_, nullptr)) {
      co_await net::co_spawn(transport->strand(), transport->close_now(), net::use_awaitable);
    }
  }
  reader_->abort();
  co_await rpc::fail_all(pending_);
}

Task<std::size_t> Connection::waiting_requests() {
  auto self = shared_from_this();
  auto guard = co_await pending_->mutex.lock();
  co_return pending_->entries.size();
}

}  // namespace torvek
