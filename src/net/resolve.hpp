// Name resolution shared by the connection, the certificate probe and the
// backup download: a literal address as it stands, a name through the
// system resolver, its addresses in the resolver's order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "core/result.hpp"
#include "core/runtime.hpp"

namespace torvek {

using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

namespace net_text {
// The resolver found the name but gave no address.
inline constexpr std::string_view kNoAddress = "could not resolve to any address";
}  // namespace net_text

// The one endpoint of a host written as an IPv4 or IPv6 address (without
// brackets); nothing for a name.
std::optional<Endpoints> literal_endpoints(const std::string& host, std::uint16_t port);

// Blocking (run it on the blocking pool): the IPv4 and IPv6 addresses of
// `host` (a name, or an address written without brackets), or the
// resolver's error text; `kNoAddress` when it gives none.
Result<Endpoints, std::string> look_up(const std::string& host, std::uint16_t port);

// A literal address directly, a name looked up on the blocking pool.
Task<Result<Endpoints, std::string>> resolve(std::string host, std::uint16_t port);

}  // namespace torvek
