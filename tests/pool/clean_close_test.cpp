// The ends of a pooled connection that must stay orderly, against a hostile
// server over real sockets with the token in the real keyring: a clean
// close (a profile edit's eviction, the idle close, the server's own Close
// frame) with a request in flight, through the failure it reports and the
// pool's handling of that failure; and the program's quit with a healthy
// connection open. The server reads the Close frame (if any) and then the
// end of the stream, never a reset; a failure end still resets.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "fixture/hostile_server.hpp"
#include "support/fleet.hpp"
#include "support/self_child.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::HostileConnection;
using fixture::HostileOptions;
using fixture::HostileServer;

constexpr auto kCloseHang = 30s;  // a bound for a hang; each step takes milliseconds
const std::string kCloseCode("\x03\xe8", 2);
constexpr const char* kQuitRole = "pool-quit-child";

// A retry's fresh connection: answers every request.
void answer_everything(HostileConnection& s) {
  if (!s.handshake() || !s.accept_websocket()) return;
  while (auto frame = s.read_request_frame(kCloseHang)) {
    if (!frame->is_object() || !s.reply((*frame)["id"], {{"ok", true}})) return;
  }
}

TEST(CleanClose, ACleanCloseIsOrderlyToItsEndWithARequestInFlight) {
  ASSERT_TRUE(has_keyring()) << "needs the keyring: run under scripts/session";
  enum class Close { Evict, Idle, ServerFrame };
  struct Case {
    const char* what;
    Close close;
    bool read;  // a read in flight, else a change
    bool tls;
  };
  std::vector<Case> cases;
  const std::pair<Close, const char*> closes[] = {{Close::Evict, "a profile edit's eviction"},
                                                  {Close::Idle, "the idle close"},
                                                  {Close::ServerFrame, "the server's Close frame"}};
  for (const auto& [close, name] : closes) {
    for (const bool read : {true, false}) {
      for (const bool tls : {false, true}) cases.push_back({name, close, read, tls});
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.read ? ", a read" : ", a change") +
                 (c.tls ? ", wss" : ", ws"));
    ManualClock clock;
    Fleet fleet(patient_limits(), clock.pool_clock());
    std::promise<void> held;
    auto request_held = held.get_future();
    std::promise<std::string> ended;
    auto end = ended.get_future();
    std::atomic<int> accepted{0};
    HostileOptions options;
    options.tls = c.tls;
    HostileServer server(options, [&](HostileConnection& s) {
      if (accepted++ > 0) return answer_everything(s);
      std::string seen = "no Close frame";
      if (s.handshake() && s.accept_websocket() && s.answer_requests(1) &&
          s.read_request_frame(kCloseHang)) {
        held.set_value();
        if (c.close == Close::ServerFrame) (void)s.send(fixture::ws_frame(0x8, kCloseCode));
        auto message = s.read_message(kCloseHang);
        if (message && message->opcode == 0x8) {
          // The request's failure, and whatever the pool does after it,
          // reach the client before the server answers its Close frame.
          (void)s.pause(200ms);
          if (c.close != Close::ServerFrame) (void)s.send(fixture::ws_frame(0x8, kCloseCode));
          (void)s.read_message(kCloseHang);  // the end of the stream
          seen = s.failure();
        }
      }
      ended.set_value(seen);
    });
    const std::string id = fleet.add(form_of(server, "닫히는 서버"));
    ASSERT_TRUE(block_on(fleet.pool->get_or_connect(id)).ok());
    auto call = std::async(std::launch::async, [&] {
      if (c.read) return block_on(fleet.pool->call(id, "log", "audit", Json::object(), 30));
      return block_on(fleet.pool->call(id, "whitelist", "add", {{"ip", "198.51.100.7"}}, 30));
    });
    ASSERT_EQ(request_held.wait_for(kCloseHang), std::future_status::ready);
    if (c.close == Close::Evict) block_on(fleet.pool->evict(id));
    if (c.close == Close::Idle) {
      clock.advance(fleet.pool->limits().idle_limit);
      block_on(fleet.pool->close_idle());
    }
    const auto result = call.get();
    if (c.read) {
      // Retried once on a fresh connection.
      EXPECT_TRUE(result.ok()) << result.error().debug();
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), AppError::connect("세션이 종료되었습니다"));
    }
    ASSERT_EQ(end.wait_for(kCloseHang), std::future_status::ready);
    EXPECT_EQ(end.get(), "closed");
    server.stop();
  }
}

// The child: a pool opens a connection to the server {"port", "tls"},
// ends it by a failure when {"fail"} says so, and the program quits (with
// the pool alive, as the program does).
[[maybe_unused]] const bool kQuitChild = [] {
  const auto argument = role_argument(kQuitRole);
  if (!argument) return false;
  const Json given = Json::parse(*argument);
  Fleet fleet(patient_limits());
  ProfileForm form;
  form.label = "끝나는 프로그램";
  form.host = "127.0.0.1";
  form.port = given["port"].get<std::uint16_t>();
  form.use_tls = given["tls"].get<bool>();
  form.trust_mode = TrustMode::AcceptInvalid;
  const std::string id = fleet.add(form);
  auto connection = block_on(fleet.pool->get_or_connect(id));
  (void)block_on(delete_token(id));
  if (!connection) std::_Exit(3);
  if (given["fail"].get<bool>()) block_on(fleet.pool->drop_failed(id, *connection));
  std::exit(0);
}();

TEST(CleanClose, AQuitEndsAHealthyConnectionOrderly) {
  ASSERT_TRUE(has_keyring()) << "needs the keyring: run under scripts/session";
  struct Case {
    const char* what;
    bool tls;
    bool fail;
    const char* end;
  };
  const Case cases[] = {
      {"healthy, ws", false, false, "closed"},
      {"healthy, wss", true, false, "closed"},
      {"ended by a failure, ws", false, true, "Connection reset by peer"},
      {"ended by a failure, wss", true, true, "Connection reset by peer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::promise<std::string> ended;
    auto end = ended.get_future();
    HostileOptions options;
    options.tls = c.tls;
    HostileServer server(options, [&](HostileConnection& s) {
      std::string seen = "no connection";
      if (s.handshake() && s.accept_websocket() && s.answer_requests(1)) {
        (void)s.read_message(kCloseHang);  // the end of the stream
        seen = s.failure();
      }
      ended.set_value(seen);
    });
    const Json argument = {{"port", server.port()}, {"tls", c.tls}, {"fail", c.fail}};
    const RoleResult child = run_role(kQuitRole, argument.dump());
    EXPECT_EQ(child.exit_code, 0) << child.output;
    ASSERT_EQ(end.wait_for(kCloseHang), std::future_status::ready);
    EXPECT_EQ(end.get(), c.end);
    server.stop();
  }
}

}  // namespace
}  // namespace torvek
