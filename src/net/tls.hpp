// TLS client settings of the server connections, the certificate probe and
// the backup download, on OpenSSL through Asio's context type: the
// connectors of the three trust modes (verifying, accept-any, pinned) side
// by side.
//
// Each mode has one context for the whole process, shared by every
// connection of that mode: building one costs a fresh OpenSSL context and,
// for the verifying mode, the whole system root store, which no connection
// needs a copy of. What differs between connections (the server name, the
// host check, the pinned certificate) is set on each connection's own SSL
// by `prepare_tls_client`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

#include "core/app_error.hpp"

struct ssl_st;
using SSL = ssl_st;

namespace torvek {

// A client connector: the shared context of one trust mode, and in `Pinned`
// mode the certificate that its connections must present. Empty: no TLS.
class TlsConnector {
 public:
  TlsConnector() = default;
  TlsConnector(std::nullptr_t) {}  // NOLINT: no connector, for plain connections
  TlsConnector(std::shared_ptr<boost::asio::ssl::context> context,
               std::shared_ptr<const std::vector<std::uint8_t>> pinned)
      : context_(std::move(context)), pinned_(std::move(pinned)) {}

  boost::asio::ssl::context& operator*() const noexcept { return *context_; }
  boost::asio::ssl::context* operator->() const noexcept { return context_.get(); }
  explicit operator bool() const noexcept { return context_ != nullptr; }
  // The certificate of `Pinned` mode, or null.
  const std::shared_ptr<const std::vector<std::uint8_t>>& pinned() const noexcept {
    return pinned_;
  }

 private:
  std::shared_ptr<boost::asio::ssl::context> context_;
  std::shared_ptr<const std::vector<std::uint8_t>> pinned_;
};

// The connector that accepts any certificate and any host name (server name
// indication sent). Its context holds no roots: it checks no chain. A build
// failure is `Connect` with the TLS layer's text (and is tried again next
// time).
AppResult<TlsConnector> accept_any_tls_connector();

// The connector that verifies the server's chain against the system's
// trusted roots, which OpenSSL reads from its default paths (so
// SSL_CERT_FILE and SSL_CERT_DIR apply) when the context is first needed,
// once per process.
AppResult<TlsConnector> verifying_tls_connector();

// The certificate of `Pinned` mode, checked to parse as X.509 (DER).
class PinnedCertificate {
 public:
  // The TLS layer's text when the bytes are no DER certificate.
  static Result<PinnedCertificate, std::string> parse(std::vector<std::uint8_t> der);
  const std::vector<std::uint8_t>& der() const noexcept { return der_; }

 private:
  explicit PinnedCertificate(std::vector<std::uint8_t> der) : der_(std::move(der)) {}
  std::vector<std::uint8_t> der_;
};

// The connector that accepts exactly `pinned`: the server's leaf
// certificate must be identical to it, byte for byte; its chain and its
// names play no part. Its context, shared by every pin, holds no roots and
// refuses every connection that `prepare_tls_client` did not give a pin.
// A build failure is `Connect` with the TLS layer's text.
AppResult<TlsConnector> pinned_tls_connector(const PinnedCertificate& pinned);

// Prepares one handshake on an SSL of `connector`'s context: the pinned
// certificate, if any; server name indication with `host` when it is a name
// (never for an IP address); and with `check_host` the host name or IP
// address that the certificate must carry.
bool prepare_tls_client(const TlsConnector& connector, SSL* ssl, const std::string& host,
                        bool host_is_ip, bool check_host);

// The TLS layer's text of a failed handshake; a failed chain or name check
// carries the verifier's reason behind it.
std::string tls_failure_text(const boost::system::error_code& error, SSL* ssl);

// The text of the OpenSSL error at the front of the thread's error queue
// (cleared), or `fallback` when the queue is empty.
std::string take_tls_error_text(std::string fallback);

// The peer's leaf certificate in DER form.
struct PeerCertificate {
  enum class Status { Ok, None, Failed };
  Status status = Status::None;
  std::vector<std::uint8_t> der;
  std::string error;  // the TLS layer's text, for Failed
};
PeerCertificate read_peer_certificate(SSL* ssl);

}  // namespace torvek
