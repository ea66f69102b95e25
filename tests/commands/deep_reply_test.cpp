// Replies nested deeper than the JSON limit, through the commands that carry
// a server's values to the page: such a frame is ignored like one that
// cannot be routed (its request ends by its time-out), the program goes on,
// and the other servers of the fleet are unaffected. A reply at the limit
// arrives whole through every command.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/json_limits.hpp"
#include "core/json_text.hpp"
#include "rpc/protocol.hpp"
#include "support/fleet.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::FixtureServer;

// The deepest result whose reply frame is still within the limit.
constexpr std::size_t kDeepest = JsonLimits::max_depth - 1;

Json nested_arrays(std::size_t levels) {
  return Json::parse(std::string(levels, '[') + std::string(levels, ']'));
}

FixtureServer deep_server(std::map<std::string, std::size_t> deep) {
  fixture::ServerFacts facts;
  facts.deep_replies = std::move(deep);
  return FixtureServer(with_facts(std::move(facts)));
}

class DeepReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(has_keyring()) << "needs the keyring: run under scripts/session";
    healthy_id = fleet.add(healthy, "healthy");
  }
  Answer rpc_call(const std::string& id) {
    return fleet.command(
        "rpc_call",
        {{"call",
          {{"profileId", id}, {"domain", "server"}, {"op", "version"}, {"timeoutSecs", 1}}}});
  }
  Answer bulk(const std::vector<std::string>& ids) {
    return fleet.command("bulk_whitelist_add",
                         {{"args", {{"profileIds", ids}, {"ip", "198.51.100.9"}}}});
  }
  void expect_healthy_polls() {
    const Json status = fleet.command("poll_profile", {{"id", healthy_id}}).value;
    EXPECT_EQ(status["state"], "Connected");
    EXPECT_EQ(status["version"], "1.4.2");
  }

  Fleet fleet;
  FixtureServer healthy;
  std::string healthy_id;
};

TEST_F(DeepReplyTest, TooDeepRepliesEndByTheTimeOutAndTheFleetGoesOn) {
  const std::string timed_out = "RPC 오류: " + reply_timeout_text(1);
  for (std::size_t levels : {kDeepest + 1, std::size_t{10'000}, std::size_t{100'000}}) {
    SCOPED_TRACE(levels);
    auto deep = deep_server({{"server.version", levels}, {"call", levels}});
    const std::string id = fleet.add(deep, "deep");

    // A poll waits out the version, keeps every other answer, ends Connected.
    const Json status = fleet.command("poll_profile", {{"id", id}}).value;
    EXPECT_EQ(status["state"], "Connected");
    EXPECT_TRUE(status["version"].is_null());
    EXPECT_EQ(status["selfIp"], "203.0.113.7");
    EXPECT_TRUE(status["serverTime"].is_number_integer());

    const Answer call = rpc_call(id);
    EXPECT_FALSE(call.resolved);
    EXPECT_EQ(call.value, timed_out);

    // Bulk: the deep server's element fails by its time-out; the other succeeds.
    const Json results = bulk({id, healthy_id}).value["results"];
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]["ok"], false);
    EXPECT_EQ(results[0]["error"], "RPC 오류: " + reply_timeout_text(2));
    EXPECT_EQ(results[1]["ok"], true);

    expect_healthy_polls();
    ASSERT_TRUE(fleet.command("delete_profile", {{"id", id}}).resolved);
  }
}

TEST_F(DeepReplyTest, ATooDeepFirstPingFailsTheConnectByItsTimeOut) {
  auto deep = deep_server({{"ping", 100'000}});
  const std::string id = fleet.add(deep, "deep ping");
  // Both polled together, as the page does at start.
  const Json statuses = fleet.command("poll_fleet", Json::object()).value;
  ASSERT_EQ(statuses.size(), 2u);
  for (const Json& status : statuses) {
    if (status["profileId"] == id) {
      EXPECT_EQ(status["state"], "Error");
      EXPECT_EQ(status["error"], "RPC 오류: " + reply_timeout_text(1));
    } else {
      EXPECT_EQ(status["state"], "Connected");
      EXPECT_EQ(status["version"], "1.4.2");
    }
  }
  EXPECT_EQ(fleet.events.states_of(id),
            (std::vector<std::string>{"Reconnecting", "Error", "Error"}));
  // The healthy server's poll ended while the deep one still waited.
  const auto events = fleet.events.all();
  auto first = [&](const std::function<bool(const Json&)>& matches) {
    return std::find_if(events.begin(), events.end(),
                        [&](const EventLog::Event& event) { return matches(event.payload); });
  };
  const auto healthy_polled = first([&](const Json& status) {
    return status["profileId"] == healthy_id && status["serverTime"].is_number();
  });
  const auto deep_failed = first(
      [&](const Json& status) { return status["profileId"] == id && status["state"] == "Error"; });
  ASSERT_NE(deep_failed, events.end());
  EXPECT_LT(healthy_polled, deep_failed);
}

TEST_F(DeepReplyTest, RepliesAtTheLimitArriveWholeThroughEveryCommand) {
  auto deep = deep_server({{"server.version", kDeepest}, {"call", kDeepest}});
  const std::string id = fleet.add(deep, "deepest");
  const Json value = nested_arrays(kDeepest);

  const Json status = fleet.command("poll_profile", {{"id", id}}).value;
  EXPECT_EQ(status["state"], "Connected");
  EXPECT_EQ(status["version"], compact_json(value));

  const Answer call = rpc_call(id);
  EXPECT_TRUE(call.resolved);
  EXPECT_EQ(call.value, value);

  const Json results = bulk({id, healthy_id}).value["results"];
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["result"], value);
  EXPECT_EQ(results[1]["ok"], true);

  Json form = {{"label", "form"},       {"host", deep.address()},       {"port", deep.port()},
               {"useTls", false},       {"trustMode", "AcceptInvalid"}, {"certSha256", nullptr},
               {"tags", Json::array()}, {"token", "typed-token"}};
  const Answer tested = fleet.command("test_profile_connection", {{"args", form}});
  ASSERT_TRUE(tested.resolved) << tested.value;
  EXPECT_EQ(tested.value["version"], value);
  EXPECT_EQ(tested.value["ping"], "pong");
}

}  // namespace
}  // namespace torvek
