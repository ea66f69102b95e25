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

#include "lib/runtime.hpp"
#include "rpc/limits.hpp"
#include "rpc/tls.hpp"

namespace torvek::rpc {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

// The inner executor of a connection's strand. Asio runs work that is
// posted as a fork (Beast completes an operation whose data was already
// buffered that way) by waking another worker thread; on a stream whose work
// is serialised by its strand anyway, that only adds a thread hand-off to
// every step. This executor ignores the fork preference and always submits
// as a continuation: from a runtime thread, the work runs on that thread
// after its current handler. Everything else is the runtime's executor.
class ContinuingExecutor {
 public:
  // (A factory, not a converting constructor: that would make Asio's
  // executor checks on this type depend on themselves.)
  static ContinuingExecutor over(const net::any_io_executor& inner) {
    return ContinuingExecutor(net::prefer(inner, net::execution::relationship.continuation), 0);
  }

  template <class Function>
  void execute(Function&& function) const {
    inner_.execute(std::forward<Function>(function));
  }

  net::execution_context& query(net::execution::context_t) const noexcept {
    return net::query(inner_, net::execution::context);
  }
  net::execution::blocking_t query(net::execution::blocking_t) const noexcept {
    return net::query(inner_, net::execution::blocking);
  }
  ContinuingExecutor require(net::execution::blocking_t::never_t never) const {
    return ContinuingExecutor(net::require(inner_, never), 0);
  }
  ContinuingExecutor prefer(net::execution::blocking_t::possibly_t possibly) const {
    return ContinuingExecutor(net::prefer(inner_, possibly), 0);
  }
  ContinuingExecutor prefer(net::execution::outstanding_work_t::tracked_t tracked) const {
    return ContinuingExecutor(net::prefer(inner_, tracked), 0);
  }
  ContinuingExecutor prefer(net::execution::outstanding_work_t::untracked_t untracked) const {
    return ContinuingExecutor(net::prefer(inner_, untracked), 0);
  }

  friend bool operator==(const ContinuingExecutor& a, const ContinuingExecutor& b) noexcept {
    return a.inner_ == b.inner_;
  }
  friend bool operator!=(const ContinuingExecutor& a, const ContinuingExecutor& b) noexcept {
    return !(a == b);
  }

 private:
  ContinuingExecutor(net::any_io_executor inner, int) : inner_(std::move(inner)) {}
  net::any_io_executor inner_;
};

using Strand = net::strand<ContinuingExecutor>;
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
