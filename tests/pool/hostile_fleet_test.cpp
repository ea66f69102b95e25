// A fleet of 20 fixture servers of which half misbehave (stall, reset,
// flood malformed frames, answer "ok": false): the background poller keeps
// cycling, every healthy server's status stays right, and every hostile one
// ends with the status its fault deserves.
#include <gtest/gtest.h>

#include "lib/background_poller.hpp"
#include "support/fleet.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::ConnectionPlan;
using fixture::FixtureServer;
using fixture::Peer;
using fixture::Request;
using fixture::Script;

// What a server does, and what its status must be after every cycle.
struct Member {
  const char* what;
  std::function<void(FixtureServer&)> behave;
  // Runs after each cycle, so it must hold for a first connect as well as for a poll that meets
  // whatever the first cycle left behind.
  std::function<void(const FleetStatus&)> check;
};

// Version and address are the fixture's default facts; the server time is only checked for
// presence.
void healthy(const FleetStatus& status) {
  EXPECT_EQ(status.state, ConnState::Connected);
  EXPECT_EQ(status.version, "1.4.2");
  EXPECT_EQ(status.self_ip, "203.0.113.7");
  EXPECT_TRUE(status.server_time.has_value());
  EXPECT_TRUE(status.last_ok_at.has_value());
  EXPECT_FALSE(status.error.has_value());
}

// The prefix is copied into the returned check, which outlives this call.
std::function<void(const FleetStatus&)> error_starting(std::string prefix) {
  return [prefix](const FleetStatus& status) {
    EXPECT_EQ(status.state, ConnState::Error);
    ASSERT_TRUE(status.error.has_value());
    EXPECT_TRUE(status.error->starts_with(prefix)) << *status.error;
    EXPECT_FALSE(status.version || status.self_ip || status.server_time || status.last_ok_at);
  };
}

// Every request but the first ping (the connect's) is answered by `script`.
std::function<void(FixtureServer&)> after_connect(std::function<Script(const Request&)> script) {
  // Copied into both lambdas, because the responder is called long after this function has
  // returned.
  return [script](FixtureServer& server) {
    server.set_responder([script](const Request& request, const Peer&) -> std::optional<Script> {
      // Returning nullopt leaves the request to the fixture's default reply. On a fresh connection
      // the poll's own ping has id 2, so it does reach the script.
      if (request.method == "ping" && request.id == 1) return std::nullopt;
      return script(request);
    });
  };
}

// Ten rows misbehave, yet only seven must end as `Error`: malformed frames around a good reply,
// refused value requests and a close after a finished poll do not make a server count as dead.
TEST(HostileFleet, OtherStatusesStayRightAndThePollerRuns) {
  ASSERT_TRUE(has_keyring()) << "needs the keyring: run under scripts/session";
  const std::vector<Member> members = {
      {"healthy", [](FixtureServer&) {}, healthy},
      {"healthy, slow", [](FixtureServer& s) { s.set_reply_delay(150ms); }, healthy},
      {"stalls after accept",
       [](FixtureServer& s) {
         s.set_plan(ConnectionPlan{.stall = ConnectionPlan::Stall::AfterAccept});
       },
       error_starting("연결 실패: ")},
      {"healthy", [](FixtureServer&) {}, healthy},
      {"never answers the upgrade",
       [](FixtureServer& s) {
         s.set_plan(ConnectionPlan{.stall = ConnectionPlan::Stall::AfterRequest});
       },
       error_starting("연결 실패: ")},
      {"resets at the first ping",
       [](FixtureServer& s) {
         // The id is not checked, so the connect's own ping is hit and the fault counts as a
         // failed connect, not as a failed poll.
         s.on_method("ping", [](const Request&, const Peer&) { return Script{fixture::reset()}; });
       },
       error_starting("연결 실패: ")},
      {"healthy", [](FixtureServer&) {}, healthy},
      {"resets in the middle of a poll", after_connect([](const Request& request) -> Script {
         // The fourth of a poll's five requests: the ping has succeeded by then, and the lost
         // connection must still end as `Error` with no last-ok time.
         if (request.method == "server.time") return {fixture::reset()};
         return fixture::default_reply(request, fixture::ServerFacts{});
       }),
       [](const FleetStatus& status) {
         EXPECT_EQ(status.state, ConnState::Error);
         EXPECT_FALSE(status.last_ok_at.has_value());
       }},
      {"floods malformed frames around each reply", after_connect([](const Request& request) {
         // Junk before the reply must not be taken for it, and junk after it must not spoil the
         // next request.
         Script script = fixture::malformed_frames(request.id, 9999);
         for (auto& action : fixture::default_reply(request, fixture::ServerFacts{}))
           script.push_back(action);
         for (auto& action : fixture::malformed_frames(request.id, 9998)) script.push_back(action);
         return script;
       }),
       healthy},
      {"floods malformed frames and never replies", after_connect([](const Request& request) {
         // Frames do arrive but none counts as the reply, so the reply time-out of 1 s must still
         // end the wait.
         return fixture::malformed_frames(request.id, 7);
       }),
       error_starting("응답 시간 초과(1초): ")},
      {"healthy", [](FixtureServer&) {}, healthy},
      {"answers \"ok\": false to everything",
       [](FixtureServer& s) {
         // Even the connect's ping is refused here, and the error keeps its RPC prefix instead of
         // that of a failed connect.
         s.set_responder([](const Request& request, const Peer&) -> std::optional<Script> {
           return Script{fixture::send_json(fixture::error_reply(request.id, "거부"))};
         });
       },
       error_starting("RPC 오류: 거부")},
      {"answers \"ok\": false to all but the ping",
       after_connect([](const Request& request) -> Script {
         // The ping alone decides whether the server counts as alive; the four refused requests
         // just leave their values absent.
         if (request.method == "ping")
           return fixture::default_reply(request, fixture::ServerFacts{});
         return {fixture::send_json(fixture::error_reply(request.id, "권한 없음"))};
       }),
       [](const FleetStatus& status) {
         EXPECT_EQ(status.state, ConnState::Connected);
         EXPECT_FALSE(status.version || status.self_ip || status.server_time || status.error);
       }},
      {"closes after each poll", after_connect([](const Request& request) -> Script {
         Script script = fixture::default_reply(request, fixture::ServerFacts{});
         // The last request of a poll, so the close follows a complete set of values and the next
         // cycle needs a fresh connection.
         if (request.method == "server.status") script.push_back(fixture::close_frame());
         return script;
       }),
       // Polled whole each time; the pool may have marked the end already.
       [](const FleetStatus& status) {
         // Only the state is evened out: the values of the finished poll must survive the drop.
         FleetStatus polled = status;
         if (polled.state == ConnState::Disconnected) polled.state = ConnState::Connected;
         healthy(polled);
       }},
      {"healthy", [](FixtureServer&) {}, healthy},
      {"refuses the token", [](FixtureServer& s) { s.set_token("another token"); },
       error_starting("연결 실패: ")},
      {"healthy", [](FixtureServer&) {}, healthy},
      {"healthy, slow", [](FixtureServer& s) { s.set_reply_delay(100ms); }, healthy},
      {"healthy", [](FixtureServer&) {}, healthy},
      {"healthy", [](FixtureServer&) {}, healthy},
  };
  ASSERT_EQ(members.size(), 20u);

  ManualClock clock;
  Fleet fleet(quick_limits(), clock.pool_clock());
  std::vector<std::unique_ptr<FixtureServer>> servers;
  std::vector<std::string> ids;
  for (const auto& member : members) {
    servers.push_back(std::make_unique<FixtureServer>());
    member.behave(*servers.back());
    ids.push_back(fleet.add(*servers.back(), member.what));
  }
  // Started after every profile is in the store, so the first cycle covers all 20.
  spawn(background_poller(fleet.store, fleet.pool));

  // The second cycle polls what the first left: kept connections, dropped ones and stored errors.
  for (int cycle = 1; cycle <= 2; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const auto started = Clock::now();
    ASSERT_TRUE(clock.run_cycle(60s)) << "the poller stopped";
    // Three groups, each as long as its slowest poll (about 1 s here).
    EXPECT_LT(seconds_since(started), 15.0);
    for (std::size_t i = 0; i < members.size(); ++i) {
      SCOPED_TRACE(members[i].what);
      auto status = fleet.pool->status(ids[i]);
      ASSERT_TRUE(status.has_value());
      members[i].check(*status);
    }
  }
  // No status that reached the page holds the token.
  for (const auto& text : fleet.events.texts()) EXPECT_EQ(text.find(kToken), std::string::npos);
  clock.end();
}

}  // namespace
}  // namespace torvek
