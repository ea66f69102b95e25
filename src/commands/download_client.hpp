// The HTTP(S) client of the backup download: one GET per client, the reply's
// head, then the body piece by piece as the network delivers it, so the
// body is never held whole in memory. TLS follows the profile's trust mode;
// no redirect is followed, and every wait on the network is bounded.
//
// Beast lives only in download_client.cpp; this header keeps it out of
// its users.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "profiles/trust_mode.hpp"

namespace torvek {

// Every limit of one download, with the program's values as defaults.
struct DownloadLimits {
  // Each step until the reply's head is in (connection, TLS handshake,
  // sending the request, reading the head) may wait this long.
  std::chrono::milliseconds response_timeout = std::chrono::seconds(60);
  // The body fails when no byte of it arrives for this long.
  std::chrono::milliseconds body_idle_timeout = std::chrono::seconds(60);
  // The body is read ahead into a buffer of this size while the pieces
  // already read are written; a piece handed on holds at most `chunk_bytes`.
  std::size_t buffer_bytes = 8 * 1024 * 1024;
  std::size_t chunk_bytes = 4 * 1024 * 1024;
  // How much of a failed reply's body is read for its message.
  std::size_t error_body_bytes = 64 * 1024;
};

// The GET request: its URL and its headers in the order they are sent
// (after "Host", which the client adds).
struct DownloadRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set when a header value cannot be sent; the request then fails when it
  // is sent, before any network use.
  std::optional<std::string> error;
};

// "x-desktop-token" with the token as is; a token with a byte below 0x20
// other than tab, or 0x7F, cannot be a header value (the request carries
// that error, without the token).
void add_token_header(DownloadRequest& request, std::string_view token);
// "Accept: application/octet-stream, */*".
void add_accept_header(DownloadRequest& request);

// The reply: its head at once, its body on demand. Once the body is asked
// for, it is read ahead on the connection's own (network reads overlap the
// caller's work). Move-only; releasing it stops the reading and closes the
// connection.
class DownloadResponse {
 public:
  struct Impl;
  explicit DownloadResponse(std::shared_ptr<Impl> impl);
  DownloadResponse(DownloadResponse&&) noexcept;
  DownloadResponse& operator=(DownloadResponse&&) noexcept;
  ~DownloadResponse();

  unsigned status() const;
  // The declared length (Content-Length), if any.
  std::optional<std::uint64_t> content_length() const;
  // The first header of that name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;

  // The next piece of the body: what has arrived since the last piece, at
  // least one byte and at most the limit's chunk size; valid until the next
  // call. Empty at the end of the body. A connection closed before the
  // declared length counts as the end (the caller compares the counts). The
  // failure is the client's text, after every byte read before it.
  Task<Result<std::span<const char>, std::string>> read_chunk();

  // Up to `limit` bytes of the body; empty when reading it fails.
  Task<std::string> read_text(std::size_t limit);

 private:
  std::shared_ptr<Impl> impl_;
};

// A client for one download, built from the profile's TLS settings.
class DownloadClient {
 public:
  struct Settings;
  explicit DownloadClient(std::shared_ptr<const Settings> settings);

  // Sends the request and reads the reply's head. A failure (the URL, the
  // name lookup, the connection, TLS, a header, the head) is the client's
  // text; a status outside 2xx is no failure here.
  Task<Result<DownloadResponse, std::string>> send(DownloadRequest request) const;

 private:
  std::shared_ptr<const Settings> settings_;
};

// `use_tls` false: plain HTTP. With TLS: `Strict` verifies the chain against
// the system's roots and the host name; `AcceptInvalid` accepts any
// certificate; with `pinned_der` (`Pinned`, after the pin check) the client
// accepts exactly that certificate and no other, whatever its chain or
// names. Failures are `Message` "고정 인증서 파싱 실패: {}" or "HTTP 클라이언트
// 생성 실패: {}".
AppResult<DownloadClient> build_download_client(bool use_tls, TrustMode trust_mode,
                                                std::optional<std::vector<std::uint8_t>> pinned_der,
                                                DownloadLimits limits = {});

}  // namespace torvek
