#include "rpc/protocol.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include <arpa/inet.h>
#include <idn2.h>

#include "lib/text.hpp"
#include "profiles/server_profile.hpp"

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

std::string write_request_frame(std::uint64_t id, std::string_view method,
                                const nlohmann::json& params) {
  // nlohmann::json keeps object keys in a std::map, so every object, the
  // request itself included, is written with its keys in ascending order.
  nlohmann::json frame = nlohmann::json::object();
  frame["id"] = id;
  frame["method"] = std::string(method);
  frame["params"] = params;
  return frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json call_params(std::string_view domain, std::string_view op, nlohmann::json args) {
  nlohmann::json params = nlohmann::json::object();
  params["args"] = std::move(args);
  params["domain"] = std::string(domain);
  params["op"] = std::string(op);
  return params;
}

std::optional<RoutedReply> route_reply_frame(std::string_view text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;  // also a text that did not parse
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

std::string host_for_url(std::string_view host) {
  const std::string_view trimmed = text::trim(host);
  if (trimmed.find(':') != std::string_view::npos && !trimmed.starts_with('[')) {
    return "[" + std::string(trimmed) + "]";
  }
  return std::string(trimmed);
}

std::string endpoint_url_text(const ServerProfile& profile) {
  return std::string(profile.use_tls ? "wss" : "ws") + "://" + host_for_url(profile.host) + ":" +
         std::to_string(profile.port) + "/ws/desktop";
}

namespace {

std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "ws" || scheme == "http") return 80;
  if (scheme == "wss" || scheme == "https") return 443;
  return std::nullopt;
}

bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_forbidden_domain_byte(unsigned char c) noexcept {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// One part of a numeric host: decimal, octal (leading 0) or hexadecimal (0x).
std::optional<std::uint64_t> parse_ipv4_part(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = base == 16 ? hex_value(c) : (is_ascii_digit(c) ? c - '0' : -1);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return 0x100000000ull;  // out of range either way
  }
  return value;
}

// Whether the host's last label is a number, which makes it an IPv4 address.
bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (labels.back().empty()) {
    if (labels.size() == 1) return false;
    labels.pop_back();
  }
  const std::string_view last = labels.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_part(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_part(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
         "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<std::string> parse_ipv6(std::string_view inside) {
  in6_addr address{};
  const std::string text(inside);
  if (inet_pton(AF_INET6, text.c_str(), &address) != 1) return std::nullopt;
  std::array<char, INET6_ADDRSTRLEN> out{};
  inet_ntop(AF_INET6, &address, out.data(), out.size());
  return std::string("[") + out.data() + "]";
}

struct ParsedHost {
  std::string text;
  bool is_ip = false;
};

Result<ParsedHost, UrlError> parse_host(std::string_view input) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return UrlError{"invalid IPv6 address"};
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return UrlError{"invalid IPv6 address"};
    return ParsedHost{std::move(*v6), true};
  }
  if (input.empty()) return UrlError{"empty host"};
  std::string domain = percent_decode(input);
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::transform(domain.begin(), domain.end(), domain.begin(), ascii_lower);
  } else {
    char* converted = nullptr;
    const int rc = idn2_to_ascii_8z(domain.c_str(), &converted,
                                    IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK || !converted) return UrlError{"invalid international domain name"};
    domain = converted;
    idn2_free(converted);
    std::transform(domain.begin(), domain.end(), domain.begin(), ascii_lower);
  }
  if (domain.empty()) return UrlError{"empty host"};
  for (char c : domain) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return UrlError{"invalid domain character"};
    }
  }
  if (ends_in_number(domain)) {
    auto v4 = parse_ipv4(domain);
    if (!v4) return UrlError{"invalid IPv4 address"};
    return ParsedHost{std::move(*v4), true};
  }
  return ParsedHost{std::move(domain), false};
}

}  // namespace

std::uint16_t ParsedUrl::port_or_default() const noexcept {
  return port ? *port : default_port(scheme).value_or(443);
}

std::string ParsedUrl::bare_host() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

std::string ParsedUrl::authority() const {
  return port ? host + ":" + std::to_string(*port) : host;
}

std::string ParsedUrl::text() const { return scheme + "://" + authority() + target; }

Result<ParsedUrl, UrlError> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces are no part of a URL.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);

  ParsedUrl url;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(text[0])) {
    return UrlError{"relative URL without a base"};
  }
  for (char c : text.substr(0, colon)) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
      return UrlError{"relative URL without a base"};
    }
    url.scheme += ascii_lower(c);
  }
  const auto scheme_port = default_port(url.scheme);
  if (!scheme_port) return UrlError{"unsupported URL scheme"};

  std::string_view rest = text.substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  const std::size_t authority_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail = authority_end == std::string_view::npos ? "" : rest.substr(authority_end);

  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);  // user information plays no part here
  }

  // The port follows the first ':' outside brackets.
  std::size_t port_colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      port_colon = i;
      break;
    }
  }
  const std::string_view host_text = authority.substr(0, port_colon);
  if (port_colon != std::string_view::npos) {
    const std::string_view port_text = authority.substr(port_colon + 1);
    if (!port_text.empty()) {
      std::uint32_t port = 0;
      for (char c : port_text) {
        if (!is_ascii_digit(c)) return UrlError{"invalid port number"};
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        if (port > 65535) return UrlError{"invalid port number"};
      }
      if (port != *scheme_port) url.port = static_cast<std::uint16_t>(port);
    }
  }
  if (host_text.empty()) return UrlError{"empty host"};
  auto host = parse_host(host_text);
  if (!host) return std::move(host).error();
  url.host = std::move(host->text);
  url.host_is_ip = host->is_ip;

  // Path and query; a fragment never reaches the server.
  tail = tail.substr(0, tail.find('#'));
  std::string target(tail);
  std::replace(target.begin(), target.end(), '\\', '/');
  if (target.empty() || target.front() == '?') target.insert(target.begin(), '/');
  url.target = std::move(target);
  return url;
}

// ---------------------------------------------------------------------------
// The token header and the pin

bool is_valid_header_value(std::string_view value) noexcept {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != 0x09) || byte == 0x7F;
  });
}

bool pin_matches(std::string_view pin, std::string_view actual) noexcept {
  return pin.size() == actual.size() &&
         std::equal(pin.begin(), pin.end(), actual.begin(),
                    [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

std::optional<AppError> check_pin(const std::optional<std::string>& stored_pin,
                                  std::string_view actual) {
  const std::string_view pin =
      stored_pin ? text::trim(*stored_pin) : std::string_view();
  if (pin.empty()) return AppError::connect(std::string(rpc_text::kNoPin));
  if (pin_matches(pin, actual)) return std::nullopt;
  return AppError::connect("인증서 지문 불일치 — 중간자 공격 또는 재발급 가능성. 저장된 핀: " +
                           std::string(pin) + ", 실제: " + std::string(actual));
}

}  // namespace torvek
