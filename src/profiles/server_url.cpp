/*
 * Builds the leading part of a server's URLs, bracketing bare IPv6 addresses so that their colons
 * are not taken for the port separator.
 */
#include "profiles/server_url.hpp"

#include "core/text.hpp"

namespace torvek {

std::string host_for_url(std::string_view host) {
  const std::string_view trimmed = text::trim(host);
  // "::1" becomes "[::1]", while "[::1]" is left alone.
  if (trimmed.find(':') != std::string_view::npos && !trimmed.starts_with('[')) {
    return "[" + std::string(trimmed) + "]";
  }
  return std::string(trimmed);
}

std::string server_base_url(std::string_view scheme, std::string_view host, std::uint16_t port) {
  return std::string(scheme) + "://" + host_for_url(host) + ":" + std::to_string(port);
}

}  // namespace torvek
