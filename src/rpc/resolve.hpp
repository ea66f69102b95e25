// Name resolution shared by the connection, the certificate probe and the
// backup download: the system resolver's addresses of a host, in its order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "lib/result.hpp"

namespace torvek::rpc {

using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

// Blocking (run it on the blocking pool): the IPv4 and IPv6 addresses of
// `host` (a name, or an address written without brackets), or the
// resolver's error text; "could not resolve to any address" when it gives none.
Result<Endpoints, std::string> look_up(const std::string& host, std::uint16_t port);

}  // namespace torvek::rpc
