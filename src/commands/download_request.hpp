// The backup download's HTTP request and client: the download's own headers
// and limits, and the client built from the profile's TLS settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "net/http_client.hpp"
#include "profiles/trust_mode.hpp"

namespace torvek {

using DownloadRequest = HttpGet;

// Every limit of one download: the client's, and how much of a failed
// reply's body is read for its message.
struct DownloadLimits : HttpLimits {
  std::size_t error_body_bytes = 64 * 1024;
  std::size_t file_write_bytes = 128 * 1024;  // the most one write(2) of the file takes
};

// "x-desktop-token" with the token as is; a token with a byte below 0x20
// other than tab, or 0x7F, cannot be a header value (the request carries
// that error, without the token).
void add_token_header(DownloadRequest& request, std::string_view token);
// "Accept: application/octet-stream, */*".
void add_accept_header(DownloadRequest& request);

// `use_tls` false: plain HTTP. With TLS: `Strict` verifies the chain against
// the system's roots and the host name; `AcceptInvalid` accepts any
// certificate; with `pinned_der` (`Pinned`, after the pin check) the client
// accepts exactly that certificate and no other, whatever its chain or
// names. Failures are `Message` "고정 인증서 파싱 실패: {}" or "HTTP 클라이언트
// 생성 실패: {}".
AppResult<HttpClient> build_download_client(bool use_tls, TrustMode trust_mode,
                                            std::optional<std::vector<std::uint8_t>> pinned_der,
                                            DownloadLimits limits = {});

}  // namespace torvek
