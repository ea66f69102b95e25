// The connection pool against fixture servers over real loopback sockets,
// with the tokens in the real keyring: events, the connect lock, the retry
// rule, key changes, eviction and the status list.
#include <gtest/gtest.h>

#include <future>

#include "core/json_text.hpp"
#include "rpc/connection.hpp"
#include "support/fleet.hpp"
#include "support/pool_probe.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::FixtureServer;
using fixture::Peer;
using fixture::Request;
using fixture::Script;

// Each test drives the pool through a Fleet that lives only as long as that test, so event lists,
// statuses and accept counts start empty. Calls block the test thread until the pool has answered;
// what the server or the pool does on its own afterwards has to be waited for.
class PoolTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so without a keyring no test goes on
  // to fail for a misleading reason.
  void SetUp() override {
    ASSERT_TRUE(has_keyring()) << "needs the keyring: run under scripts/session";
  }

  // The defaults form a read-only call with a 30-second limit; tests that only need some
  // successful traffic pass just the id.
  AppResult<Json> call(const std::string& id, std::string domain = "log", std::string op = "audit",
                       Json args = Json::object(), std::uint64_t secs = 30) {
    return block_on(fleet.pool->call(id, std::move(domain), std::move(op), std::move(args), secs));
  }

  Fleet fleet;
};

TEST_F(PoolTest, FirstCallConnectsWithTheStoredTokenAndSendsTwoEvents) {
  FixtureServer server(with_token(kToken));
  const std::string id = fleet.add(server);
  auto result = call(id, "log", "audit", {{"limit", 5}});
  ASSERT_TRUE(result.ok()) << result.error().debug();
  // With no handler set for the operation, the fixture server answers with the domain, op and args
  // it was sent, so equality here shows that all three crossed the wire unchanged.
  EXPECT_EQ(*result, Json({{"domain", "log"}, {"op", "audit"}, {"args", {{"limit", 5}}}}));

  ASSERT_EQ(fleet.events.states_of(id), (std::vector<std::string>{"Reconnecting", "Connected"}));
  const auto events = fleet.events.of(id);
  EXPECT_EQ(events[0], Json({{"profileId", id},
                             {"state", "Reconnecting"},
                             {"error", nullptr},
                             {"version", nullptr},
                             {"selfIp", nullptr},
                             {"serverTime", nullptr},
                             {"lastOkAt", nullptr}}));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // The clock is read after the call, in whole seconds, so lastOkAt may lie slightly behind it;
  // five seconds absorbs the truncation and a slow run.
  EXPECT_NEAR(events[1]["lastOkAt"].get<std::int64_t>(), now, 5);
  for (const char* key : {"error", "version", "selfIp", "serverTime"})
    EXPECT_TRUE(events[1][key].is_null()) << key;
  for (const auto& event : fleet.events.all()) EXPECT_EQ(event.name, "fleet-status");
  // The payload as the page receives it: the seven keys in order.
  EXPECT_EQ(fleet.events.texts()[0],
            R"({"profileId":")" + id +
                R"(","state":"Reconnecting","error":null,"version":null,"selfIp":null,)"
                R"("serverTime":null,"lastOkAt":null})");

  EXPECT_EQ(server.upgrade_requests().at(0).header("X-Desktop-Token"), kToken);
  auto profile = block_on(fleet.store->find(id));
  // The outcome is also written to the stored profile, in lowercase, apart from the "Connected"
  // that the event carries.
  EXPECT_EQ(profile->last_status, "connected");
  // A second call reuses the connection and sends no event.
  ASSERT_TRUE(call(id).ok());
  EXPECT_EQ(server.tcp_accepts(), 1u);
  EXPECT_EQ(fleet.events.of(id).size(), 2u);
}

TEST_F(PoolTest, ProfileOrTokenThatCannotBeReadLeavesReconnecting) {
  FixtureServer server;
  // The nullopt stores a profile with no token. The call announces Reconnecting first and looks
  // for the token afterwards, so the failure comes after the event but before any socket is
  // opened.
  const std::string no_token = fleet.add(form_of(server), std::nullopt);
  auto missing = call(no_token);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), AppError::missing_token());
  EXPECT_EQ(fleet.events.states_of(no_token), std::vector<std::string>{"Reconnecting"});
  // The status stays at Reconnecting: a missing token or profile is returned to the caller without
  // an Error event, and last_status remains unset because no connect was tried.
  EXPECT_EQ(fleet.pool->status(no_token)->state, ConnState::Reconnecting);

  auto unknown = call("no-such-profile");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), AppError::profile_not_found());
  EXPECT_EQ(fleet.events.states_of("no-such-profile"), std::vector<std::string>{"Reconnecting"});
  EXPECT_EQ(server.tcp_accepts(), 0u);
  EXPECT_FALSE(block_on(fleet.store->find(no_token))->last_status.has_value());
}

TEST_F(PoolTest, FailedConnectIsAnErrorStatusWithoutTheToken) {
  FixtureServer server(with_token("the-server-wants-another"));
  const std::string id = fleet.add(server);
  auto result = call(id);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is(AppError::Kind::Connect)) << result.error().debug();
  ASSERT_EQ(fleet.events.states_of(id), (std::vector<std::string>{"Reconnecting", "Error"}));
  // The event repeats the caller's error text word for word, so that one text must be fit to show
  // in both places; the token checks below cover both.
  EXPECT_EQ(fleet.events.of(id)[1]["error"], result.error().text());
  EXPECT_EQ(block_on(fleet.store->find(id))->last_status, "error");
  EXPECT_EQ(block_on(fleet.pool->lookup(id)), nullptr);
  // A failed connect leaves no connection behind but keeps the profile's connect lock, which evict
  // and forget are the ones to remove.
  EXPECT_TRUE(block_on(ConnectionPoolProbe::has_connect_lock(*fleet.pool, id)));
  EXPECT_EQ(result.error().text().find(kToken), std::string::npos);
  for (const auto& text : fleet.events.texts()) EXPECT_EQ(text.find(kToken), std::string::npos);
}

// The server has closed the pooled connection: the pool drops it by itself,
// and the next read-only call goes out on a fresh connection.
TEST_F(PoolTest, ReadOnlyCallIsRetriedOnceOnAFreshConnection) {
  FixtureServer server;
  // The plan is chosen by connection index: 0 serves the first call, 1 the call after the first
  // close, and 2 is turned away with 503 at its upgrade.
  server.set_plan([](std::size_t index) {
    fixture::ConnectionPlan plan;
    if (index >= 2) plan.upgrade_status = 503;  // the third connection is refused
    return plan;
  });
  const std::string id = fleet.add(server);
  // The end seen by the server does not mean that the pool has noticed it yet. Waiting for
  // Disconnected before clearing the events keeps that late event out of the lists compared below.
  const auto disconnected = [&] {
    return eventually([&] { return fleet.pool->status(id)->state == ConnState::Disconnected; });
  };
  ASSERT_TRUE(call(id).ok());
  server.send(0, {fixture::close_frame()});
  ASSERT_TRUE(server.wait_for_end(0));
  ASSERT_TRUE(disconnected());
  fleet.events.clear();

  auto retried = call(id, "network", "firewall.ports");
  ASSERT_TRUE(retried.ok()) << retried.error().debug();
  EXPECT_EQ(fleet.events.states_of(id), (std::vector<std::string>{"Reconnecting", "Connected"}));
  EXPECT_EQ(server.tcp_accepts(), 2u);

  // Once more, and the fresh connection cannot be had: the caller gets that
  // error.
  server.send(1, {fixture::close_frame()});
  ASSERT_TRUE(server.wait_for_end(1));
  ASSERT_TRUE(disconnected());
  fleet.events.clear();
  auto failed = call(id, "backup", "list");
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().is(AppError::Kind::Connect));
  EXPECT_NE(failed.error().text().find("503"), std::string::npos) << failed.error().text();
  EXPECT_EQ(fleet.events.states_of(id), (std::vector<std::string>{"Reconnecting", "Error"}));
  // The refused connection still counts, because TCP is accepted before the upgrade gets its 503.
  // Three and not four shows that the failed connect was not tried again.
  EXPECT_EQ(server.tcp_accepts(), 3u);
}

TEST_F(PoolTest, ChangingCallsAndServerErrorsAreNeverRetried) {
  FixtureServer server;
  server.on_call("log", "audit", [](const Request& request, const Peer&) {
    return Script{fixture::send_json(fixture::error_reply(request.id, "감사 로그 없음"))};
  });
  server.on_call("log", "ssh", [](const Request&, const Peer&) { return Script{}; });  // no reply
  const std::string id = fleet.add(server);

  auto rpc = call(id, "log", "audit");
  ASSERT_FALSE(rpc.ok());
  EXPECT_EQ(rpc.error(), AppError::rpc("감사 로그 없음"));
  // A limit of 0 seconds is raised to 1, as the error text checked below shows, so the call waits
  // one second for a reply that never comes.
  auto timed_out = call(id, "log", "ssh", Json::object(), 0);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_TRUE(timed_out.error().is(AppError::Kind::Rpc));
  EXPECT_NE(timed_out.error().text().find("응답 시간 초과(1초)"), std::string::npos);
  // Both failures happened on the same connection: neither an error reply nor a timeout makes the
  // pool reconnect, and the lookup below finds the connection still pooled after the timeout.
  EXPECT_EQ(server.tcp_accepts(), 1u);
  EXPECT_NE(block_on(fleet.pool->lookup(id)), nullptr);
  // A change after the server closed the connection: ended_connection_test.cpp.
}

// The slow server answers its upgrade only when the test lets it, after the
// other server's call has ended: that call was not held up by the slow
// connect, however long either takes (limits that neither comes near).
TEST_F(PoolTest, ConcurrentFirstCallsShareOneConnectionAndOthersGoOn) {
  Fleet patient(patient_limits());
  std::promise<void> let_upgrade;
  FixtureServer slow;
  // The server holds its upgrade reply until let_upgrade is set, which keeps the slow connect in
  // progress for exactly as long as the test needs.
  slow.set_plan(fixture::ConnectionPlan{.upgrade_gate = let_upgrade.get_future().share()});
  FixtureServer quick;
  const std::string slow_id = patient.add(slow, "느린 서버");
  const std::string quick_id = patient.add(quick, "빠른 서버");
  const auto call_on = [&](const std::string& id) {
    return block_on(patient.pool->call(id, "log", "audit", Json::object(), 30));
  };

  // Declared after the fleet and the servers on purpose: a future from std::async waits for its
  // thread when destroyed, so an early return joins the callers before the objects they use go
  // away.
  std::vector<std::future<AppResult<Json>>> calls;
  for (int i = 0; i < 8; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return call_on(slow_id); }));
  // One upgrade request proves that the slow connect has begun. Some of the eight callers may not
  // have reached the pool yet; whether they wait for the connect or find it finished, they must
  // share its connection.
  ASSERT_TRUE(slow.wait_until([&] { return slow.upgrade_requests().size() == 1; }));

  // Were it held up, it would wait for the slow connect's limit, and the
  // eight would fail by it.
  const auto quick_call = call_on(quick_id);
  EXPECT_TRUE(quick_call.ok()) << quick_call.error().debug();
  // Still Reconnecting after the quick call has returned, so that call really ran during the slow
  // connect and not after it.
  EXPECT_EQ(patient.pool->status(slow_id)->state, ConnState::Reconnecting);
  let_upgrade.set_value();

  for (auto& result : calls) EXPECT_TRUE(result.get().ok());
  EXPECT_EQ(slow.tcp_accepts(), 1u);
  EXPECT_EQ(slow.upgrade_requests().size(), 1u);
  EXPECT_EQ(patient.events.states_of(slow_id),
            (std::vector<std::string>{"Reconnecting", "Connected"}));
  std::size_t calls_seen = 0;
  // Adds 1 for each frame that carries a call and 0 for other traffic, so the sum is 8 only if
  // every caller's request was sent once over the shared connection.
  for (const auto& frame : slow.frames())
    calls_seen += frame.payload.find(R"("method":"call")") != std::string::npos;
  EXPECT_EQ(calls_seen, 8u);
}

TEST_F(PoolTest, KeyChangeDropsTheConnectionWithoutCloseFrameLabelAndTagsDoNot) {
  FixtureServer server;
  const std::string pin(64, 'a');
  struct Case {
    const char* what;
    std::function<void(ProfileForm&)> change;
    bool keeps;
  };
  const Case cases[] = {
      {"label", [](ProfileForm& f) { f.label = "새 이름"; }, true},
      {"tags",
       [](ProfileForm& f) {
         f.tags = std::vector<std::string>{"db", "prod"};
       },
       true},
      {"host", [](ProfileForm& f) { f.host = "localhost"; }, false},
      {"port", [](ProfileForm& f) { f.port = static_cast<std::uint16_t>(f.port + 1); }, false},
      {"tls", [](ProfileForm& f) { f.use_tls = true; }, false},
      {"trust mode", [&](ProfileForm& f) { f.trust_mode = TrustMode::Strict; }, false},
      {"pin", [&](ProfileForm& f) { f.cert_sha256 = pin; }, false},
  };
  // Each case adds a profile and opens one connection, kept or not, so the case number is also the
  // server's connection index: "host", the third case, is connection 2.
  std::size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = fleet.add(server);
    auto first = block_on(fleet.pool->get_or_connect(id));
    ASSERT_TRUE(first.ok()) << first.error().debug();
    ProfileForm changed = form_of(server);
    c.change(changed);
    // The test tells the pool nothing about the update; the lookup that follows must already give
    // the answer for the changed profile.
    ASSERT_TRUE(block_on(fleet.store->update(id, changed)).ok());
    auto found = block_on(fleet.pool->lookup(id));
    if (c.keeps) {
      EXPECT_EQ(found, *first);
    } else {
      EXPECT_EQ(found, nullptr);
      // The pool let go of it: once the last holder does too, it ends.
      first = AppError();
      ASSERT_TRUE(server.wait_for_end(index));
      // A connection dropped for a key change ends without a Close frame, unlike one ended by
      // evict or forget.
      EXPECT_FALSE(server.connections().at(index).close_frame);
    }
    ++index;
  }
}

TEST_F(PoolTest, EvictClosesDropsTheLockAndResendsAKnownStatusAsDisconnected) {
  FixtureServer server;
  const std::string id = fleet.add(server);
  block_on(fleet.pool->evict(id));  // nothing known: no event
  EXPECT_TRUE(fleet.events.all().empty());

  ASSERT_TRUE(call(id).ok());
  EXPECT_TRUE(block_on(ConnectionPoolProbe::has_connect_lock(*fleet.pool, id)));
  // Puts an error text into the known status while the connection is still pooled, so the event
  // after the eviction can show that the state is replaced and the error text kept.
  error_status(*fleet.pool, id, "연결 실패: 끊김");
  fleet.events.clear();
  block_on(fleet.pool->evict(id));
  ASSERT_TRUE(server.wait_for_end(0));
  EXPECT_TRUE(server.connections().at(0).close_frame);
  EXPECT_EQ(block_on(fleet.pool->lookup(id)), nullptr);
  // Evict removes the lock too, whereas the failed connect tested above leaves it in place.
  EXPECT_FALSE(block_on(ConnectionPoolProbe::has_connect_lock(*fleet.pool, id)));
  const auto events = fleet.events.of(id);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["state"], "Disconnected");
  EXPECT_EQ(events[0]["error"], "연결 실패: 끊김");
}

TEST_F(PoolTest, ForgetDropsAllThreeWithoutAnEvent) {
  FixtureServer server;
  const std::string id = fleet.add(server);
  ASSERT_TRUE(call(id).ok());
  fleet.events.clear();
  block_on(fleet.pool->forget(id));
  EXPECT_TRUE(fleet.events.all().empty());
  // Forget goes further than evict: the status itself is gone, not turned into Disconnected, and
  // nothing is announced. The connection still gets its Close frame.
  EXPECT_FALSE(fleet.pool->status(id).has_value());
  EXPECT_EQ(block_on(fleet.pool->lookup(id)), nullptr);
  EXPECT_FALSE(block_on(ConnectionPoolProbe::has_connect_lock(*fleet.pool, id)));
  ASSERT_TRUE(server.wait_for_end(0));
  EXPECT_TRUE(server.connections().at(0).close_frame);
}

TEST_F(PoolTest, StatusesAreSortedByIdAsBytes) {
  EXPECT_EQ(compact_json(statuses_to_json(fleet.pool->statuses())), "[]");
  // Inserted out of order to exercise each rule of byte order: "B" (0x42) sorts before "a" (0x61),
  // the prefix "b" before "ba", and the text starting with 0xED last, which holds only if bytes
  // compare as unsigned.
  for (const char* id : {"ba", "b", "B", "\xED\x95\x9C", "a"}) {
    FleetStatus status;
    status.profile_id = id;
    fleet.pool->set_status(status);
  }
  std::vector<std::string> order;
  for (const auto& status : fleet.pool->statuses()) order.push_back(status.profile_id);
  EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "b", "ba", "\xED\x95\x9C"}));
  EXPECT_EQ(fleet.events.size(), 5u);  // one event per stored status
}

}  // namespace
}  // namespace torvek
