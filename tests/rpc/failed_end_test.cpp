// What the system still holds of a request when its connection is declared
// dead, over real sockets: a server with a small receive buffer stops
// reading, so that most of a change's frame waits in the client's socket;
// after the failure has been told, the server reads again and must never
// receive the whole frame (an orderly close would let the system deliver
// the rest). A clean close stays an orderly end.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "fixture/hostile_server.hpp"
#include "rpc_test_support.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::HostileConnection;
using fixture::HostileOptions;
using fixture::HostileServer;

// Larger than the server's receive buffer, far smaller than the client's
// send buffer: the write ends at once, and most of the frame stays in the
// client's socket while the server does not read.
const Json kChange = {
    {"args", {{"note", std::string(64 << 10, 'n')}}}, {"domain", "whitelist"}, {"op", "add"}};

// Keeps the connection open without reading until `go` is ready (or the
// server stops).
bool wait_without_reading(HostileConnection& c, const std::shared_future<void>& go) {
  while (go.wait_for(0s) != std::future_status::ready) {
    if (!c.pause(10ms)) return false;
  }
  return true;
}

// What the server read once the test let it read again.
struct Reading {
  bool whole_change = false;
  std::string end;  // how its reading ended
};

TEST(FailedEnd, NothingOfAFailedRequestReachesTheServerLater) {
  enum class End { KeepAlive, ServerFin, Abort };
  struct Case {
    const char* what;
    bool tls;
    End end;
  };
  const Case cases[] = {
      {"the keep-alive finds the path silent, ws", false, End::KeepAlive},
      {"the keep-alive finds the path silent, wss", true, End::KeepAlive},
      {"the server ends its side, ws", false, End::ServerFin},
      {"an abort after a failure, wss", true, End::Abort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectLimits limits;
    limits.idle_timeout = c.end == End::KeepAlive ? 2s : 600s;
    limits.request = {60, 60};
    limits.send_timeout = 60s;
    HostileOptions options;
    options.tls = c.tls;
    options.receive_buffer = 4096;
    std::promise<void> fin, told;
    std::shared_future<void> fin_now = fin.get_future().share();
    std::shared_future<void> read_again = told.get_future().share();
    std::promise<Reading> read;
    auto reading = read.get_future();
    HostileServer server(options, [&](HostileConnection& s) {
      Reading seen;
      if (s.handshake() && s.accept_websocket() && s.answer_requests(1)) {
        if (c.end == End::ServerFin && wait_without_reading(s, fin_now)) s.fin();
        if (wait_without_reading(s, read_again)) {
          auto message = s.read_message(10s);
          seen.whole_change = message && message->opcode == 0x1;
          seen.end = s.failure();
        }
      }
      read.set_value(seen);
      s.hold(5s);
    });
    auto connection = open_ok(server.profile(), limits);
    ASSERT_TRUE(connection);
    auto change = start_timed(connection, "call", kChange, 60);
    // The frame leaves the program at once (it fits the client's socket).
    std::this_thread::sleep_for(300ms);
    if (c.end == End::ServerFin) fin.set_value();
    if (c.end == End::Abort) fixture::block_on(connection->abort());
    ASSERT_EQ(change.wait_for(kHang), std::future_status::ready);
    const Ended failed = change.get();
    ASSERT_FALSE(failed.result.ok());
    EXPECT_EQ(failed.result.error(), kSessionClosed);

    told.set_value();
    ASSERT_EQ(reading.wait_for(kHang), std::future_status::ready);
    const Reading seen = reading.get();
    EXPECT_FALSE(seen.whole_change) << "the change reached the server after it was told failed";
    EXPECT_EQ(seen.end, "Connection reset by peer");
    server.stop();
  }
}

// A close of ours, and the closing handshake that a server's Close frame
// begins, end the socket orderly: the server reads the Close frame and then
// the end of the stream, not a reset.
TEST(FailedEnd, ACleanCloseStaysOrderly) {
  for (const bool server_closes : {false, true}) {
    SCOPED_TRACE(server_closes ? "the server's Close frame" : "close()");
    std::promise<Reading> read;
    auto reading = read.get_future();
    HostileOptions options;
    options.tls = false;
    HostileServer server(options, [&](HostileConnection& s) {
      Reading seen;
      if (s.handshake() && s.accept_websocket() && s.answer_requests(1)) {
        if (server_closes) (void)s.send(fixture::ws_frame(0x8, std::string("\x03\xe8", 2)));
        auto message = s.read_message(kHang);
        if (message && message->opcode == 0x8) {
          // The server's answer to the client's Close frame.
          if (!server_closes) (void)s.send(fixture::ws_frame(0x8, std::string("\x03\xe8", 2)));
          (void)s.read_message(kHang);  // the end of the stream
          seen.end = s.failure();
        }
      }
      read.set_value(seen);
    });
    auto connection = open_ok(server.profile());
    ASSERT_TRUE(connection);
    if (!server_closes) fixture::block_on(connection->close());
    ASSERT_EQ(reading.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(reading.get().end, "closed");
  }
}

// Against a server that has gone silent (it reads nothing and answers
// nothing), close returns once its Close frame is handed on: long before
// the close limit, which bounds the handshake it goes on with by itself.
TEST(FailedEnd, ACloseDoesNotWaitForASilentServersAnswer) {
  ConnectLimits limits;
  limits.close_handshake_timeout = 120s;
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    HostileOptions options;
    options.tls = tls;
    HostileServer server(options, [](HostileConnection& s) {
      if (s.handshake() && s.accept_websocket() && s.answer_requests(1)) s.hold(120s);
    });
    auto connection = open_ok(server.profile(), limits);
    ASSERT_TRUE(connection);
    const double took = time_until_done([&] { fixture::block_on(connection->close()); }, kHang,
                                        [&] { server.stop(); });
    EXPECT_LT(took, kAtOnce) << "the close waited for the server's answer";
    EXPECT_TRUE(connection->ended());
    EXPECT_EQ(request(connection, "ping").error(), kSessionClosed);
    server.stop();  // the handshake that goes on ends with the server
  }
}

}  // namespace
}  // namespace torvek
