#include "profiles/host_url.hpp"

#include <string>

#include "core/url.hpp"
#include "profiles/server_url.hpp"

namespace torvek {

HostUrlCheck check_host_url(std::string_view host, std::uint16_t port) {
  auto url = parse_url(server_base_url("http", host, port) + "/");
  if (!url) return HostUrlCheck::NotParsed;
  // Anything beyond the host and port: a user name, a path, a query or a fragment.
  if (!url->username.empty() || url->path != "/" || url->query || url->fragment)
    return HostUrlCheck::HasExtras;
  return HostUrlCheck::Ok;
}

}  // namespace torvek
