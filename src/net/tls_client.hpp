// The TLS client stream of every server connection, certificate probe and
// backup download: Beast's stream over a TCP stream, whose deadline bounds
// every TLS operation (a deadline that passes closes the socket, so no
// wait outlives it), and its handshake for one host.
#pragma once

#include <chrono>
#include <string>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "net/tls.hpp"

namespace torvek {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// A handshake that failed: the stream's error (`beast::error::timeout` when
// the TCP stream's deadline passed) and the TLS layer's text.
struct TlsHandshakeFailure {
  boost::beast::error_code error;
  std::string text;
};

// A TLS client stream over the connected `tcp`, on a fresh SSL of
// `connector`'s context, prepared for `host` as `prepare_tls_client` does,
// with its handshake done by `deadline` (a SocketDeadline holds it however
// the server paces its bytes). The stream comes back without an expiry of
// its own: the caller sets the limits of what follows.
// The connector's context must outlive the stream.
Task<Result<TlsStream, TlsHandshakeFailure>> tls_handshake(
    boost::beast::tcp_stream tcp, const TlsConnector& connector, std::string host, bool host_is_ip,
    bool check_host, std::chrono::steady_clock::time_point deadline);

}  // namespace torvek
