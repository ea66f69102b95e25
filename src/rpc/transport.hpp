// Internal to the connection code: one upgraded WebSocket stream behind a
// small interface, so that the Connection does not care whether it runs
// over TCP or TLS.
//
// A Beast stream is not thread-safe and the runtime has several worker
// threads, so every operation on the stream (the reader's reads, the
// requests' writes, the close) runs on the stream's own strand: the reader
// task is spawned on it, and each send and close is a short coroutine
// spawned on it and awaited. The stream is also destroyed on the strand.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "core/continuing_executor.hpp"
#include "core/runtime.hpp"
#include "net/tls.hpp"
#include "rpc/limits.hpp"

namespace torvek::rpc {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

using torvek::ContinuingExecutor;

using Strand = ContinuingStrand;
using PlainWebSocket = websocket::stream<beast::tcp_stream>;
using TlsWebSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

struct ReadOutcome {
  beast::error_code error;
  bool text = false;
};

struct WriteOutcome {
  beast::error_code error;
};

class WsTransport {
 public:
  explicit WsTransport(Strand strand) : strand_(std::move(strand)) {}
  virtual ~WsTransport() = default;
  WsTransport(const WsTransport&) = delete;
  WsTransport& operator=(const WsTransport&) = delete;

  const Strand& strand() const noexcept { return strand_; }

  // Writes one Text frame, on the strand (entered at once when it is free),
  // and resumes the caller on its own executor. `frame` must stay alive
  // until then.
  virtual Task<WriteOutcome> write_text(const std::string& frame) = 0;

  // Each of these runs on the strand only.
  virtual Task<ReadOutcome> read(beast::flat_buffer& buffer) = 0;
  // Stops every operation in progress, writes a Close frame without code or
  // reason, and closes the socket; every failure is ignored.
  virtual Task<void> close_now() = 0;
  // Stops every operation in progress (the reader's read among them).
  virtual void cancel() = 0;
  // Called (on the strand) when a Close frame from the server arrives, before
  // the WebSocket layer answers it and ends the read.
  virtual void on_server_close(std::function<void()> callback) = 0;

 private:
  Strand strand_;
};

// The abort handle of a reader task.
class ReaderControl {
 public:
  explicit ReaderControl(std::weak_ptr<WsTransport> transport) : transport_(std::move(transport)) {}
  // Ends the reader task: its read is cancelled on the strand, and it checks
  // the flag before every read.
  void abort();
  bool aborted() const noexcept { return aborted_.load(std::memory_order_acquire); }

 private:
  std::weak_ptr<WsTransport> transport_;
  std::atomic<bool> aborted_{false};
};

// Wrap an upgraded stream (whose executor is `strand`) as a transport; the
// last release destroys it on the strand. `connector` is kept alive with a
// TLS stream.
std::shared_ptr<WsTransport> make_transport(PlainWebSocket stream, Strand strand,
                                            const ConnectLimits& limits);
std::shared_ptr<WsTransport> make_transport(TlsWebSocket stream, TlsConnector connector,
                                            Strand strand, const ConnectLimits& limits);

}  // namespace torvek::rpc
