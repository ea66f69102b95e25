// Internal to the connection code: one upgraded WebSocket stream behind a
// small interface, so that the Connection does not care whether it runs
// over TCP or TLS.
//
// A Beast stream is not thread-safe and the runtime has several worker
// threads, so every operation on the stream (the reader's reads, the
// requests' writes, the close) runs on the stream's own strand, where the
// connection's session (rpc/session.hpp) starts them. The stream is also
// destroyed on the strand.
//
// Every byte goes out through the WebSocket layer, which keeps its own
// writes (Pongs, its keep-alive Pings, Close frames) and ours one at a time.
// Its keep-alive fails a connection that has received nothing for the idle
// limit; its closing handshake is bounded by the close limit.
//
// The socket is reset when it ends by a failure (whatever the system still
// holds unsent is dropped: the keep-alive's end, the send limit, an abort,
// a teardown after a protocol violation, a closing handshake out of time);
// every other end is orderly: `close`, a server's Close frame, the release
// of a stream that nothing closed, the end of its runtime.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "core/continuing_executor.hpp"
#include "core/runtime.hpp"
#include "net/tls.hpp"
#include "net/tls_client.hpp"
#include "rpc/closing_layer.hpp"
#include "rpc/limits.hpp"

namespace torvek::rpc {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

using torvek::ContinuingExecutor;

using Strand = ContinuingStrand;
using PlainWebSocket = websocket::stream<ClosingLayer<beast::tcp_stream>>;
using TlsWebSocket = websocket::stream<ClosingLayer<TlsStream>>;

struct ReadOutcome {
  beast::error_code error;
  bool text = false;
};

// Told, on the strand, how a write that the transport started has ended.
// `sent` (for a write that failed): some of it may have reached the server,
// since bytes went out after the write began; false when nothing did.
class WriteListener {
 public:
  virtual void on_written(beast::error_code error, bool sent) = 0;

 protected:
  ~WriteListener() = default;
};

class WsTransport {
 public:
  WsTransport(Strand strand, std::chrono::milliseconds close_limit)
      : strand_(std::move(strand)), close_limit_(close_limit) {}
  virtual ~WsTransport() = default;
  WsTransport(const WsTransport&) = delete;
  WsTransport& operator=(const WsTransport&) = delete;

  const Strand& strand() const noexcept { return strand_; }
  // How long a close may take in all (`ConnectLimits::close_handshake_timeout`).
  std::chrono::milliseconds close_limit() const noexcept { return close_limit_; }

  // Each of these runs on the strand only.

  // Starts writing one Text frame; `frame` must stay alive until `listener`
  // (kept alive until then) is told the outcome. One write at a time. A
  // write not done within the send limit closes the socket: it fails with
  // beast::error::timeout, and the reader's read fails with it. On a stream
  // that the WebSocket layer has ended already, nothing is written and the
  // write fails as not sent.
  virtual void start_write(const std::string& frame, std::shared_ptr<WriteListener> listener) = 0;
  virtual Task<ReadOutcome> read(beast::flat_buffer& buffer) = 0;
  // The WebSocket layer's close, orderly: a Close frame without code or
  // reason once its write in flight (ours or its own) has ended, then the
  // server's answer (within the close limit) and the end of the stream. At
  // once when the stream has ended already; every failure is ignored.
  virtual Task<void> close() = 0;
  // Resets the socket: what the system holds unsent is dropped, and every
  // operation in progress ends with an error.
  virtual void abort() = 0;
  // Stops every operation in progress (the reader's read among them).
  virtual void cancel() = 0;
  // Called (on the strand) when the connection starts to close while the
  // reader reads: a Close frame from the server arrives (`clean`: before
  // the WebSocket layer answers it; the closing handshake then runs
  // orderly), or the WebSocket layer fails the connection after a protocol
  // violation by the server. The read ends after it, within the close
  // limit. Null: no more calls.
  virtual void on_closing(std::function<void(bool clean)> callback) = 0;
  // The runtime's end, when nothing runs any more: the socket is closed
  // (orderly) at once, whatever operation was under way.
  virtual void abandon() = 0;

 private:
  Strand strand_;
  std::chrono::milliseconds close_limit_;
};

// Wrap an upgraded stream (whose executor is `strand`) as a transport; the
// last release destroys it on the strand. `connector` is kept alive with a
// TLS stream.
std::shared_ptr<WsTransport> make_transport(PlainWebSocket stream, Strand strand,
                                            const ConnectLimits& limits);
std::shared_ptr<WsTransport> make_transport(TlsWebSocket stream, TlsConnector connector,
                                            Strand strand, const ConnectLimits& limits);

}  // namespace torvek::rpc
