// The backup download end to end: the fixture server's HTTP(S) side, the
// token in the real keyring, the file in a Downloads folder of the test's
// own, and the progress reports as the channel received them.
#include "commands/download_backup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "commands/backup_naming.hpp"
#include "commands/commands.hpp"
#include "core/json_text.hpp"
#include "download_support.hpp"
#include "platform/new_file.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::FixtureServer;
using fixture::HttpRequest;
using fixture::HttpResponse;

// Distinctive enough that finding it in a report or an error text can only mean that the token
// leaked.
constexpr const char* kToken = "backup-token-Zq81";

// Registered while globals are initialised, because an environment has to be known before the
// tests start. The framework takes ownership of the object, and the pointer exists only to make
// the call happen.
const auto* const kDownloads = ::testing::AddGlobalTestEnvironment(new DownloadsEnvironment);

// Makes the test authority trusted before the first test runs; the Strict cases that expect
// success depend on it.
class TrustTestCa : public ::testing::Environment {
 public:
  void SetUp() override { fixture::trust_test_ca(); }
};
const auto* const kTrustTestCa = ::testing::AddGlobalTestEnvironment(new TrustTestCa);

// Limits that a busy machine never reaches, and ones short enough that a
// stalled server costs the test little.
DownloadLimits quick_limits() {
  DownloadLimits limits;
  limits.response_timeout = 10s;
  limits.body_idle_timeout = 10s;
  return limits;
}
DownloadLimits body_stall_limits() {
  DownloadLimits limits = quick_limits();
  // Only the wait for body data is shortened. The response head keeps its ten seconds, so a slow
  // start is not mistaken for a stalled body.
  limits.body_idle_timeout = 300ms;
  return limits;
}
DownloadLimits head_stall_limits() {
  DownloadLimits limits = quick_limits();
  // The opposite choice: the head has to come within 300 ms, while the body limit stays long.
  limits.response_timeout = 300ms;
  return limits;
}

fixture::ServerOptions tls_options(const fixture::Certificate* certificate = nullptr) {
  fixture::ServerOptions options;
  options.tls = true;
  // Without a certificate argument the one from the default options is kept.
  if (certificate) options.certificate = *certificate;
  return options;
}

// The same reply to every request.
void answer(FixtureServer& server, HttpResponse response) {
  // The handler holds a copy, so changing the response later has no effect until answer() is
  // called again.
  server.set_http_handler([response](const HttpRequest&) { return response; });
}

// The pauses spread the body over several reads: 10000 bytes in pieces of 1000 arrive as ten
// pieces, not as one block.
HttpResponse in_pieces(std::string body, std::size_t piece) {
  HttpResponse response;
  response.body = std::move(body);
  response.piece_bytes = piece;
  response.piece_pause = 15ms;
  return response;
}

// A test makes its server, adds a profile for it with add(), and then runs downloads with
// download(). add() has to come first, since it stores the token and rebuilds the profile store
// that the download looks into.
class DownloadTest : public ::testing::Test {
 protected:
  // A profile of `server` with the token stored, in a store of its own.
  ServerProfile add(const FixtureServer& server, TrustMode mode = TrustMode::AcceptInvalid,
                    std::optional<std::string> pin = std::nullopt,
                    const std::string& token = kToken) {
    ServerProfile profile = CommandWorld::profile_of(server, mode, std::move(pin));
    world_.store_token(profile.id, token);
    profiles_.push_back(profile);
    // The store is rebuilt from the full list, so profiles added earlier in the same test can
    // still be found.
    world_.make_store(profiles_);
    return profile;
  }

  // Blocks until the download has ended, so the recorder is complete when this returns. It calls
  // the body directly because the command itself takes no limits.
  AppResult<DownloadResult> download(const ServerProfile& profile, const ChannelRecorder& recorder,
                                     std::string backup_id = "db-2024",
                                     DownloadLimits limits = quick_limits()) {
    BackupDownloadArgs args{profile.id, std::move(backup_id)};
    return fixture::block_on(
        download_backup_body(world_.state()->store, std::move(args), recorder.channel(), limits));
  }

  // No text that reaches the page holds the token.
  void expect_no_token(const ChannelRecorder& recorder, const AppResult<DownloadResult>& result,
                       const std::string& token = kToken) {
    // attempts() is searched and not only what was delivered, so a report sent to a closed channel
    // is covered too.
    for (const auto& text : recorder.attempts())
      EXPECT_EQ(text.find(token), std::string::npos) << text;
    if (!result) {
      EXPECT_EQ(result.error().text().find(token), std::string::npos);
    }
  }

  CommandWorld world_;
  std::vector<ServerProfile> profiles_;
};

TEST_F(DownloadTest, ProgressWithADeclaredLength) {
  FixtureServer server;
  answer(server, in_pieces(body_of(10000), 1000));
  const auto profile = add(server);
  ChannelRecorder recorder;
  // The id needs both treatments: it is percent-encoded in the request, and cleaned to "a b_c_é"
  // as the file name because the reply names no file.
  BackupDownloadArgs args{profile.id, "a b:c/\xC3\xA9"};
  auto reply = fixture::block_on(
      commands::download_backup(world_.state(), std::move(args), recorder.channel()));
  ASSERT_TRUE(reply.ok()) << reply.error().text();

  std::string path = (world_.downloads() / "a b_c_\xC3\xA9").string();
  // Comparing the text and not the parsed value also fixes the order of the keys.
  EXPECT_EQ(compact_json(*reply),
            R"({"path":")" + path + R"(","bytes":10000,"filename":"a b_c_é"})");
  EXPECT_EQ(read_file(path), body_of(10000));

  // The request: the id percent-encoded, the token and Accept after Host.
  const auto requests = server.http_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/desktop/backup/download?id=a%20b%3Ac%2F%C3%A9");
  std::vector<std::string> names;
  for (const auto& [name, value] : requests[0].headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "x-desktop-token", "Accept"}));
  EXPECT_EQ(requests[0].header("x-desktop-token"), kToken);
  EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream, */*");
  EXPECT_EQ(requests[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));

  // Every report, all seven keys in order: chunks of at most 1 000 bytes
  // keep the pieces apart however the reads are scheduled.
  DownloadLimits limits = quick_limits();
  limits.chunk_bytes = 1000;
  ChannelRecorder steps;
  auto second = download(profile, steps, "a b:c/\xC3\xA9", limits);
  ASSERT_TRUE(second.ok()) << second.error().text();
  path = second->path;
  // The first download left its file in the folder, so this one gets a number. The name shown in
  // the messages stays without it.
  EXPECT_EQ(path, (world_.downloads() / "a b_c_\xC3\xA9 (1)").string());
  EXPECT_EQ(read_file(path), body_of(10000));
  const auto attempts = steps.attempts();
  // One "preparing", one "downloading" at 0 bytes, ten steps of 1000 bytes and one "done" make 13.
  ASSERT_EQ(attempts.size(), 13u) << ::testing::PrintToString(steps.messages());
  EXPECT_EQ(attempts[0], to_json(DownloadProgress::preparing()));
  EXPECT_EQ(attempts[1],
            R"({"phase":"downloading","percent":0,"received":0,"total":10000,"path":")" + path +
                R"j(","httpStatus":200,"message":"다운로드 중… (a b_c_é)"})j");
  for (int step = 1; step <= 10; ++step) {
    // The steps start at index 2, behind the two opening reports: step 1 is attempts[2], with 10
    // percent and 1000 bytes received.
    EXPECT_EQ(attempts[1 + step], R"({"phase":"downloading","percent":)" +
                                      std::to_string(step * 10) + R"(,"received":)" +
                                      std::to_string(step * 1000) + R"(,"total":10000,"path":")" +
                                      path + R"(","httpStatus":200,"message":"다운로드 중… )" +
                                      std::to_string(step * 10) + R"(%"})");
  }
  EXPECT_EQ(attempts[12],
            R"({"phase":"done","percent":100,"received":10000,"total":10000,"path":")" + path +
                R"(","httpStatus":200,"message":"저장 완료: )" + path + R"("})");
}

TEST_F(DownloadTest, WithoutALengthEmptyAndChunked) {
  FixtureServer server;
  const auto profile = add(server);
  {
    HttpResponse response;
    response.body = body_of(10000);
    // Without a length there is no percentage to work out, so the report gives the bytes received
    // and leaves percent and total null.
    response.omit_length = true;
    answer(server, response);
    ChannelRecorder recorder;
    auto result = download(profile, recorder, "one");
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(recorder.messages(),
              (std::vector<std::string>{"다운로드 준비 중…", "다운로드 중… (one)",
                                        "다운로드 중… 10000바이트", "저장 완료: " + result->path}));
    const auto events = recorder.events();
    EXPECT_TRUE(events[2]["percent"].is_null());
    EXPECT_TRUE(events[2]["total"].is_null());
    // At the end the total is known from what arrived, so the last report fills it in.
    EXPECT_EQ(events[3]["total"], 10000);
    EXPECT_EQ(events[3]["percent"], 100);
    EXPECT_EQ(read_file(result->path), body_of(10000));
  }
  {
    answer(server, HttpResponse{});  // Content-Length: 0
    ChannelRecorder recorder;
    auto result = download(profile, recorder, "empty");
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(recorder.phases(), (std::vector<std::string>{"preparing", "downloading", "done"}));
    const auto done = recorder.events().back();
    // An empty body is a complete download: 100 percent of 0 bytes, with an empty file kept on
    // disk.
    EXPECT_EQ(done["percent"], 100);
    EXPECT_EQ(done["received"], 0);
    EXPECT_EQ(done["total"], 0);
    EXPECT_EQ(result->bytes, 0u);
    EXPECT_TRUE(fs::exists(result->path));
    EXPECT_EQ(fs::file_size(result->path), 0u);
  }
  {
    // Pieces of 7 bytes do not line up with the chunks: the first is "5\r\nhell", so the decoder
    // has to carry a chunk over from one read to the next. The two chunks hold 5 and 6 bytes, 11
    // in all.
    HttpResponse response = in_pieces("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", 7);
    response.headers = {{"Transfer-Encoding", "chunked"}};
    answer(server, response);
    ChannelRecorder recorder;
    auto result = download(profile, recorder, "chunked");
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(read_file(result->path), "hello world");
    EXPECT_EQ(recorder.events().back()["total"], 11);
    EXPECT_TRUE(recorder.events()[1]["total"].is_null());
  }
}

TEST_F(DownloadTest, StatusFailures) {
  FixtureServer server;
  const auto profile = add(server);
  // The trimmed body is appended to the status. A body of blanks only, the ideographic space
  // included, counts as empty and gives the general message.
  struct Case {
    unsigned status;
    std::string body;
    std::string message;
  };
  // At 100 KiB it is longer than the 64 KiB of an error body that are kept, so the message must
  // end at the cut.
  const std::string long_body(100 * 1024, 'x');
  const std::vector<Case> cases = {
      {404, "  not found \n", "HTTP 404: not found"},
      {500, "", "서버 오류 (HTTP 500)"},
      {500, " \r\n\t\u3000", "서버 오류 (HTTP 500)"},
      {503, long_body, "HTTP 503: " + long_body.substr(0, 64 * 1024)},
      // A server that quotes the token does not bring it to the page.
      {401, std::string("bad token ") + kToken + "!", "HTTP 401: bad token ***!"},
      // A redirect is a failure; nobody is asked again.
      {302, "", "서버 오류 (HTTP 302)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    HttpResponse response;
    response.status = c.status;
    response.body = c.body;
    answer(server, response);
    ChannelRecorder recorder;
    auto result = download(profile, recorder);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), AppError::message(c.message));
    const auto attempts = recorder.attempts();
    // The status is judged before any "downloading" report, so the error directly follows
    // "preparing".
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[1], to_json(DownloadProgress::http_error(
                               static_cast<std::uint16_t>(c.status), c.message)));
    expect_no_token(recorder, result);
    // A failed status leaves nothing in the folder, not even a temporary file.
    EXPECT_TRUE(world_.downloaded_files().empty());
  }
}

TEST_F(DownloadTest, RedirectsAreNotFollowed) {
  FixtureServer elsewhere;  // records what reaches it
  FixtureServer server;
  HttpResponse redirect;
  redirect.status = 302;
  // The target is a live server that records its traffic, so a client that followed the redirect
  // would be noticed there.
  redirect.headers = {{"Location", "http://127.0.0.1:" + std::to_string(elsewhere.port()) +
                                       "/api/desktop/backup/download?id=db-2024"}};
  redirect.body = "moved";
  answer(server, redirect);
  const auto profile = add(server);
  ChannelRecorder recorder;
  auto result = download(profile, recorder);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), AppError::message("HTTP 302: moved"));
  // Not even a connection is opened, so the token cannot have gone to the second server.
  EXPECT_EQ(elsewhere.tcp_accepts(), 0u);
  EXPECT_TRUE(elsewhere.http_requests().empty());
}

TEST_F(DownloadTest, ABodyCutShortRemovesTheFile) {
  // Both transports are tried because a connection that ends early reaches the client differently
  // through TLS.
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    FixtureServer server(tls ? tls_options() : fixture::ServerOptions{});
    HttpResponse response = in_pieces(body_of(4000), 1000);
    // The server promises 10000 bytes and sends 4000. Only a comparison with the declared length
    // reveals that the file is incomplete.
    response.declared_length = 10000;
    answer(server, response);
    const auto profile = add(server);
    ChannelRecorder recorder;
    auto result = download(profile, recorder);
    ASSERT_FALSE(result.ok());
    const std::string message = "다운로드가 조기 종료되었습니다(4000/10000바이트)";
    EXPECT_EQ(result.error(), AppError::message(message));
    const auto last = recorder.events().back();
    EXPECT_EQ(last["phase"], "error");
    EXPECT_EQ(last["message"], message);
    EXPECT_EQ(last["received"], 4000);
    EXPECT_EQ(last["total"], 10000);
    EXPECT_EQ(last["httpStatus"], 200);
    // The report still names the path the file would have had, although nothing remains there.
    EXPECT_EQ(last["path"], (world_.downloads() / "db-2024").string());
    EXPECT_TRUE(world_.downloaded_files().empty());
  }
}

TEST_F(DownloadTest, AStalledServerEndsTheDownload) {
  FixtureServer server;
  const auto profile = add(server);
  struct Case {
    const char* what;
    std::uint64_t stall_after;
  };
  // A stall after 0 bytes comes right behind the headers, one after 4000 in the middle of the
  // body. The idle limit has to end both.
  for (const Case c : {Case{"after the headers", 0}, Case{"mid-body", 4000}}) {
    SCOPED_TRACE(c.what);
    HttpResponse response;
    response.body = body_of(10000);
    response.stall_after = c.stall_after;
    answer(server, response);
    ChannelRecorder recorder;
    const auto start = std::chrono::steady_clock::now();
    auto result = download(profile, recorder, "db-2024", body_stall_limits());
    // Five seconds is far above the idle limit of 300 ms and below the response limit of ten
    // seconds, so passing shows that the idle limit ended the download.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().text().starts_with("전송 중 오류: ")) << result.error().text();
    EXPECT_NE(result.error().text().find("timeout"), std::string::npos) << result.error().text();
    const auto last = recorder.events().back();
    EXPECT_EQ(last["phase"], "error");
    EXPECT_EQ(last["received"], c.stall_after);
    EXPECT_TRUE(world_.downloaded_files().empty());
  }

  // The head never comes: the request fails, with no report but "preparing".
  fixture::ConnectionPlan plan;
  // The server takes the request and then stays silent, so the response limit applies and not the
  // one for the body.
  plan.stall = fixture::ConnectionPlan::Stall::AfterRequest;
  server.set_plan(plan);
  ChannelRecorder recorder;
  auto result = download(profile, recorder, "db-2024", head_stall_limits());
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().text().starts_with("다운로드 요청 실패: ")) << result.error().text();
  // Without a response head there is no status to report, so the failure is found only in the
  // returned error.
  EXPECT_EQ(recorder.phases(), std::vector<std::string>{"preparing"});
}

TEST_F(DownloadTest, PinnedMode) {
  const auto& pki = fixture::TestPki::instance();
  FixtureServer server(tls_options());
  answer(server, in_pieces(body_of(5000), 5000));
  std::string upper = server.certificate()->sha256;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // A match (in upper case): the probe's connection carries nothing, the
  // second one the request.
  const auto pinned = add(server, TrustMode::Pinned, upper);
  ChannelRecorder recorder;
  auto result = download(pinned, recorder, "pinned");
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(read_file(result->path), body_of(5000));
  // One connection reads the certificate and compares its fingerprint, and the second carries the
  // request once the pin has matched.
  ASSERT_EQ(server.tcp_accepts(), 2u);
  EXPECT_FALSE(server.connections()[0].request.has_value());
  EXPECT_TRUE(server.connections()[1].request.has_value());

  // A mismatch, and no pin at all: no request, so no token, reaches the server.
  for (const std::string& pin : {pki.other_self_signed().sha256, std::string()}) {
    // An empty string in the loop stands for a profile without a pin. The download then fails like
    // a mismatch, with nothing after the stored-pin label in the message.
    const auto profile = add(server, TrustMode::Pinned,
                             pin.empty() ? std::nullopt : std::optional<std::string>(pin));
    // Counted before the attempt, because the server already holds the request of the matching
    // download above.
    const std::size_t requests = server.http_requests().size();
    ChannelRecorder mismatch;
    auto failed = download(profile, mismatch);
    ASSERT_FALSE(failed.ok());
    const std::string message =
        "인증서 지문 불일치 — 중간자 공격 또는 재발급 가능성. 저장된 핀: " + pin +
        ", 실제: " + server.certificate()->sha256;
    EXPECT_EQ(failed.error(), AppError::message(message));
    EXPECT_EQ(mismatch.attempts(),
              (std::vector<std::string>{to_json(DownloadProgress::preparing()),
                                        to_json(DownloadProgress::pin_error(message))}));
    EXPECT_EQ(server.http_requests().size(), requests);
  }
  for (const auto& connection : server.connections()) {
    // Index 1 is the connection of the matching download; the probes, with or without a match,
    // must have carried no request.
    if (connection.index != 1) {
      EXPECT_FALSE(connection.request.has_value()) << connection.index;
    }
  }

  // Without TLS: plain HTTP, no probe.
  FixtureServer plain;
  answer(plain, in_pieces("plain", 5));
  const auto plain_profile = add(plain, TrustMode::Pinned);
  ChannelRecorder plain_recorder;
  auto plain_result = download(plain_profile, plain_recorder, "plain");
  ASSERT_TRUE(plain_result.ok()) << plain_result.error().text();
  // Without TLS there is no certificate to probe, so the request goes out on the first connection
  // even though the profile has no pin.
  EXPECT_EQ(plain.tcp_accepts(), 1u);
}

TEST_F(DownloadTest, TheClientsTrustModes) {
  const auto& pki = fixture::TestPki::instance();
  // Turns each outcome into one string whose start names the stage reached: "build: " when the
  // client cannot be made, "send: " when the request fails, "status " when a response came. The
  // checks below can so tell a refused certificate from a bad setting.
  auto fetch = [](const FixtureServer& server, const std::string& host, bool tls, TrustMode mode,
                  std::optional<std::vector<std::uint8_t>> pinned) -> std::string {
    auto client = build_download_client(tls, mode, std::move(pinned), quick_limits());
    if (!client) return "build: " + client.error().text();
    DownloadRequest request;
    request.url = std::string(tls ? "https" : "http") + "://" + host + ":" +
                  std::to_string(server.port()) + "/api/desktop/backup/download?id=x";
    auto response = fixture::block_on(client->send(std::move(request)));
    if (!response) return "send: " + response.error();
    return "status " + std::to_string(response->status()) + ": " +
           fixture::block_on(response->read_text(1024));
  };
  FixtureServer ca_signed(tls_options(&pki.ca_signed()));
  FixtureServer self_signed(tls_options(&pki.self_signed()));
  FixtureServer wrong_name(tls_options(&pki.wrong_name()));
  for (auto* server : {&ca_signed, &self_signed, &wrong_name}) answer(*server, in_pieces("ok", 2));

  // The certificate has to be good for the host name and for the address alike, as Strict checks
  // whichever of them the URL uses.
  EXPECT_EQ(fetch(ca_signed, "localhost", true, TrustMode::Strict, std::nullopt), "status 200: ok");
  EXPECT_EQ(fetch(ca_signed, "127.0.0.1", true, TrustMode::Strict, std::nullopt), "status 200: ok");
  const std::string untrusted =
      fetch(self_signed, "localhost", true, TrustMode::Strict, std::nullopt);
  EXPECT_TRUE(untrusted.starts_with("send: ") &&
              untrusted.find("certificate verify failed") != std::string::npos)
      << untrusted;
  // A certificate for another name is refused with the same error as one that no trusted authority
  // signed.
  const std::string foreign = fetch(wrong_name, "localhost", true, TrustMode::Strict, std::nullopt);
  EXPECT_TRUE(foreign.starts_with("send: ") &&
              foreign.find("certificate verify failed") != std::string::npos)
      << foreign;
  EXPECT_EQ(fetch(self_signed, "localhost", true, TrustMode::AcceptInvalid, std::nullopt),
            "status 200: ok");
  EXPECT_EQ(fetch(wrong_name, "127.0.0.1", true, TrustMode::AcceptInvalid, std::nullopt),
            "status 200: ok");

  // Pinned: exactly that certificate, whatever its chain and names; no other.
  EXPECT_EQ(fetch(wrong_name, "127.0.0.1", true, TrustMode::Pinned, pki.wrong_name().der),
            "status 200: ok");
  // The server's own certificate is self-signed as well, but only the pinned one would do.
  const std::string other =
      fetch(self_signed, "127.0.0.1", true, TrustMode::Pinned, pki.other_self_signed().der);
  EXPECT_TRUE(other.starts_with("send: ") && other.find("certificate") != std::string::npos)
      << other;
  EXPECT_EQ(self_signed.http_requests().size(), 1u);  // only the AcceptInvalid one got through
  // Bytes that are not a certificate are refused while the client is built, so no connection is
  // tried.
  const std::string garbage =
      fetch(self_signed, "127.0.0.1", true, TrustMode::Pinned, std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_TRUE(garbage.starts_with("build: 고정 인증서 파싱 실패: ")) << garbage;
}

// The pin belongs to each client's connections, not to the context that
// the pinned clients share: two clients made before either connects each
// accept their own certificate only, and send nothing to the other server.
TEST_F(DownloadTest, EachPinnedClientAcceptsOnlyItsOwnCertificate) {
  const auto& pki = fixture::TestPki::instance();
  FixtureServer first(tls_options(&pki.self_signed()));
  FixtureServer second(tls_options(&pki.other_self_signed()));
  for (auto* server : {&first, &second}) answer(*server, in_pieces("ok", 2));
  auto to_first =
      build_download_client(true, TrustMode::Pinned, pki.self_signed().der, quick_limits());
  auto to_second =
      build_download_client(true, TrustMode::Pinned, pki.other_self_signed().der, quick_limits());
  ASSERT_TRUE(to_first.ok() && to_second.ok());
  const auto fetch = [](const HttpClient& client, const FixtureServer& server) -> std::string {
    DownloadRequest request;
    request.url =
        "https://127.0.0.1:" + std::to_string(server.port()) + "/api/desktop/backup/download?id=x";
    auto response = fixture::block_on(client.send(std::move(request)));
    if (!response) return "send: " + response.error();
    return "status " + std::to_string(response->status()) + ": " +
           fixture::block_on(response->read_text(1024));
  };
  // The second round repeats the checks after both clients have connected successfully, so
  // anything kept from those connections that let a wrong certificate through would show.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The wrong server is asked first in each round, and the refusal must not spoil the client for
    // its own server afterwards.
    const std::string refused_by_first = fetch(*to_first, second);
    EXPECT_NE(refused_by_first.find("certificate rejected"), std::string::npos) << refused_by_first;
    const std::string refused_by_second = fetch(*to_second, first);
    EXPECT_NE(refused_by_second.find("certificate rejected"), std::string::npos)
        << refused_by_second;
    EXPECT_EQ(fetch(*to_first, first), "status 200: ok");
    EXPECT_EQ(fetch(*to_second, second), "status 200: ok");
  }
  // One request per round: the refused connections ended before a request was sent.
  EXPECT_EQ(first.http_requests().size(), 2u);
  EXPECT_EQ(second.http_requests().size(), 2u);
}

TEST_F(DownloadTest, AClosedChannelDoesNotStopTheDownload) {
  FixtureServer server;
  answer(server, in_pieces(body_of(10000), 1000));
  const auto profile = add(server);
  ChannelRecorder recorder(2);  // the page goes away after two reports
  DownloadLimits limits = quick_limits();
  limits.chunk_bytes = 1000;
  auto result = download(profile, recorder, "db-2024", limits);
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(read_file(result->path), body_of(10000));
  EXPECT_EQ(recorder.phases().back(), "done");
  // All 13 reports are still attempted after the channel has closed. A failed send is ignored and
  // does not end the download.
  EXPECT_EQ(recorder.attempts().size(), 13u);
}

TEST_F(DownloadTest, NamesInTheRealFolder) {
  FixtureServer server;
  HttpResponse response = in_pieces("new", 3);
  response.headers = {{"Content-Disposition", "attachment; filename=\"db.sql.gz\""}};
  answer(server, response);
  const auto profile = add(server);
  EXPECT_FALSE(fs::exists(world_.downloads()));  // created with its parents

  ChannelRecorder first;
  auto one = download(profile, first);
  ASSERT_TRUE(one.ok()) << one.error().text();
  EXPECT_EQ(one->path, (world_.downloads() / "db.sql.gz").string());
  // Other content is written over the download, so a second download that reused the path would be
  // noticed.
  std::ofstream(one->path) << "kept";  // the user's file of that name

  ChannelRecorder second;
  auto two = download(profile, second);
  ASSERT_TRUE(two.ok()) << two.error().text();
  // The result keeps the name the server gave, while only the path carries the number.
  EXPECT_EQ(two->filename, "db.sql.gz");
  EXPECT_EQ(two->path, (world_.downloads() / "db.sql (1).gz").string());
  EXPECT_EQ(read_file(one->path), "kept");
  EXPECT_EQ(read_file(two->path), "new");
  EXPECT_EQ(second.messages()[1], "다운로드 중… (db.sql.gz)");

  // A name that tries to leave the folder lands inside it.
  response.headers = {{"Content-Disposition", "attachment; filename*=UTF-8''..%2F..%2Fescape"}};
  // Needed again after the header change, because the handler still holds its copy of the earlier
  // response.
  answer(server, response);
  ChannelRecorder third;
  auto three = download(profile, third);
  ASSERT_TRUE(three.ok()) << three.error().text();
  // Each decoded slash becomes "_", so the name has no folder part left and the file lands
  // directly in Downloads.
  EXPECT_EQ(fs::path(three->path).parent_path(), world_.downloads());
  EXPECT_EQ(world_.downloaded_files(),
            (std::vector<std::string>{"_.._escape", "db.sql (1).gz", "db.sql.gz"}));
}

TEST_F(DownloadTest, AnExistingFileIsNeverOpened) {
  TempFolder folder("new-file");
  const fs::path path = folder.path() / "taken";
  std::ofstream(path) << "mine";
  auto created = platform::NewFile::create(path);
  ASSERT_FALSE(created.ok());
  // The flag tells a taken name from other failures without reading the error text.
  EXPECT_TRUE(created.error().exists);
  EXPECT_EQ(created.error().text, "File exists (os error 17)");
  EXPECT_EQ(read_file(path), "mine");
}

TEST_F(DownloadTest, FailuresBeforeTheBody) {
  FixtureServer server;
  // The server would answer well, so each failure below comes from the client's side.
  answer(server, in_pieces("x", 1));
  const auto profile = add(server);
  auto only_preparing = [](const ChannelRecorder& recorder) {
    return recorder.phases() == std::vector<std::string>{"preparing"};
  };
  {
    ChannelRecorder recorder;
    // The body is called directly here, because download() takes a profile and add() would have
    // put it into the store.
    BackupDownloadArgs args{"no-such-profile", "x"};
    auto result = fixture::block_on(
        download_backup_body(world_.state()->store, args, recorder.channel(), quick_limits()));
    EXPECT_EQ(result.error(), AppError::profile_not_found());
    EXPECT_TRUE(only_preparing(recorder));
  }
  {
    // The profile exists, its token does not.
    ServerProfile tokenless = CommandWorld::profile_of(server, TrustMode::Strict);
    // Put into the store by hand, since add() would also have stored a token for it.
    profiles_.push_back(tokenless);
    world_.make_store(profiles_);
    ChannelRecorder recorder;
    EXPECT_EQ(download(tokenless, recorder).error(), AppError::missing_token());
    EXPECT_TRUE(only_preparing(recorder));
  }
  {
    // A token that cannot be a header value: nothing reaches the server.
    const std::string bad = "line\nbreak-token";
    // A line break would end the header line and let the rest of the token pass as further header
    // text, so such a value is refused before a connection is made.
    const auto bad_profile = add(server, TrustMode::Strict, std::nullopt, bad);
    ChannelRecorder recorder;
    auto result = download(bad_profile, recorder);
    EXPECT_EQ(result.error(),
              AppError::message("다운로드 요청 실패: failed to parse header value"));
    expect_no_token(recorder, result, bad);
    // The server is shared by the whole test, so this also shows that the two blocks above never
    // connected. It has to stand before the last block, which needs a response.
    EXPECT_EQ(server.tcp_accepts(), 0u);
  }
  {
    // The Downloads folder cannot be made: a file stands where a parent
    // folder should be.
    TempFolder blocked("blocked");
    std::ofstream(blocked.path() / "file") << "x";
    DownloadsEnvironment::use_downloads(blocked.path() / "file" / "Downloads");
    ChannelRecorder recorder;
    auto result = download(profile, recorder);
    EXPECT_EQ(result.error(),
              AppError::message("다운로드 폴더 생성 실패: Not a directory (os error 20)"));
    EXPECT_TRUE(only_preparing(recorder));
    // The setting outlives the block, so it is put back; otherwise the next download would again
    // aim at the blocked folder.
    DownloadsEnvironment::use_downloads(world_.downloads());
  }
  {
    // No file can be made: every temporary name beside the final one is
    // taken (by the leftovers of earlier runs).
    HttpResponse response = in_pieces("x", 1);
    response.headers = {{"Content-Disposition", "attachment; filename=n.bin"}};
    answer(server, response);
    // Made by hand because no download in this test has succeeded and created it yet.
    fs::create_directories(world_.downloads());
    std::ofstream(world_.downloads() / "n.bin.part") << "left";
    // With "n.bin.part" above, numbers 1 to 999 take 1000 temporary names, after which the
    // download gives up with the error of the last attempt.
    for (int n = 1; n < 1000; ++n)
      std::ofstream(world_.downloads() / ("n.bin." + std::to_string(n) + ".part")) << "left";
    ChannelRecorder recorder;
    auto result = download(profile, recorder);
    EXPECT_EQ(result.error(), AppError::message("파일 생성 실패: File exists (os error 17)"));
    EXPECT_TRUE(only_preparing(recorder));
    const auto files = world_.downloaded_files();
    // The count is unchanged: the leftovers are not removed, and neither the final file nor a
    // further temporary one appeared.
    EXPECT_EQ(files.size(), 1000u);
    EXPECT_FALSE(std::binary_search(files.begin(), files.end(), "n.bin"));
  }
}

// The resident memory of this process, from /proc.
std::uint64_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The figure is given in kB. stoull skips the blanks before it and stops at the unit, and the
    // factor turns it into bytes.
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Samples the resident memory while a download runs; the largest growth.
class MemoryWatch {
 public:
  // baseline_ is declared before peak_ and so is set when peak_ copies it. The thread starts in
  // the constructor's body, once all the members it uses exist.
  MemoryWatch() : baseline_(resident_bytes()), peak_(baseline_) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        // Load and store are two steps, which is enough because only this thread writes the peak
        // after construction.
        peak_ = std::max(peak_.load(), resident_bytes());
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  // Destroying a thread that is still joinable would end the program, so leaving the scope early
  // has to stop it as well.
  ~MemoryWatch() { stop(); }
  std::uint64_t stop() {
    // stop() can be called twice, by the test and then by the destructor: the second call finds no
    // thread to join and only returns the growth.
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    // The values are unsigned, so the comparison keeps the difference from wrapping round.
    return peak_ > baseline_ ? peak_ - baseline_ : 0;
  }

 private:
  std::uint64_t baseline_;
  std::atomic<std::uint64_t> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// AddressSanitizer keeps freed memory resident in its quarantine, so in a
// sanitizer build the measure holds only with the quarantine off, as
// tests/CMakeLists.txt runs this test there.
bool freed_memory_is_reused() {
#ifdef __SANITIZE_ADDRESS__
  const char* options = std::getenv("ASAN_OPTIONS");
  return options != nullptr &&
         std::string_view(options).find("quarantine_size_mb=0") != std::string_view::npos;
#else
  return true;
#endif
}

TEST_F(DownloadTest, ALargeBodyKeepsMemoryFlat) {
  if (!freed_memory_is_reused()) {
    GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed memory resident";
  }
  struct Case {
    bool tls;
    std::uint64_t length;
  };
  // The lengths are 256 MiB for plain HTTP and 64 MiB for TLS. Both are well above the allowed
  // growth of 16 MiB, so holding the whole body in memory would fail either case.
  for (const Case c : {Case{false, 256ull << 20}, Case{true, 64ull << 20}}) {
    SCOPED_TRACE(c.tls ? "https" : "http");
    FixtureServer server(c.tls ? tls_options() : fixture::ServerOptions{});
    const auto profile = add(server);
    HttpResponse warm_up;
    // A first download of 4 MiB makes the one-time allocations, which would otherwise count as
    // growth of the large one.
    warm_up.generated_length = 4 << 20;
    answer(server, warm_up);
    ChannelRecorder warm_up_recorder;
    ASSERT_TRUE(download(profile, warm_up_recorder, "warm-up").ok());

    HttpResponse response;
    response.generated_length = c.length;
    answer(server, response);
    ChannelRecorder recorder;
    // The baseline is taken here, so the watch has to start after the warm-up and right before the
    // download.
    MemoryWatch watch;
    auto result = download(profile, recorder, "large");
    // Stopped before the checks below, so that their own memory is not measured.
    const std::uint64_t growth = watch.stop();
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_LT(growth, 16u << 20) << "resident memory grew by " << (growth >> 20) << " MiB";
    EXPECT_EQ(result->bytes, c.length);
    EXPECT_EQ(fs::file_size(result->path), c.length);
    // The progress reports stay thinned: at most one per percent step.
    EXPECT_LE(recorder.attempts().size(), 1u + 1u + 100u + 1u);
    EXPECT_EQ(recorder.phases().back(), "done");
    // Samples of the content, at piece boundaries and in between.
    std::ifstream file(result->path, std::ios::binary);
    // The second offset is one byte before 256 KiB, so that block runs across the boundary; the
    // last one starts 4096 bytes before the end and reads exactly to it.
    for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{(256 << 10) - 1},
                             std::uint64_t{1u << 20}, c.length / 3, c.length - 4096}) {
      char bytes[4096];
      file.seekg(static_cast<std::streamoff>(at));
      file.read(bytes, sizeof bytes);
      for (std::size_t i = 0; i < sizeof bytes; ++i) {
        // The generated content depends on the position alone, so a lost, repeated or shifted
        // piece shows without keeping a copy of the body.
        ASSERT_EQ(bytes[i], fixture::generated_byte(at + i)) << "at " << at + i;
      }
    }
    // Removed at once, so the large files of the two cases do not take up disk space together.
    fs::remove(result->path);
  }
}

}  // namespace
}  // namespace torvek
