// poll_profile, poll_fleet and fleet_statuses through the dispatcher
// against fixture servers: replies, and polling in groups of 8.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/fleet.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::FixtureServer;

class PollingCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(has_keyring()) << "needs the keyring: run under scripts/session";
  }
  Fleet fleet;
};

TEST_F(PollingCommandsTest, StatusListsBeforeAnyPoll) {
  EXPECT_EQ(fleet.command("fleet_statuses", Json::object()).value, Json::array());
  EXPECT_EQ(fleet.command("poll_fleet", Json::object()).value, Json::array());
  EXPECT_TRUE(fleet.events.all().empty());
}

TEST_F(PollingCommandsTest, PollProfileRepliesTheNewStatus) {
  FixtureServer server;
  const std::string id = fleet.add(server);
  const Answer answer = fleet.command("poll_profile", {{"id", id}});
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value["state"], "Connected");
  EXPECT_EQ(answer.value["version"], "1.4.2");
  EXPECT_EQ(answer.value, Json::parse(to_json(*fleet.pool->status(id))));

  const Answer unknown = fleet.command("poll_profile", {{"id", "no-such-profile"}});
  ASSERT_TRUE(unknown.resolved);
  EXPECT_EQ(unknown.value["state"], "Error");
  EXPECT_EQ(unknown.value["error"], "프로필을 찾을 수 없습니다");
  EXPECT_EQ(fleet.events.states_of("no-such-profile"),
            (std::vector<std::string>{"Reconnecting", "Error"}));
}

// Nine profiles: eight polled together, the ninth only when all eight have
// finished, however long the slowest of them takes.
TEST_F(PollingCommandsTest, PollFleetPollsInGroupsOfEight) {
  std::vector<std::unique_ptr<FixtureServer>> servers;
  std::vector<std::string> ids;
  for (int i = 0; i < 9; ++i) {
    servers.push_back(std::make_unique<FixtureServer>());
    // Six round trips a poll that connects: 0.9 s for each of the first eight.
    servers.back()->set_reply_delay(std::chrono::milliseconds(i < 8 ? 150 : 20));
    ids.push_back(fleet.add(*servers.back(), "서버 " + std::to_string(i)));
  }
  const auto started = Clock::now();
  const Answer answer = fleet.command("poll_fleet", Json::object());
  const double took = seconds_since(started);
  ASSERT_TRUE(answer.resolved);

  // The reply: every status, sorted by id.
  ASSERT_EQ(answer.value.size(), 9u);
  std::vector<std::string> replied;
  for (const auto& status : answer.value) {
    EXPECT_EQ(status["state"], "Connected");
    replied.push_back(status["profileId"]);
  }
  std::vector<std::string> sorted_ids = ids;
  std::sort(sorted_ids.begin(), sorted_ids.end());
  EXPECT_EQ(replied, sorted_ids);

  // In the event order: each of the first eight began before any of them
  // ended, and the ninth began after the last of them ended.
  const auto events = fleet.events.all();
  auto first_event = [&](const std::string& id) {
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i].payload["profileId"] == id) return i;
    return events.size();
  };
  auto last_event = [&](const std::string& id) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i].payload["profileId"] == id) last = i;
    return last;
  };
  std::size_t latest_start = 0, earliest_end = events.size(), latest_end = 0;
  for (int i = 0; i < 8; ++i) {
    latest_start = std::max(latest_start, first_event(ids[i]));
    earliest_end = std::min(earliest_end, last_event(ids[i]));
    latest_end = std::max(latest_end, last_event(ids[i]));
    EXPECT_EQ(fleet.events.states_of(ids[i]).back(), "Connected");
  }
  EXPECT_LT(latest_start, earliest_end);
  EXPECT_GT(first_event(ids[8]), latest_end);
  EXPECT_EQ(servers[8]->tcp_accepts(), 1u);
  // Two groups, each as long as its slowest poll (0.9 s, then 0.12 s), not
  // the sum of all nine (over 7 s, however quiet the machine): room for a
  // busy machine below that.
  EXPECT_GT(took, 1.0);
  EXPECT_LT(took, 6.0);

  EXPECT_EQ(fleet.command("fleet_statuses", Json::object()).value, answer.value);
}

}  // namespace
}  // namespace torvek
