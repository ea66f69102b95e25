// The rules of the desktop endpoint's protocol that involve no I/O: request
// frames, the routing and interpretation of replies, the reply time-out, the
// endpoint URL and the pin check.
// The socket layer (connection.cpp, connect.cpp) only applies these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "core/result.hpp"
#include "rpc/limits.hpp"

namespace torvek {

struct ServerProfile;

// The program's own texts of this subsystem.
namespace rpc_text {
inline constexpr std::string_view kSessionClosed = "세션이 종료되었습니다";
inline constexpr std::string_view kUnknownError = "알 수 없는 오류";
inline constexpr std::string_view kConnectTimeout = "연결 시간 초과";
inline constexpr std::string_view kTlsTimeout = "TLS 핸드셰이크 시간 초과";
inline constexpr std::string_view kNoPin = "인증서 고정 모드인데 지문이 저장되어 있지 않습니다";
inline constexpr std::string_view kNoPeerCertificate = "피어 인증서를 확인할 수 없습니다";
}  // namespace rpc_text

// ---------------------------------------------------------------------------
// Requests and replies

// True when a server's failure text says that the connection was cut or the
// session ended ("연결이 끊겼", "세션이 종료"): such failures count as `Connect`.
bool is_connection_error(std::string_view text) noexcept;

// The reply time-out in seconds: `timeout_secs` raised to the minimum and
// lowered to the maximum of `limits`.
std::uint64_t clamp_timeout_secs(std::uint64_t timeout_secs, const RequestLimits& limits) noexcept;

// The `Rpc` text of a request whose reply did not come within `secs`.
std::string reply_timeout_text(std::uint64_t secs);

// One request frame: {"id":…,"method":…,"params":…} as compact JSON, every
// object at every depth with its keys in ascending byte order. Written
// straight into the text: params is not copied.
std::string write_request_frame(std::uint64_t id, std::string_view method,
                                const nlohmann::json& params);

// The frame of a "call" request, the same text as `write_request_frame`
// with `call_params(domain, op, args)`, without building those params.
std::string write_call_frame(std::uint64_t id, std::string_view domain, std::string_view op,
                             const nlohmann::json& args);

// The params of a "call" request: {"args": args, "domain": …, "op": …}.
nlohmann::json call_params(std::string_view domain, std::string_view op, nlohmann::json args);

// A reply frame that can be routed: a JSON object with a non-negative
// integer "id" (written without fraction or exponent).
struct RoutedReply {
  std::uint64_t id = 0;
  nlohmann::json reply;  // the whole object
};
// Nothing for a text that is not JSON, nests deeper than
// `JsonLimits::max_depth`, is not an object, or has no such id.
std::optional<RoutedReply> route_reply_frame(std::string_view text);

// The result of a request from its reply object: "ok": false is a failure
// (`Connect` when its text names a lost connection, else `Rpc`); otherwise
// the "result" value, or the whole reply when it has no "result".
AppResult<nlohmann::json> interpret_reply(nlohmann::json reply);

// ---------------------------------------------------------------------------
// The endpoint URL

// "{ws|wss}://{host_for_url(host)}:{port}/ws/desktop" (host_for_url is
// profiles/server_url.hpp's).
std::string endpoint_url_text(const ServerProfile& profile);

// ---------------------------------------------------------------------------
// The pin

// The fingerprint check of `Pinned` mode: nothing when the stored pin (white
// space trimmed) matches `actual`, else the `Connect` failure to report.
std::optional<AppError> check_pin(const std::optional<std::string>& stored_pin,
                                  std::string_view actual);

}  // namespace torvek
