// Polling one server against fixture servers over real sockets: the five
// requests, how their replies are read, and what each failure leaves.
#include <gtest/gtest.h>

#include <atomic>

#include "rpc/connection.hpp"
#include "support/fleet.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::FixtureServer;
using fixture::Peer;
using fixture::Request;
using fixture::Script;

// A reply written exactly as given, so that number literals reach the
// client as typed.
Script raw_result(const Json& id, const std::string& result) {
  // Built as text, not through Json: id 3 with `{"time":1.0}` gives
  // `{"id":3,"ok":true,"result":{"time":1.0}}`.
  return {fixture::send_text(R"({"id":)" + id.dump() + R"(,"ok":true,"result":)" + result + "}")};
}

class PollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(has_keyring()) << "needs the keyring: run under scripts/session";
  }
  FleetStatus poll(const std::string& id, bool allow_retry = true) {
    return block_on(poll_one(fleet.pool, id, allow_retry));
  }
  // In order of arrival and with the connect's own ping included, so a fresh connect and a poll
  // that stops at its ping give two entries.
  static std::vector<std::string> methods(const FixtureServer& server) {
    std::vector<std::string> out;
    for (const auto& frame : server.frames()) out.push_back(Json::parse(frame.payload)["method"]);
    return out;
  }

  ManualClock clock;
  // The store's UTC clock counts calls, so that a later mark is a later time.
  std::atomic<int> utc_ticks{0};
  // Declared last because its options capture `this` and count with `utc_ticks`: the counter
  // exists before the store first asks for the time and is destroyed after the fleet.
  Fleet fleet{quick_limits(), clock.pool_clock(), [this] {
                ProfileStoreOptions options;
                options.clock.utc = [this] {
                  // The first call gives 1700000000, the second 1700000001, so times taken by
                  // separate calls differ.
                  return UtcTime(std::chrono::seconds(1'700'000'000 + utc_ticks++));
                };
                return options;
              }()};
};

// Six frames for five requests: the connect sends a ping of its own, then the poll sends ping,
// ip.self, server.version, server.time and server.status on the same connection.
TEST_F(PollTest, FiveRequestsInOrderOnAFreshConnection) {
  fixture::ServerFacts facts;
  facts.time = 1'712'345'678;
  FixtureServer server(with_facts(facts));
  const std::string id = fleet.add(server);
  const FleetStatus status = poll(id);

  EXPECT_EQ(status.state, ConnState::Connected);
  EXPECT_EQ(status.version, "1.4.2");
  EXPECT_EQ(status.self_ip, "203.0.113.7");
  EXPECT_EQ(status.server_time, 1'712'345'678);
  EXPECT_FALSE(status.error.has_value());
  ASSERT_TRUE(status.last_ok_at.has_value());
  EXPECT_EQ(fleet.pool->status(id), status);

  const auto frames = server.frames();
  const char* expected[] = {"ping",           "ping",        "ip.self",
                            "server.version", "server.time", "server.status"};
  ASSERT_EQ(frames.size(), 6u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Compared as text, so key order and the empty `params` count too; i = 2 expects
    // `{"id":3,"method":"ip.self","params":{}}`.
    EXPECT_EQ(frames[i].payload, R"({"id":)" + std::to_string(i + 1) + R"(,"method":")" +
                                     expected[i] + R"(","params":{}})");
  }
  // The connect gives the first two states, the finished poll the second `Connected`.
  EXPECT_EQ(fleet.events.states_of(id),
            (std::vector<std::string>{"Reconnecting", "Connected", "Connected"}));
  EXPECT_EQ(fleet.events.of(id).back(), Json::parse(to_json(status)));
  EXPECT_EQ(block_on(fleet.store->find(id))->last_status, "connected");
}

// The version is `current` if that is a string; without a `current`, it is a string `version`;
// otherwise it is the whole result as compact JSON. A `current` of 5 therefore does not fall back
// to the `version` beside it. The time must be a JSON integer that fits 64 signed bits: 1.0, 1e3
// and a quoted number are dropped, 9223372036854775807 is kept and one more is absent.
TEST_F(PollTest, HowVersionAndServerTimeAreRead) {
  FixtureServer server;
  const std::string id = fleet.add(server);
  struct Case {
    std::string version_result;
    std::optional<std::string> version;
    std::string time_result;
    std::optional<std::int64_t> time;
  } cases[] = {
      {R"({"current":"2.0.1","version":"x"})", "2.0.1", R"({"time":1700000000})", 1700000000},
      {R"({"version":"3.1"})", "3.1", R"({"time":-5})", -5},
      {R"({"current":5,"version":"3.1"})", R"({"current":5,"version":"3.1"})", R"({"time":1.0})",
       std::nullopt},
      {R"("9.9")", R"("9.9")", R"({"time":1e3})", std::nullopt},
      {R"({"other":[1, 2]})", R"({"other":[1,2]})", R"({"time":"1700000000"})", std::nullopt},
      {"null", "null", R"({"time":9223372036854775808})", std::nullopt},
      {R"({"current":null})", R"({"current":null})", R"({"time":9223372036854775807})",
       9223372036854775807},
      {"[]", "[]", R"([1700000000])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version_result + " / " + c.time_result);
    server.on_method("server.version", [&](const Request& request, const Peer&) {
      return raw_result(request.id, c.version_result);
    });
    server.on_method("server.time", [&](const Request& request, const Peer&) {
      return raw_result(request.id, c.time_result);
    });
    const FleetStatus status = poll(id);
    // A time that cannot be read costs only that value, not the poll's success.
    EXPECT_EQ(status.state, ConnState::Connected);
    EXPECT_EQ(status.version, c.version);
    EXPECT_EQ(status.server_time, c.time);
  }
  EXPECT_EQ(server.tcp_accepts(), 1u);
}

// The connect stores its failure and the poll stores the same status again, hence two equal
// `Error` events after `Reconnecting`.
TEST_F(PollTest, AFailedConnectIsStoredTwice) {
  FixtureServer server;
  server.set_plan(fixture::ConnectionPlan{.upgrade_status = 500});
  const std::string id = fleet.add(server);
  const FleetStatus status = poll(id);
  EXPECT_EQ(status.state, ConnState::Error);
  ASSERT_TRUE(status.error.has_value());
  EXPECT_TRUE(status.error->starts_with("연결 실패: ")) << *status.error;
  const auto events = fleet.events.of(id);
  ASSERT_EQ(fleet.events.states_of(id),
            (std::vector<std::string>{"Reconnecting", "Error", "Error"}));
  EXPECT_EQ(events[1], events[2]);
  EXPECT_EQ(block_on(fleet.store->find(id))->last_status, "error");

  // An id that the store does not know gets one `Error` only, and its text has no connect prefix.
  const FleetStatus unknown = poll("no-such-profile");
  EXPECT_EQ(unknown.error, "프로필을 찾을 수 없습니다");
  EXPECT_EQ(fleet.events.states_of("no-such-profile"),
            (std::vector<std::string>{"Reconnecting", "Error"}));
}

// A "ping" that fails without a lost connection (an "ok": false) ends the
// poll at once as `Error`: the server is not reported alive. (No reply in
// time: ended_connection_test.cpp.)
TEST_F(PollTest, APingThatIsNotAnsweredEndsThePollAsError) {
  struct Case {
    const char* what;
    fixture::Responder ping;
    std::string error_prefix;
  } cases[] = {
      {"ok false",
       [](const Request& request, const Peer&) -> std::optional<Script> {
         if (request.id == 1) return std::nullopt;  // the connect's own ping
         return Script{fixture::send_json(fixture::error_reply(request.id, "점검 중"))};
       },
       "RPC 오류: 점검 중"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureServer server;
    server.on_method("ping", c.ping);
    const std::string id = fleet.add(server);
    ASSERT_TRUE(block_on(fleet.pool->get_or_connect(id)).ok());
    // Taken after the connect. The UTC clock moves on at each call, so a mark made by the poll
    // would show as a different time.
    const auto seen = block_on(fleet.store->find(id))->last_seen_at;
    clock.advance(10s);
    fleet.events.clear();

    const FleetStatus status = poll(id);
    EXPECT_EQ(status.state, ConnState::Error);
    ASSERT_TRUE(status.error.has_value());
    EXPECT_TRUE(status.error->starts_with(c.error_prefix)) << *status.error;
    EXPECT_FALSE(status.last_ok_at.has_value());
    // No `Disconnected` and no `Reconnecting`: the refused ping leaves the connection in the pool,
    // and the poll uses the one already open.
    EXPECT_EQ(fleet.events.states_of(id), std::vector<std::string>{"Error"});
    EXPECT_EQ(block_on(fleet.store->find(id))->last_seen_at, seen);  // not marked
    // The connect's ping and the poll's: the other four requests are not sent, and the ping is not
    // repeated.
    EXPECT_EQ(methods(server), (std::vector<std::string>{"ping", "ping"}));
    // Not touched either: idle since the connect, so the idle close at the
    // limit counted from the connect takes it.
    clock.advance(fleet.pool->limits().idle_limit - 10s);
    // Exactly the idle limit has passed since the connect. Had the failed poll counted as use, the
    // connection would be 10 s short of it and would stay.
    block_on(fleet.pool->close_idle());
    EXPECT_EQ(block_on(fleet.pool->lookup(id)), nullptr);
  }
}

TEST_F(PollTest, OtherRequestsThatFailLeaveTheirValuesAbsent) {
  FixtureServer server;
  server.set_responder([](const Request& request, const Peer&) -> std::optional<Script> {
    // The ping gets the default reply, so only the four value requests are refused; the poll still
    // counts as a success and sets the last-ok time.
    if (request.method == "ping") return std::nullopt;
    return Script{fixture::send_json(fixture::error_reply(request.id, "권한 없음"))};
  });
  const std::string id = fleet.add(server);
  const FleetStatus status = poll(id);
  EXPECT_EQ(status.state, ConnState::Connected);
  EXPECT_FALSE(status.version || status.self_ip || status.server_time || status.error);
  EXPECT_TRUE(status.last_ok_at.has_value());
}

TEST_F(PollTest, AConnectionClosedSinceTheLastPollIsReplacedOnce) {
  FixtureServer server;
  const std::string id = fleet.add(server);
  ASSERT_EQ(poll(id).state, ConnState::Connected);
  server.send(0, {fixture::close_frame()});
  ASSERT_TRUE(server.wait_for_end(0));
  // The pool drops it by itself, before any poll.
  ASSERT_TRUE(eventually([&] { return fleet.pool->status(id)->state == ConnState::Disconnected; }));
  fleet.events.clear();

  const FleetStatus status = poll(id);
  EXPECT_EQ(status.state, ConnState::Connected);
  EXPECT_EQ(status.version, "1.4.2");
  // The old connection was gone before the poll, so no `Disconnected` comes here and the poll
  // connects once.
  EXPECT_EQ(fleet.events.states_of(id),
            (std::vector<std::string>{"Reconnecting", "Connected", "Connected"}));
  EXPECT_EQ(server.tcp_accepts(), 2u);
}

TEST_F(PollTest, ALostConnectionAtServerStatusDropsTheValuesAndEndsWithItsOwnText) {
  FixtureServer server;
  // Applies to every connection, so the second attempt is lost at the same point as the first.
  server.on_method("server.status",
                   [](const Request&, const Peer&) { return Script{fixture::close_frame()}; });
  const std::string id = fleet.add(server);
  const FleetStatus status = poll(id);
  EXPECT_EQ(status.state, ConnState::Error);
  EXPECT_EQ(status.error, "세션이 종료되었습니다");  // without the "연결 실패: " prefix
  // Each attempt had its ping and three values answered before the loss; none of that may remain
  // in the `Error` status.
  EXPECT_FALSE(status.version || status.self_ip || status.server_time || status.last_ok_at);
  // Two attempts of `Reconnecting`, `Connected`, `Disconnected`, then a single `Error` once the
  // second is lost too.
  EXPECT_EQ(fleet.events.states_of(id),
            (std::vector<std::string>{"Reconnecting", "Connected", "Disconnected", "Reconnecting",
                                      "Connected", "Disconnected", "Error"}));
  EXPECT_EQ(server.tcp_accepts(), 2u);  // two attempts, no more
}

}  // namespace
}  // namespace torvek
