/*
 * Asks the system resolver for a host's stream addresses and copies the IPv4 and IPv6 ones, in the
 * order given, into endpoints that outlive the resolver's list.
 */
#include "rpc/resolve.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "rpc/protocol.hpp"

namespace torvek::rpc {

Result<Endpoints, std::string> look_up(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  // EAI_SYSTEM leaves the cause in errno; other codes have their own text.
  if (rc != 0) return std::string(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc));
  Endpoints endpoints;
  for (const addrinfo* at = found; at; at = at->ai_next) {
    if (at->ai_family == AF_INET || at->ai_family == AF_INET6) {
      boost::asio::ip::tcp::endpoint endpoint;
      // The resolver already wrote family, address and port, so the bytes are copied whole.
      std::memcpy(endpoint.data(), at->ai_addr, at->ai_addrlen);
      endpoints.push_back(endpoint);
    }
  }
  ::freeaddrinfo(found);
  if (endpoints.empty()) return std::string(rpc_text::kNoAddress);
  return endpoints;
}

}  // namespace torvek::rpc
