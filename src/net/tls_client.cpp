/*
 * Runs a client TLS handshake as one coroutine that owns the stream until it hands it to the
 * caller or fails.
 */
#include "net/tls_client.hpp"

#include <boost/asio/ssl/stream_base.hpp>
#include <boost/beast/core/stream_traits.hpp>

#include "net/socket_deadline.hpp"

namespace torvek {

Task<Result<TlsStream, TlsHandshakeFailure>> tls_handshake(
    boost::beast::tcp_stream tcp, const TlsConnector& connector, std::string host, bool host_is_ip,
    bool check_host, std::chrono::steady_clock::time_point deadline) {
  TlsStream tls(std::move(tcp), *connector);
  // This has to precede the handshake, because the server name goes out in the client's first
  // message.
  if (!prepare_tls_client(connector, tls.native_handle(), host, host_is_ip, check_host)) {
    co_return TlsHandshakeFailure{{}, take_tls_error_text("the server name cannot be set")};
  }
  const SocketDeadline guard(boost::beast::get_lowest_layer(tls), deadline);
  auto [error] = co_await tls.async_handshake(boost::asio::ssl::stream_base::client, kAwaitTuple);
  // A deadline that shut the socket down ends the handshake as the TCP
  // stream's own would have.
  if (error && guard.fired()) error = boost::beast::error::timeout;
  // The text is built while `tls` still exists, since returning the failure destroys the stream
  // and its SSL.
  if (error) co_return TlsHandshakeFailure{error, tls_failure_text(error, tls.native_handle())};
  co_return std::move(tls);
}

}  // namespace torvek
