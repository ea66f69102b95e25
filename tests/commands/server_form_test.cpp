// The server form's commands, test_profile_connection and
// probe_server_cert, against the fixture server, with tokens in the real
// keyring.
#include <gtest/gtest.h>

#include "commands/commands.hpp"
#include "core/json_text.hpp"
#include "download_support.hpp"
#include "net/fingerprint.hpp"
#include "rpc/rpc.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::FixtureServer;

// form_of() puts this into the form, and the first test also makes it the server's token.
constexpr const char* kTypedToken = "typed-token-1";

// Fills the form from the running server. AcceptInvalid is the default so that the TLS fixture's
// certificate is no obstacle; tests about pins or ids set those fields themselves.
UpsertProfileArgs form_of(const FixtureServer& server, TrustMode mode = TrustMode::AcceptInvalid) {
  UpsertProfileArgs args;
  args.label = "form";
  args.host = server.address();
  args.port = server.port();
  args.use_tls = server.tls();
  args.trust_mode = mode;
  args.token = kTypedToken;
  return args;
}

// GoogleTest builds a new fixture object for each test, so tokens and store contents made through
// world_ in one test are not carried along in this object to the next.
class ServerFormTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.make_store({}); }

  // Blocks the test thread until the command's coroutine has ended. The form is taken by value, so
  // a test can change its own copy and run it again, as TokenRules does.
  commands::Reply run_test(UpsertProfileArgs args) {
    return fixture::block_on(commands::test_profile_connection(world_.state(), std::move(args)));
  }

  CommandWorld world_;
};

// One run makes four calls over one connection: the connect's own ping, then the command's ping,
// ip.self and server.version. The reply is built from the last three.
TEST_F(ServerFormTest, FramesOnTheWireAndTheResult) {
  fixture::ServerOptions options;
  options.tls = true;
  options.token = kTypedToken;
  FixtureServer server(std::move(options));

  auto reply = run_test(form_of(server));
  ASSERT_TRUE(reply.ok()) << reply.error().text();
  // The keys come out in alphabetical order, not in the order of the calls, where ping is first.
  EXPECT_EQ(compact_json(*reply),
            R"({"ip":{"ip":"203.0.113.7"},"ping":"pong","version":{"current":"1.4.2"}})");

  // The server records on its own side, so the frames and the close are read after connection 0
  // has ended; read earlier, the Close frame could still be on its way.
  ASSERT_TRUE(server.wait_for_end(0));
  std::vector<std::string> frames;
  for (const auto& frame : server.frames()) frames.push_back(frame.payload);
  EXPECT_EQ(frames, (std::vector<std::string>{
                        R"({"id":1,"method":"ping","params":{}})",
                        R"({"id":2,"method":"ping","params":{}})",
                        R"({"id":3,"method":"ip.self","params":{}})",
                        R"({"id":4,"method":"server.version","params":{}})",
                    }));
  const auto connection = server.connections().at(0);
  EXPECT_TRUE(connection.close_frame);
  EXPECT_FALSE(connection.close_code.has_value());  // a Close frame without a code
  // A second accept would mean that the questions had opened a connection of their own.
  EXPECT_EQ(server.tcp_accepts(), 1u);
  // Nothing is stored: no profile, no file.
  EXPECT_TRUE(fixture::block_on(world_.state()->store->list()).empty());
  EXPECT_FALSE(fs::exists(world_.store_file()));
}

TEST_F(ServerFormTest, TokenRules) {
  FixtureServer server;
  // No usable typed token and no id: fails before any network use.
  for (std::optional<std::string> blank :
       {std::optional<std::string>(), std::optional<std::string>(" \t\u3000")}) {
    auto args = form_of(server);
    // The second round's token is a space, a tab and U+3000, the ideographic space, so blank has
    // to cover more than ASCII.
    args.token = blank;
    auto reply = run_test(args);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), AppError::message("연결 테스트에는 토큰이 필요합니다"));
  }
  EXPECT_EQ(server.tcp_accepts(), 0u);

  // With an id and no typed token: the stored token; none stored: MissingToken.
  const std::string id = CommandWorld::profile_of(server, TrustMode::Strict).id;
  // The store was made empty, so the token is found by the id alone, without a saved profile.
  auto args = form_of(server);
  args.id = id;
  args.token = "  ";
  EXPECT_EQ(run_test(args).error(), AppError::missing_token());
  EXPECT_EQ(server.tcp_accepts(), 0u);

  world_.store_token(id, "stored-token");
  // The keyring and the server must hold the same token before the run. back() below is the latest
  // handshake, whose header shows which token was sent.
  server.set_token("stored-token");
  auto stored = run_test(args);
  ASSERT_TRUE(stored.ok()) << stored.error().text();
  EXPECT_EQ(server.upgrade_requests().back().header("X-Desktop-Token"), "stored-token");

  // A typed token wins over the stored one.
  args.token = "typed-2";
  server.set_token("typed-2");
  auto typed = run_test(args);
  ASSERT_TRUE(typed.ok()) << typed.error().text();
  EXPECT_EQ(server.upgrade_requests().back().header("X-Desktop-Token"), "typed-2");
}

// ip.self and server.version may fail without failing the command; a failed ping, whichever of the
// two it is, becomes the reply.
TEST_F(ServerFormTest, FailedQuestionsGiveNullAndAFailedPingFails) {
  FixtureServer server;
  // Answers with an error under the request's own id, so that the client can match it to its call.
  auto refuse = [](const fixture::Request& request, const fixture::Peer&) {
    return std::optional<fixture::Script>(fixture::Script{
        fixture::send_json(fixture::error_reply(request.id, "허용되지 않은 call"))});
  };
  server.on_method("ip.self", refuse);
  server.on_method("server.version", refuse);
  auto reply = run_test(form_of(server));
  ASSERT_TRUE(reply.ok()) << reply.error().text();
  EXPECT_EQ(compact_json(*reply), R"({"ip":null,"ping":"pong","version":null})");

  // The first "ping" (of the connect) passes, the test's own fails: that
  // failure is the reply, after the connection was closed.
  server.on_method("ping", [](const fixture::Request& request, const fixture::Peer&) {
    // Ids start at 1 again on a new connection, so 1 is the connect's ping and 2 the command's. An
    // empty optional leaves the answer to the server's usual handling.
    if (request.id == 1) return std::optional<fixture::Script>();
    return std::optional<fixture::Script>(
        fixture::Script{fixture::send_json(fixture::error_reply(request.id, "바쁨"))});
  });
  auto failed = run_test(form_of(server));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), AppError::rpc("바쁨"));
  // Index 1 is this second run; connection 0 belongs to the run above.
  ASSERT_TRUE(server.wait_for_end(1));
  EXPECT_TRUE(server.connections().at(1).close_frame);
  // frames() adds up over connections: four from the first run and two from this one.
  EXPECT_EQ(server.frames().size(), 2u + 4u);  // ping, ping; no further question

  // A failing first "ping" is the connection's failure.
  server.on_method("ping", refuse);
  EXPECT_EQ(run_test(form_of(server)).error(), AppError::rpc("허용되지 않은 call"));
}

TEST_F(ServerFormTest, PinsAreComparedAsTyped) {
  fixture::ServerOptions options;
  options.tls = true;
  FixtureServer server(std::move(options));
  std::string upper = server.certificate()->sha256;
  // std::toupper is undefined for negative values, hence the cast to unsigned char.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto args = form_of(server, TrustMode::Pinned);
  args.cert_sha256 = upper;
  EXPECT_TRUE(run_test(args).ok());

  std::string with_colons;
  // Puts a colon between pairs and none in front: AB12 becomes AB:12. The letters' case did not
  // matter above, but the colons do.
  for (std::size_t i = 0; i < upper.size(); i += 2) {
    if (i) with_colons += ':';
    with_colons += upper.substr(i, 2);
  }
  args.cert_sha256 = with_colons;
  auto mismatch = run_test(args);
  ASSERT_FALSE(mismatch.ok());
  // The message quotes the pin just as it was typed, and the server's fingerprint in the
  // certificate's own spelling.
  EXPECT_EQ(mismatch.error(),
            AppError::connect("인증서 지문 불일치 — 중간자 공격 또는 재발급 가능성. 저장된 핀: " +
                              with_colons + ", 실제: " + server.certificate()->sha256));
  EXPECT_EQ(server.upgrade_requests().size(), 1u);  // the mismatch sent no upgrade

  // Without TLS the trust mode plays no part.
  FixtureServer plain;
  // Pinned with no pin at all still connects here, because there is no certificate to compare.
  auto plain_args = form_of(plain, TrustMode::Pinned);
  plain_args.cert_sha256 = std::nullopt;
  EXPECT_TRUE(run_test(plain_args).ok());
}

TEST_F(ServerFormTest, ProbeServerCert) {
  fixture::ServerOptions options;
  options.tls = true;
  // The certificate does not fit the host's name, yet the probe has to report its fingerprint: it
  // shows a certificate and does not judge it.
  options.certificate = fixture::TestPki::instance().wrong_name();
  FixtureServer server(std::move(options));
  // Dumped as JSON because the reply is a JSON string, quotes included.
  const std::string expected = Json(server.certificate()->sha256).dump();
  for (int i = 0; i < 2; ++i) {
    // The blanks around the host must be trimmed, or the address would not be usable.
    auto reply = fixture::block_on(commands::probe_server_cert(" 127.0.0.1 ", server.port()));
    ASSERT_TRUE(reply.ok()) << reply.error().text();
    EXPECT_EQ(compact_json(*reply), expected);
  }
  // Two probes make connections 0 and 1. Waiting for the last one lets a stray request arrive
  // before the checks that there was none.
  ASSERT_TRUE(server.wait_for_end(1));
  EXPECT_TRUE(server.upgrade_requests().empty());
  EXPECT_TRUE(server.http_requests().empty());

  std::uint16_t closed_port = 0;
  {
    // Borrows a free port and gives it up when the server is destroyed at the end of the block, so
    // the connect below is refused.
    FixtureServer gone;
    closed_port = gone.port();
  }
  EXPECT_EQ(fixture::block_on(commands::probe_server_cert("127.0.0.1", closed_port)).error(),
            AppError::connect("TCP 연결 실패: Connection refused"));
}

}  // namespace
}  // namespace torvek
