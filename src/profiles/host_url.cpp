#include "profiles/host_url.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <boost/url/parse.hpp>
#include <idn2.h>

namespace torvek {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" sequences decoded; a "%" not followed by two hex digits is kept.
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

bool is_forbidden_domain_code_point(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// One part of an IPv4 address in decimal, octal (leading 0) or hex (0x).
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = hex_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull * 256) return value;  // already out of range; stop growing
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

bool ends_in_a_number(std::string_view host) {
  const std::string_view last = split_dots(host).back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

bool is_valid_ipv4(std::string_view host) {
  const auto parts = split_dots(host);
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = ipv4_number(part);
    if (!number) return false;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return false;
  return numbers.back() < (std::uint64_t{1} << (8 * (5 - numbers.size())));
}

// A host that is not in brackets, as the URL standard's host parser takes it.
bool is_valid_domain_host(std::string_view encoded) {
  std::string host = percent_decode(encoded);
  bool ascii = true;
  for (unsigned char c : host) ascii = ascii && c < 0x80;
  if (ascii) {
    for (char& c : host)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  } else {
    char* converted = nullptr;
    const int rc = idn2_to_ascii_8z(host.c_str(), &converted, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc != IDN2_OK) return false;
    host = converted;
    idn2_free(converted);
  }
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (is_forbidden_domain_code_point(c)) return false;
  if (ends_in_a_number(host)) return is_valid_ipv4(host);
  return true;
}

// Decimal digits only (none at all is allowed), at most 65535.
bool is_valid_port(std::string_view port) {
  std::uint32_t value = 0;
  for (char c : port) {
    if (!is_ascii_digit(c)) return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return false;
  }
  return true;
}

}  // namespace

HostUrlCheck check_host_url(std::string_view host, std::uint16_t port) {
  std::string h(host);
  if (h.find(':') != std::string::npos && !h.starts_with('[')) h = "[" + h + "]";

  // The URL text, with the standard's clean-up: tabs and line breaks are
  // dropped and a backslash counts as a slash in http URLs.
  std::string url;
  for (char c : h + ":" + std::to_string(port) + "/") {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    url += c == '\\' ? '/' : c;
  }
  const std::size_t authority_end = url.find_first_of("/?#");
  const std::string_view authority = std::string_view(url).substr(0, authority_end);
  const std::string_view rest = std::string_view(url).substr(authority_end);

  // User information ends at the last "@"; the user name at its first ":".
  std::string_view host_port = authority;
  bool has_user_name = false;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = authority.substr(0, at);
    has_user_name = !credentials.substr(0, credentials.find(':')).empty();
    host_port = authority.substr(at + 1);
  }

  std::string_view port_text;
  if (host_port.starts_with('[')) {
    const std::size_t close = host_port.find(']');
    if (close == std::string_view::npos) return HostUrlCheck::NotParsed;
    if (!boost::urls::parse_ipv6_address(host_port.substr(1, close - 1)))
      return HostUrlCheck::NotParsed;
    const std::string_view after = host_port.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return HostUrlCheck::NotParsed;
    port_text = after.empty() ? after : after.substr(1);
  } else {
    const std::size_t colon = host_port.find(':');
    if (!is_valid_domain_host(host_port.substr(0, colon))) return HostUrlCheck::NotParsed;
    port_text = colon == std::string_view::npos ? std::string_view() : host_port.substr(colon + 1);
  }
  if (!is_valid_port(port_text)) return HostUrlCheck::NotParsed;

  // Anything after the authority is a path, a query or a fragment.
  if (has_user_name || rest != "/") return HostUrlCheck::HasExtras;
  return HostUrlCheck::Ok;
}

}  // namespace torvek
