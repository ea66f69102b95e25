// Whether a host typed into the server form makes a plain "http://{host}:{port}/"
// URL, judged the way the web's URL standard parses it (the form's check
// that no path, query or user name hides in the host field).
#pragma once

#include <cstdint>
#include <string_view>

namespace torvek {

enum class HostUrlCheck {
  Ok,
  NotParsed,  // no valid host and port: "host:123", a bad IPv6 address, a bad name
  HasExtras,  // parses, but with a path, query, fragment or user name
};

// `host` is the trimmed host text. A host holding ":" that does not begin
// with "[" is bracketed first, so a bare IPv6 address is accepted. The host
// is judged as the URL standard does: percent-decoded, international names
// converted with IDNA, forbidden code points refused, numeric hosts read as
// IPv4 addresses; the port must be decimal digits no larger than 65535.
HostUrlCheck check_host_url(std::string_view host, std::uint16_t port);

}  // namespace torvek
