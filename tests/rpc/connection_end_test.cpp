// The end of a connection over real sockets: the WebSocket layer's
// keep-alive against a server gone silent and an idle healthy one, a close
// against a server that floods Pings and then ends the connection, and many
// connections closed or released while their servers end them at random
// moments (in the sanitizer build, two writes at once on one socket abort).
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <random>
#include <thread>

#include "fixture/hostile_server.hpp"
#include "rpc_test_support.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::HostileConnection;
using fixture::HostileOptions;
using fixture::HostileServer;

// A Ping as a server sends it, with the longest payload a control frame may
// carry, so that the client's Pongs fill its socket quickly.
const std::string kPing = fixture::ws_frame(0x9, std::string(125, 'p'));

TEST(ConnectionEnd, TheKeepAliveEndsASilentConnectionAndKeepsAnIdleHealthyOne) {
  // The silent half's idle limit: a Ping after 1 s of silence, the end after
  // 2 s. Load cannot keep that end from coming.
  ConnectLimits limits;
  limits.idle_timeout = 2s;
  limits.request = {60, 60};
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    // Answers the connect's "ping", then neither reads nor sends: no Pong
    // either, as a stopped server or a path whose packets are dropped.
    HostileOptions options;
    options.tls = tls;
    HostileServer silent(options, [](HostileConnection& c) {
      if (c.handshake() && c.accept_websocket() && c.answer_requests(1)) c.hold(60s);
    });
    auto connection = open_ok(silent.profile(), limits);
    ASSERT_TRUE(connection);
    std::vector<std::future<Ended>> waiting;
    waiting.push_back(start_timed(connection, "ping", Json::object(), 60));
    // Wide: the keep-alive ends it after 2 s; the reply time-out is 60 s.
    const auto ended = collect(waiting, Clock::now() + 15s, [&] { silent.stop(); });
    ASSERT_FALSE(ended[0].result.ok());
    EXPECT_EQ(ended[0].result.error(), kSessionClosed);
    EXPECT_LT(ended[0].seconds, 15.0);
    EXPECT_TRUE(connection->ended());
    // A request on it now is never sent.
    EXPECT_EQ(request(connection, "ping").error(), kSessionClosed);
  }

  // A server that answers Pings (the fixture's WebSocket layer does) keeps
  // an idle connection open across several idle limits. Its idle limit
  // gives each Pong 3 s, many times what one takes on a busy machine; the
  // wait spans two idle limits, so the keep-alive pings more than once.
  ConnectLimits patient = limits;
  patient.idle_timeout = 6s;
  fixture::FixtureServer healthy;
  auto connection = open_ok(healthy.profile(), patient);
  ASSERT_TRUE(connection);
  std::this_thread::sleep_for(13s);
  EXPECT_FALSE(connection->ended());
  EXPECT_TRUE(request(connection, "ping").ok());
  EXPECT_EQ(healthy.tcp_accepts(), 1u);
}

// The server floods Pings without reading the Pongs, so that the client's
// WebSocket layer is stuck writing one, then ends its side. The close must
// not wait for that write (nor write beside it): it ends at the close
// limit, not at the send limit.
TEST(ConnectionEnd, ACloseAfterAPingFloodEndsWithinTheCloseLimit) {
  ConnectLimits limits;
  limits.close_handshake_timeout = 1s;
  limits.send_timeout = 60s;
  limits.idle_timeout = 60s;
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    HostileOptions options;
    options.tls = tls;
    options.receive_buffer = 16 << 10;
    auto flooded = std::make_shared<std::promise<bool>>();
    auto flood_done = flooded->get_future();
    HostileServer server(options, [flooded](HostileConnection& c) {
      bool stuck = false;
      if (c.handshake() && c.accept_websocket() && c.answer_requests(1)) {
        stuck = c.flood(kPing);
        c.fin();
      }
      flooded->set_value(stuck);
      c.hold(60s);
    });
    auto connection = open_ok(server.profile(), limits);
    ASSERT_TRUE(connection);
    ASSERT_EQ(flood_done.wait_for(30s), std::future_status::ready);
    ASSERT_TRUE(flood_done.get()) << "the client never stopped taking Pings";

    // Wide: the close limit is 1 s, the send limit 60 s.
    const double took = time_until_done([&] { fixture::block_on(connection->close()); }, 10s,
                                        [&] { server.stop(); });
    EXPECT_LT(took, 10.0);
    EXPECT_TRUE(connection->ended());
  }
}

// A request of our own beside the WebSocket layer's writes, not waited for.
Task<void> ping_in_the_mix(std::shared_ptr<Connection> connection) {
  std::string method = "ping";
  (void)co_await connection->request(std::move(method), Json::object(), 30);
}

// Connections opened and, at random moments, closed or released while
// their servers flood Pings, send Pings and a Close frame, reset, or go
// quiet and end: every close returns within the close limit, and every
// byte goes out through the WebSocket layer (the sanitizer build aborts on
// a second write beside one in flight).
TEST(ConnectionEnd, ManyConnectionsEndedAtRandomMomentsWhileClosedOrReleased) {
  constexpr int kPerTransport = 24;
  ConnectLimits limits;
  limits.close_handshake_timeout = 1s;
  limits.send_timeout = 30s;
  limits.idle_timeout = 30s;
  limits.request = {30, 30};
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    HostileOptions options;
    options.tls = tls;
    options.receive_buffer = 16 << 10;
    std::atomic<unsigned> accepted{0};
    HostileServer server(options, [&accepted, seed](HostileConnection& c) {
      const unsigned index = accepted++;
      std::mt19937 random(seed + index);
      const auto some_ms = [&](int most) {
        return std::chrono::milliseconds(std::uniform_int_distribution(0, most)(random));
      };
      if (!c.handshake() || !c.accept_websocket() || !c.answer_requests(1)) return;
      switch (index % 4) {
        case 0:  // stuck Pongs, then its end
          (void)c.flood(kPing, 100ms);
          c.fin();
          c.hold(20s);
          break;
        case 1:  // Pings, then a Close frame
          for (int i = 0; i < 20 && c.send(kPing); ++i) (void)c.pause(some_ms(3));
          (void)c.send(fixture::ws_frame(0x8, ""));
          (void)c.wait_until_closed(20s);
          break;
        case 2:  // a reset at some moment
          (void)c.pause(some_ms(60));
          c.reset();
          break;
        default:  // Pings at some pace, then its end
          for (int i = 0; i < 50 && c.send(kPing); ++i) (void)c.pause(some_ms(2));
          c.fin();
          c.hold(20s);
          break;
      }
    });
    std::vector<std::future<double>> closes;
    for (int i = 0; i < kPerTransport; ++i) {
      auto connection = open(server.profile(), kToken, limits);
      if (!connection) continue;  // ended by its server before it was proven
      closes.push_back(std::async(
          std::launch::async, [connection = std::move(*connection), wait = (seed + i) % 80u,
                               release = (seed / 7 + i) % 3 == 0]() mutable {
            if (!release) spawn(ping_in_the_mix(connection));  // a write of our own in the mix
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            const auto began = Clock::now();
            if (release) {
              connection.reset();
            } else {
              fixture::block_on(connection->close());
            }
            return seconds_since(began);
          }));
    }
    EXPECT_GT(closes.size(), static_cast<std::size_t>(kPerTransport / 2));
    const auto deadline = Clock::now() + 20s;
    bool late = false;
    for (auto& close : closes) late |= close.wait_until(deadline) != std::future_status::ready;
    if (late) server.stop();
    EXPECT_FALSE(late) << "a close outlived its limit (1 s) many times over";
    for (auto& close : closes) EXPECT_LT(close.get(), 10.0);
    server.stop();
  }
}

}  // namespace
}  // namespace torvek
