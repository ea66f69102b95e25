// The pool and a pooled connection that has ended, against fixture and
// hostile servers over real sockets with the tokens in the real keyring:
// the pool learns of the end by itself and the card says `Disconnected`;
// the next action goes out on a fresh connection; a change is sent at most
// once; a silent server is found by the keep-alive, and a poll whose ping
// gets no reply drops the connection; a success turns `Error` back into
// `Connected`.
#include <gtest/gtest.h>

#include <future>

#include "fixture/hostile_server.hpp"
#include "rpc/connection.hpp"
#include "support/fleet.hpp"
#include "support/pool_probe.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::FixtureServer;
using fixture::HostileConnection;
using fixture::HostileServer;
using fixture::Peer;
using fixture::Request;
using fixture::Script;

const Json kChangeArgs = {{"ip", "198.51.100.1"}};

// How many request frames of the server name this remote operation.
std::size_t calls_of(const FixtureServer& server, const std::string& domain,
                     const std::string& op) {
  std::size_t count = 0;
  for (const auto& frame : server.frames()) {
    const Json parsed = Json::parse(frame.payload, nullptr, false);
    if (parsed.is_object() && parsed.value("method", "") == "call" &&
        parsed["params"].value("domain", "") == domain && parsed["params"].value("op", "") == op)
      ++count;
  }
  return count;
}

// Answers every request frame with {"ok": true}, recording each, until the
// client goes.
void serve(HostileConnection& c, std::vector<Json>& seen, std::mutex& mutex) {
  if (!c.handshake() || !c.accept_websocket()) return;
  while (auto frame = c.read_request_frame(20s)) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(*frame);
    }
    if (!frame->is_object() || !c.reply(frame->value("id", Json()), {{"ok", true}})) return;
  }
}

class EndedConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(has_keyring()) << "needs the keyring: run under scripts/session";
  }
  AppResult<Json> call(const std::string& id, std::string domain = "log", std::string op = "audit",
                       Json args = Json::object(), std::uint64_t secs = 30) {
    return block_on(fleet.pool->call(id, std::move(domain), std::move(op), std::move(args), secs));
  }
  std::optional<ConnState> state_of(const std::string& id) const {
    auto status = fleet.pool->status(id);
    return status ? std::optional(status->state) : std::nullopt;
  }

  // Every server of these tests answers, or ends the connection itself:
  // limits no success comes near. The poll's reply time-out stays at 1 s
  // for the one test that waits for it.
  Fleet fleet{patient_limits()};
};

// Whichever way the server ends the pooled connection, the pool drops it
// and says `Disconnected` without a call or a poll; the next action, a
// change or a read, goes out once on a fresh connection.
TEST_F(EndedConnectionTest, TheServerEndsThePooledConnection) {
  const std::pair<const char*, fixture::Action> endings[] = {
      {"close frame", fixture::close_frame()},
      {"fin", fixture::fin()},
      {"reset", fixture::reset()},
  };
  const std::pair<const char*, const char*> operations[] = {{"whitelist", "add"}, {"log", "audit"}};
  for (const auto& [ending_name, ending] : endings) {
    for (const auto& [domain, op] : operations) {
      SCOPED_TRACE(std::string(ending_name) + ", then " + domain + " " + op);
      FixtureServer server;
      const std::string id = fleet.add(server);
      ASSERT_TRUE(call(id, "server", "health").ok());
      server.send(0, {ending});
      ASSERT_TRUE(eventually([&] { return state_of(id) == ConnState::Disconnected; }))
          << "the pool did not notice the end";
      EXPECT_EQ(block_on(fleet.pool->lookup(id)), nullptr);
      // The status is stored before its event goes out: the clear waits for
      // the event, which would otherwise land among those checked next.
      ASSERT_TRUE(eventually([&] {
        const auto states = fleet.events.states_of(id);
        return !states.empty() && states.back() == "Disconnected";
      })) << "no Disconnected event";
      fleet.events.clear();

      auto result = call(id, domain, op, kChangeArgs);
      ASSERT_TRUE(result.ok()) << result.error().debug();
      EXPECT_EQ(fleet.events.states_of(id),
                (std::vector<std::string>{"Reconnecting", "Connected"}));
      EXPECT_EQ(server.tcp_accepts(), 2u);
      EXPECT_EQ(calls_of(server, domain, op), 1u);
    }
  }
}

// A change whose frame was written and that fails with `Connect` is not
// repeated, but the connection goes with it: the next change starts on a
// fresh one.
TEST_F(EndedConnectionTest, AWrittenChangeThatFailsIsNotRepeatedAndDropsTheConnection) {
  const std::pair<const char*, fixture::Responder> failures[] = {
      {"the server resets",
       [](const Request& request, const Peer&) -> std::optional<Script> {
         if (request.connection != 0) return std::nullopt;
         return Script{fixture::reset()};
       }},
      {"\"ok\": false naming a lost connection",
       [](const Request& request, const Peer&) -> std::optional<Script> {
         if (request.connection != 0) return std::nullopt;
         return Script{
             fixture::send_json(fixture::error_reply(request.id, "DB 연결이 끊겼습니다"))};
       }},
  };
  for (const auto& [what, responder] : failures) {
    SCOPED_TRACE(what);
    FixtureServer server;
    server.on_call("whitelist", "add", responder);
    const std::string id = fleet.add(server);
    auto failed = call(id, "whitelist", "add", kChangeArgs);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().is(AppError::Kind::Connect)) << failed.error().debug();
    EXPECT_EQ(calls_of(server, "whitelist", "add"), 1u);
    EXPECT_EQ(server.tcp_accepts(), 1u);
    EXPECT_EQ(block_on(fleet.pool->lookup(id)), nullptr);
    EXPECT_EQ(state_of(id), ConnState::Disconnected);

    auto next = call(id, "whitelist", "add", kChangeArgs);
    ASSERT_TRUE(next.ok()) << next.error().debug();
    EXPECT_EQ(server.tcp_accepts(), 2u);
    EXPECT_EQ(calls_of(server, "whitelist", "add"), 2u);
  }
}

// A change queued behind a large write to a server that stopped reading:
// the server resets, the large change (written in part) fails and is not
// repeated; the queued one, of which nothing left the program, goes out
// once on a fresh connection.
TEST_F(EndedConnectionTest, AChangeThatWasNeverWrittenGoesOutOnceOnAFreshConnection) {
  std::promise<void> stalled, reset;
  auto stalled_future = stalled.get_future();
  std::shared_future<void> reset_future = reset.get_future().share();
  std::mutex mutex;
  std::vector<Json> seen;  // by the second connection
  std::atomic<int> accepted{0};
  fixture::HostileOptions options;
  options.tls = false;
  options.receive_buffer = 16 << 10;
  HostileServer server(options, [&](HostileConnection& c) {
    if (accepted++ > 0) return serve(c, seen, mutex);
    if (!c.handshake() || !c.accept_websocket() || !c.answer_requests(1)) return;
    if (c.receive_at_least(64 << 10)) stalled.set_value();  // part of the large frame
    (void)reset_future.wait_for(30s);
    c.reset();
  });
  const std::string id = fleet.add(form_of(server, "적대적 서버"));
  auto connection = block_on(fleet.pool->get_or_connect(id));
  ASSERT_TRUE(connection.ok()) << connection.error().debug();

  auto large = std::async(std::launch::async, [&] {
    return call(id, "files", "put", {{"blob", std::string(16u << 20, 'x')}});
  });
  ASSERT_EQ(stalled_future.wait_for(30s), std::future_status::ready);
  auto queued =
      std::async(std::launch::async, [&] { return call(id, "whitelist", "add", kChangeArgs); });
  ASSERT_TRUE(eventually([&] { return block_on((*connection)->waiting_requests()) == 2; }));
  reset.set_value();

  auto large_result = large.get();
  ASSERT_FALSE(large_result.ok());
  EXPECT_TRUE(large_result.error().is(AppError::Kind::Connect)) << large_result.error().debug();
  auto queued_result = queued.get();
  ASSERT_TRUE(queued_result.ok()) << queued_result.error().debug();
  EXPECT_EQ(accepted.load(), 2);
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 2u);  // the connect's "ping", then the change alone
  EXPECT_EQ(seen[1]["params"],
            Json({{"args", kChangeArgs}, {"domain", "whitelist"}, {"op", "add"}}));
}

// A server that stops answering, control frames included, while its
// connection stays open: the keep-alive ends it within its limit, the card
// says `Disconnected` without a poll, and the next action succeeds at once
// on a fresh connection.
TEST_F(EndedConnectionTest, ASilentServerIsFoundByTheKeepAlive) {
  PoolLimits limits = patient_limits();
  limits.connect.idle_timeout = 2s;  // a Ping after 1 s of silence, the end after 2 s
  limits.connect.close_handshake_timeout = 30s;
  Fleet watched(limits);
  const auto state_of = [&](const std::string& id) -> std::optional<ConnState> {
    auto status = watched.pool->status(id);
    return status ? std::optional(status->state) : std::nullopt;
  };
  std::mutex mutex;
  std::vector<Json> seen;
  std::atomic<int> accepted{0};
  fixture::HostileOptions options;
  options.tls = false;
  HostileServer server(options, [&](HostileConnection& c) {
    if (accepted++ > 0) return serve(c, seen, mutex);
    if (c.handshake() && c.accept_websocket() && c.answer_requests(1)) c.hold(60s);
  });
  const std::string id = watched.add(form_of(server, "적대적 서버"));
  ASSERT_TRUE(block_on(watched.pool->get_or_connect(id)).ok());
  EXPECT_EQ(state_of(id), ConnState::Connected);
  // Wide: the keep-alive gives up after 2 s of silence.
  ASSERT_TRUE(eventually([&] { return state_of(id) == ConnState::Disconnected; }, 15s));
  EXPECT_EQ(block_on(watched.pool->lookup(id)), nullptr);

  // A bound for a hang: the call takes milliseconds, and one that waited for
  // the old connection's close or for a reply time-out (30 s each) would
  // pass it.
  const auto began = Clock::now();
  auto result = block_on(watched.pool->call(id, "whitelist", "add", kChangeArgs, 30));
  ASSERT_TRUE(result.ok()) << result.error().debug();
  EXPECT_LT(seconds_since(began), 15.0);
  EXPECT_EQ(state_of(id), ConnState::Connected);
  EXPECT_EQ(accepted.load(), 2);
}

// A poll whose "ping" gets no reply in time counts as a lost connection:
// the connection goes, and the card's error says that the server did not
// answer, without the reply time-out's hint about long operations.
TEST_F(EndedConnectionTest, APollWhosePingTimesOutDropsTheConnection) {
  FixtureServer server;
  server.on_method("ping", [](const Request& request, const Peer&) -> std::optional<Script> {
    if (request.id == 1) return std::nullopt;  // the connect's own ping
    return Script{};                           // never answered
  });
  const std::string id = fleet.add(server);
  const FleetStatus status = block_on(poll_one(fleet.pool, id, true));
  EXPECT_EQ(status.state, ConnState::Error);
  EXPECT_EQ(status.error, "응답 시간 초과(1초): 서버가 응답하지 않습니다");
  EXPECT_EQ(fleet.pool->status(id), status);
  EXPECT_EQ(fleet.events.states_of(id),
            (std::vector<std::string>{"Reconnecting", "Connected", "Disconnected", "Error"}));
  EXPECT_EQ(block_on(fleet.pool->lookup(id)), nullptr);
  ASSERT_TRUE(server.wait_for_end(0));
  EXPECT_EQ(server.tcp_accepts(), 1u);  // not tried again
}

// A call that succeeds on a profile whose card says `Error` or
// `Disconnected` makes it `Connected`; one on a `Connected` profile sends
// nothing.
TEST_F(EndedConnectionTest, ASuccessfulCallSetsConnectedAgain) {
  FixtureServer server;
  const std::string id = fleet.add(server);
  ASSERT_TRUE(call(id).ok());
  for (const ConnState before : {ConnState::Error, ConnState::Disconnected}) {
    SCOPED_TRACE(std::string(conn_state_name(before)));
    FleetStatus marked;
    marked.profile_id = id;
    marked.state = before;
    marked.error = "RPC 오류: 점검 중";
    fleet.pool->set_status(marked);
    fleet.events.clear();
    ASSERT_TRUE(call(id).ok());
    const auto events = fleet.events.of(id);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["state"], "Connected");
    EXPECT_TRUE(events[0]["error"].is_null());
    EXPECT_TRUE(events[0]["lastOkAt"].is_number_integer());
  }
  fleet.events.clear();
  ASSERT_TRUE(call(id).ok());
  EXPECT_TRUE(fleet.events.all().empty());
  EXPECT_EQ(server.tcp_accepts(), 1u);
}

// The task in which the pool drops a connection that ended holds the pool:
// a pool let go of while that task waits is freed only once it is done.
TEST_F(EndedConnectionTest, ThePoolOutlivesTheTaskThatDropsAnEndedConnection) {
  FixtureServer server;
  const std::string id = fleet.add(server);
  auto pool = std::make_shared<ConnectionPool>(EventSink{}, fleet.store, patient_limits());
  const std::weak_ptr<ConnectionPool> weak = pool;
  auto connection = block_on(pool->get_or_connect(id));
  ASSERT_TRUE(connection.ok()) << connection.error().debug();

  // The task that the end starts waits for the connections lock.
  auto held = block_on(ConnectionPoolProbe::hold_connections(*pool));
  server.send(0, {fixture::fin()});
  ASSERT_TRUE(eventually([&] { return (*connection)->ended(); }));
  ASSERT_TRUE(eventually([&] { return weak.use_count() > 1; })) << "no task of the pool's holds it";
  connection->reset();
  pool.reset();
  EXPECT_FALSE(weak.expired());
  held.reset();
  EXPECT_TRUE(eventually([&] { return weak.expired(); }));
}

}  // namespace
}  // namespace torvek
