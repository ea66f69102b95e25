// The backup download's HTTP client on Beast: the name looked up on the
// blocking pool, TCP, TLS by the trust mode, one GET, the reply's head
// through Beast's parser, then the body read straight into one chunk buffer
// (a body with a length or one that ends with the connection), or through
// the parser for a chunked body. Every wait has a limit of its own.
#include "commands/download_client.hpp"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstring>
#include <mutex>

#include "core/continuing_executor.hpp"
#include "core/url.hpp"
#include "net/header_value.hpp"
#include "net/resolve.hpp"
#include "net/tls.hpp"

namespace torvek {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr auto kTuple = net::as_tuple(net::use_awaitable);
// A raw read for a chunked body or for the head: what the parser takes in.
constexpr std::size_t kParserReadBytes = 64 * 1024;
// How much the body's reader reads before it lets other work run.
constexpr std::size_t kYieldBytes = 4 * 1024 * 1024;

using Clock = std::chrono::steady_clock;
// A Beast stream is not thread-safe and its time-outs race with its reads
// on a runtime of several threads: every operation of one download runs on
// that download's strand. Its executor keeps each step on the thread that
// ran the one before (the connection code's executor), instead of waking
// another thread for every read.
using Strand = ContinuingStrand;

// The verification of `Pinned` mode: the server's leaf certificate must be
// the pinned one, byte for byte; its chain and names play no part.
int accept_only_pinned(X509_STORE_CTX* store, void* argument) {
  const auto* pinned = static_cast<const std::vector<std::uint8_t>*>(argument);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  unsigned char* der = nullptr;
  const int length = leaf ? i2d_X509(leaf, &der) : -1;
  const bool same = length > 0 && static_cast<std::size_t>(length) == pinned->size() &&
                    std::memcmp(der, pinned->data(), pinned->size()) == 0;
  if (der) OPENSSL_free(der);
  if (!same) X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return same ? 1 : 0;
}

bool ended_by_close(const beast::error_code& error) {
  // A TLS server that closes without close_notify ends the stream the same way.
  return error == net::error::eof || error == net::ssl::error::stream_truncated;
}

}  // namespace

struct DownloadClient::Settings {
  bool use_tls = false;
  bool check_host = false;  // Strict: the chain and the host name are verified
  TlsConnector tls;         // null without TLS
  // The pinned certificate (DER) that the verification callback compares;
  // kept alive as long as any connection made with `tls`.
  std::shared_ptr<const std::vector<std::uint8_t>> pinned;
  DownloadLimits limits;
};

// ---------------------------------------------------------------------------
// The reply and its body

namespace {

// One coroutine waiting until a condition, guarded by the owner's mutex,
// holds; another thread makes it hold and then wakes the waiter. The waiter
// is resumed through a post, so that it runs beside the thread that woke it
// (the reader and the caller work in parallel) rather than after it.
class Wakeup {
 public:
  class Waiter {
   public:
    virtual ~Waiter() = default;
    virtual void complete() = 0;
  };

  template <class Ready>
  Task<void> wait(std::mutex& mutex, Ready ready) {
    co_await net::async_initiate<const net::use_awaitable_t<>&, void()>(
        [&](auto handler) {
          auto waiter = std::make_unique<PostingWaiter<decltype(handler)>>(std::move(handler));
          std::unique_lock lock(mutex);
          if (ready()) {
            lock.unlock();
            waiter->complete();
            return;
          }
          waiter_ = std::move(waiter);
        },
        net::use_awaitable);
  }
  // With the mutex held: the waiter to complete once it is released.
  std::unique_ptr<Waiter> take() { return std::move(waiter_); }

 private:
  template <class Handler>
  class PostingWaiter final : public Waiter {
   public:
    explicit PostingWaiter(Handler handler)
        : handler_(std::move(handler)), work_(net::make_work_guard(handler_)) {}
    void complete() override {
      auto executor = work_.get_executor();
      net::post(executor, [handler = std::move(handler_)]() mutable { std::move(handler)(); });
      work_.reset();
    }

   private:
    Handler handler_;
    net::executor_work_guard<net::associated_executor_t<Handler>> work_;
  };

  std::unique_ptr<Waiter> waiter_;
};

void wake(std::unique_ptr<Wakeup::Waiter> waiter) {
  if (waiter) waiter->complete();
}

}  // namespace

// The reply. Once the body is asked for, a reader on the connection's strand
// reads it ahead into a ring buffer while the caller works with the pieces
// already there (so network reads and file writes overlap); the caller
// takes them in order. The reader holds the state too: releasing the reply
// stops it, and the connection closes when it has let go.
struct DownloadResponse::Impl : std::enable_shared_from_this<DownloadResponse::Impl> {
  enum class Framing { Length, UntilClose, Chunked };

  Impl(std::shared_ptr<const DownloadClient::Settings> settings, Strand strand)
      : settings(std::move(settings)), strand(std::move(strand)) {
    parser.body_limit(boost::none);
  }
  virtual ~Impl() = default;

  // Reads what the connection holds now without waiting (the socket is
  // non-blocking while the body is read): `would_block` when nothing is there.
  virtual std::size_t read_now(net::mutable_buffer into, beast::error_code& error) = 0;
  // Waits until the connection can be read.
  virtual Task<beast::error_code> wait_readable() = 0;
  // Ends a wait in progress (on the strand).
  virtual void cancel() = 0;
  virtual void set_non_blocking() = 0;

  // Some bytes of the connection: what is there, or the first that come.
  // The watchdog ends a wait that sees no byte for the idle limit.
  Task<std::pair<beast::error_code, std::size_t>> read_some(net::mutable_buffer into) {
    for (;;) {
      beast::error_code error;
      const std::size_t got = read_now(into, error);
      if (got > 0) {
        last_activity = Clock::now();
        co_return std::pair{beast::error_code(), got};
      }
      if (error != net::error::would_block && error != net::error::try_again) {
        co_return std::pair{error, std::size_t{0}};
      }
      error = co_await wait_readable();
      if (timed_out) co_return std::pair{beast::error_code(beast::error::timeout), std::size_t{0}};
      if (error) co_return std::pair{error, std::size_t{0}};
    }
  }

  // Ends the reading when no byte arrives for the idle limit, except while
  // the reader waits for room in the ring (then the caller is the slow one).
  static Task<void> watchdog(std::shared_ptr<Impl> self) {
    const auto idle = self->settings->limits.body_idle_timeout;
    for (;;) {
      self->watch_timer->expires_at(self->waiting_for_room ? Clock::now() + idle
                                                           : self->last_activity + idle);
      (void)co_await self->watch_timer->async_wait(kTuple);
      if (self->reader_done) co_return;
      if (!self->waiting_for_room && Clock::now() >= self->last_activity + idle) {
        self->timed_out = true;
        self->cancel();
        co_return;
      }
    }
  }

  // After the head: what the caller may read of it without the reader, and
  // how the body is framed.
  void start_body() {
    const auto& head = parser.get();
    status = head.result_int();
    for (const auto& field : head.base()) {
      headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    if (!parser.chunked()) {
      if (auto length = parser.content_length()) content_length = *length;
    }
    if (parser.is_done()) {
      finished = true;
    } else if (parser.chunked()) {
      framing = Framing::Chunked;
    } else if (content_length) {
      framing = Framing::Length;
      remaining = *content_length;
      finished = remaining == 0;
    } else {
      framing = Framing::UntilClose;
    }
  }

  // --- the reader's side, on the strand

  // Some bytes of the body into `into`: at least one, or none at its end.
  // A failure after some bytes waits for the next call, so those bytes
  // count first.
  Task<Result<std::size_t, std::string>> read_into(std::span<char> into) {
    for (;;) {
      if (read_failure) {
        std::string text = std::move(*read_failure);
        read_failure.reset();
        finished = true;
        co_return text;
      }
      if (finished) co_return std::size_t{0};
      const std::size_t got =
          framing == Framing::Chunked ? co_await parse_some(into) : co_await read_raw(into);
      if (got > 0) co_return got;
    }
  }

  // A body with a length or one that ends with the connection, read
  // straight into `into`.
  Task<std::size_t> read_raw(std::span<char> into) {
    std::size_t want = into.size();
    if (framing == Framing::Length) {
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, remaining));
    }
    std::size_t got = 0;
    if (buffer.size() > 0) {  // body bytes that came in with the head
      got = std::min(buffer.size(), want);
      net::buffer_copy(net::buffer(into.data(), got), buffer.data(), got);
      buffer.consume(got);
    } else {
      auto [error, read] = co_await read_some(net::buffer(into.data(), want));
      got = read;
      // A close ends the body; one that falls short of its declared length
      // shows in the caller's count.
      if (error && ended_by_close(error))
        finished = true;
      else if (error)
        read_failure = error.message();
    }
    if (framing == Framing::Length) {
      remaining -= got;
      if (remaining == 0) finished = true;
    }
    co_return got;
  }

  // A chunked body: the parser takes the framing off and writes the data
  // into `into`.
  Task<std::size_t> parse_some(std::span<char> into) {
    auto& body = parser.get().body();
    body.data = into.data();
    body.size = into.size();
    body.more = true;
    if (buffer.size() > 0) {
      beast::error_code error;
      const std::size_t used = parser.put(buffer.data(), error);
      buffer.consume(used);
      const std::size_t got = into.size() - body.size;
      if (parser.is_done())
        finished = true;
      else if (error && error != http::error::need_buffer && error != http::error::need_more) {
        read_failure = error.message();
      }
      if (got > 0 || finished || read_failure || used > 0) co_return got;
      // Only part of a chunk's framing is there: read on.
    }
    auto [error, read] = co_await read_some(buffer.prepare(kParserReadBytes));
    buffer.commit(read);
    if (error && ended_by_close(error)) {
      // What is buffered was tried already: the body ends here, complete or
      // cut off before its last chunk.
      beast::error_code end_error;
      parser.put_eof(end_error);
      if (end_error)
        read_failure = end_error.message();
      else
        finished = true;
    } else if (error) {
      read_failure = error.message();
    }
    co_return std::size_t{0};
  }

  // Reads the body into the ring until its end, a failure or a stop.
  static Task<void> reader(std::shared_ptr<Impl> self) {
    Ring& ring = self->ring;
    self->set_non_blocking();
    self->last_activity = Clock::now();
    self->watch_timer.emplace(self->strand);
    spawn(self->strand, watchdog(self));
    for (;;) {
      std::span<char> region;  // the free bytes after the last one held
      {
        std::lock_guard lock(self->mutex);
        if (ring.stop) break;
        const std::size_t head = (ring.tail + ring.count) % ring.bytes.size();
        const std::size_t free = ring.bytes.size() - ring.count;
        region =
            std::span<char>(ring.bytes.data() + head, std::min(free, ring.bytes.size() - head));
      }
      if (region.empty()) {
        // Full: the caller is the slow one, which the idle limit does not count.
        self->waiting_for_room = true;
        co_await self->reader_wakeup.wait(
            self->mutex, [&] { return ring.stop || ring.count < ring.bytes.size(); });
        self->waiting_for_room = false;
        self->last_activity = Clock::now();
        continue;
      }
      if (self->unyielded_bytes >= kYieldBytes) {
        // A fast connection never makes the reader wait: let the strand's
        // and the thread's other work run now and then.
        self->unyielded_bytes = 0;
        co_await net::post(self->strand, net::use_awaitable);
      }
      auto got = co_await self->read_into(region);
      if (got) self->unyielded_bytes += *got;
      std::unique_ptr<Wakeup::Waiter> waiter;
      bool ended = false;
      {
        std::lock_guard lock(self->mutex);
        if (!got) {
          ring.failure = std::move(got).error();
          ended = true;
        } else if (*got == 0) {
          ended = true;
        } else {
          ring.count += *got;
        }
        ring.ended = ended;
        waiter = self->taker_wakeup.take();
      }
      wake(std::move(waiter));
      if (ended) break;
    }
    self->reader_done = true;
    self->watch_timer->cancel();
    std::unique_ptr<Wakeup::Waiter> waiter;
    {
      std::lock_guard lock(self->mutex);
      ring.ended = true;
      waiter = self->taker_wakeup.take();
    }
    wake(std::move(waiter));
  }

  // --- the caller's side

  Task<Result<std::span<const char>, std::string>> take() {
    if (!reader_started) {
      reader_started = true;
      // No more room than the body needs.
      std::uint64_t size = settings->limits.buffer_bytes;
      if (content_length) size = std::clamp<std::uint64_t>(*content_length, 1, size);
      ring.bytes.resize(static_cast<std::size_t>(size));
      spawn(strand, reader(shared_from_this()));
    }
    for (;;) {
      std::unique_ptr<Wakeup::Waiter> waiter;
      std::optional<Result<std::span<const char>, std::string>> piece;
      {
        std::lock_guard lock(mutex);
        // The piece handed out last time is done with.
        ring.tail = (ring.tail + ring.lent) % ring.bytes.size();
        ring.count -= ring.lent;
        ring.lent = 0;
        waiter = reader_wakeup.take();
        if (ring.count > 0) {
          ring.lent =
              std::min({ring.count, ring.bytes.size() - ring.tail, settings->limits.chunk_bytes});
          piece = std::span<const char>(ring.bytes.data() + ring.tail, ring.lent);
        } else if (ring.ended) {
          if (ring.failure)
            piece = *ring.failure;
          else
            piece = std::span<const char>();
        }
      }
      wake(std::move(waiter));
      if (piece) co_return std::move(*piece);
      co_await taker_wakeup.wait(mutex, [&] { return ring.count > 0 || ring.ended; });
    }
  }

  // Stops the reader; a read in progress ends at once.
  void stop() {
    std::unique_ptr<Wakeup::Waiter> waiter;
    {
      std::lock_guard lock(mutex);
      if (!reader_started || ring.ended) return;
      ring.stop = true;
      waiter = reader_wakeup.take();
    }
    wake(std::move(waiter));
    net::post(strand, [self = shared_from_this()] { self->cancel(); });
  }

  struct Ring {
    std::vector<char> bytes;
    std::size_t tail = 0;   // the first byte not yet taken
    std::size_t count = 0;  // bytes held, from `tail` on (the lent piece included)
    std::size_t lent = 0;   // the piece handed out last, until the next take
    bool ended = false;     // the reader is done: the end of the body, or `failure`
    bool stop = false;
    std::optional<std::string> failure;
  };

  std::shared_ptr<const DownloadClient::Settings> settings;
  Strand strand;  // the stream's, on which the head and the reader run

  // The head, as read before the reader starts.
  unsigned status = 0;
  std::optional<std::uint64_t> content_length;
  std::vector<std::pair<std::string, std::string>> headers;

  // The reader's own (on the strand).
  http::response_parser<http::buffer_body> parser;
  beast::flat_buffer buffer;
  Framing framing = Framing::UntilClose;
  std::uint64_t remaining = 0;
  bool finished = false;
  std::optional<std::string> read_failure;
  std::optional<net::steady_timer> watch_timer;
  Clock::time_point last_activity{};
  bool waiting_for_room = false;
  bool timed_out = false;
  bool reader_done = false;
  std::size_t unyielded_bytes = 0;  // read since the reader last let others run

  // Shared by the reader and the caller.
  std::mutex mutex;
  Ring ring;  // under `mutex`
  Wakeup reader_wakeup, taker_wakeup;
  bool reader_started = false;  // the caller's own
};

namespace {

template <class Stream>
class StreamResponse final : public DownloadResponse::Impl {
 public:
  StreamResponse(std::shared_ptr<const DownloadClient::Settings> settings, Strand strand,
                 Stream stream)
      : Impl(std::move(settings), std::move(strand)), stream_(std::move(stream)) {}

  Task<beast::error_code> read_head() {
    // Room for a whole head and what follows it (a fresh buffer would read
    // 512 bytes at a time).
    buffer.reserve(kParserReadBytes);
    tcp_layer().expires_after(settings->limits.response_timeout);
    auto [error, used] = co_await http::async_read_header(stream_, buffer, parser, kTuple);
    co_return error;
  }

  std::size_t read_now(net::mutable_buffer into, beast::error_code& error) override {
    return stream_.read_some(into, error);
  }

  Task<beast::error_code> wait_readable() override {
    auto [error] = co_await tcp_layer().socket().async_wait(tcp::socket::wait_read, kTuple);
    co_return error;
  }

  void cancel() override { tcp_layer().cancel(); }

  void set_non_blocking() override {
    tcp_layer().expires_never();
    beast::error_code ignored;
    tcp_layer().socket().non_blocking(true, ignored);
  }

 private:
  beast::tcp_stream& tcp_layer() { return beast::get_lowest_layer(stream_); }
  Stream stream_;
};

template <class Stream>
Task<Result<DownloadResponse, std::string>> exchange(
    std::shared_ptr<const DownloadClient::Settings> settings, Strand strand, Stream stream,
    const ParsedUrl& url, const DownloadRequest& request) {
  http::request<http::empty_body> message{http::verb::get, url.target, 11};
  message.set(http::field::host, url.authority());
  for (const auto& [name, value] : request.headers) message.insert(name, value);
  auto& tcp_layer = beast::get_lowest_layer(stream);
  tcp_layer.expires_after(settings->limits.response_timeout);
  auto [write_error, written] = co_await http::async_write(stream, message, kTuple);
  if (write_error) co_return write_error.message();

  auto response = std::make_shared<StreamResponse<Stream>>(std::move(settings), std::move(strand),
                                                           std::move(stream));
  if (auto error = co_await response->read_head()) co_return error.message();
  response->start_body();
  co_return DownloadResponse(std::move(response));
}

}  // namespace

DownloadResponse::DownloadResponse(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
DownloadResponse::DownloadResponse(DownloadResponse&&) noexcept = default;
DownloadResponse& DownloadResponse::operator=(DownloadResponse&& other) noexcept {
  if (this != &other) {
    if (impl_) impl_->stop();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
DownloadResponse::~DownloadResponse() {
  if (impl_) impl_->stop();
}

unsigned DownloadResponse::status() const { return impl_->status; }

std::optional<std::uint64_t> DownloadResponse::content_length() const {
  return impl_->content_length;
}

std::optional<std::string> DownloadResponse::header(std::string_view name) const {
  for (const auto& [field, value] : impl_->headers) {
    if (beast::iequals(field, beast::string_view(name.data(), name.size()))) return value;
  }
  return std::nullopt;
}

Task<Result<std::span<const char>, std::string>> DownloadResponse::read_chunk() {
  return impl_->take();
}

Task<std::string> DownloadResponse::read_text(std::size_t limit) {
  std::string text;
  while (text.size() < limit) {
    auto chunk = co_await read_chunk();
    if (!chunk) co_return std::string();
    if (chunk->empty()) break;
    text.append(chunk->data(), std::min(chunk->size(), limit - text.size()));
  }
  co_return text;
}

// ---------------------------------------------------------------------------
// The client

DownloadClient::DownloadClient(std::shared_ptr<const Settings> settings)
    : settings_(std::move(settings)) {}

namespace {

Task<Result<DownloadResponse, std::string>> send_on_strand(
    std::shared_ptr<const DownloadClient::Settings> settings, Strand strand,
    DownloadRequest request) {
  auto url = parse_url(request.url);
  if (!url) co_return std::move(url.error().text);

  auto endpoints = co_await resolve(url->bare_host(), url->port_or_default());
  if (!endpoints) co_return std::move(endpoints).error();
  beast::tcp_stream tcp_stream(strand);
  tcp_stream.expires_after(settings->limits.response_timeout);
  auto [connect_error, endpoint] = co_await tcp_stream.async_connect(*endpoints, kTuple);
  if (connect_error) co_return connect_error.message();
  beast::error_code ignored;
  tcp_stream.socket().set_option(tcp::no_delay(true), ignored);

  if (!settings->use_tls) {
    co_return co_await exchange(std::move(settings), std::move(strand), std::move(tcp_stream), *url,
                                request);
  }
  beast::ssl_stream<beast::tcp_stream> tls(std::move(tcp_stream), *settings->tls);
  if (!prepare_tls_client(tls.native_handle(), url->bare_host(), url->host_is_ip,
                          settings->check_host)) {
    co_return take_tls_error_text("the server name cannot be set");
  }
  beast::get_lowest_layer(tls).expires_after(settings->limits.response_timeout);
  auto [handshake_error] = co_await tls.async_handshake(net::ssl::stream_base::client, kTuple);
  if (handshake_error) co_return tls_failure_text(handshake_error, tls.native_handle());
  co_return co_await exchange(std::move(settings), std::move(strand), std::move(tls), *url,
                              request);
}

}  // namespace

Task<Result<DownloadResponse, std::string>> DownloadClient::send(DownloadRequest request) const {
  if (request.error) co_return std::move(*request.error);  // before any network use
  Strand strand(ContinuingExecutor::over(co_await net::this_coro::executor));
  co_return co_await run_on(strand, send_on_strand(settings_, strand, std::move(request)));
}

// ---------------------------------------------------------------------------

void add_token_header(DownloadRequest& request, std::string_view token) {
  if (!is_valid_header_value(token)) {
    if (!request.error) request.error = std::string(net_text::kBadHeaderValue);
    return;
  }
  request.headers.emplace_back("x-desktop-token", std::string(token));
}

void add_accept_header(DownloadRequest& request) {
  request.headers.emplace_back("Accept", "application/octet-stream, */*");
}

AppResult<DownloadClient> build_download_client(bool use_tls, TrustMode trust_mode,
                                                std::optional<std::vector<std::uint8_t>> pinned_der,
                                                DownloadLimits limits) {
  auto settings = std::make_shared<DownloadClient::Settings>();
  settings->limits = limits;
  settings->use_tls = use_tls;
  if (!use_tls) return DownloadClient(std::move(settings));

  const auto build_failure = [](std::string text) {
    return AppError::message("HTTP 클라이언트 생성 실패: " + text);
  };
  if (trust_mode == TrustMode::Strict) {
    auto connector = verifying_tls_connector();
    if (!connector) return build_failure(connector.error().detail());
    settings->tls = std::move(*connector);
    settings->check_host = true;
    return DownloadClient(std::move(settings));
  }

  auto connector = accept_any_tls_connector();
  if (!connector) return build_failure(connector.error().detail());
  settings->tls = std::move(*connector);
  if (trust_mode == TrustMode::Pinned) {
    if (!pinned_der) return build_failure("no pinned certificate");
    ERR_clear_error();
    const unsigned char* at = pinned_der->data();
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        d2i_X509(nullptr, &at, static_cast<long>(pinned_der->size())), &X509_free);
    if (!certificate) {
      return AppError::message("고정 인증서 파싱 실패: " +
                               take_tls_error_text("not a DER certificate"));
    }
    settings->pinned = std::make_shared<const std::vector<std::uint8_t>>(std::move(*pinned_der));
    SSL_CTX* native = settings->tls->native_handle();
    SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(
        native, accept_only_pinned,
        const_cast<void*>(static_cast<const void*>(settings->pinned.get())));
  }
  return DownloadClient(std::move(settings));
}

}  // namespace torvek
