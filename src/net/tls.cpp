#include "net/tls.hpp"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <functional>
#include <mutex>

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

using Context = std::shared_ptr<net::ssl::context>;
using Pin = std::shared_ptr<const std::vector<std::uint8_t>>;

// A context as it was built: `keep` false when it serves, but a later
// connection should get a freshly built one (its roots could not be read).
struct Built {
  Context context;
  bool keep = true;
};

// The one context of a trust mode, built when first needed. A build that
// fails is not kept: the next connection tries again.
class SharedContext {
 public:
  explicit SharedContext(std::function<AppResult<Built>()> build) : build_(std::move(build)) {}

  AppResult<Context> get() {
    const std::lock_guard lock(mutex_);
    if (context_) return context_;
    auto built = build_();
    if (!built) return std::move(built).error();
    if (built->keep) context_ = built->context;
    return std::move(built->context);
  }

 private:
  std::function<AppResult<Built>()> build_;
  std::mutex mutex_;
  Context context_;
};

// A native client context, owned by an Asio context. Idle connections give
// their read and write buffers back. A server's request to renegotiate
// (TLS 1.2) is answered with a no_renegotiation alert: a handshake in the
// middle of a connection's traffic is nothing the program needs, and the
// connection goes on unchanged if the server accepts the refusal.
AppResult<Context> new_client_context() {
  ERR_clear_error();
  SSL_CTX* native = SSL_CTX_new(TLS_client_method());
  if (!native) return AppError::connect(take_tls_error_text("SSL_CTX_new failed"));
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
  SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION);
  return std::make_shared<net::ssl::context>(native);
}

AppResult<Built> build_verifying() {
  auto context = new_client_context();
  if (!context) return std::move(context).error();
  SSL_CTX* native = (*context)->native_handle();
  bool keep = true;
  if (SSL_CTX_set_default_verify_paths(native) != 1) {
    // The roots could not be set up: this connection fails its handshake
    // with the verifier's text, and the next one tries again.
    ERR_clear_error();
    keep = false;
  }
  SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
  return Built{std::move(*context), keep};
}

AppResult<Built> build_accept_any() {
  auto context = new_client_context();
  if (!context) return std::move(context).error();
  SSL_CTX_set_verify((*context)->native_handle(), SSL_VERIFY_NONE, nullptr);
  return Built{std::move(*context)};
}

// The slot of an SSL that holds its pinned certificate (a heap copy of the
// connector's handle, released with the SSL).
void free_pin(void*, void* pin, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<Pin*>(pin);
}

int dup_pin(CRYPTO_EX_DATA*, const CRYPTO_EX_DATA*, void** slot, int, long, void*) {
  if (*slot) *slot = new Pin(*static_cast<Pin*>(*slot));
  return 1;
}

int pin_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, dup_pin, free_pin);
  return index;
}

// The verification of `Pinned` mode, in place of the chain's: the server's
// leaf certificate must be the one pinned on this connection, byte for
// byte. A connection without a pin is refused.
int accept_only_pinned(X509_STORE_CTX* store, void*) {
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const int index = pin_index();
  const auto* slot =
      ssl && index >= 0 ? static_cast<const Pin*>(SSL_get_ex_data(ssl, index)) : nullptr;
  const std::vector<std::uint8_t>* pinned = slot ? slot->get() : nullptr;
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  unsigned char* der = nullptr;
  const int length = pinned && leaf ? i2d_X509(leaf, &der) : -1;
  const bool same = length > 0 && static_cast<std::size_t>(length) == pinned->size() &&
                    std::memcmp(der, pinned->data(), pinned->size()) == 0;
  if (der) OPENSSL_free(der);
  if (!same) X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return same ? 1 : 0;
}

AppResult<Built> build_pinned() {
  auto context = new_client_context();
  if (!context) return std::move(context).error();
  SSL_CTX* native = (*context)->native_handle();
  SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(native, accept_only_pinned, nullptr);
  return Built{std::move(*context)};
}

// Never destroyed: connections that outlive `main` may still hold or ask.
SharedContext& shared_verifying() {
  static auto& shared = *new SharedContext(build_verifying);
  return shared;
}
SharedContext& shared_accept_any() {
  static auto& shared = *new SharedContext(build_accept_any);
  return shared;
}
SharedContext& shared_pinned() {
  static auto& shared = *new SharedContext(build_pinned);
  return shared;
}

}  // namespace

AppResult<TlsConnector> verifying_tls_connector() {
  auto context = shared_verifying().get();
  if (!context) return std::move(context).error();
  return TlsConnector(std::move(*context), nullptr);
}

AppResult<TlsConnector> accept_any_tls_connector() {
  auto context = shared_accept_any().get();
  if (!context) return std::move(context).error();
  return TlsConnector(std::move(*context), nullptr);
}

Result<PinnedCertificate, std::string> PinnedCertificate::parse(std::vector<std::uint8_t> der) {
  ERR_clear_error();
  const unsigned char* at = der.data();
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      d2i_X509(nullptr, &at, static_cast<long>(der.size())), &X509_free);
  if (!certificate) return take_tls_error_text("not a DER certificate");
  return PinnedCertificate(std::move(der));
}

AppResult<TlsConnector> pinned_tls_connector(const PinnedCertificate& pinned) {
  auto context = shared_pinned().get();
  if (!context) return std::move(context).error();
  return TlsConnector(std::move(*context),
                      std::make_shared<const std::vector<std::uint8_t>>(pinned.der()));
}

bool prepare_tls_client(const TlsConnector& connector, SSL* ssl, const std::string& host,
                        bool host_is_ip, bool check_host) {
  if (connector.pinned()) {
    const int index = pin_index();
    if (index < 0) return false;
    auto* pin = new Pin(connector.pinned());
    if (SSL_set_ex_data(ssl, index, pin) != 1) {
      delete pin;
      return false;
    }
  }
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

}  // namespace torvek
