#include "rpc/protocol.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "core/json_received.hpp"
#include "core/json_text.hpp"
#include "core/text.hpp"
#include "net/fingerprint.hpp"
#include "profiles/server_profile.hpp"
#include "profiles/server_url.hpp"

namespace torvek {

// ---------------------------------------------------------------------------
// Requests and replies

bool is_connection_error(std::string_view text) noexcept {
  return text.find("연결이 끊겼") != std::string_view::npos ||
         text.find("세션이 종료") != std::string_view::npos;
}

std::uint64_t clamp_timeout_secs(std::uint64_t timeout_secs, const RequestLimits& limits) noexcept {
  return std::min(std::max(timeout_secs, limits.min_secs), limits.max_secs);
}

std::string reply_timeout_text(std::uint64_t secs) {
  return "응답 시간 초과(" + std::to_string(secs) +
         "초). 백업·복원처럼 오래 걸리는 작업은 서버에서 계속 진행 중일 수 있습니다. "
         "목록을 새로고침해 보세요";
}

namespace {

// `text` as a JSON string. Printable ASCII without quote or backslash (every
// method, domain and op name) is written as it is; anything else goes
// through the JSON writer, which escapes it and replaces bytes that are not
// UTF-8.
void append_quoted(std::string& out, std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  });
  if (!plain) {
    out += json_quoted(text);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// nlohmann::json keeps object keys in a std::map, so every object is written
// with its keys in ascending order.
void append_json(std::string& out, const nlohmann::json& value) {
  if (value.is_object() && value.empty()) {
    out += "{}";  // the params of every method but "call"
    return;
  }
  out += compact_json(value);
}

// {"id":…,"method":…,"params": — the keys of the request object in order.
std::string begin_frame(std::uint64_t id, std::string_view method, std::size_t reserve) {
  std::string frame;
  frame.reserve(48 + method.size() + reserve);
  frame += R"({"id":)";
  char digits[24];
  const auto written = std::to_chars(std::begin(digits), std::end(digits), id);
  frame.append(digits, written.ptr);
  frame += R"(,"method":)";
  append_quoted(frame, method);
  frame += R"(,"params":)";
  return frame;
}

}  // namespace

std::string write_request_frame(std::uint64_t id, std::string_view method,
                                const nlohmann::json& params) {
  std::string frame = begin_frame(id, method, 16);
  append_json(frame, params);
  frame += '}';
  return frame;
}

std::string write_call_frame(std::uint64_t id, std::string_view domain, std::string_view op,
                             const nlohmann::json& args) {
  std::string frame = begin_frame(id, "call", 64 + domain.size() + op.size());
  frame += R"({"args":)";
  append_json(frame, args);
  frame += R"(,"domain":)";
  append_quoted(frame, domain);
  frame += R"(,"op":)";
  append_quoted(frame, op);
  frame += "}}";
  return frame;
}

nlohmann::json call_params(std::string_view domain, std::string_view op, nlohmann::json args) {
  nlohmann::json params = nlohmann::json::object();
  params["args"] = std::move(args);
  params["domain"] = std::string(domain);
  params["op"] = std::string(op);
  return params;
}

std::optional<RoutedReply> route_reply_frame(std::string_view text) {
  // A text nested deeper than the limit is refused like one that is no JSON.
  std::optional<nlohmann::json> parsed = parse_received_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  nlohmann::json& value = *parsed;
  auto id = value.find("id");
  // Negative integers can match no request (ids count up from 1), and a
  // number with a fraction or an exponent is no id at all.
  if (id == value.end() || !id->is_number_unsigned()) return std::nullopt;
  const auto number = id->get<std::uint64_t>();
  return RoutedReply{number, std::move(value)};
}

AppResult<nlohmann::json> interpret_reply(nlohmann::json reply) {
  if (reply.is_object()) {
    auto ok = reply.find("ok");
    if (ok != reply.end() && ok->is_boolean() && !ok->get<bool>()) {
      auto error = reply.find("error");
      std::string text = error != reply.end() && error->is_string()
                             ? error->get<std::string>()
                             : std::string(rpc_text::kUnknownError);
      if (is_connection_error(text)) return AppError::connect(std::move(text));
      return AppError::rpc(std::move(text));
    }
    auto result = reply.find("result");
    if (result != reply.end()) return nlohmann::json(std::move(*result));
  }
  return reply;
}

// ---------------------------------------------------------------------------
// The endpoint URL

std::string endpoint_url_text(const ServerProfile& profile) {
  return server_base_url(profile.use_tls ? "wss" : "ws", profile.host, profile.port) +
         "/ws/desktop";
}

// ---------------------------------------------------------------------------
// The pin

std::optional<AppError> check_pin(const std::optional<std::string>& stored_pin,
                                  std::string_view actual) {
  const std::string_view pin = stored_pin ? text::trim(*stored_pin) : std::string_view();
  if (pin.empty()) return AppError::connect(std::string(rpc_text::kNoPin));
  if (pin_matches(pin, actual)) return std::nullopt;
  return AppError::connect("인증서 지문 불일치 — 중간자 공격 또는 재발급 가능성. 저장된 핀: " +
                           std::string(pin) + ", 실제: " + std::string(actual));
}

}  // namespace torvek
