// Shared by the connection tests: opening connections to the fixture and
// running requests from the test's thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "fixture/block_on.hpp"
#include "fixture/fixture_server.hpp"
#include "net/fingerprint.hpp"
#include "rpc/rpc.hpp"

namespace torvek::test {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline constexpr const char* kToken = "desktop-token-1";

inline AppResult<std::shared_ptr<Connection>> open(const ServerProfile& profile,
                                                   const std::string& token = kToken,
                                                   ConnectLimits limits = {}) {
  return fixture::block_on(Connection::connect(profile, token, limits));
}

inline std::shared_ptr<Connection> open_ok(const ServerProfile& profile,
                                           ConnectLimits limits = {}) {
  auto connection = open(profile, kToken, limits);
  if (!connection.ok()) {
    ADD_FAILURE() << "connect failed: " << connection.error().debug();
    return nullptr;
  }
  return *connection;
}

inline AppResult<Json> request(const std::shared_ptr<Connection>& connection, std::string method,
                               Json params = Json::object(), std::uint64_t secs = 30) {
  return fixture::block_on(connection->request(std::move(method), std::move(params), secs));
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Requests are short in these tests; the shortest reply time-out the rule
// allows keeps a lost reply from costing seconds.
inline ConnectLimits quick_limits() {
  ConnectLimits limits;
  limits.request = {1, 2};
  return limits;
}

}  // namespace torvek::test
