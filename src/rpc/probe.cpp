#include "rpc/probe.hpp"

#include <cerrno>
#include <cstring>
#include <exception>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "core/text.hpp"
#include "net/resolve.hpp"
#include "net/socket_bio.hpp"
#include "net/tls.hpp"
#include "rpc/protocol.hpp"

namespace torvek {

namespace {

std::string os_error_text(int error) {
  // The probe's waits run out as EAGAIN on a socket with time-outs.
  if (error == EAGAIN || error == EWOULDBLOCK) error = ETIMEDOUT;
  return std::strerror(error);
}

// Owns a socket descriptor.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Socket() { reset(); }
  int get() const noexcept { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

// A blocking TCP connection to the first address of `host` that accepts one,
// or the socket layer's text of the last failure.
Result<Socket, std::string> connect_tcp(const std::string& host, std::uint16_t port) {
  auto endpoints = look_up(host, port);
  if (!endpoints) return std::move(endpoints).error();
  int last_error = 0;
  for (const auto& endpoint : *endpoints) {
    Socket socket(::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (socket.get() < 0) {
      last_error = errno;
      continue;
    }
    if (::connect(socket.get(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0)
      return socket;
    last_error = errno;
  }
  return os_error_text(last_error);
}

void set_io_timeouts(int fd, std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  // A failure leaves the socket without a time-out; the probe goes on.
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

// The TLS layer's text of a failed SSL_connect.
std::string handshake_failure_text(SSL* ssl, int rc) {
  const int saved_errno = errno;
  const int kind = SSL_get_error(ssl, rc);
  if (kind == SSL_ERROR_SSL) {
    std::string text = take_tls_error_text("TLS protocol error");
    const long verdict = SSL_get_verify_result(ssl);
    if (verdict != X509_V_OK && SSL_get_verify_mode(ssl) != SSL_VERIFY_NONE) {
      text += ": ";
      text += X509_verify_cert_error_string(verdict);
    }
    return text;
  }
  std::string queued = take_tls_error_text("");
  if (!queued.empty()) return queued;
  if (saved_errno != 0) return os_error_text(saved_errno);
  if (kind == SSL_ERROR_ZERO_RETURN || kind == SSL_ERROR_SYSCALL) {
    return "unexpected eof while reading";
  }
  return "TLS handshake failed";
}

}  // namespace

AppResult<std::vector<std::uint8_t>> fetch_peer_certificate(const std::string& host,
                                                            std::uint16_t port,
                                                            ProbeLimits limits) {
  auto socket = connect_tcp(host, port);
  if (!socket) return AppError::connect("TCP 연결 실패: " + socket.error());
  set_io_timeouts(socket->get(), limits.io_timeout);

  auto connector = accept_any_tls_connector();
  if (!connector) return std::move(connector).error();

  ERR_clear_error();
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new((*connector)->native_handle()), &SSL_free);
  BIO* bio = ssl ? new_socket_bio(socket->get()) : nullptr;
  if (!ssl || !bio) {
    return AppError::connect("TLS 핸드셰이크 실패: " + take_tls_error_text("SSL_new failed"));
  }
  SSL_set_bio(ssl.get(), bio, bio);
  in6_addr scratch{};
  const bool is_ip = inet_pton(AF_INET, host.c_str(), &scratch) == 1 ||
                     inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
  prepare_tls_client(*connector, ssl.get(), host, is_ip, /*check_host=*/false);

  errno = 0;
  const int rc = SSL_connect(ssl.get());
  if (rc != 1) {
    return AppError::connect("TLS 핸드셰이크 실패: " + handshake_failure_text(ssl.get(), rc));
  }
  auto peer = read_peer_certificate(ssl.get());
  switch (peer.status) {
    case PeerCertificate::Status::Ok: return std::move(peer.der);
    case PeerCertificate::Status::None:
      return AppError::connect("서버가 인증서를 제시하지 않았습니다");
    case PeerCertificate::Status::Failed: break;
  }
  return AppError::connect(std::move(peer.error));
}

Task<AppResult<std::vector<std::uint8_t>>> probe_certificate(std::string host, std::uint16_t port,
                                                             ProbeLimits limits) {
  std::string trimmed(text::trim(host));
  // Built outside the co_await: g++ 12 mis-copies a lambda with an init
  // capture that is created inside a co_await expression.
  auto fetch = [host = std::move(trimmed), port, limits]() -> AppResult<std::vector<std::uint8_t>> {
    // An exception here is the blocking task failing, not the probe.
    try {
      return fetch_peer_certificate(host, port, limits);
    } catch (const std::exception& error) {
      return AppError::connect(std::string("인증서 조회 실패: ") + error.what());
    }
  };
  co_return co_await run_blocking(std::move(fetch));
}

}  // namespace torvek
