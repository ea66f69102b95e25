// The start of every URL of a server, "{scheme}://{host}:{port}", shared by
// the connection's endpoint, the backup download and the server form's host
// check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvek {

// The profile's host as it stands in a URL: trimmed of Unicode white space,
// and put in brackets when it holds ':' and does not begin with '['.
std::string host_for_url(std::string_view host);

// "{scheme}://{host_for_url(host)}:{port}", with no path.
std::string server_base_url(std::string_view scheme, std::string_view host, std::uint16_t port);

}  // namespace torvek
