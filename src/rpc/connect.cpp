// Opening a Connection: the endpoint URL, the token header, the standard
// path (one limit over resolution, TCP, verified TLS and upgrade), the
// accept-any path (TCP under one limit, then TLS, the pin check and the
// upgrade under a fresh one), and the first "ping".
#include <chrono>
#include <cstring>

#include <netdb.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket.hpp>

#include "core/oneshot.hpp"
#include "core/text.hpp"
#include "core/url.hpp"
#include "net/fingerprint.hpp"
#include "net/header_value.hpp"
#include "net/resolve.hpp"
#include "net/tls.hpp"
#include "profiles/server_profile.hpp"
#include "rpc/connection.hpp"
#include "rpc/protocol.hpp"
#include "rpc/transport.hpp"

namespace torvek {

namespace rpc {
namespace {

namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using TransportResult = AppResult<std::shared_ptr<WsTransport>>;

constexpr auto kTuple = net::as_tuple(net::use_awaitable);

// A stage that failed: by running out of its time, or with a text.
struct StageFailure {
  bool timed_out = false;
  std::string text;
};

bool ran_out(const beast::error_code& error, Clock::time_point deadline) {
  return error == beast::error::timeout || Clock::now() >= deadline;
}

// The addresses of `host`: a literal address directly, a name looked up on
// the blocking pool. A lookup still running at the deadline is left to
// finish on its own; its result is discarded.
Task<Result<Endpoints, StageFailure>> resolve(std::string host, std::uint16_t port,
                                              Clock::time_point deadline) {
  if (auto literal = literal_endpoints(host, port)) co_return std::move(*literal);

  using Channel = OneShot<Result<Endpoints, std::string>>;
  auto [sender, receiver] = Channel::make();
  spawn(co_await net::this_coro::executor,
        [](Channel::Sender sender, std::string host, std::uint16_t port) -> Task<void> {
          // Not built inside the co_await: g++ 12 mis-copies such lambdas.
          auto lookup = [&host, port] { return look_up(host, port); };
          sender.send(co_await run_blocking(std::move(lookup)));
        }(std::move(sender), host, port));
  auto got = co_await receiver.receive_until(deadline);
  if (got.outcome == Channel::Outcome::TimedOut) co_return StageFailure{true, {}};
  if (got.outcome == Channel::Outcome::Closed) {
    co_return StageFailure{false, "the name lookup ended without an answer"};
  }
  if (!*got.value) co_return StageFailure{false, std::move(*got.value).error()};
  co_return std::move(**got.value);
}

// A TCP connection to the first address that takes it, tried in order, all
// before `deadline`. The socket's operations complete on `strand`.
Task<Result<beast::tcp_stream, StageFailure>> connect_tcp(const Strand& strand,
                                                          const Endpoints& endpoints,
                                                          Clock::time_point deadline) {
  beast::tcp_stream stream(strand);
  stream.expires_at(deadline);
  auto [error, endpoint] = co_await stream.async_connect(endpoints, kTuple);
  if (error) co_return StageFailure{ran_out(error, deadline), error.message()};
  beast::error_code ignored;
  stream.socket().set_option(tcp::no_delay(true), ignored);
  co_return std::move(stream);
}

Task<Result<beast::tcp_stream, StageFailure>> open_tcp(const Strand& strand, const ParsedUrl& url,
                                                       Clock::time_point deadline) {
  auto endpoints = co_await resolve(url.bare_host(), url.port_or_default(), deadline);
  if (!endpoints) co_return std::move(endpoints).error();
  co_return co_await connect_tcp(strand, *endpoints, deadline);
}

// The WebSocket client's text of a failed upgrade; a refused upgrade
// carries the HTTP status the server answered with.
std::string upgrade_failure_text(const beast::error_code& error,
                                 const websocket::response_type& response) {
  std::string text = error.message();
  if (error == websocket::error::upgrade_declined && response.result_int() != 0) {
    text += ": HTTP " + std::to_string(response.result_int());
    if (!response.reason().empty()) text += " " + std::string(response.reason());
  }
  return text;
}

// The upgrade request with the token header; the failure's text, if any.
template <class Ws>
Task<std::optional<std::string>> upgrade(Ws& ws, const ParsedUrl& url, const std::string& token,
                                         Clock::time_point deadline,
                                         std::string_view timeout_text) {
  ws.set_option(websocket::stream_base::decorator(
      [token](websocket::request_type& request) { request.set("X-Desktop-Token", token); }));
  websocket::response_type response;
  auto [error] = co_await ws.async_handshake(response, url.authority(), url.target, kTuple);
  if (!error) co_return std::nullopt;
  if (ran_out(error, deadline)) co_return std::string(timeout_text);
  co_return upgrade_failure_text(error, response);
}

// Standard path: plain TCP, or TLS verified against the system's roots
// with the host name checked; everything under one limit.
Task<TransportResult> open_standard(Strand strand, ParsedUrl url, std::string token, bool use_tls,
                                    ConnectLimits limits) {
  const auto deadline = Clock::now() + limits.connect_timeout;
  const auto timed_out = [] { return AppError::connect(std::string(rpc_text::kConnectTimeout)); };
  auto tcp_stream = co_await open_tcp(strand, url, deadline);
  if (!tcp_stream) {
    if (tcp_stream.error().timed_out) co_return timed_out();
    co_return AppError::connect(std::move(tcp_stream.error().text));
  }
  if (!use_tls) {
    PlainWebSocket ws(std::move(*tcp_stream));
    if (auto failure = co_await upgrade(ws, url, token, deadline, rpc_text::kConnectTimeout)) {
      co_return AppError::connect(std::move(*failure));
    }
    co_return make_transport(std::move(ws), strand, limits);
  }

  auto connector = verifying_tls_connector();
  if (!connector) co_return std::move(connector).error();
  auto tls = TlsStream::over(std::move(*tcp_stream), *connector);
  if (!tls) co_return AppError::connect(std::move(tls).error());
  tls->expires_at(deadline);
  if (!prepare_tls_client(*connector, tls->native_handle(), url.bare_host(), url.host_is_ip,
                          true)) {
    co_return AppError::connect(take_tls_error_text("the host name cannot be checked"));
  }
  auto [error, unused] = co_await tls->async_handshake(kTuple);
  if (error) {
    if (ran_out(error, deadline)) co_return timed_out();
    co_return AppError::connect(tls_failure_text(error, tls->native_handle()));
  }
  TlsWebSocket ws(std::move(*tls));
  if (auto failure = co_await upgrade(ws, url, token, deadline, rpc_text::kConnectTimeout)) {
    co_return AppError::connect(std::move(*failure));
  }
  co_return make_transport(std::move(ws), std::move(*connector), strand, limits);
}

// Accept-any path: stage 1 is resolution and TCP; stage 2, under a fresh
// limit from the moment TCP stands, the TLS handshake with any certificate
// accepted, the pin check in `Pinned` mode before anything is sent, and
// the upgrade.
Task<TransportResult> connect_tcp_tls(Strand strand, std::string url_text, std::string token,
                                      bool pinned, std::optional<std::string> stored_pin,
                                      ConnectLimits limits) {
  auto url = parse_url(url_text);
  if (!url) co_return AppError::connect(std::move(url.error().text));

  const auto stage1 = Clock::now() + limits.connect_timeout;
  auto tcp_stream = co_await open_tcp(strand, *url, stage1);
  if (!tcp_stream) {
    if (tcp_stream.error().timed_out) {
      co_return AppError::connect(std::string(rpc_text::kConnectTimeout));
    }
    co_return AppError::connect(std::move(tcp_stream.error().text));
  }
  auto connector = accept_any_tls_connector();
  if (!connector) co_return std::move(connector).error();

  const auto stage2 = Clock::now() + limits.tls_timeout;
  const auto timed_out = [] { return AppError::connect(std::string(rpc_text::kTlsTimeout)); };
  auto tls = TlsStream::over(std::move(*tcp_stream), *connector);
  if (!tls) co_return AppError::connect(std::move(tls).error());
  tls->expires_at(stage2);
  if (!prepare_tls_client(*connector, tls->native_handle(), url->bare_host(), url->host_is_ip,
                          false)) {
    co_return AppError::connect(take_tls_error_text("the server name cannot be set"));
  }
  auto [error, unused] = co_await tls->async_handshake(kTuple);
  if (error) {
    if (ran_out(error, stage2)) co_return timed_out();
    co_return AppError::connect(tls_failure_text(error, tls->native_handle()));
  }

  if (pinned) {
    // Any failure here drops the connection without sending anything on it.
    const std::string_view pin = stored_pin ? text::trim(*stored_pin) : std::string_view();
    if (pin.empty()) co_return AppError::connect(std::string(rpc_text::kNoPin));
    auto peer = read_peer_certificate(tls->native_handle());
    if (peer.status != PeerCertificate::Status::Ok) {
      co_return AppError::connect(std::string(rpc_text::kNoPeerCertificate));
    }
    if (auto mismatch = check_pin(stored_pin, sha256_hex(peer.der))) co_return std::move(*mismatch);
  }

  TlsWebSocket ws(std::move(*tls));
  if (auto failure = co_await upgrade(ws, *url, token, stage2, rpc_text::kTlsTimeout)) {
    co_return AppError::connect(std::move(*failure));
  }
  co_return make_transport(std::move(ws), std::move(*connector), strand, limits);
}

}  // namespace
}  // namespace rpc

Task<AppResult<std::shared_ptr<Connection>>> Connection::connect(const ServerProfile& profile,
                                                                 std::string_view token,
                                                                 ConnectLimits limits) {
  // Copied first: nothing of the caller's is needed after the first wait.
  std::string profile_id = profile.id;
  std::string url_text = endpoint_url_text(profile);
  std::string token_text(token);
  const bool use_tls = profile.use_tls;
  const TrustMode mode = profile.trust_mode;
  std::optional<std::string> stored_pin = profile.cert_sha256;

  // These steps touch no network.
  auto url = parse_url(url_text);
  if (!url) co_return AppError::connect(std::move(url.error().text));
  if (!is_valid_header_value(token_text)) {
    co_return AppError::connect(std::string(net_text::kBadHeaderValue));
  }

  // Every operation on the new stream runs on its own strand.
  rpc::Strand strand(rpc::ContinuingExecutor::over(co_await net::this_coro::executor));
  std::optional<rpc::TransportResult> transport;
  if (!use_tls || mode == TrustMode::Strict) {
    transport = co_await run_on(strand, rpc::open_standard(strand, std::move(*url),
                                                           std::move(token_text), use_tls, limits));
  } else {
    transport = co_await run_on(
        strand, rpc::connect_tcp_tls(strand, std::move(url_text), std::move(token_text),
                                     mode == TrustMode::Pinned, std::move(stored_pin), limits));
  }
  if (!*transport) co_return std::move(*transport).error();

  auto connection =
      std::make_shared<Connection>(std::move(profile_id), std::move(**transport), limits.request);
  std::string method = "ping";
  auto ping = co_await connection->request(std::move(method), nlohmann::json::object(),
                                           limits.first_ping_secs);
  // On failure the connection is released here, which stops its reader.
  if (!ping) co_return std::move(ping).error();
  co_return connection;
}

}  // namespace torvek
