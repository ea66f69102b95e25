/*
 * Turns a host and port into TCP endpoints: `resolve` first parses the host as an address, which
 * needs no lookup, and passes only what fails to parse to `getaddrinfo` through `run_blocking`.
 */
#include "net/resolve.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/ip/address.hpp>

namespace torvek {

std::optional<Endpoints> literal_endpoints(const std::string& host, std::uint16_t port) {
  boost::system::error_code not_literal;
  const auto address = boost::asio::ip::make_address(host, not_literal);
  if (not_literal) return std::nullopt;
  return Endpoints{boost::asio::ip::tcp::endpoint(address, port)};
}

Result<Endpoints, std::string> look_up(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  // `errno` holds the reason only for EAI_SYSTEM; on failure there is no list to free.
  if (rc != 0) return std::string(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc));
  Endpoints endpoints;
  for (const addrinfo* at = found; at; at = at->ai_next) {
    if (at->ai_family == AF_INET || at->ai_family == AF_INET6) {
      boost::asio::ip::tcp::endpoint endpoint;
      // The copied sockaddr brings its own family and port, so a default (IPv4) endpoint can
      // become an IPv6 one; the family check keeps the length within its storage.
      std::memcpy(endpoint.data(), at->ai_addr, at->ai_addrlen);
      endpoints.push_back(endpoint);
    }
  }
  ::freeaddrinfo(found);
  if (endpoints.empty()) return std::string(net_text::kNoAddress);
  return endpoints;
}

Task<Result<Endpoints, std::string>> resolve(std::string host, std::uint16_t port) {
  if (auto literal = literal_endpoints(host, port)) co_return std::move(*literal);
  // Not built inside the co_await: g++ 12 mis-copies such lambdas.
  auto lookup = [host = std::move(host), port] { return look_up(host, port); };
  co_return co_await run_blocking(std::move(lookup));
}

}  // namespace torvek
