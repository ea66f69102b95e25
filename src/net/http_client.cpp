// The HTTP client on Beast: the name looked up on the blocking pool, TCP,
// TLS, one GET under Beast's time limits; then the reply handed to its
// driver (net/http_reply_driver.hpp), which reads it on the connection's
// strand as `HttpReplyFsm` asks.
#include "net/http_client.hpp"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/write.hpp>

#include "core/continuing_executor.hpp"
#include "core/url.hpp"
#include "net/header_value.hpp"
#include "net/http_reply_driver.hpp"
#include "net/http_reply_fsm.hpp"
#include "net/resolve.hpp"
#include "net/tls_client.hpp"

namespace torvek {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

using Event = HttpReplyFsm::Event;
using CallerAction = HttpReplyFsm::CallerAction;

}  // namespace

// Shared as const and passed by value into the request's coroutines, so a request that has its
// copy keeps the settings alive even if the client is destroyed. Without `tls`, the exchange runs
// over plain TCP.
struct HttpClient::Settings {
  std::optional<HttpTls> tls;
  HttpLimits limits;
};

namespace {

// Sends the GET on a connected stream, plain or TLS, and waits for the reply's head. `url` and
// `request` are references into the frame of send_on_strand, which stays suspended until this
// coroutine ends; starting it without awaiting it there would leave them dangling.
template <class Stream>
Task<Result<HttpReply, std::string>> exchange(std::shared_ptr<const HttpClient::Settings> settings,
                                              HttpStrand strand, Stream stream,
                                              const ParsedUrl& url, const HttpGet& request) {
  http::request<http::empty_body> message{http::verb::get, url.target, 11};
  message.set(http::field::host, url.authority());
  // insert adds a field and does not replace one, so a name given twice is sent twice.
  for (const auto& [name, value] : request.headers) message.insert(name, value);
  auto& tcp_layer = beast::get_lowest_layer(stream);
  tcp_layer.expires_after(settings->limits.response_timeout);
  auto [write_error, written] = co_await http::async_write(stream, message, kAwaitTuple);
  if (write_error) co_return write_error.message();
  // Without this, the deadline set for the write would go on running and could cut off the reading
  // of a long body.
  tcp_layer.expires_never();  // the reply's own limits take over

  auto reply = make_reply_driver(strand, settings->limits, std::move(stream));
  auto head = co_await reply->call(Event::start({}));
  // Anything but a head means that there is no usable reply, and the action's text is the error.
  // An HttpReply is therefore made only once its status and fields can be read without waiting.
  if (head.kind != CallerAction::Kind::Head) co_return std::move(head.text);
  co_return HttpReply(std::move(reply));
}

// Connects and then runs the exchange, with every failure returned as text. Connect, TLS handshake
// and write are each given the full response_timeout: with a limit of 10 seconds, these three
// steps may take up to 30 seconds together.
Task<Result<HttpReply, std::string>> send_on_strand(
    std::shared_ptr<const HttpClient::Settings> settings, HttpStrand strand, HttpGet request) {
  auto url = parse_url(request.url);
  if (!url) co_return std::move(url.error().text);

  auto endpoints = co_await resolve(url->bare_host(), url->port_or_default());
  if (!endpoints) co_return std::move(endpoints).error();
  beast::tcp_stream tcp_stream(strand);
  tcp_stream.expires_after(settings->limits.response_timeout);
  // The endpoints are tried in turn until one accepts.
  auto [connect_error, endpoint] = co_await tcp_stream.async_connect(*endpoints, kAwaitTuple);
  if (connect_error) co_return connect_error.message();
  beast::error_code ignored;
  // Turns off Nagle's delay for small writes. A failure costs only latency, so the request goes
  // on.
  tcp_stream.socket().set_option(tcp::no_delay(true), ignored);

  if (!settings->tls) {
    co_return co_await exchange(std::move(settings), std::move(strand), std::move(tcp_stream), *url,
                                request);
  }
  // The handshake takes over the TCP stream and, on success, gives back the encrypted one, which
  // exchange handles through the same template.
  auto tls =
      co_await tls_handshake(std::move(tcp_stream), settings->tls->connector, url->bare_host(),
                             url->host_is_ip, settings->tls->check_host,
                             std::chrono::steady_clock::now() + settings->limits.response_timeout);
  if (!tls) co_return std::move(tls.error().text);
  co_return co_await exchange(std::move(settings), std::move(strand), std::move(*tls), *url,
                              request);
}

}  // namespace

// ---------------------------------------------------------------------------

void HttpGet::add_header(std::string name, std::string_view value) {
  // A bad value is not added; the first error is kept, and send returns it. Callers can thus add
  // several headers and check once.
  if (!is_valid_header_value(value)) {
    if (!error) error = std::string(net_text::kBadHeaderValue);
    return;
  }
  headers.emplace_back(std::move(name), std::string(value));
}

HttpReply::HttpReply(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpReply::HttpReply(HttpReply&&) noexcept = default;
// The reply held until now is stopped before its driver is replaced, as the destructor would do. A
// moved-from reply has no driver, hence the null check.
HttpReply& HttpReply::operator=(HttpReply&& other) noexcept {
  if (this != &other) {
    if (impl_) impl_->stop();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
HttpReply::~HttpReply() {
  if (impl_) impl_->stop();
}

// The head is written before the caller had it and never changes after.
unsigned HttpReply::status() const { return impl_->head().status; }

std::optional<std::uint64_t> HttpReply::content_length() const {
  return impl_->head().content_length;
}

// Names are compared without regard to case; when a field occurs more than once, the first one is
// returned.
std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [field, value] : impl_->head().fields) {
    if (beast::iequals(field, beast::string_view(name.data(), name.size()))) return value;
  }
  return std::nullopt;
}

// Each call takes the next piece of the body, so a caller repeats it until the span is empty or an
// error comes back.
Task<Result<std::span<const char>, std::string>> HttpReply::read_chunk() {
  auto answer =
      co_await impl_->call(Event::take({}, HttpReplyFsm::kWholeBody, impl_->least_piece_bytes()));
  if (answer.kind == CallerAction::Kind::Failure) co_return std::move(answer.text);
  co_return answer.piece;  // empty at the end
}

// Collects the body up to `limit` bytes. A failure discards what was already read and returns an
// empty string, so the caller cannot tell it from an empty body.
Task<std::string> HttpReply::read_text(std::size_t limit) {
  std::string text;
  for (;;) {
    auto answer = co_await impl_->call(Event::take({}, limit));
    if (answer.kind == CallerAction::Kind::Failure) co_return std::string();
    if (answer.kind != CallerAction::Kind::Piece) break;
    // The last piece is cut to fit: with a limit of 10 and 8 bytes held, a piece of 5 adds 2. The
    // subtraction cannot wrap, because the loop ends once the limit is reached. The cut counts
    // bytes and may split a UTF-8 character.
    text.append(answer.piece.data(), std::min(answer.piece.size(), limit - text.size()));
    if (text.size() >= limit) break;
  }
  co_return text;
}

HttpClient::HttpClient(std::optional<HttpTls> tls, HttpLimits limits)
    : settings_(std::make_shared<const Settings>(Settings{std::move(tls), limits})) {}

Task<Result<HttpReply, std::string>> HttpClient::send(HttpGet request) const {
  if (request.error) co_return std::move(*request.error);  // before any network use
  // The strand lies over the caller's executor. It goes both to run_on and to the coroutine,
  // because the socket and the reply driver are made on it and must be used from the same strand.
  HttpStrand strand(ContinuingExecutor::over(co_await net::this_coro::executor));
  co_return co_await run_on(strand, send_on_strand(settings_, strand, std::move(request)));
}

}  // namespace torvek
