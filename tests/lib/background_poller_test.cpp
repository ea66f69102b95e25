// The background poller's cycle against fixture servers, with a clock that
// the test moves by hand: the wait, the polls, the save, the idle close.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "lib/background_poller.hpp"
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

// Bytes of this machine's loopback connections to `port` that the server
// has not read yet: the clients' send queues (tx_queue of the sockets whose
// remote end is `port`) and the server's receive queues (rx_queue of its
// established sockets), from /proc/net/tcp.
std::size_t queued_bytes_to(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  const auto port_of = [](const std::string& address) -> unsigned long {
    const auto colon = address.find(':');
    return colon == std::string::npos ? 0 : std::stoul(address.substr(colon + 1), nullptr, 16);
  };
  std::size_t queued = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const auto colon = queues.find(':');
    if (colon == std::string::npos) continue;
    if (port_of(remote) == port) {
      queued += std::stoul(queues.substr(0, colon), nullptr, 16);
    } else if (port_of(local) == port && state == "01") {  // established, not the listener
      queued += std::stoul(queues.substr(colon + 1), nullptr, 16);
    }
  }
  return queued;
}

class PollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(has_keyring()) << "needs the keyring: run under scripts/session";
  }
  void TearDown() override { clock.end(); }

  // The poller over `store` (the fleet's own unless given).
  void start(std::shared_ptr<ProfileStore> store = nullptr) {
    spawn(background_poller(store ? store : fleet.store, fleet.pool));
  }
  // A store with no profiles: a poller on it polls nothing, so that only
  // the idle close touches the pool's connections.
  std::shared_ptr<ProfileStore> empty_store() {
    return std::make_shared<ProfileStore>(fleet.folder.path() / "other.json", ProfilesFile{});
  }

  // No keep-alive ends a connection while a test holds its server (a held
  // server answers no Ping for as long as the test's steps take), nor does a
  // send or close limit (a held server takes no write).
  static PoolLimits limits() {
    PoolLimits limits = quick_limits();
    limits.connect.idle_timeout = 10min;
    limits.connect.send_timeout = 10min;
    limits.connect.close_handshake_timeout = 10min;
    return limits;
  }

  ManualClock clock;
  Fleet fleet{limits(), clock.pool_clock()};
};

TEST_F(PollerTest, EachCycleWaitsThenPollsInGroupsThenSaves) {
  FixtureServer first, second;
  const std::string a = fleet.add(first, "가");
  const std::string b = fleet.add(second, "나");
  start();

  ASSERT_EQ(clock.wait_for_sleeper(), std::chrono::milliseconds(45s));
  EXPECT_EQ(first.tcp_accepts() + second.tcp_accepts(), 0u);  // nothing before the wait ends
  EXPECT_TRUE(fleet.events.all().empty());
  const std::string before = read_text(fleet.profile_file());
  EXPECT_EQ(before.find("connected"), std::string::npos);

  ASSERT_TRUE(clock.run_cycle());
  for (const auto& id : {a, b}) {
    ASSERT_TRUE(fleet.pool->status(id).has_value());
    EXPECT_EQ(fleet.pool->status(id)->state, ConnState::Connected);
    EXPECT_EQ(fleet.pool->status(id)->version, "1.4.2");
  }
  // The store's 60 s rule kept the polls from writing; the cycle's save did.
  const auto saved = Json::parse(read_text(fleet.profile_file()));
  for (const auto& profile : saved["profiles"]) EXPECT_EQ(profile["lastStatus"], "connected");

  // The next cycle comes only after the next wait, and reuses the connections.
  EXPECT_EQ(clock.sleeps(), 2u);
  ASSERT_TRUE(clock.run_cycle());
  EXPECT_EQ(first.tcp_accepts() + second.tcp_accepts(), 2u);
  EXPECT_EQ(first.frames().size(), 11u);  // the connect's ping, then five a cycle
}

TEST_F(PollerTest, IdleConnectionsCloseAt180SecondsNotAt179) {
  FixtureServer server;
  const std::string id = fleet.add(server);
  ASSERT_TRUE(block_on(fleet.pool->get_or_connect(id)).ok());
  const std::size_t events = fleet.events.size();
  start(empty_store());

  ASSERT_TRUE(clock.wait_for_sleeper());
  clock.advance(179s);
  ASSERT_TRUE(clock.run_cycle());
  EXPECT_NE(block_on(fleet.pool->lookup(id)), nullptr);
  EXPECT_FALSE(server.connections().at(0).ended);

  clock.advance(1s);
  ASSERT_TRUE(clock.run_cycle());
  EXPECT_EQ(block_on(fleet.pool->lookup(id)), nullptr);
  ASSERT_TRUE(server.wait_for_end(0));
  EXPECT_TRUE(server.connections().at(0).close_frame);
  // No status change, no event, and the connect lock stays.
  EXPECT_EQ(fleet.events.size(), events);
  EXPECT_EQ(fleet.pool->status(id)->state, ConnState::Connected);
  EXPECT_TRUE(block_on(ConnectionPoolProbe::has_connect_lock(*fleet.pool, id)));
}

// Two idle connections, the first with a write that its server does not
// take (it stopped reading): closing it does not wait for that write, so
// the second is closed in the same cycle, which ends while the write is
// still stuck.
TEST_F(PollerTest, AStuckWriteDoesNotHoldUpTheIdleCloseOfTheOthers) {
  // Each step waits for the state it needs; the limit only ends a hang. The
  // 48 MiB frame takes seconds to build and write, many more under load or
  // a sanitizer.
  static constexpr std::chrono::seconds kPatience{120};
  FixtureServer held_server, other_server;
  // The held server's thread stops reading while it answers "hold", so a
  // large frame to it cannot be written.
  std::promise<void> go_on;
  std::shared_future<void> gate = go_on.get_future().share();
  std::atomic<bool> holding{false};
  held_server.on_method("hold", [&, gate](const Request&, const Peer&) {
    holding = true;
    gate.wait();
    return Script{};
  });
  // The first of the two ids (the order of the close) is the held one.
  std::string first = fleet.add(held_server);
  std::string second = fleet.add(other_server);
  if (second < first) {
    std::swap(first, second);
    ASSERT_TRUE(block_on(fleet.store->update(first, form_of(held_server))).ok());
    ASSERT_TRUE(block_on(fleet.store->update(second, form_of(other_server))).ok());
  }
  auto held = block_on(fleet.pool->get_or_connect(first));
  ASSERT_TRUE(held.ok()) << held.error().debug();
  ASSERT_TRUE(block_on(fleet.pool->get_or_connect(second)).ok());
  auto stuck = std::async(std::launch::async, [connection = *held] {
    return block_on(connection->request("hold", Json::object(), 30), kPatience);
  });
  ASSERT_TRUE(eventually([&] { return holding.load(); }, kPatience));
  auto large = std::async(std::launch::async, [connection = *held] {
    return block_on(connection->request("large", Json(std::string(48u << 20, 'x')), 30),
                    2 * kPatience);
  });
  // The server has read everything before "hold", and every other frame is
  // far smaller: this many bytes on their way are the large frame's, whose
  // write has begun and cannot end before the server reads again.
  ASSERT_TRUE(
      eventually([&] { return queued_bytes_to(held_server.port()) > (64u << 10); }, kPatience))
      << "the large frame is not stuck";

  clock.advance(200s);
  start(empty_store());
  ASSERT_TRUE(clock.wait_for_sleeper());
  clock.release();
  ASSERT_TRUE(clock.wait_for_sleeper(kPatience));  // the cycle has ended
  EXPECT_NE(large.wait_for(0s), std::future_status::ready) << "the write was waited for";
  EXPECT_EQ(block_on(fleet.pool->lookup(first)), nullptr);
  EXPECT_EQ(block_on(fleet.pool->lookup(second)), nullptr);
  ASSERT_TRUE(other_server.wait_for_end(0, kPatience));
  EXPECT_TRUE(other_server.connections().at(0).close_frame);

  go_on.set_value();
  EXPECT_TRUE(held_server.wait_for_end(0, kPatience));
  (void)stuck.get();
  (void)large.get();
  clock.release(false);
}

}  // namespace
}  // namespace torvek
