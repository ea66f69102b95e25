// Opening a Connection: the endpoint URL, the token header, the standard
// path (one limit over resolution, TCP, verified TLS and upgrade), the
// accept-any path (TCP under one limit, then TLS, the pin check and the
// upgrade under a fresh one), and the first "ping".
#include <chrono>
#include <cstring>
#include <optional>

#include <netdb.h>
#include <sys/socket.h>

#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket.hpp>

#include "core/text.hpp"
#include "core/url.hpp"
#include "net/fingerprint.hpp"
#include "net/header_value.hpp"
#include "net/socket_deadline.hpp"
#include "net/tls.hpp"
#include "net/tls_client.hpp"
#include "profiles/server_profile.hpp"
#include "rpc/connection.hpp"
#include "rpc/protocol.hpp"
#include "rpc/tcp_open.hpp"
#include "rpc/transport.hpp"

namespace torvek {

namespace rpc {
namespace {

namespace http = boost::beast::http;
using TransportResult = AppResult<std::shared_ptr<WsTransport>>;

// The TLS handshake of a new connection under `deadline`, which `tcp`
// carries, and `timeout_text` when it passes first.
Task<AppResult<TlsStream>> open_tls(beast::tcp_stream tcp, const TlsConnector& connector,
                                    const ParsedUrl& url, bool check_host,
                                    Clock::time_point deadline, std::string_view timeout_text) {
  auto tls = co_await tls_handshake(std::move(tcp), connector, url.bare_host(), url.host_is_ip,
                                    check_host, deadline);
  if (tls) co_return std::move(*tls);
  if (ran_out(tls.error().error, deadline)) co_return AppError::connect(std::string(timeout_text));
  co_return AppError::connect(std::move(tls.error().text));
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
  std::optional<SocketDeadline> guard(std::in_place, ws.next_layer().tcp(), deadline);
  auto [error] = co_await ws.async_handshake(response, url.authority(), url.target, kAwaitTuple);
  guard.reset();  // the connection's own limits take over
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
  auto tcp_stream = co_await open_tcp(strand, url.bare_host(), url.port_or_default(), deadline);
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
  auto tls = co_await open_tls(std::move(*tcp_stream), *connector, url, /*check_host=*/true,
                               deadline, rpc_text::kConnectTimeout);
  if (!tls) co_return std::move(tls).error();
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
  auto tcp_stream = co_await open_tcp(strand, url->bare_host(), url->port_or_default(), stage1);
  if (!tcp_stream) {
    if (tcp_stream.error().timed_out) {
      co_return AppError::connect(std::string(rpc_text::kConnectTimeout));
    }
    co_return AppError::connect(std::move(tcp_stream.error().text));
  }
  auto connector = accept_any_tls_connector();
  if (!connector) co_return std::move(connector).error();

  const auto stage2 = Clock::now() + limits.tls_timeout;
  auto tls = co_await open_tls(std::move(*tcp_stream), *connector, *url, /*check_host=*/false,
                               stage2, rpc_text::kTlsTimeout);
  if (!tls) co_return std::move(tls).error();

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
