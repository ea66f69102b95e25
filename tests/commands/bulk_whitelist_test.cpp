// bulk_whitelist_add through the dispatcher against fixture servers: the
// operation's arguments, the results in the order asked, and all calls in
// flight together.
#include <gtest/gtest.h>

#include <mutex>

#include "support/fleet.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::FixtureServer;
using fixture::Peer;
using fixture::Request;
using fixture::Script;

// Each test gets a fleet of its own, adds fixture servers to it as profiles and sends the command
// through bulk(). What a server received is then read back with calls_to(), so both ends of the
// call are checked.
class BulkWhitelistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so without a keyring there is
    // this one message.
    ASSERT_TRUE(has_keyring()) << "needs the keyring: run under scripts/session";
  }
  Answer bulk(Json args) {
    return fleet.command("bulk_whitelist_add", {{"args", std::move(args)}});
  }
  // The "args" of every whitelist call the server received, in order.
  static std::vector<Json> calls_to(const FixtureServer& server) {
    std::vector<Json> out;
    for (const auto& frame : server.frames()) {
      auto json = Json::parse(frame.payload);
      if (json["method"] == "call") {
        // These are EXPECT checks because the ASSERT forms return without a value and do not
        // compile in a function that returns one.
        EXPECT_EQ(json["params"]["domain"], "whitelist");
        EXPECT_EQ(json["params"]["op"], "add");
        out.push_back(json["params"]["args"]);
      }
    }
    return out;
  }
  Fleet fleet;
};

TEST_F(BulkWhitelistTest, NoTargets) {
  const Answer answer = bulk({{"profileIds", Json::array()}, {"ip", "1.2.3.4"}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.value, "대상 서버를 선택하세요");
  // The command is refused before any profile changes state, so the page sees no event.
  EXPECT_TRUE(fleet.events.all().empty());
}

// A note that is absent or null gets the default text, while an empty one is sent as it is. An
// address that is absent, null or empty is left out of the call. Blanks are not trimmed: an
// address of one space is sent.
TEST_F(BulkWhitelistTest, NoteAndAddressRules) {
  FixtureServer server;
  const std::string id = fleet.add(server);
  struct Case {
    Json args;
    Json sent;
  } cases[] = {
      {{{"ip", "198.51.100.7"}}, {{"ip", "198.51.100.7"}, {"note", "데스크탑 긴급 복구"}}},
      {{{"ip", nullptr}, {"note", nullptr}}, {{"note", "데스크탑 긴급 복구"}}},
      {{{"ip", ""}, {"note", ""}}, {{"note", ""}}},
      {{{"note", "사무실"}}, {{"note", "사무실"}}},
      {{{"ip", " "}, {"note", " 메모 "}}, {{"ip", " "}, {"note", " 메모 "}}},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    args["profileIds"] = {id};
    const Answer answer = bulk(args);
    ASSERT_TRUE(answer.resolved) << answer.value;
    // One server receives the calls of all cases, so the newest call belongs to the current case.
    EXPECT_EQ(calls_to(server).back(), c.sent) << args;
    // The fixture echoes the arguments, which shows that the reply passes through to the page
    // unchanged.
    EXPECT_EQ(answer.value["results"][0]["result"]["args"], c.sent);
  }
  // On the wire the keys stand in byte order.
  EXPECT_NE(server.frames().back().payload.find(R"("args":{"ip":" ","note":" 메모 "})"),
            std::string::npos);
  // The array form: [profileIds, ip] and [profileIds, ip, note].
  ASSERT_TRUE(bulk(Json::array({Json::array({id}), "203.0.113.9"})).resolved);
  EXPECT_EQ(calls_to(server).back(), Json({{"ip", "203.0.113.9"}, {"note", "데스크탑 긴급 복구"}}));
}

TEST_F(BulkWhitelistTest, ResultsKeepTheOrderAskedWhateverFinishesFirst) {
  FixtureServer slow, failing, quick;
  // The delay makes the first profile finish after the others, so results listed by time of
  // completion would fail the comparison below.
  slow.set_reply_delay(300ms);
  failing.on_call("whitelist", "add", [](const Request& request, const Peer&) {
    return Script{fixture::send_json(fixture::error_reply(request.id, "이미 등록됨"))};
  });
  const std::string a = fleet.add(slow, "느림");
  const std::string b = fleet.add(failing, "실패");
  const std::string c = fleet.add(quick, "빠름");

  // "ghost" has no profile: its entry fails alone, with the id in place of a label, and the calls
  // around it still go out.
  const Answer answer = bulk({{"profileIds", {a, b, "ghost", c, a}}, {"ip", "192.0.2.1"}});
  ASSERT_TRUE(answer.resolved) << answer.value;
  const Json sent = {{"ip", "192.0.2.1"}, {"note", "데스크탑 긴급 복구"}};
  const Json echo = {{"args", sent}, {"domain", "whitelist"}, {"op", "add"}};
  const Json expected = {
      {"results",
       {{{"profileId", a}, {"label", "느림"}, {"ok", true}, {"result", echo}},
        {{"profileId", b}, {"label", "실패"}, {"ok", false}, {"error", "RPC 오류: 이미 등록됨"}},
        {{"profileId", "ghost"},
         {"label", "ghost"},
         {"ok", false},
         {"error", "프로필을 찾을 수 없습니다"}},
        {{"profileId", c}, {"label", "빠름"}, {"ok", true}, {"result", echo}},
        {{"profileId", a}, {"label", "느림"}, {"ok", true}, {"result", echo}}}}};
  EXPECT_EQ(answer.value, expected);
  EXPECT_EQ(calls_to(slow).size(), 2u);  // the same id twice: two calls, one connection
  EXPECT_EQ(slow.tcp_accepts(), 1u);
}

// Each server answers only once every server has received its call: the
// command succeeds only if all calls are in flight at once.
TEST_F(BulkWhitelistTest, AllCallsAreInFlightTogether) {
  constexpr int kServers = 4;
  // The servers share this list, so the handler locks it. Both are declared before the servers,
  // which are therefore destroyed first and cannot call a handler whose captures are gone.
  std::mutex mutex;
  std::vector<std::pair<Json, Peer>> waiting;
  auto hold_until_all = [&](const Request& request, const Peer& peer) {
    std::lock_guard lock(mutex);
    waiting.emplace_back(request.id, peer);
    // Earlier calls get an empty script and stay unanswered; the fourth arrival answers them all.
    // Calls made one after another would leave the first without its reply.
    if (waiting.size() == kServers) {
      for (auto& [id, from] : waiting)
        from.send({fixture::send_json(fixture::ok_reply(id, "추가됨"))});
    }
    return Script{};
  };
  std::vector<std::unique_ptr<FixtureServer>> servers;
  Json ids = Json::array();
  for (int i = 0; i < kServers; ++i) {
    servers.push_back(std::make_unique<FixtureServer>());
    servers.back()->on_call("whitelist", "add", hold_until_all);
    ids.push_back(fleet.add(*servers.back()));
  }
  const Answer answer = bulk({{"profileIds", ids}});
  ASSERT_TRUE(answer.resolved) << answer.value;
  for (const auto& result : answer.value["results"]) {
    EXPECT_EQ(result["ok"], true) << result;
    EXPECT_EQ(result["result"], "추가됨");
  }
}

}  // namespace
}  // namespace torvek
