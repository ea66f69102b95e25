// What the system still holds of a request when its connection is declared
// dead, over real sockets: a server with a small receive buffer stops
// reading, so that most of a change's frame waits in the client's socket;
// after the failure has been told, the server reads again and must never
// receive the whole frame (an orderly close would let the system deliver
// the rest). A clean close stays an orderly end, also with requests in
// flight and the abort that a pool runs after their failure; a close never
// waits for a write that the server does not take.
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
// More than every buffer between the two ends: its write stays under way
// while the server does not read.
const Json kStuckChange = {
    {"args", {{"note", std::string(16 << 20, 's')}}}, {"domain", "whitelist"}, {"op", "add"}};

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
  enum class End { KeepAlive, ServerFin, Abort, SendLimit };
  struct Case {
    const char* what;
    bool tls;
    End end;
  };
  const Case cases[] = {
      {"the keep-alive finds the path silent, ws", false, End::KeepAlive},
      {"the keep-alive finds the path silent, wss", true, End::KeepAlive},
      {"the server ends its side, ws", false, End::ServerFin},
      {"the server ends its side, wss", true, End::ServerFin},
      {"an abort after a failure, ws", false, End::Abort},
      {"an abort after a failure, wss", true, End::Abort},
      {"the send limit, ws", false, End::SendLimit},
      {"the send limit, wss", true, End::SendLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectLimits limits;
    limits.idle_timeout = c.end == End::KeepAlive ? 2s : 600s;
    limits.request = {600, 600};
    limits.send_timeout = c.end == End::SendLimit ? 2s : 600s;
    HostileOptions options;
    options.tls = c.tls;
    options.receive_buffer = 4096;
    std::promise<void> arriving, fin, told;
    auto change_arriving = arriving.get_future();
    std::shared_future<void> fin_now = fin.get_future().share();
    std::shared_future<void> read_again = told.get_future().share();
    std::promise<Reading> read;
    auto reading = read.get_future();
    HostileServer server(options, [&](HostileConnection& s) {
      Reading seen;
      // The change's first bytes have arrived: its write has begun.
      if (s.handshake() && s.accept_websocket() && s.answer_requests(1) && s.receive_at_least(2)) {
        // A frame that answers nothing: the client's idle limit runs from
        // after the write began.
        if (c.end == End::KeepAlive) (void)s.send_text("{}");
        arriving.set_value();
        if (c.end == End::ServerFin && wait_without_reading(s, fin_now)) s.fin();
        if (wait_without_reading(s, read_again)) {
          auto message = s.read_message(kHang);
          seen.whole_change = message && message->opcode == 0x1;
          seen.end = s.failure();
        }
      }
      read.set_value(seen);
      s.hold(5s);
    });
    auto connection = open_ok(server.profile(), limits);
    ASSERT_TRUE(connection);
    auto change =
        start_timed(connection, "call", c.end == End::SendLimit ? kStuckChange : kChange, 600);
    ASSERT_EQ(change_arriving.wait_for(kHang), std::future_status::ready);
    if (c.end == End::ServerFin) fin.set_value();
    if (c.end == End::Abort) fixture::block_on(connection->abort());
    ASSERT_EQ(change.wait_for(kHang), std::future_status::ready);
    const Ended failed = change.get();
    ASSERT_FALSE(failed.result.ok());
    // The connection's end, or the failure of the write it cut short.
    EXPECT_TRUE(failed.result.error().is(AppError::Kind::Connect)) << failed.result.error().debug();
    // The send's own failure: part of the frame has gone out.
    if (c.end == End::SendLimit) {
      EXPECT_NE(failed.result.error(), kSessionClosed);
    }

    told.set_value();
    ASSERT_EQ(reading.wait_for(kHang), std::future_status::ready);
    const Reading seen = reading.get();
    EXPECT_FALSE(seen.whole_change) << "the change reached the server after it was told failed";
    EXPECT_EQ(seen.end, "Connection reset by peer");
    server.stop();
  }
}

// A close of ours, and the closing handshake that a server's Close frame
// begins, end the socket orderly, with or without requests in flight, and
// also when the abort that a pool runs after a failed request follows: the
// server reads the Close frame and then the end of the stream, not a reset.
// The requests in flight fail as the connection's end.
TEST(FailedEnd, ACleanCloseStaysOrderly) {
  enum class InFlight { Nothing, Read, Change };
  struct Case {
    const char* what;
    bool tls;
    bool server_closes;
    InFlight in_flight;
  };
  const Case cases[] = {
      {"close(), ws", false, false, InFlight::Nothing},
      {"close(), wss", true, false, InFlight::Nothing},
      {"the server's Close frame, ws", false, true, InFlight::Nothing},
      {"the server's Close frame, wss", true, true, InFlight::Nothing},
      {"close() with a read in flight, ws", false, false, InFlight::Read},
      {"close() with a change in flight, wss", true, false, InFlight::Change},
      {"the server's Close frame with a read in flight, wss", true, true, InFlight::Read},
      {"the server's Close frame with a change in flight, ws", false, true, InFlight::Change},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::promise<void> held;
    auto request_held = held.get_future();
    std::promise<Reading> read;
    auto reading = read.get_future();
    HostileOptions options;
    options.tls = c.tls;
    HostileServer server(options, [&](HostileConnection& s) {
      Reading seen;
      if (s.handshake() && s.accept_websocket() && s.answer_requests(1)) {
        // The request in flight reaches the server, which never answers it.
        if (c.in_flight != InFlight::Nothing && !s.read_request_frame()) {
          read.set_value(seen);
          return;
        }
        held.set_value();
        if (c.server_closes) (void)s.send(fixture::ws_frame(0x8, std::string("\x03\xe8", 2)));
        auto message = s.read_message(kHang);
        if (message && message->opcode == 0x8) {
          // Whatever the client does once its requests have failed, it does
          // before the server answers its Close frame.
          (void)s.pause(200ms);
          if (!c.server_closes) (void)s.send(fixture::ws_frame(0x8, std::string("\x03\xe8", 2)));
          (void)s.read_message(kHang);  // the end of the stream
          seen.end = s.failure();
        }
      }
      read.set_value(seen);
    });
    auto connection = open_ok(server.profile());
    ASSERT_TRUE(connection);
    std::optional<std::future<Ended>> in_flight;
    if (c.in_flight == InFlight::Read) in_flight = start_timed(connection, "log.audit");
    if (c.in_flight == InFlight::Change) in_flight = start_timed(connection, "call", kChange);
    ASSERT_EQ(request_held.wait_for(kHang), std::future_status::ready);
    if (!c.server_closes) fixture::block_on(connection->close());
    if (in_flight) {
      ASSERT_EQ(in_flight->wait_for(kHang), std::future_status::ready);
      const Ended failed = in_flight->get();
      ASSERT_FALSE(failed.result.ok());
      EXPECT_EQ(failed.result.error(), kSessionClosed);
      // What a pool does after a request failed at the connection level.
      fixture::block_on(connection->abort());
    }
    ASSERT_EQ(reading.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(reading.get().end, "closed");
    server.stop();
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

// Behind a write that the server does not take (it stopped reading), close
// returns at once and its Close frame waits behind that write in the
// background; when the close limit passes first, the socket is reset: the
// server never gets the whole change, and only then does the change fail
// (as closed: until its write ended, the server might still have got it).
TEST(FailedEnd, ACloseDoesNotWaitForAStuckWrite) {
  struct Case {
    const char* what;
    bool tls;
    std::chrono::milliseconds close_limit;
  };
  const Case cases[] = {
      {"ws, close returns at once", false, 120s},
      {"wss, close returns at once", true, 120s},
      {"ws, the limit resets", false, 2s},
      {"wss, the limit resets", true, 2s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool long_limit = c.close_limit > kHang;
    ConnectLimits limits;
    limits.close_handshake_timeout = c.close_limit;
    limits.send_timeout = 600s;
    limits.request = {600, 600};
    HostileOptions options;
    options.tls = c.tls;
    options.receive_buffer = 4096;
    std::promise<void> arriving;
    auto change_arriving = arriving.get_future();
    std::promise<Reading> read;
    auto reading = read.get_future();
    HostileServer server(options, [&](HostileConnection& s) {
      Reading seen;
      if (s.handshake() && s.accept_websocket() && s.answer_requests(1) && s.receive_at_least(2)) {
        arriving.set_value();
        // Reads nothing until the client ends its socket.
        s.hold(2 * kHang);
        auto message = s.read_message(kHang);
        seen.whole_change = message && message->opcode == 0x1;
        seen.end = s.failure();
      }
      read.set_value(seen);
    });
    auto connection = open_ok(server.profile(), limits);
    ASSERT_TRUE(connection);
    auto change = start_timed(connection, "call", kStuckChange, 600);
    ASSERT_EQ(change_arriving.wait_for(kHang), std::future_status::ready);
    const double took = time_until_done([&] { fixture::block_on(connection->close()); }, kHang,
                                        [&] { server.stop(); });
    EXPECT_LT(took, kAtOnce) << "the close waited for the write in flight";
    EXPECT_TRUE(connection->ended());
    if (long_limit) {
      server.stop();  // the write, and with it the change, end with the server
      (void)change.get();
      continue;
    }
    ASSERT_EQ(reading.wait_for(2 * kHang), std::future_status::ready);
    const Reading seen = reading.get();
    EXPECT_FALSE(seen.whole_change);
    EXPECT_EQ(seen.end, "Connection reset by peer");
    ASSERT_EQ(change.wait_for(kHang), std::future_status::ready);
    const Ended failed = change.get();
    ASSERT_FALSE(failed.result.ok());
    EXPECT_EQ(failed.result.error(), kSessionClosed);
    server.stop();
  }
}

}  // namespace
}  // namespace torvek
