/*
 * Adds the download's two headers to a request and picks the TLS connector that matches the trust
 * mode. A client comes back only once the pinned certificate, if the mode needs one, has parsed
 * and the connector was built.
 */
#include "commands/download_request.hpp"

#include <string>
#include <utility>

#include "net/tls.hpp"

namespace torvek {

void add_token_header(DownloadRequest& request, std::string_view token) {
  request.add_header("x-desktop-token", token);
}

void add_accept_header(DownloadRequest& request) {
  request.add_header("Accept", "application/octet-stream, */*");
}

AppResult<HttpClient> build_download_client(bool use_tls, TrustMode trust_mode,
                                            std::optional<std::vector<std::uint8_t>> pinned_der,
                                            DownloadLimits limits) {
  // Plain HTTP returns here, so the trust mode and any pinned certificate are ignored.
  if (!use_tls) return HttpClient(std::nullopt, limits);

  const auto build_failure = [](const std::string& text) {
    return AppError::message("HTTP 클라이언트 생성 실패: " + text);
  };
  std::optional<PinnedCertificate> pinned;
  if (trust_mode == TrustMode::Pinned) {
    if (!pinned_der) return build_failure("no pinned certificate");
    auto parsed = PinnedCertificate::parse(std::move(*pinned_der));
    if (!parsed) return AppError::message("고정 인증서 파싱 실패: " + parsed.error());
    pinned = std::move(*parsed);
  }
  const bool strict = trust_mode == TrustMode::Strict;
  // Pinned mode gets this far only with a parsed certificate, as the checks above return
  // otherwise. The accept-any connector is therefore never a fallback for a missing pin.
  auto connector = strict   ? verifying_tls_connector()
                   : pinned ? pinned_tls_connector(*pinned)
                            : accept_any_tls_connector();
  if (!connector) return build_failure(connector.error().detail());
  // Strict also checks the host name; the other modes judge by the certificate alone.
  return HttpClient(HttpTls{std::move(*connector), strict}, limits);
}

}  // namespace torvek
