// URLs of the special schemes ws, wss, http and https, parsed the way the
// web's URL standard does it: tabs and line breaks dropped, a backslash
// taken for a slash, host names percent-decoded, converted from their
// international form to ASCII and lower-cased, numeric hosts read as IPv4
// addresses, IPv6 addresses checked and written in their short form, the
// port checked (decimal, at most 65535) and dropped when it is the scheme's
// default, blanks, control and non-ASCII bytes of the path and the query
// percent-encoded. Used for the server connection, the backup download and the
// server form's host check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace torvek {

struct ParsedUrl {
  std::string scheme;    // lower case
  std::string username;  // of the user information; empty without
  std::string host;      // a name, dotted IPv4, or "[IPv6]"
  bool host_is_ip = false;
  std::optional<std::uint16_t> port;    // absent when it is the scheme's default
  std::string path;                     // at least "/"
  std::optional<std::string> query;     // after "?", without it
  std::optional<std::string> fragment;  // after "#", without it
  std::string target;                   // path and query, as a request line carries them

  std::uint16_t port_or_default() const noexcept;
  // The host without IPv6 brackets, as resolvers and certificate checks take it.
  std::string bare_host() const;
  // host[:port], as the "Host" header carries it.
  std::string authority() const;
  // scheme://authority/target (no user information, no fragment).
  std::string text() const;
};

// The parser's error text ("empty host", "invalid port number", "invalid
// IPv6 address", ...).
struct UrlError {
  std::string text;
  friend bool operator==(const UrlError&, const UrlError&) = default;
};

Result<ParsedUrl, UrlError> parse_url(std::string_view text);

}  // namespace torvek
