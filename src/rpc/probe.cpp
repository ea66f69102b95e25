/*
 * Runs the probe as two stages in order, TCP and then TLS, and any failure ends it early. The
 * public function trims the host and moves the work onto a new strand; the inner coroutine does
 * the stages there, then copies the certificate out of the finished handshake. The stream lives
 * only inside that coroutine, so the caller receives plain bytes or an error.
 */
#include "rpc/probe.hpp"

#include <cerrno>

#include <boost/system/error_code.hpp>

#include "core/continuing_executor.hpp"
#include "core/text.hpp"
#include "net/resolve.hpp"
#include "net/tls.hpp"
#include "net/tls_client.hpp"
#include "rpc/tcp_open.hpp"

namespace torvek {

namespace {

using rpc::Clock;

// A stage that ran out of its time, in the socket layer's words.
std::string timed_out_text() {
  return boost::system::error_code(ETIMEDOUT, boost::system::system_category()).message();
}

Task<AppResult<std::vector<std::uint8_t>>> probe_on_strand(ContinuingStrand strand,
                                                           std::string host, std::uint16_t port,
                                                           ProbeLimits limits) {
  auto tcp = co_await rpc::open_tcp(strand, host, port, Clock::now() + limits.stage_timeout);
  if (!tcp) {
    co_return AppError::connect("TCP 연결 실패: " +
                                (tcp.error().timed_out ? timed_out_text() : tcp.error().text));
  }

  auto connector = accept_any_tls_connector();
  if (!connector) co_return std::move(connector).error();
  const bool is_ip = literal_endpoints(host, port).has_value();
  // Taken only once TCP stands, so a slow connect costs the handshake nothing: with 15 s per
  // stage, TCP done at 14 s leaves TLS until 29 s.
  const auto deadline = Clock::now() + limits.stage_timeout;
  auto tls = co_await tls_handshake(std::move(*tcp), *connector, host, is_ip, /*check_host=*/false,
                                    deadline);
  if (!tls) {
    // Decided before the text is chosen: an expired deadline is told as the system's time-out
    // message, any other failure in the TLS layer's words.
    const bool timed_out = rpc::ran_out(tls.error().error, deadline);
    co_return AppError::connect("TLS 핸드셰이크 실패: " +
                                (timed_out ? timed_out_text() : std::move(tls.error().text)));
  }
  auto peer = read_peer_certificate(tls->native_handle());
  // The stream is dropped here without close_notify: nothing was sent on it.
  switch (peer.status) {
    case PeerCertificate::Status::Ok: co_return std::move(peer.der);
    case PeerCertificate::Status::None:
      co_return AppError::connect("서버가 인증서를 제시하지 않았습니다");
    case PeerCertificate::Status::Failed: break;
  }
  co_return AppError::connect(std::move(peer.error));
}

}  // namespace

Task<AppResult<std::vector<std::uint8_t>>> probe_certificate(std::string host, std::uint16_t port,
                                                             ProbeLimits limits) {
  std::string trimmed(text::trim(host));
  // Every operation on the stream runs on its own strand.
  ContinuingStrand strand(ContinuingExecutor::over(co_await net::this_coro::executor));
  // The inner coroutine takes host and strand by value, so its frame owns both across every
  // suspension.
  co_return co_await run_on(strand, probe_on_strand(strand, std::move(trimmed), port, limits));
}

}  // namespace torvek
