// WebSocket servers that break the protocol and keep TCP open, and one that
// stops reading: over ws and wss alike, the connection must end at once (or
// at its send limit) with the error a reset gives, not leave its requests
// to their time-outs, and its socket must be closed soon after.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "fixture/hostile_server.hpp"
#include "rpc_test_support.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::HostileConnection;
using fixture::HostileOptions;
using fixture::HostileServer;

// Requests that wait far longer than any case below may take: a case ends
// "at once" (kAtOnce) well within a quarter of their time-out, on a busy
// machine under a sanitizer too (on a quiet one, in milliseconds).
constexpr std::uint64_t kReplySecs = 60;
ConnectLimits patient_limits() {
  ConnectLimits limits;
  limits.request = {kReplySecs, kReplySecs};
  return limits;
}

TEST(HostileWebSocket, AProtocolViolationEndsTheConnectionAtOnce) {
  const std::string reply = R"({"id":2,"ok":true,"result":"pong"})";
  struct Violation {
    const char* what;
    std::string bytes;
  };
  const std::vector<Violation> violations = {
      {"masked frame", fixture::ws_frame_raw(0x81, reply, true)},
      {"close code 999", fixture::ws_frame(0x8, std::string("\x03\xE7", 2))},
      {"RSV1 bit without an extension", fixture::ws_frame_raw(0xC1, reply)},
      {"reserved opcode 3", fixture::ws_frame_raw(0x83, reply)},
      {"Ping of 126 bytes", fixture::ws_frame(0x9, std::string(126, 'p'))},
      {"invalid UTF-8 in a Text frame", fixture::ws_frame(0x1, "\xC3\x28")},
      {"a 2^40-byte frame", fixture::ws_frame_head(0x82, std::uint64_t{1} << 40)},
  };
  constexpr auto kCloseLimit = 500ms;
  ConnectLimits limits = patient_limits();
  limits.close_handshake_timeout = kCloseLimit;
  using Closed = std::optional<std::chrono::milliseconds>;
  // Every case at once, each on a server of its own.
  struct Run {
    std::string what;
    std::unique_ptr<HostileServer> server;
    std::future<Closed> closed_after;  // the server's report
    std::shared_ptr<Connection> connection;
    std::vector<std::future<Ended>> waiting;
  };
  std::vector<Run> runs;
  for (const bool tls : {false, true}) {
    for (const auto& violation : violations) {
      Run run;
      run.what = std::string(tls ? "wss, " : "ws, ") + violation.what;
      auto closed = std::make_shared<std::promise<Closed>>();
      run.closed_after = closed->get_future();
      HostileOptions options;
      options.tls = tls;
      run.server =
          std::make_unique<HostileServer>(options, [&violation, closed](HostileConnection& c) {
            Closed after;
            // The ping, then three requests that wait, then the violation.
            if (c.handshake() && c.accept_websocket() && c.answer_requests(1) &&
                c.read_request_frame() && c.read_request_frame() && c.read_request_frame() &&
                c.send(violation.bytes)) {
              after = c.wait_until_closed(kHang);
            }
            closed->set_value(after);
          });
      run.connection = open_ok(run.server->profile(), limits);
      ASSERT_TRUE(run.connection) << run.what;
      runs.push_back(std::move(run));
    }
  }
  for (Run& run : runs) {
    for (int i = 0; i < 3; ++i) run.waiting.push_back(start_timed(run.connection, "hang"));
  }
  const auto deadline = Clock::now() + kHang;
  for (Run& run : runs) {
    SCOPED_TRACE(run.what);
    for (const auto& one : collect(run.waiting, deadline, [&] { run.server->stop(); })) {
      EXPECT_FALSE(one.result.ok());
      if (one.result.ok()) continue;
      EXPECT_EQ(one.result.error(), kSessionClosed);
      EXPECT_LT(one.seconds, kAtOnce) << "the reply time-out is " << kReplySecs << " s";
    }
  }
  const auto reported = Clock::now() + kHang;
  for (Run& run : runs) {
    SCOPED_TRACE(run.what);
    // The script's report, or its end when the server stops it.
    (void)run.closed_after.wait_until(reported);
    run.server->stop();
    const Closed after = run.closed_after.get();
    EXPECT_TRUE(after.has_value()) << "the client kept its socket open";
    if (after) {
      // The close limit, and room for a busy machine: a socket left to the
      // reply time-out or kept open is far later.
      EXPECT_LT(*after, kCloseLimit + 5s);
    }
  }
}

// A server that stops reading: the request that cannot be sent ends the
// connection at the send limit, and with it every other request, those
// sent before it and the one waiting behind it.
TEST(HostileWebSocket, ASendThatStallsEndsTheConnectionAtItsLimit) {
  constexpr auto kSendLimit = 300ms;
  ConnectLimits limits = patient_limits();
  limits.send_timeout = kSendLimit;
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    HostileOptions options;
    options.tls = tls;
    options.receive_buffer = 64 << 10;
    auto reading = std::make_shared<std::promise<void>>();
    auto stopped_reading = reading->get_future();
    HostileServer server(options, [reading](HostileConnection& c) {
      if (c.handshake() && c.accept_websocket() && c.answer_requests(1) && c.read_request_frame() &&
          c.read_request_frame()) {
        reading->set_value();
        c.hold(2 * kHang);  // reads nothing more
      }
    });
    auto connection = open_ok(server.profile(), limits);
    ASSERT_TRUE(connection);
    std::vector<std::future<Ended>> waiting;
    for (int i = 0; i < 2; ++i) waiting.push_back(start_timed(connection, "hang"));
    ASSERT_EQ(stopped_reading.wait_for(kHang), std::future_status::ready);
    const Json args = {{"blob", std::string(16u << 20, 's')}};  // more than every buffer between
    // The send limit runs from the start of the write: what it takes to copy
    // and write out a frame this large before that (slow under a sanitizer)
    // is allowed for, twice over.
    const auto framing_began = Clock::now();
    {
      const Json copy = args;
      (void)write_call_frame(1, "files", "put", copy);
    }
    const double framing = seconds_since(framing_began);
    const auto began = Clock::now();
    waiting.push_back(
        start_timed(connection, "call", {{"args", args}, {"domain", "files"}, {"op", "put"}}));
    std::this_thread::sleep_for(50ms);  // its write has begun
    waiting.push_back(start_timed(connection, "ping"));
    const auto ended = collect(waiting, began + kHang, [&] { server.stop(); });
    EXPECT_LT(seconds_since(began), 0.3 + 5 + 2 * framing)
        << "the send limit is 0.3 s, the reply time-out " << kReplySecs << " s";
    const char* names[] = {"sent before #1", "sent before #2", "the large one", "behind it"};
    for (std::size_t i = 0; i < ended.size(); ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_FALSE(ended[i].result.ok());
      if (ended[i].result.ok()) continue;
      EXPECT_TRUE(ended[i].result.error().is(AppError::Kind::Connect))
          << ended[i].result.error().debug();
    }
  }
}

// A request is one Text frame however long it is, as browsers send it: a
// server that reads one frame per request never finds a continuation.
TEST(HostileWebSocket, ALargeRequestGoesOutAsOneFrame) {
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    HostileOptions options;
    options.tls = tls;
    std::promise<fixture::WsMessage> got;
    auto message = got.get_future();
    HostileServer server(options, [&](HostileConnection& c) {
      if (!c.handshake() || !c.accept_websocket() || !c.answer_requests(1)) return;
      auto read = c.read_message();
      got.set_value(read.value_or(fixture::WsMessage{}));
      c.hold(kHang);
    });
    auto connection = open_ok(server.profile(), patient_limits());
    ASSERT_TRUE(connection);
    const Json args = {{"note", std::string(64 << 10, 'n')}};
    auto request = start(connection, "call", {{"args", args}, {"domain", "x"}, {"op", "y"}});
    ASSERT_EQ(message.wait_for(kHang), std::future_status::ready);
    const fixture::WsMessage frame = message.get();
    EXPECT_EQ(frame.opcode, 0x1);
    EXPECT_GT(frame.payload.size(), std::size_t{64 << 10});
    EXPECT_EQ(frame.frames, 1u);
    server.stop();
    (void)request.get();
  }
}

}  // namespace
}  // namespace torvek
