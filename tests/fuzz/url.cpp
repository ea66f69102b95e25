// The URL parser: every URL it accepts is written out by text() as a URL
// that parses back to the same parts, and the request target it gives
// carries no raw blank or control byte.
#include "core/url.hpp"
#include "fuzz_check.hpp"

using namespace torvek;

namespace {

bool has_raw_control_or_blank(std::string_view text) {
  for (const char c : text) {
    // char may be signed: without the cast, byte 0xEA would be -22 and count as a control byte.
    // With it, bytes from 0x80 up pass.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto url = parse_url(fuzz::as_text(data, size));
  // Refusing an input is a normal outcome; it only owes a reason, and the checks below need a
  // parsed URL.
  if (!url) {
    fuzz::require(!url.error().text.empty(), "error without a text");
    return 0;
  }
  fuzz::require(!url->host.empty(), "empty host accepted");
  fuzz::require(url->path.starts_with('/'), "path does not begin with '/'");
  fuzz::require(!has_raw_control_or_blank(url->path), "raw blank or control byte in the path");
  fuzz::require(!url->query || !has_raw_control_or_blank(*url->query),
                "raw blank or control byte in the query");
  // A query that is present but empty keeps its question mark: path "/a" gives "/a?" with it and
  // "/a" without.
  fuzz::require(url->target == (url->query ? url->path + "?" + *url->query : url->path),
                "target is not path and query");
  const std::uint16_t scheme_port = url->scheme == "ws" || url->scheme == "http" ? 80 : 443;
  // For ws, an explicit port 80 must come out as no port, while 443 may stay.
  fuzz::require(!url->port || *url->port != scheme_port, "the scheme's default port kept");

  const std::string written = url->text();
  auto again = parse_url(written);
  fuzz::require(again.ok(), "the written URL does not parse");
  fuzz::require(again->scheme == url->scheme, "scheme changed");
  fuzz::require(again->host == url->host && again->host_is_ip == url->host_is_ip, "host changed");
  fuzz::require(again->port == url->port, "port changed");
  fuzz::require(again->path == url->path, "path changed");
  fuzz::require(again->query == url->query, "query changed");
  fuzz::require(again->target == url->target, "target changed");
  // The first parse may hold a user or a fragment, but text() must drop both, so they are required
  // to be absent here instead of being compared.
  fuzz::require(again->username.empty() && !again->fragment, "written URL has user or fragment");
  fuzz::require(again->text() == written, "written URL is written differently");
  return 0;
}
