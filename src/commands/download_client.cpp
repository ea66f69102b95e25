// The backup download's HTTP client on Beast: the name looked up on the
// blocking pool, TCP, TLS by the trust mode, one GET, the reply's head
// through Beast's parser, then the body read straight into one chunk buffer
// (a body with a length or one that ends with the connection), or through
// the parser for a chunked body. Every wait has a limit of its own.
#include "commands/download_client.hpp"

#include <netdb.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstring>

#include "rpc/protocol.hpp"
#include "rpc/tls.hpp"

namespace torvek {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr auto kTuple = net::as_tuple(net::use_awaitable);
// A raw read for a chunked body or for the head: what the parser takes in.
constexpr std::size_t kParserReadBytes = 64 * 1024;

using Endpoints = std::vector<tcp::endpoint>;
// A Beast stream is not thread-safe and its time-outs race with its reads
// on a runtime of several threads: every operation of one download runs on
// that download's strand.
using Strand = net::strand<net::any_io_executor>;

// Runs `task` on `strand` and gives its value back on the caller's executor.
template <class T>
Task<T> on_strand(const Strand& strand, Task<T> task) {
  std::optional<T> out;
  // (The value through a Task<void>: co_spawn's completion wants a default
  // value for T, which Result has not.)
  auto run = [](Task<T> task, std::optional<T>& out) -> Task<void> {
    out.emplace(co_await std::move(task));
  };
  co_await net::co_spawn(strand, run(std::move(task), out), net::use_awaitable);
  co_return std::move(*out);
}

Result<Endpoints, std::string> look_up(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) return std::string(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc));
  Endpoints endpoints;
  for (const addrinfo* at = found; at; at = at->ai_next) {
    if (at->ai_family == AF_INET || at->ai_family == AF_INET6) {
      tcp::endpoint endpoint;
      std::memcpy(endpoint.data(), at->ai_addr, at->ai_addrlen);
      endpoints.push_back(endpoint);
    }
  }
  ::freeaddrinfo(found);
  if (endpoints.empty()) return std::string(rpc_text::kNoAddress);
  return endpoints;
}

// A literal address directly, a name on the blocking pool.
Task<Result<Endpoints, std::string>> resolve(std::string host, std::uint16_t port) {
  beast::error_code not_literal;
  const auto address = net::ip::make_address(host, not_literal);
  if (!not_literal) co_return Endpoints{tcp::endpoint(address, port)};
  auto lookup = [host = std::move(host), port] { return look_up(host, port); };
  co_return co_await run_blocking(std::move(lookup));
}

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

struct DownloadResponse::Impl {
  enum class Framing { Length, UntilClose, Chunked };

  Impl(std::shared_ptr<const DownloadClient::Settings> settings, Strand strand)
      : settings(std::move(settings)),
        strand(std::move(strand)),
        chunk(this->settings->limits.chunk_bytes) {
    parser.body_limit(boost::none);
  }
  virtual ~Impl() = default;

  // One read of the connection, under the body's idle limit.
  virtual Task<std::pair<beast::error_code, std::size_t>> read_some(net::mutable_buffer into) = 0;
  // True when bytes of the connection are already waiting to be read.
  virtual bool more_waiting() = 0;

  // After the head: how the body is framed.
  void start_body() {
    if (parser.is_done()) {
      finished = true;
    } else if (parser.chunked()) {
      framing = Framing::Chunked;
    } else if (auto length = parser.content_length()) {
      framing = Framing::Length;
      remaining = *length;
      finished = remaining == 0;
    } else {
      framing = Framing::UntilClose;
    }
  }

  // The next piece of the body: what one read brings, and whatever else is
  // already waiting, up to the chunk's size. A failure after some bytes
  // waits for the next call, so those bytes are handed on first.
  Task<Result<std::span<const char>, std::string>> next_chunk() {
    std::size_t filled = 0;
    while (!finished && !failure && filled < chunk.size()) {
      const bool go_on =
          framing == Framing::Chunked ? co_await parse_step(filled) : co_await raw_step(filled);
      if (!go_on) break;
    }
    if (filled == 0 && failure) {
      finished = true;
      std::string text = std::move(*failure);
      failure.reset();
      co_return text;
    }
    co_return std::span<const char>(chunk.data(), filled);
  }

  // A body with a length or one that ends with the connection, read
  // straight into the chunk. False when the chunk should be handed on now.
  Task<bool> raw_step(std::size_t& filled) {
    if (buffer.size() > 0) {  // body bytes that came in with the head
      filled += take_buffered(filled);
      co_return true;
    }
    if (filled > 0 && !more_waiting()) co_return false;
    std::size_t want = chunk.size() - filled;
    if (framing == Framing::Length) {
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, remaining));
    }
    auto [error, got] = co_await read_some(net::buffer(chunk.data() + filled, want));
    filled += got;
    if (framing == Framing::Length) {
      remaining -= got;
      if (remaining == 0) finished = true;
    }
    if (error && !finished) {
      // A close ends the body; one that falls short of its declared length
      // shows in the caller's count.
      if (ended_by_close(error))
        finished = true;
      else
        failure = error.message();
    }
    co_return true;
  }

  std::size_t take_buffered(std::size_t filled) {
    std::size_t n = std::min(buffer.size(), chunk.size() - filled);
    if (framing == Framing::Length) {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining));
      remaining -= n;
      if (remaining == 0) finished = true;
    }
    net::buffer_copy(net::buffer(chunk.data() + filled, n), buffer.data(), n);
    buffer.consume(n);
    return n;
  }

  // A chunked body: the parser takes the chunk framing off and writes the
  // data into the chunk. False when the chunk should be handed on now.
  Task<bool> parse_step(std::size_t& filled) {
    auto& body = parser.get().body();
    body.data = chunk.data() + filled;
    body.size = chunk.size() - filled;
    body.more = true;
    if (buffer.size() > 0) {
      beast::error_code error;
      const std::size_t used = parser.put(buffer.data(), error);
      buffer.consume(used);
      filled = chunk.size() - body.size;
      if (parser.is_done()) {
        finished = true;
        co_return true;
      }
      if (error == http::error::need_buffer) co_return true;
      if (error && error != http::error::need_more) {
        failure = error.message();
        co_return true;
      }
      if (used > 0) co_return true;
      // Only part of a chunk's framing is there: read on.
    }
    if (filled > 0 && !more_waiting()) co_return false;
    auto [error, got] = co_await read_some(buffer.prepare(kParserReadBytes));
    buffer.commit(got);
    if (error) {
      if (ended_by_close(error)) {
        // What is buffered was tried already: the body ends here, complete
        // or cut off before its last chunk.
        beast::error_code end_error;
        parser.put_eof(end_error);
        if (end_error)
          failure = end_error.message();
        else
          finished = true;
      } else {
        failure = error.message();
      }
    }
    co_return true;
  }

  std::shared_ptr<const DownloadClient::Settings> settings;
  Strand strand;  // the stream's, on which every step below runs
  http::response_parser<http::buffer_body> parser;
  beast::flat_buffer buffer;
  std::vector<char> chunk;
  Framing framing = Framing::UntilClose;
  std::uint64_t remaining = 0;
  bool finished = false;
  std::optional<std::string> failure;  // to report once the bytes in hand are handed on
};

namespace {

template <class Stream>
class StreamResponse final : public DownloadResponse::Impl {
 public:
  StreamResponse(std::shared_ptr<const DownloadClient::Settings> settings, Strand strand,
                 Stream stream)
      : Impl(std::move(settings), std::move(strand)), stream_(std::move(stream)) {}

  Task<beast::error_code> read_head() {
    tcp_layer().expires_after(settings->limits.response_timeout);
    auto [error, used] = co_await http::async_read_header(stream_, buffer, parser, kTuple);
    co_return error;
  }

  Task<std::pair<beast::error_code, std::size_t>> read_some(net::mutable_buffer into) override {
    tcp_layer().expires_after(settings->limits.body_idle_timeout);
    auto [error, got] = co_await stream_.async_read_some(into, kTuple);
    co_return std::pair{error, got};
  }

  bool more_waiting() override {
    if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
      SSL* ssl = stream_.native_handle();
      if (SSL_pending(ssl) > 0 || BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0) return true;
    }
    beast::error_code error;
    return tcp_layer().socket().available(error) > 0 && !error;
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

  auto response = std::make_unique<StreamResponse<Stream>>(std::move(settings), std::move(strand),
                                                           std::move(stream));
  if (auto error = co_await response->read_head()) co_return error.message();
  response->start_body();
  co_return DownloadResponse(std::move(response));
}

}  // namespace

DownloadResponse::DownloadResponse(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DownloadResponse::DownloadResponse(DownloadResponse&&) noexcept = default;
DownloadResponse& DownloadResponse::operator=(DownloadResponse&&) noexcept = default;
DownloadResponse::~DownloadResponse() = default;

unsigned DownloadResponse::status() const { return impl_->parser.get().result_int(); }

std::optional<std::uint64_t> DownloadResponse::content_length() const {
  if (impl_->parser.chunked()) return std::nullopt;
  if (auto length = impl_->parser.content_length()) return *length;
  return std::nullopt;
}

std::optional<std::string> DownloadResponse::header(std::string_view name) const {
  const auto& fields = impl_->parser.get().base();
  auto found = fields.find(beast::string_view(name.data(), name.size()));
  if (found == fields.end()) return std::nullopt;
  return std::string(found->value());
}

Task<Result<std::span<const char>, std::string>> DownloadResponse::read_chunk() {
  return on_strand(impl_->strand, impl_->next_chunk());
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
  if (!rpc::prepare_tls_client(tls.native_handle(), url->bare_host(), url->host_is_ip,
                               settings->check_host)) {
    co_return rpc::take_tls_error_text("the server name cannot be set");
  }
  beast::get_lowest_layer(tls).expires_after(settings->limits.response_timeout);
  auto [handshake_error] = co_await tls.async_handshake(net::ssl::stream_base::client, kTuple);
  if (handshake_error) co_return rpc::tls_failure_text(handshake_error, tls.native_handle());
  co_return co_await exchange(std::move(settings), std::move(strand), std::move(tls), *url,
                              request);
}

}  // namespace

Task<Result<DownloadResponse, std::string>> DownloadClient::send(DownloadRequest request) const {
  if (request.error) co_return std::move(*request.error);  // before any network use
  Strand strand = net::make_strand(co_await net::this_coro::executor);
  co_return co_await on_strand(strand, send_on_strand(settings_, strand, std::move(request)));
}

// ---------------------------------------------------------------------------

void add_token_header(DownloadRequest& request, std::string_view token) {
  if (!is_valid_header_value(token)) {
    if (!request.error) request.error = std::string(rpc_text::kBadHeaderValue);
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
    auto connector = rpc::verifying_tls_connector();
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
                               rpc::take_tls_error_text("not a DER certificate"));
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
