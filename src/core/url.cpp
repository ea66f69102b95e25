/*
 * Cuts a cleaned copy of the URL text from left to right into scheme, authority and tail, and
 * stops at the first part that is not acceptable. The host takes its own path: brackets select
 * IPv6, while anything else is decoded, brought to ASCII, checked for forbidden bytes and only
 * then tested for being numeric. The normalized pieces end up in a ParsedUrl, whose methods join
 * them again without further checks. The helpers work on their arguments alone and share no state.
 */
#include "core/url.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <arpa/inet.h>
#include <idn2.h>

#include "core/text.hpp"

namespace torvek {

namespace {

// Expects the scheme in lower case. parse_url also uses the empty result as its test for an
// unsupported scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "ws" || scheme == "http") return 80;
  if (scheme == "wss" || scheme == "https") return 443;
  return std::nullopt;
}

bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Applied after percent-decoding, so a delimiter written as an escape is found too: "a%2Fb"
// decodes to "a/b" and is refused.
bool is_forbidden_domain_byte(unsigned char c) noexcept {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// One part of a numeric host: decimal, octal (leading 0) or hexadecimal (0x).
std::optional<std::uint64_t> parse_ipv4_part(std::string_view part) {
  // An empty part is no number, which makes parse_ipv4 refuse a host such as "1..2".
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  // Reached with nothing left only for a bare "0x", which counts as zero; a lone "0" stays decimal
  // because the octal branch needs two characters.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = base == 16 ? text::hex_digit_value(c) : (is_ascii_digit(c) ? c - '0' : -1);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + static_cast<std::uint64_t>(digit);
    // Stopping here keeps the 64-bit product from overflowing on long input. The returned 2^32
    // fails the range checks of parse_ipv4 in whichever position it stands.
    if (value > 0xFFFFFFFFull) return 0x100000000ull;  // out of range either way
  }
  return value;
}

// The host's labels between its dots, empty ones included.
std::vector<std::string_view> labels_of(std::string_view host) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    // Without a further dot the count is npos and takes the rest of the host. An empty host
    // therefore gives one empty label, and callers may use back() without a check.
    labels.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return labels;
}

// Whether the host's last label is a number, which makes it an IPv4 address.
bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> labels = labels_of(host);
  // One trailing dot is ignored, so "1.2.3.4." is still numeric. "a.." keeps an empty last label
  // after the removal and is not.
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
  std::vector<std::string_view> parts = labels_of(host);
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  // With one to four parts, the shift that computes `limit` stays between 8 and 32 bits.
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
  // Reading the address into binary and printing it again gives equal addresses one spelling:
  // "0:0:0:0:0:0:0:1" becomes "[::1]".
  if (inet_pton(AF_INET6, text.c_str(), &address) != 1) return std::nullopt;
  std::array<char, INET6_ADDRSTRLEN> out{};
  inet_ntop(AF_INET6, &address, out.data(), out.size());
  return std::string("[") + out.data() + "]";
}

// The bytes that the URL standard writes as "%XX" in a path and in the query
// of these schemes: C0 controls, the blank, '"', '<', '>', DEL and every
// non-ASCII byte; in a path also '`', '{' and '}', in a query also '\''.
// ('?' and '#' never reach either: they end the path and the query.)
bool encoded_in_path(unsigned char c) noexcept {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' ||
         c == '}';
}

bool encoded_in_query(unsigned char c) noexcept {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\'';
}

struct ParsedHost {
  std::string text;
  bool is_ip = false;
};

Result<ParsedHost, UrlError> parse_host(std::string_view input) {
  // Brackets are looked for before decoding, so an escaped "%5B" does not select IPv6; it decodes
  // to a forbidden byte and is refused below.
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return UrlError{"invalid IPv6 address"};
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return UrlError{"invalid IPv6 address"};
    return ParsedHost{std::move(*v6), true};
  }
  if (input.empty()) return UrlError{"empty host"};
  std::string domain = text::percent_decode(input);
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::transform(domain.begin(), domain.end(), domain.begin(), ascii_lower);
  } else {
    char* converted = nullptr;
    const int rc =
        idn2_to_ascii_8z(domain.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK || !converted) return UrlError{"invalid international domain name"};
    // libidn2 allocated the result, so it is copied before it is released.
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
  // The 443 applies only to a scheme outside the four known ones, for example in a
  // default-constructed object; parse_url lets no such scheme through.
  return port ? *port : default_port(scheme).value_or(443);
}

std::string ParsedUrl::bare_host() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

std::string ParsedUrl::authority() const {
  // An IPv6 host keeps its brackets here, which separate its colons from the port's, as in
  // "[::1]:8080".
  return port ? host + ":" + std::to_string(*port) : host;
}

// parse_url leaves `target` starting with '/', so no separator is added.
std::string ParsedUrl::text() const { return scheme + "://" + authority() + target; }

Result<ParsedUrl, UrlError> parse_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces are no part of a URL; tabs
  // and line breaks inside it are dropped.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  // The views taken from here on point into `cleaned`, which must stay alive and unchanged until
  // the end; the result holds strings of its own.
  const std::string_view text = cleaned;

  ParsedUrl url;
  const std::size_t colon = text.find(':');
  // The order of the tests matters: text[0] is read only after a colon was found, so the text is
  // not empty.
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

  // User information ends at the last '@'; the user name at its first ':'.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    // For "u:p@q@h" the credentials are "u:p@q", the user name is "u" and the host is "h". The
    // part after the ':' is not stored, and the name is kept as written, escapes included.
    const std::string_view credentials = authority.substr(0, at);
    url.username = std::string(credentials.substr(0, credentials.find(':')));
    authority.remove_prefix(at + 1);
  }

  // The port follows the first ':' outside brackets.
  std::size_t port_colon = std::string_view::npos;
  // Tracks brackets so that the colons of an IPv6 address are passed over: in "[::1]:8080" the
  // port's colon is the one at index 5.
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
    // A colon with nothing after it, as in "host:", is accepted and means the scheme's default
    // port.
    if (!port_text.empty()) {
      std::uint32_t port = 0;
      for (char c : port_text) {
        if (!is_ascii_digit(c)) return UrlError{"invalid port number"};
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested after each digit, so the value never exceeds 655359 and cannot overflow, however
        // many digits follow.
        if (port > 65535) return UrlError{"invalid port number"};
      }
      // Compared as a number, so "0443" is dropped for https just as "443" is.
      if (port != *scheme_port) url.port = static_cast<std::uint16_t>(port);
    }
  }
  if (host_text.empty()) return UrlError{"empty host"};
  auto host = parse_host(host_text);
  if (!host) return std::move(host).error();
  url.host = std::move(host->text);
  url.host_is_ip = host->is_ip;

  // Path, query and fragment; the fragment never reaches the server.
  if (const std::size_t hash = tail.find('#'); hash != std::string_view::npos) {
    // The fragment is removed before the query is looked for, because a '?' after the '#' belongs
    // to it: "/a#b?c" has no query. It is stored without encoding.
    url.fragment = std::string(tail.substr(hash + 1));
    tail = tail.substr(0, hash);
  }
  if (const std::size_t question = tail.find('?'); question != std::string_view::npos) {
    // '%' is in neither set of encoded bytes, so existing escapes are not encoded twice: "a b%20c"
    // becomes "a%20b%20c".
    url.query = text::percent_encode(tail.substr(question + 1), encoded_in_query);
    tail = tail.substr(0, question);
  }
  url.path = text::percent_encode(tail, encoded_in_path);
  // Encoding leaves backslashes alone, so they are still here to be turned. The query has already
  // been split off and keeps its own.
  std::replace(url.path.begin(), url.path.end(), '\\', '/');
  if (url.path.empty()) url.path = "/";
  url.target = url.query ? url.path + "?" + *url.query : url.path;
  return url;
}

}  // namespace torvek
