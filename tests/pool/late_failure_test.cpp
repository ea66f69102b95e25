// A failure that reaches the pool after the profile's connection has been
// replaced, against a hostile server over real sockets with the token in
// the real keyring: the pool drops only the connection that failed, and a
// change in flight on the newer one is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>

#include "fixture/hostile_server.hpp"
#include "support/fleet.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::HostileConnection;
using fixture::HostileServer;

// A bound for a hang: each step takes milliseconds on a quiet machine.
constexpr auto kLateHang = 30s;

std::string operation_of(const Json& frame) {
  if (!frame.is_object() || frame.value("method", "") != "call") return frame.value("method", "");
  return frame["params"].value("domain", "") + "." + frame["params"].value("op", "");
}

// The older connection holds a read when the profile's settings change; the
// next call replaces it with a newer connection and sends a change there,
// whose reply the server holds back until the read, tried again, arrives on
// the newer one. Only then does the server reset the older connection: the
// read's late failure must drop the older connection only.
TEST(LateFailure, TheFailureOfAnOlderConnectionLeavesTheNewerOneAlone) {
  ASSERT_TRUE(has_keyring()) << "needs the keyring: run under scripts/session";
  Fleet fleet(patient_limits());

  std::promise<void> read_held, change_held;
  auto read_held_future = read_held.get_future();
  auto change_held_future = change_held.get_future();
  std::promise<void> reset;
  std::shared_future<void> reset_now = reset.get_future().share();
  std::mutex mutex;
  std::vector<std::string> seen_on_newer;
  std::atomic<int> accepted{0};
  fixture::HostileOptions options;
  options.tls = false;
  HostileServer server(options, [&](HostileConnection& c) {
    if (accepted++ == 0) {
      if (!c.handshake() || !c.accept_websocket() || !c.answer_requests(1)) return;
      auto read = c.read_request_frame(kLateHang);
      if (!read || operation_of(*read) != "log.audit") return;
      read_held.set_value();
      (void)reset_now.wait_for(kLateHang);
      c.reset();
      return;
    }
    if (!c.handshake() || !c.accept_websocket()) return;
    Json held_change;
    while (auto frame = c.read_request_frame(kLateHang)) {
      if (!frame->is_object()) return;
      const std::string operation = operation_of(*frame);
      {
        std::lock_guard lock(mutex);
        seen_on_newer.push_back(operation);
      }
      if (operation == "whitelist.add") {
        held_change = (*frame)["id"];
        change_held.set_value();
        continue;
      }
      if (!c.reply((*frame)["id"], {{"ok", true}})) return;
      if (operation == "log.audit" && !held_change.is_null() && !c.reply(held_change, "added"))
        return;
    }
  });
  ProfileForm form = form_of(server, "늦은 실패");
  const std::string id = fleet.add(form);
  ASSERT_TRUE(block_on(fleet.pool->get_or_connect(id)).ok());

  auto read = std::async(std::launch::async, [&] {
    return block_on(fleet.pool->call(id, "log", "audit", Json::object(), 30));
  });
  ASSERT_EQ(read_held_future.wait_for(kLateHang), std::future_status::ready);
  // New settings: the next call opens a newer connection.
  form.trust_mode = TrustMode::Strict;
  ASSERT_TRUE(block_on(fleet.store->update(id, form)).ok());
  auto change = std::async(std::launch::async, [&] {
    return block_on(fleet.pool->call(id, "whitelist", "add", {{"ip", "198.51.100.9"}}, 30));
  });
  ASSERT_EQ(change_held_future.wait_for(kLateHang), std::future_status::ready);
  reset.set_value();

  auto read_result = read.get();
  EXPECT_TRUE(read_result.ok()) << read_result.error().debug();
  auto change_result = change.get();
  ASSERT_TRUE(change_result.ok()) << change_result.error().debug();
  EXPECT_EQ(*change_result, "added");
  EXPECT_EQ(accepted.load(), 2);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen_on_newer, (std::vector<std::string>{"ping", "whitelist.add", "log.audit"}));
  }
  // The newer connection stayed in the pool throughout.
  const auto states = fleet.events.states_of(id);
  EXPECT_EQ(std::count(states.begin(), states.end(), "Disconnected"), 0)
      << ::testing::PrintToString(states);
  EXPECT_NE(block_on(fleet.pool->lookup(id)), nullptr);
  server.stop();
}

}  // namespace
}  // namespace torvek
