// TLS servers that misbehave on purpose (the hostile server): deadlines
// under a handshake that trickles in, a KeyUpdate or new session tickets in
// the middle of a large frame, a renegotiation asked for during the
// client's write.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "fixture/hostile_server.hpp"
#include "fixture/tls_engine.hpp"
#include "net/http_client.hpp"
#include "rpc_test_support.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::HostileConnection;
using fixture::HostileOptions;
using fixture::HostileServer;

// A large reply; a large request, more than the client's socket may buffer
// (Linux lets a send buffer grow to 4 MiB), so that its write is still
// under way when the server acts.
constexpr std::size_t kLargeBytes = 2u << 20;
constexpr std::size_t kLargeRequestBytes = 8u << 20;

// A connection whose requests wait at most `secs` for their replies.
ConnectLimits reply_limits(std::uint64_t secs) {
  ConnectLimits limits;
  limits.request = {secs, secs};
  return limits;
}

// The large frames take about a second on a quiet machine. The reply
// time-out, like kHang and kAtOnce, is for a hang, far beyond what a busy
// machine under a sanitizer needs.
constexpr std::uint64_t kPatientSecs = 60;

constexpr const char* kDownloadTarget = "/api/desktop/backup/download?id=x";

// How one attempt ended ("connected", "HTTP {status}", or the failure's
// text) and how long it took.
struct Outcome {
  std::string text;
  double seconds = 0;
};

Task<void> attempt_connect(ServerProfile profile, ConnectLimits limits, Outcome& out,
                           std::atomic<std::size_t>& done) {
  const auto began = Clock::now();
  auto connection = co_await Connection::connect(profile, kToken, limits);
  out.text = connection ? "connected" : connection.error().text();
  out.seconds = seconds_since(began);
  ++done;
}

Task<void> attempt_get(const HttpClient& client, std::string url, Outcome& out,
                       std::atomic<std::size_t>& done) {
  const auto began = Clock::now();
  HttpGet request;
  request.url = std::move(url);
  auto reply = co_await client.send(std::move(request));
  out.text = reply ? "HTTP " + std::to_string(reply->status()) : reply.error();
  out.seconds = seconds_since(began);
  ++done;
}

// The test CA's leaf (which Strict mode trusts) with the CA's certificate
// `copies` times behind it: a longer first handshake flight.
fixture::Certificate with_long_chain(int copies) {
  const auto& pki = fixture::TestPki::instance();
  fixture::Certificate certificate = pki.ca_signed();
  for (int i = 0; i < copies; ++i) certificate.certificate_pem += pki.ca().certificate_pem;
  certificate.certificate_file = pki.folder() / "long-chain.pem";
  std::ofstream(certificate.certificate_file) << certificate.certificate_pem;
  return certificate;
}

// Every connection's first handshake flight goes out a byte at a time,
// taking far longer than any bound here; whatever the client does
// meanwhile, it gives up at its limit. The race: a deadline that passes just
// as a read completes must still end the operation then, not when the server
// is done. Each attempt must end within 7.75 s of its limit, less than half
// the time the server takes: room for a busy machine under a sanitizer, on
// which the attempts' reads of a byte each per millisecond hold up their own
// deadlines for seconds. It runs alone (see tests/CMakeLists.txt): under a
// sanitizer on two cores, the connections keep both cores busy for most of
// a round.
TEST(HostileTls, EveryStageLimitHoldsWhileHandshakesTrickleIn) {
  HostileOptions options;
  options.certificate = with_long_chain(32);
  // It runs alone; at the client's priority, 48 trickling connections would take its CPU.
  options.priority = HostileOptions::Priority::Lowest;
  HostileServer trickling(options, [](HostileConnection& c) {
    c.trickle(SIZE_MAX, 1, 1ms);  // about 13 KiB: 15 s or more
    if (c.handshake(60s)) c.hold(60s);
  });
  HostileServer silent(options, [](HostileConnection& c) { c.hold(60s); });
  constexpr auto kLimit = 250ms;
  ConnectLimits limits;
  limits.connect_timeout = kLimit;
  limits.tls_timeout = kLimit;
  HttpLimits http_limits;
  http_limits.response_timeout = kLimit;
  auto connector = accept_any_tls_connector();
  ASSERT_TRUE(connector.ok());
  const HttpClient client(HttpTls{*connector, false}, http_limits);
  // The download's head fails as it does against a server that never answers.
  Outcome unanswered;
  std::atomic<std::size_t> done{0};
  fixture::block_on(attempt_get(client, silent.http_url(kDownloadTarget), unanswered, done));
  const std::string head_timeout = unanswered.text;
  ASSERT_NE(head_timeout, "HTTP 200");

  struct Case {
    const char* what;
    std::optional<TrustMode> mode;  // nothing: the download's GET
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"accept-any", TrustMode::AcceptInvalid,
       AppError::connect("TLS 핸드셰이크 시간 초과").text()},
      {"pinned", TrustMode::Pinned, AppError::connect("TLS 핸드셰이크 시간 초과").text()},
      {"strict", TrustMode::Strict, AppError::connect("연결 시간 초과").text()},
      {"download head", std::nullopt, head_timeout},
  };
  // 48 at once, four times: each connect that misses its limit is a race
  // lost by the deadline, one in a few hundred.
  constexpr int kEach = 12;
  for (int round = 0; round < 4; ++round) {
    std::vector<Outcome> outcomes(cases.size() * kEach);
    fixture::block_on([](const std::vector<Case>& cases, std::vector<Outcome>& outcomes,
                         const HostileServer& server, const ConnectLimits& limits,
                         const HttpClient& client) -> Task<void> {
      std::atomic<std::size_t> done{0};
      for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const auto& mode = cases[i % cases.size()].mode;
        spawn(mode ? attempt_connect(server.profile(*mode, server.certificate()->sha256), limits,
                                     outcomes[i], done)
                   : attempt_get(client, server.http_url(kDownloadTarget), outcomes[i], done));
      }
      while (done < outcomes.size()) co_await fixture::sleep_for(5ms);
    }(cases, outcomes, trickling, limits, client));

    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      const Case& c = cases[i % cases.size()];
      SCOPED_TRACE(std::string(c.what) + " #" + std::to_string(i / cases.size()) + ", round " +
                   std::to_string(round));
      EXPECT_EQ(outcomes[i].text, c.expected);
      EXPECT_LT(outcomes[i].seconds, 8.0) << "the limit is 0.25 s; the server takes 15 s or more";
    }
  }
}

// A large frame in either direction with TLS 1.3 key changes inside it:
// the KeyUpdate that asks for the client's own, and new session tickets.
TEST(HostileTls, KeyUpdatesInTheMiddleOfLargeFrames) {
  struct Case {
    const char* what;
    bool large_request;  // else a large reply
  };
  for (const Case c : {Case{"during the client's 8 MiB request", true},
                       Case{"during the server's 2 MiB reply", false}}) {
    SCOPED_TRACE(c.what);
    HostileOptions options;
    options.receive_buffer = 64 << 10;  // the client's write stays part-way
    std::atomic<bool> midway{false};    // the first KeyUpdate is out, the frame not yet whole
    HostileServer server(options, [&](HostileConnection& conn) {
      if (!conn.handshake() || !conn.accept_websocket() || !conn.answer_requests(1)) return;
      if (c.large_request) {
        // Three KeyUpdates while the client's socket stays full: each
        // answering KeyUpdate has to wait behind the frame being written.
        if (!conn.receive_at_least(256 << 10)) return;
        for (int i = 0; i < 3; ++i) {
          if (!conn.key_update() || !conn.pause(50ms)) return;
        }
        if (!conn.pause(500ms)) return;
        midway = true;
        conn.answer_requests(1 + 8);  // the large one, and the 8 behind it
      } else {
        const auto frame = conn.read_request_frame();
        if (!frame || !frame->is_object()) return;
        const Json reply = {
            {"id", (*frame)["id"]}, {"ok", true}, {"result", std::string(kLargeBytes, 'r')}};
        const std::string bytes = fixture::ws_frame(0x1, reply.dump());
        const std::size_t quarter = bytes.size() / 4;
        if (!conn.send(bytes.substr(0, quarter)) || !conn.key_update()) return;
        midway = true;
        if (!conn.send(bytes.substr(quarter, quarter)) || !conn.new_session_ticket() ||
            !conn.new_session_ticket() || !conn.send(bytes.substr(2 * quarter, quarter)) ||
            !conn.key_update() || !conn.send(bytes.substr(3 * quarter))) {
          return;
        }
        conn.answer_requests(8);
      }
      conn.wait_until_closed(2 * kHang);
    });
    auto connection = open_ok(server.profile(), reply_limits(kPatientSecs));
    ASSERT_TRUE(connection);
    std::vector<std::future<Ended>> waiting;
    if (c.large_request) {
      const Json args = {{"blob", std::string(kLargeRequestBytes, 'q')}};
      waiting.push_back(
          start_timed(connection, "call", {{"args", args}, {"domain", "files"}, {"op", "put"}}));
    } else {
      waiting.push_back(start_timed(connection, "large"));
    }
    // The 8 go out while the large frame is under way.
    const auto until = Clock::now() + kHang;
    while (!midway && Clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(midway);
    for (int i = 0; i < 8; ++i) waiting.push_back(start_timed(connection, "ping"));
    const auto ended = collect(waiting, Clock::now() + kHang, [&] { server.stop(); });
    for (std::size_t i = 0; i < ended.size(); ++i) {
      SCOPED_TRACE(i == 0 ? "the large one" : "behind it #" + std::to_string(i));
      EXPECT_TRUE(ended[i].result.ok()) << ended[i].result.error().debug();
      if (!ended[i].result.ok()) continue;
      if (i == 0 && !c.large_request) {
        const Json& large = *ended[i].result;
        EXPECT_TRUE(large == Json(std::string(kLargeBytes, 'r')))
            << (large.is_string() ? large.get_ref<const std::string&>().size() : 0) << " bytes";
      } else {
        EXPECT_EQ(*ended[i].result, "pong");
      }
    }
  }
}

// TLS 1.2: the server asks for a renegotiation while the client writes a
// large frame. The client refuses (no_renegotiation); a server that takes
// that as fatal ends the connection, and every request fails at once, long
// before its time-out; one that carries on answers every request.
TEST(HostileTls, ARenegotiationRequestDuringALargeWrite) {
  struct Case {
    const char* what;
    HostileOptions::Tls engine;
    bool carries_on;
  };
  for (const Case c : {Case{"the server aborts", HostileOptions::Tls::OpenSsl12, false},
                       Case{"the server carries on", HostileOptions::Tls::GnuTls12, true}}) {
    SCOPED_TRACE(c.what);
    if (c.engine == HostileOptions::Tls::GnuTls12 && !fixture::gnutls_engine_available()) {
      ADD_FAILURE() << "built without GnuTLS (libgnutls28-dev): this case cannot run";
      continue;
    }
    HostileOptions options;
    options.engine = c.engine;
    options.receive_buffer = 64 << 10;
    std::mutex mutex;
    std::string server_saw;
    std::atomic<bool> holding{false};
    HostileServer server(options, [&](HostileConnection& conn) {
      if (!conn.handshake() || !conn.accept_websocket() || !conn.answer_requests(1)) return;
      std::vector<Json> held;  // three requests that wait meanwhile
      for (int i = 0; i < 3; ++i) {
        auto frame = conn.read_request_frame();
        if (!frame || !frame->is_object()) return;
        held.push_back((*frame)["id"]);
      }
      holding = true;
      if (!conn.receive_at_least(256 << 10) || !conn.renegotiate()) return;
      if (c.carries_on) {
        for (const Json& id : held) conn.reply(id, "pong");
        conn.answer_requests(1);  // the large one
        conn.wait_until_closed(2 * kHang);
      } else {
        while (conn.read_message()) {
        }
      }
      std::lock_guard lock(mutex);
      server_saw = conn.failure();
    });
    auto connection = open_ok(server.profile(), reply_limits(kPatientSecs));
    ASSERT_TRUE(connection);
    std::vector<std::future<Ended>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(start_timed(connection, "ping"));
    const auto until = Clock::now() + kHang;
    while (!holding && Clock::now() < until) std::this_thread::sleep_for(1ms);
    if (!holding) {
      ADD_FAILURE() << "the server did not get the three requests: " << server_saw;
      server.stop();
    }
    const Json args = {{"blob", std::string(kLargeRequestBytes, 'q')}};
    waiting.push_back(
        start_timed(connection, "call", {{"args", args}, {"domain", "files"}, {"op", "put"}}));
    const auto ended = collect(waiting, Clock::now() + kHang, [&] { server.stop(); });
    for (std::size_t i = 0; i < ended.size(); ++i) {
      SCOPED_TRACE(i == 3 ? "the large one" : "waiting #" + std::to_string(i));
      if (c.carries_on) {
        EXPECT_TRUE(ended[i].result.ok()) << ended[i].result.error().debug();
        if (ended[i].result.ok()) {
          EXPECT_EQ(*ended[i].result, "pong");
        }
      } else {
        EXPECT_FALSE(ended[i].result.ok());
        if (ended[i].result.ok()) continue;
        EXPECT_TRUE(ended[i].result.error().is(AppError::Kind::Connect))
            << ended[i].result.error().debug();
        EXPECT_LT(ended[i].seconds, kAtOnce) << "the reply time-out is " << kPatientSecs << " s";
      }
    }
    if (!c.carries_on) {
      server.stop();
      std::lock_guard lock(mutex);
      // The client refused; OpenSSL ends the connection on that.
      EXPECT_NE(server_saw.find("no renegotiation"), std::string::npos) << server_saw;
    }
  }
}

}  // namespace
}  // namespace torvek
