#include "profiles/host_url.hpp"

#include <string>

#include "core/url.hpp"

namespace torvek {

HostUrlCheck check_host_url(std::string_view host, std::uint16_t port) {
  std::string h(host);
  if (h.find(':') != std::string::npos && !h.starts_with('[')) h = "[" + h + "]";
  auto url = parse_url("http://" + h + ":" + std::to_string(port) + "/");
  if (!url) return HostUrlCheck::NotParsed;
  // Anything beyond the host and port: a user name, a path, a query or a fragment.
  if (!url->username.empty() || url->path != "/" || url->query || url->fragment)
    return HostUrlCheck::HasExtras;
  return HostUrlCheck::Ok;
}

}  // namespace torvek
