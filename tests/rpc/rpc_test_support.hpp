// Shared by the connection tests: opening connections to the fixture and
// running requests from the test's thread.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture/block_on.hpp"
#include "fixture/fixture_server.hpp"
#include "fixture/test_pki.hpp"
#include "net/fingerprint.hpp"
#include "rpc/rpc.hpp"

namespace torvek::test {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline constexpr const char* kToken = "desktop-token-1";

// The hostile tests' bounds for a hang: how long a test waits for a step,
// and the seconds within which a request ends "at once" (by its
// connection's end, long before its time-out); on a quiet machine either
// takes milliseconds.
inline constexpr auto kHang = 30s;
inline constexpr double kAtOnce = 15.0;  // seconds

// Strict mode trusts what OpenSSL's default paths hold: here the test CA,
// set up once for the whole test program.
class TrustTestCa : public ::testing::Environment {
 public:
  void SetUp() override { fixture::trust_test_ca(); }
};
inline const auto* const kTrustTestCa = ::testing::AddGlobalTestEnvironment(new TrustTestCa);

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

// Starts a request on the runtime without waiting for it.
inline std::future<AppResult<Json>> start(const std::shared_ptr<Connection>& connection,
                                          std::string method, Json params = Json::object(),
                                          std::uint64_t secs = 30) {
  return std::async(std::launch::async, [=] { return request(connection, method, params, secs); });
}

// What every waiting request gets when the connection ends under it.
inline const AppError kSessionClosed = AppError::connect("세션이 종료되었습니다");

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a close (or anything) off the test's thread and returns its seconds:
// work that hangs past `bound` is set free by `unstick` (a server that
// stops) instead of ending the test program.
template <class Unstick>
double time_until_done(const std::function<void()>& work, std::chrono::seconds bound,
                       Unstick unstick) {
  const auto began = Clock::now();
  auto done = std::async(std::launch::async, work);
  if (done.wait_for(bound) != std::future_status::ready) unstick();
  done.get();
  return seconds_since(began);
}

// A request's result and the seconds from its start to its end.
struct Ended {
  AppResult<Json> result;
  double seconds = 0;
};

// Starts a request now and times it.
inline std::future<Ended> start_timed(const std::shared_ptr<Connection>& connection,
                                      std::string method, Json params = Json::object(),
                                      std::uint64_t secs = 30) {
  const auto began = Clock::now();
  return std::async(std::launch::async, [=] {
    auto result = request(connection, method, params, secs);
    return Ended{std::move(result), seconds_since(began)};
  });
}

// Every result: those not in by `deadline` are set free by `unstick` (a
// server that resets its connections), so that a test of a hang ends too,
// and their seconds show how late they were.
template <class Unstick>
std::vector<Ended> collect(std::vector<std::future<Ended>>& futures, Clock::time_point deadline,
                           Unstick unstick) {
  bool late = false;
  for (auto& future : futures) late |= future.wait_until(deadline) != std::future_status::ready;
  if (late) unstick();
  std::vector<Ended> ended;
  for (auto& future : futures) ended.push_back(future.get());
  return ended;
}

// Requests are short in these tests; the shortest reply time-out the rule
// allows keeps a lost reply from costing seconds.
inline ConnectLimits quick_limits() {
  ConnectLimits limits;
  limits.request = {1, 2};
  return limits;
}

}  // namespace torvek::test
