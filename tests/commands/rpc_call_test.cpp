// rpc_call through the dispatcher against a fixture server: the allow-list,
// the time-out handed on, the arguments on the wire and the results.
#include <gtest/gtest.h>

#include "support/fleet.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::FixtureServer;
using fixture::Peer;
using fixture::Request;
using fixture::Script;

// Each test gets one fixture server and one profile pointing at it, and sends its calls through
// the dispatcher under that profile's id.
class RpcCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp and gtest skips the test body, so no test runs with an empty
    // id.
    ASSERT_TRUE(has_keyring()) << "needs the keyring: run under scripts/session";
    id = fleet.add(server);
  }
  Answer rpc(Json call) { return fleet.command("rpc_call", {{"call", std::move(call)}}); }
  Json call_of(std::string domain, std::string op) {
    return {{"profileId", id}, {"domain", std::move(domain)}, {"op", std::move(op)}};
  }
  // Counts calls by searching the raw frame text, so it relies on JSON written without spaces;
  // frames of other methods are left out.
  std::size_t calls_seen() const {
    std::size_t n = 0;
    for (const auto& frame : server.frames())
      n += frame.payload.find(R"("method":"call")") != std::string::npos;
    return n;
  }

  // Declared before fleet, so it is destroyed after it and outlives the connections the fleet
  // holds to it.
  FixtureServer server;
  Fleet fleet;
  std::string id;
};

// The refused pairs differ from allowed ones by letter case, a trailing space or a missing suffix,
// which shows that the match is exact: network with firewall.ports passes, network with firewall
// does not.
TEST_F(RpcCallTest, OnlyAllowedPairsReachTheServer) {
  struct Case {
    const char* domain;
    const char* op;
  } refused[] = {{"Log", "audit"},      {"log", "Audit"},  {"network", "firewall"},
                 {"blacklist", "list"}, {"log", "audit "}, {"server", "time"}};
  for (const auto& c : refused) {
    const Answer answer = rpc(call_of(c.domain, c.op));
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value,
              std::string("RPC 오류: 허용되지 않는 RPC 호출입니다: ") + c.domain + "." + c.op);
  }
  // Refused before anything is touched: no connection, no status, no event.
  EXPECT_EQ(server.tcp_accepts(), 0u);
  EXPECT_TRUE(fleet.events.all().empty());
  EXPECT_TRUE(fleet.pool->statuses().empty());

  for (const auto& [domain, op] :
       {std::pair{"log", "audit"}, std::pair{"network", "firewall.ports"},
        std::pair{"whitelist", "remove"}}) {
    const Answer answer = rpc(call_of(domain, op));
    EXPECT_TRUE(answer.resolved) << answer.value;
    // The fixture's reply echoes what it received, so null shows how left-out arguments arrive.
    EXPECT_EQ(answer.value, Json({{"domain", domain}, {"op", op}, {"args", nullptr}}));
  }
  // Exactly the three allowed calls; a refused one that reached the wire would raise the count.
  EXPECT_EQ(calls_seen(), 3u);
}

// Byte order puts Z (0x5A) before a (0x61), then z (0x7A), and ü last because its UTF-8 form
// starts with 0xC3. Nested objects are sorted too, while arrays keep their order.
TEST_F(RpcCallTest, ArgumentsAreSentWithTheirKeysInByteOrder) {
  Json call = call_of("log", "audit");
  call["args"] =
      Json::parse(R"({"zone":"b","Zone":1,"a":{"y":[{"k":1,"b":2}],"b":null},"ü":true})");
  ASSERT_TRUE(rpc(call).resolved);
  // The whole frame is compared, including its id, so this must stay the first call on a fresh
  // connection.
  EXPECT_EQ(
      server.frames().back().payload,
      R"({"id":2,"method":"call","params":{"args":{"Zone":1,"a":{"b":null,"y":[{"b":2,"k":1}]},)"
      R"("zone":"b","ü":true},"domain":"log","op":"audit"}})");
}

TEST_F(RpcCallTest, TheServersResultComesBackUnchanged) {
  struct Case {
    const char* reply;
    Json expected;
  } cases[] = {
      {R"({"id":ID,"ok":true,"result":null})", nullptr},
      {R"({"id":ID,"ok":true,"result":"완료"})", "완료"},
      {R"({"id":ID,"ok":true,"result":[1,"a",{"b":false}]})",
       Json::parse(R"([1,"a",{"b":false}])")},
      {R"({"id":ID,"ok":true,"result":12.5})", 12.5},
      // No "result": the whole reply is the result.
      {R"({"id":ID,"ok":true,"items":[]})", Json::parse(R"({"id":0,"ok":true,"items":[]})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // Registering the same pair again takes over from the handler of the previous case.
    server.on_call("site", "list", [&](const Request& request, const Peer&) {
      std::string text = c.reply;
      // The reply has to carry the id of the request it answers, which is known only now. The
      // search is case-sensitive, so it finds the ID mark and not the "id" key.
      text.replace(text.find("ID"), 2, request.id.dump());
      return Script{fixture::send_text(text)};
    });
    const Answer answer = rpc(call_of("site", "list"));
    ASSERT_TRUE(answer.resolved) << answer.value;
    Json expected = c.expected;
    // When the whole reply comes back it includes the request's id, which depends on the calls
    // before it, so the 0 in the table is replaced by the id received.
    if (expected.is_object() && expected.contains("id")) expected["id"] = answer.value["id"];
    EXPECT_EQ(answer.value, expected);
  }
  server.on_call("site", "list", [](const Request& request, const Peer&) {
    return Script{fixture::send_json(fixture::error_reply(request.id, "사이트 없음"))};
  });
  // An error reply rejects the call, with the server's own text behind the RPC prefix.
  EXPECT_EQ(rpc(call_of("site", "list")).value, "RPC 오류: 사이트 없음");
}

TEST_F(RpcCallTest, TheTimeOutIsHandedOnAsGiven) {
  // Replies never come; the connection's limits here are 1 to 2 s, so the
  // time-out text shows what reached it: 0 stays 0 (raised to 1), and no
  // "timeoutSecs" means 30 (lowered to 2), as does 900.
  server.on_call("log", "ssh", [](const Request&, const Peer&) { return Script{}; });
  struct Case {
    Json timeout;
    const char* seconds;
  } cases[] = {{0, "1"}, {900, "2"}, {nullptr, "2"}};
  // Every case waits out its full limit, 1 + 2 + 2 seconds, so this test takes about 5 seconds.
  for (const auto& c : cases) {
    Json call = call_of("log", "ssh");
    // A null in the table means that the key is left out of the call, not sent as null.
    if (!c.timeout.is_null()) call["timeoutSecs"] = c.timeout;
    const Answer answer = rpc(call);
    EXPECT_FALSE(answer.resolved);
    EXPECT_TRUE(answer.value.get<std::string>().starts_with(
        std::string("RPC 오류: 응답 시간 초과(") + c.seconds + "초)"))
        << answer.value;
  }
  // Values that are no unsigned integer are refused by decoding, before the
  // allow-list is consulted.
  for (const Json& bad : {Json(-1), Json(2.5), Json("30")}) {
    // This pair would be refused by the allow-list with a different text, so the decoding error
    // below proves which check comes first.
    Json call = call_of("Not", "allowed");
    call["timeoutSecs"] = bad;
    const Answer answer = rpc(call);
    EXPECT_FALSE(answer.resolved);
    EXPECT_TRUE(
        answer.value.get<std::string>().starts_with("invalid args `call` for command `rpc_call`: "))
        << answer.value;
  }
}

TEST_F(RpcCallTest, AnUnknownProfilePassesTheGateAndFailsInThePool) {
  const Answer answer = rpc({{"profileId", "no-such-profile"}, {"domain", "log"}, {"op", "audit"}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.value, "프로필을 찾을 수 없습니다");
  // The pool announces the attempt before it finds the profile missing, and unlike poll_profile no
  // Error status follows.
  EXPECT_EQ(fleet.events.states_of("no-such-profile"), std::vector<std::string>{"Reconnecting"});
}

}  // namespace
}  // namespace torvek
