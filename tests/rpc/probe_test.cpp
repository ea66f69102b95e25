// The certificate probe and the fingerprint, against the fixture server.
#include <gtest/gtest.h>

#include <cstdio>

#include "rpc_test_support.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::FixtureServer;
using fixture::TestPki;

// What `openssl x509 -outform DER | sha256sum` says of a PEM file.
std::string openssl_fingerprint(const std::filesystem::path& pem) {
  // openssl turns the PEM into DER on standard output and sha256sum hashes that stream, so no
  // intermediate file is written.
  const std::string command = "openssl x509 -in '" + pem.string() + "' -outform DER | sha256sum";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  // Failures come back as text shorter than 64 characters, so the caller's length check stops the
  // test and prints the reason.
  if (!pipe) return "popen failed";
  char line[256] = {};
  // The outcome is kept rather than acted on, so that the pipe is closed on both paths.
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  if (!read) return "no output";
  // sha256sum prints the 64 hex digits, then spaces and "-" for standard input; only the digits
  // are kept.
  return std::string(line).substr(0, 64);
}

AppResult<std::vector<std::uint8_t>> probe(std::string host, std::uint16_t port,
                                           ProbeLimits limits = {}) {
  return fixture::block_on(probe_certificate(std::move(host), port, limits));
}

TEST(Probe, FingerprintOfTheServersCertificate) {
  fixture::ServerOptions options;
  options.tls = true;
  options.certificate = TestPki::instance().wrong_name();  // trusted or not: no matter
  FixtureServer server(std::move(options));
  // The expected value comes from outside tools, so a mistake in sha256_hex cannot hide by
  // appearing on both sides of the comparison.
  const std::string expected = openssl_fingerprint(server.certificate()->certificate_file);
  ASSERT_EQ(expected.size(), 64u) << expected;

  auto der = probe(" \t127.0.0.1\u3000", server.port());  // the host is trimmed
  ASSERT_TRUE(der.ok()) << der.error().debug();
  EXPECT_EQ(sha256_hex(*der), expected);
  EXPECT_EQ(sha256_hex(*probe("localhost", server.port())), expected);
  // The probe sent nothing but the handshake.
  ASSERT_TRUE(server.wait_for_end(0));
  // Read only after connection 0 has ended, when no more bytes can arrive to change the count.
  EXPECT_EQ(server.connections().at(0).request_bytes, 0u);
  EXPECT_FALSE(server.connections().at(0).request.has_value());

  // The same fingerprint pins a connection.
  ASSERT_TRUE(open(server.profile(TrustMode::Pinned, sha256_hex(*der))).ok());
}

TEST(Probe, Ipv6WithoutBrackets) {
  fixture::ServerOptions options;
  options.tls = true;
  options.address = "::1";
  FixtureServer server(std::move(options));
  auto der = probe("::1", server.port());
  ASSERT_TRUE(der.ok()) << der.error().debug();
  EXPECT_EQ(sha256_hex(*der), server.certificate()->sha256);
  // In brackets it is taken for a name, whose lookup fails.
  auto bracketed = probe("[::1]", server.port());
  ASSERT_FALSE(bracketed.ok());
  // rfind with position 0 can match only at the start, so this is a prefix test. What follows the
  // prefix is the lookup's own text and is left unchecked.
  EXPECT_EQ(bracketed.error().detail().rfind("TCP 연결 실패: ", 0), 0u)
      << bracketed.error().detail();
}

TEST(Probe, FailureTexts) {
  std::uint16_t closed_port = 0;
  {
    // The server lives only for this block; its port number outlives it, and connecting there is
    // then refused.
    FixtureServer gone;
    closed_port = gone.port();
  }
  EXPECT_EQ(probe("127.0.0.1", closed_port).error(),
            AppError::connect("TCP 연결 실패: Connection refused"));
  // The .invalid domain is reserved and never resolves, so the failure is in the lookup.
  auto unknown = probe("no-such-host.invalid", 443);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().detail().rfind("TCP 연결 실패: ", 0), 0u) << unknown.error().detail();

  FixtureServer plain;  // speaks HTTP, not TLS
  auto not_tls = probe("127.0.0.1", plain.port());
  ASSERT_FALSE(not_tls.ok());
  EXPECT_EQ(not_tls.error().detail().rfind("TLS 핸드셰이크 실패: ", 0), 0u)
      << not_tls.error().detail();

  fixture::ServerOptions options;
  options.tls = true;
  FixtureServer stalled(std::move(options));
  fixture::ConnectionPlan plan;
  plan.stall = fixture::ConnectionPlan::Stall::AfterAccept;
  stalled.set_plan(plan);
  const auto start = Clock::now();
  // TCP connects here, so the 300 ms run out in the handshake and the error carries the TLS
  // prefix, not the TCP one.
  EXPECT_EQ(probe("127.0.0.1", stalled.port(), ProbeLimits{300ms}).error(),
            AppError::connect("TLS 핸드셰이크 실패: Connection timed out"));
  // Just under the limit: a probe that failed early for another reason would end sooner. The upper
  // bound shows that the limit ended it.
  EXPECT_GE(seconds_since(start), 0.29);
  EXPECT_LT(seconds_since(start), 2.0);
}

}  // namespace
}  // namespace torvek
