// Opening connections: URL and header checks, the three trust modes with
// the pin checked before the token is sent, refused upgrades, the first
// "ping", and the time limits of each stage.
#include <gtest/gtest.h>

#include "rpc_test_support.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::ConnectionPlan;
using fixture::FixtureServer;
using fixture::Peer;
using fixture::Request;
using fixture::Script;
using fixture::TestPki;

FixtureServer tls_server(const fixture::Certificate& certificate) {
  fixture::ServerOptions options;
  options.tls = true;
  options.certificate = certificate;
  return FixtureServer(std::move(options));
}

// The server saw the connection end and never received a request on it, so
// neither an upgrade nor the token reached it.
void expect_nothing_sent(const FixtureServer& server, std::size_t index) {
  // Waiting for the end comes first: a request still on its way would otherwise be missed and the
  // checks below would pass too early. The index counts connections from 0.
  ASSERT_TRUE(server.wait_for_end(index));
  const auto record = server.connections().at(index);
  EXPECT_FALSE(record.request.has_value());
  EXPECT_EQ(record.request_bytes, 0u);
  EXPECT_TRUE(server.upgrade_requests().empty());
}

TEST(Connect, InputFailuresTouchNoNetwork) {
  FixtureServer server;
  auto profile = server.profile();
  for (const char* host : {"", " \t "}) {
    profile.host = host;
    EXPECT_EQ(open(profile).error(), AppError::connect("empty host")) << "host '" << host << "'";
  }
  profile = server.profile();
  // The colon makes this host count as an IPv6 literal, so it fails while being parsed rather than
  // in a name lookup.
  profile.host = "fe80::zz";
  EXPECT_EQ(open(profile).error(), AppError::connect("invalid IPv6 address"));
  profile = server.profile();
  EXPECT_EQ(open(profile, "line\nbreak").error(),
            AppError::connect("failed to parse header value"));
  // The explicit length keeps the NUL in the token; built from the literal alone, the string would
  // end at "nul" and be a valid header value.
  EXPECT_EQ(open(profile, std::string("nul\0", 4)).error(),
            AppError::connect("failed to parse header value"));
  // This count has to be read before the successful opens below, which do reach the server.
  EXPECT_EQ(server.tcp_accepts(), 0u);

  // An empty token is sent as an empty header value; a tab is allowed.
  ASSERT_TRUE(open(profile, "").ok());
  ASSERT_TRUE(open(profile, "a\tb").ok());
  const auto upgrades = server.upgrade_requests();
  ASSERT_EQ(upgrades.size(), 2u);
  EXPECT_EQ(upgrades[0].header("X-Desktop-Token"), "");
  EXPECT_EQ(upgrades[1].header("X-Desktop-Token"), "a\tb");
}

TEST(Connect, OverIpv6AndByName) {
  fixture::ServerOptions options;
  options.address = "::1";
  FixtureServer server(std::move(options));
  auto profile = server.profile();
  // The blanks are trimmed and the address gains brackets, as the Host header below shows; without
  // them its colons would run into the port.
  profile.host = " ::1 ";
  ASSERT_TRUE(open(profile).ok());
  EXPECT_EQ(server.upgrade_requests().at(0).header("Host"),
            "[::1]:" + std::to_string(server.port()));

  FixtureServer v4;
  profile = v4.profile();
  profile.host = "LOCALHOST";  // looked up on the blocking pool, lower-cased in the URL
  auto by_name = open(profile);
  ASSERT_TRUE(by_name.ok()) << by_name.error().debug();
  EXPECT_EQ(v4.upgrade_requests().at(0).header("Host"), "localhost:" + std::to_string(v4.port()));
}

TEST(Connect, StrictVerifiesTheChainAndTheName) {
  const auto& pki = TestPki::instance();
  {
    auto server = tls_server(pki.self_signed());
    // The default token goes along with this attempt, which is why the block ends by checking that
    // no request bytes arrived.
    auto failure = open(server.profile(TrustMode::Strict));
    ASSERT_FALSE(failure.ok());
    EXPECT_TRUE(failure.error().is(AppError::Kind::Connect));
    EXPECT_NE(failure.error().detail().find("certificate verify failed"), std::string::npos)
        << failure.error().detail();
    EXPECT_NE(failure.error().detail().find("self-signed"), std::string::npos);
    expect_nothing_sent(server, 0);
  }
  {
    auto server = tls_server(pki.ca_signed());
    auto profile = server.profile(TrustMode::Strict);
    // One certificate has to satisfy both a DNS name and an IP address, since strict mode checks
    // whichever form the profile holds.
    for (const char* host : {"localhost", "127.0.0.1"}) {
      profile.host = host;
      auto connection = open(profile);
      EXPECT_TRUE(connection.ok()) << host << ": " << connection.error().debug();
    }
  }
  {
    auto server = tls_server(pki.wrong_name());
    auto failure = open(server.profile(TrustMode::Strict));
    ASSERT_FALSE(failure.ok());
    // Only the general verification text is required here; the "self-signed" reason belongs to the
    // first case.
    EXPECT_NE(failure.error().detail().find("certificate verify failed"), std::string::npos)
        << failure.error().detail();
    expect_nothing_sent(server, 0);
  }
}

TEST(Connect, AcceptInvalidTakesAnyCertificateAndName) {
  // Strict mode refuses this same certificate in the test above, so success here comes from the
  // trust mode and not from the certificate.
  auto server = tls_server(TestPki::instance().wrong_name());
  auto connection = open(server.profile(TrustMode::AcceptInvalid));
  ASSERT_TRUE(connection.ok()) << connection.error().debug();
  EXPECT_EQ(server.upgrade_requests().at(0).header("X-Desktop-Token"), kToken);
}

TEST(Connect, PinnedChecksTheFingerprintBeforeTheUpgrade) {
  auto server = tls_server(TestPki::instance().self_signed());
  const std::string actual = server.certificate()->sha256;
  std::string upper = actual;
  // The cast matters because std::toupper is undefined for negative values, which a plain char may
  // hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Letter case in the pin is ignored. This connection takes index 0 and is the one that sends an
  // upgrade.
  ASSERT_TRUE(open(server.profile(TrustMode::Pinned, upper)).ok());

  std::string colons;
  // Puts a colon before each pair but the first, so "a1b2" becomes "a1:b2".
  for (std::size_t i = 0; i < actual.size(); i += 2) colons += (i ? ":" : "") + actual.substr(i, 2);
  const std::string other = TestPki::instance().other_self_signed().sha256;
  // The message quotes the pin exactly as stored, with no normalizing, next to the fingerprint the
  // server really presented.
  const auto mismatch = [&](const std::string& pin) {
    return AppError::connect("인증서 지문 불일치 — 중간자 공격 또는 재발급 가능성. 저장된 핀: " +
                             pin + ", 실제: " + actual);
  };
  const AppError no_pin = AppError::connect("인증서 고정 모드인데 지문이 저장되어 있지 않습니다");
  // Colons are not stripped at this stage, so the right digits in colon form still count as a
  // mismatch, as does a pin one digit short. A missing pin and a blank one share a single message.
  const std::vector<std::pair<std::optional<std::string>, AppError>> failures = {
      {other, mismatch(other)},
      {colons, mismatch(colons)},
      {actual.substr(0, 63), mismatch(actual.substr(0, 63))},
      {std::nullopt, no_pin},
      {"   ", no_pin},
  };
  // Starts at 1 because the matching connection above was number 0; each failure then adds one
  // connection, in list order.
  std::size_t index = 1;
  for (const auto& [pin, expected] : failures) {
    SCOPED_TRACE(pin.value_or("(none)"));
    EXPECT_EQ(open(server.profile(TrustMode::Pinned, pin)).error(), expected);
    ASSERT_TRUE(server.wait_for_end(index));
    const auto record = server.connections().at(index);
    EXPECT_FALSE(record.request.has_value());
    EXPECT_EQ(record.request_bytes, 0u);
    ++index;
  }
  // Only the first, matching connection ever sent an upgrade (and a token).
  EXPECT_EQ(server.upgrade_requests().size(), 1u);
  // Five failures plus the match make six accepts: even a profile with no pin gets as far as TCP
  // before it is refused.
  EXPECT_EQ(server.tcp_accepts(), failures.size() + 1);
}

// The trust modes share a context per mode, never one between modes: in
// any order within one process, each still judges the certificate its way.
TEST(Connect, EachTrustModeKeepsItsOwnVerification) {
  const auto& pki = TestPki::instance();
  auto self_signed = tls_server(pki.self_signed());
  auto ca_signed = tls_server(pki.ca_signed());
  const std::string pin = self_signed.certificate()->sha256;
  // The second round repeats the sequence once each mode has been used, so a context left over
  // from the first round would show up as a wrong verdict.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(open(self_signed.profile(TrustMode::AcceptInvalid)).ok());
    EXPECT_TRUE(open(self_signed.profile(TrustMode::Pinned, pin)).ok());
    // The pin belongs to the other server. Strict mode accepts this certificate below, so a valid
    // chain does not make up for a wrong pin.
    EXPECT_FALSE(open(ca_signed.profile(TrustMode::Pinned, pin)).ok());
    // Runs right after two modes that accepted this very certificate; leniency leaking from either
    // of them would let this attempt through.
    auto refused = open(self_signed.profile(TrustMode::Strict));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().detail().find("certificate verify failed"), std::string::npos)
        << refused.error().detail();
    auto trusted = open(ca_signed.profile(TrustMode::Strict));
    EXPECT_TRUE(trusted.ok()) << trusted.error().debug();
  }
}

TEST(Connect, WithoutTlsTheTrustModeIsIgnored) {
  FixtureServer server;
  // Pinned mode without a fingerprint fails over TLS, but here there is no certificate to compare
  // and the connection opens.
  auto profile = server.profile(TrustMode::Pinned, std::nullopt);
  ASSERT_TRUE(open(profile).ok());
  profile.trust_mode = TrustMode::Strict;
  ASSERT_TRUE(open(profile).ok());
}

TEST(Connect, RefusedUpgradesAndRefusedConnections) {
  // A WebSocket upgrade needs status 101, so even 200, a success in plain HTTP, must be reported
  // as a refusal.
  for (unsigned status : {200u, 401u}) {
    FixtureServer server;
    ConnectionPlan plan;
    plan.upgrade_status = status;
    server.set_plan(plan);
    auto failure = open(server.profile());
    ASSERT_FALSE(failure.ok());
    EXPECT_TRUE(failure.error().is(AppError::Kind::Connect));
    EXPECT_NE(failure.error().detail().find("HTTP " + std::to_string(status)), std::string::npos)
        << failure.error().detail();
  }
  fixture::ServerOptions options;
  options.tls = true;
  options.token = "the-right-token";
  FixtureServer guarded(std::move(options));
  // Accepting any certificate keeps TLS from failing first, so the token alone decides between the
  // two attempts.
  const auto profile = guarded.profile(TrustMode::AcceptInvalid);
  EXPECT_NE(open(profile, "a-wrong-token").error().detail().find("HTTP 401"), std::string::npos);
  EXPECT_TRUE(open(profile, "the-right-token").ok());

  std::uint16_t closed_port = 0;
  {
    // The server lives just long enough to lend its port number; once it is destroyed, nothing
    // listens there and connecting is refused.
    FixtureServer gone;
    closed_port = gone.port();
  }
  ServerProfile nobody = guarded.profile(TrustMode::AcceptInvalid);
  nobody.port = closed_port;
  EXPECT_EQ(open(nobody).error(), AppError::connect("Connection refused"));
  // The same error is expected with and without TLS, since the refusal comes at the TCP stage,
  // before the two differ.
  nobody.use_tls = false;
  EXPECT_EQ(open(nobody).error(), AppError::connect("Connection refused"));
}

TEST(Connect, FirstPingDecides) {
  {
    FixtureServer server;
    // The upgrade succeeds here and the refusal comes in the reply to the first ping, so the error
    // is of the rpc kind and carries the server's text unchanged.
    server.on_method("ping", [](const Request& request, const Peer&) {
      return Script{fixture::send_json(fixture::error_reply(request.id, "토큰 권한 부족"))};
    });
    EXPECT_EQ(open(server.profile()).error(), AppError::rpc("토큰 권한 부족"));
    // The reader stopped and the socket closed, without a Close frame.
    ASSERT_TRUE(server.wait_for_end(0));
    EXPECT_FALSE(server.connections().at(0).close_frame);
  }
  {
    FixtureServer server;
    server.on_method("ping", [](const Request& request, const Peer&) {
      return Script{fixture::send_json({{"id", request.id}, {"ok", true}})};  // no result
    });
    // A reply marked ok is enough; the absent result is not treated as an error.
    EXPECT_TRUE(open(server.profile()).ok());
  }
  {
    FixtureServer server;
    // An empty script sends no reply, which leaves the one-second ping limit to end the attempt.
    server.on_method("ping", [](const Request&, const Peer&) { return Script{}; });
    ConnectLimits limits = quick_limits();
    limits.first_ping_secs = 1;
    const auto start = Clock::now();
    EXPECT_EQ(open(server.profile(), kToken, limits).error(), AppError::rpc(reply_timeout_text(1)));
    // The upper bound shows that the shortened limit applied, with 1.5 s to spare for a busy
    // machine.
    EXPECT_LT(seconds_since(start), 2.5);
    ASSERT_TRUE(server.wait_for_end(0));
  }
}

// Each stage's limit, shortened.
TEST(Connect, StageLimits) {
  ConnectLimits limits;
  // Both limits have the same length, so the error text, not the elapsed time, tells which one ran
  // out.
  limits.connect_timeout = 300ms;
  limits.tls_timeout = 300ms;
  const AppError connect_timeout = AppError::connect("연결 시간 초과");
  const AppError tls_timeout = AppError::connect("TLS 핸드셰이크 시간 초과");
  struct Case {
    const char* name;
    bool tls;
    TrustMode mode;
    ConnectionPlan::Stall stall;
    AppError expected;
  };
  // Plain and strict connections report the connect time-out even though TCP was already accepted.
  // The accept-any and pinned rows report the TLS time-out, even in the last row, where the
  // handshake is done and only the upgrade answer is missing.
  const std::vector<Case> cases = {
      {"ws, upgrade never answered", false, TrustMode::Strict, ConnectionPlan::Stall::AfterAccept,
       connect_timeout},
      {"wss strict, no TLS answer", true, TrustMode::Strict, ConnectionPlan::Stall::AfterAccept,
       connect_timeout},
      {"accept-any, no TLS answer", true, TrustMode::AcceptInvalid,
       ConnectionPlan::Stall::AfterAccept, tls_timeout},
      {"accept-any, upgrade never answered", true, TrustMode::Pinned,
       ConnectionPlan::Stall::AfterRequest, tls_timeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::ServerOptions options;
    options.tls = c.tls;
    FixtureServer server(std::move(options));
    ConnectionPlan plan;
    plan.stall = c.stall;
    server.set_plan(plan);
    const auto start = Clock::now();
    // A server without TLS has no certificate, so its row passes an empty pin, which plain
    // connections ignore.
    EXPECT_EQ(open(server.profile(c.mode, server.certificate() ? server.certificate()->sha256 : ""),
                   kToken, limits)
                  .error(),
              c.expected);
    const double elapsed = seconds_since(start);
    // The lower bound catches an attempt that fails at once for another reason; 0.29 leaves 10 ms
    // of tolerance below the 300 ms limit.
    EXPECT_GE(elapsed, 0.29);
    EXPECT_LT(elapsed, 2.0);
  }

  // Stage 1 of the accept-any path: an address that never answers TCP.
  fixture::SilentListener silent;
  ServerProfile profile;
  profile.host = "127.0.0.1";
  profile.port = silent.port();
  profile.use_tls = true;
  profile.trust_mode = TrustMode::AcceptInvalid;
  const auto start = Clock::now();
  // Here TCP itself gets no answer, so this mode reports the connect time-out instead of the TLS
  // one seen in the table.
  EXPECT_EQ(open(profile, kToken, limits).error(), connect_timeout);
  EXPECT_LT(seconds_since(start), 2.0);
}

// The real 15 s limits, run side by side (the 5 s reply minimum has its
// own test).
TEST(Connect, RealLimits) {
  // No limits are passed to the calls below, so the defaults apply. The servers stay in scope
  // until each result has been collected, because the running tasks refer to them.
  fixture::ServerOptions tls_options;
  tls_options.tls = true;
  FixtureServer plain, tls(std::move(tls_options));
  ConnectionPlan stall;
  stall.stall = ConnectionPlan::Stall::AfterAccept;
  plain.set_plan(stall);
  tls.set_plan(stall);
  fixture::SilentListener silent;
  ServerProfile unanswered;
  unanswered.host = "127.0.0.1";
  unanswered.port = silent.port();
  unanswered.use_tls = true;
  unanswered.trust_mode = TrustMode::AcceptInvalid;

  struct Timed {
    AppError error;
    double seconds;
  };
  auto timed = [](auto run) {
    // The explicit async policy starts a thread at once. A deferred task would run only when its
    // result is fetched, and the four waits would add up to about 60 s instead of 15.
    return std::async(std::launch::async, [run] {
      // Each clock starts and stops inside its own thread, so the order in which the results are
      // fetched below does not affect the times.
      const auto start = Clock::now();
      AppError error = run();
      return Timed{std::move(error), seconds_since(start)};
    });
  };
  auto standard = timed([&] { return open(plain.profile()).error(); });
  auto accept_any = timed([&] { return open(tls.profile(TrustMode::AcceptInvalid)).error(); });
  auto stage1 = timed([&] { return open(unanswered).error(); });
  // The probe takes a host and port instead of a profile, and it words its handshake time-out
  // differently from the accept-any connection stalled on the same server.
  auto probe =
      timed([&] { return fixture::block_on(probe_certificate("127.0.0.1", tls.port())).error(); });

  const auto check = [](Timed got, const AppError& expected, double limit) {
    EXPECT_EQ(got.error, expected);
    // Accepts 14.95 to just under 17 s for a 15 s limit: a little clock tolerance below, and room
    // for a loaded machine above.
    EXPECT_GE(got.seconds, limit - 0.05);
    EXPECT_LT(got.seconds, limit + 2.0);
  };
  check(standard.get(), AppError::connect("연결 시간 초과"), 15);
  check(accept_any.get(), AppError::connect("TLS 핸드셰이크 시간 초과"), 15);
  check(stage1.get(), AppError::connect("연결 시간 초과"), 15);
  check(probe.get(), AppError::connect("TLS 핸드셰이크 실패: Connection timed out"), 15);
}

}  // namespace
}  // namespace torvek
