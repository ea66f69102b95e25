#include "net/tls.hpp"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>

#include <boost/asio/ssl/error.hpp>

namespace torvek {

namespace net = boost::asio;

std::string take_tls_error_text(std::string fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  return boost::system::error_code(static_cast<int>(code), net::error::get_ssl_category())
      .message();
}

namespace {

// A fresh native client context, for an Asio context to own.
AppResult<SSL_CTX*> new_client_context() {
  ERR_clear_error();
  SSL_CTX* native = SSL_CTX_new(TLS_client_method());
  if (!native) return AppError::connect(take_tls_error_text("SSL_CTX_new failed"));
  return native;
}

AppResult<TlsConnector> build_connector(bool verify) {
  auto created = new_client_context();
  if (!created) return std::move(created).error();
  SSL_CTX* native = *created;
  auto context = std::make_shared<net::ssl::context>(native);
  if (SSL_CTX_set_default_verify_paths(native) != 1) {
    // No readable system roots: the accept-any connector does not need them,
    // and a verifying one then fails its handshakes with the verifier's text.
    ERR_clear_error();
  }
  SSL_CTX_set_verify(native, verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  return context;
}

}  // namespace

AppResult<TlsConnector> verifying_tls_connector() { return build_connector(true); }

bool prepare_tls_client(SSL* ssl, const std::string& host, bool host_is_ip, bool check_host) {
  if (!host_is_ip && !host.empty() &&
      SSL_set_tlsext_host_name(ssl, const_cast<char*>(host.c_str())) != 1) {
    return false;
  }
  if (!check_host) return true;
  if (host_is_ip) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
  return SSL_set1_host(ssl, host.c_str()) == 1;
}

std::string tls_failure_text(const boost::system::error_code& error, SSL* ssl) {
  std::string text = error.message();
  if (ssl) {
    const long verdict = SSL_get_verify_result(ssl);
    if (verdict != X509_V_OK && SSL_get_verify_mode(ssl) != SSL_VERIFY_NONE) {
      text += ": ";
      text += X509_verify_cert_error_string(verdict);
    }
  }
  return text;
}

PeerCertificate read_peer_certificate(SSL* ssl) {
  PeerCertificate out;
  ERR_clear_error();
  X509* certificate = SSL_get1_peer_certificate(ssl);
  if (!certificate) {
    out.status = PeerCertificate::Status::None;
    return out;
  }
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  X509_free(certificate);
  if (length <= 0 || !der) {
    out.status = PeerCertificate::Status::Failed;
    out.error = take_tls_error_text("the certificate cannot be encoded");
    return out;
  }
  out.status = PeerCertificate::Status::Ok;
  out.der.assign(der, der + length);
  OPENSSL_free(der);
  return out;
}

AppResult<TlsConnector> accept_any_tls_connector() { return build_connector(false); }

namespace {

// The verification of `Pinned` mode: the server's leaf certificate must be
// the pinned one, byte for byte.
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

// A context with the pinned bytes that its verification compares, so that
// they live as long as the context.
struct PinnedContext {
  explicit PinnedContext(SSL_CTX* native, std::vector<std::uint8_t> der)
      : context(native), pinned(std::move(der)) {}
  net::ssl::context context;
  std::vector<std::uint8_t> pinned;
};

}  // namespace

Result<PinnedCertificate, std::string> PinnedCertificate::parse(std::vector<std::uint8_t> der) {
  ERR_clear_error();
  const unsigned char* at = der.data();
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      d2i_X509(nullptr, &at, static_cast<long>(der.size())), &X509_free);
  if (!certificate) return take_tls_error_text("not a DER certificate");
  return PinnedCertificate(std::move(der));
}

AppResult<TlsConnector> pinned_tls_connector(PinnedCertificate pinned) {
  auto created = new_client_context();
  if (!created) return std::move(created).error();
  SSL_CTX* native = *created;
  auto holder = std::make_shared<PinnedContext>(native, pinned.der());
  SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(native, accept_only_pinned, &holder->pinned);
  return TlsConnector(holder, &holder->context);
}

}  // namespace torvek
