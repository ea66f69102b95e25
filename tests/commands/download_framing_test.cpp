// The backup download against a server that writes its reply by hand (the
// hostile server): a body that ends with the connection, cut with and
// without TLS's close_notify, and interim (1xx) replies before the final one.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/download_backup.hpp"
#include "download_support.hpp"
#include "fixture/hostile_server.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::HostileConnection;
using fixture::HostileOptions;
using fixture::HostileServer;

constexpr const char* kFramingToken = "framing-token-7Qe";

class DownloadFramingTest : public ::testing::Test {
 protected:
  AppResult<DownloadResult> download(const HostileServer& server, const ChannelRecorder& recorder) {
    ServerProfile profile = CommandWorld::profile_of(server, TrustMode::AcceptInvalid);
    world_.store_token(profile.id, kFramingToken);
    world_.make_store({profile});
    DownloadLimits limits;
    limits.response_timeout = 10s;
    limits.body_idle_timeout = 10s;
    BackupDownloadArgs args{profile.id, "db-2024"};
    return fixture::block_on(
        download_backup_body(world_.state()->store, std::move(args), recorder.channel(), limits));
  }

  static std::size_t errors_in(const ChannelRecorder& recorder) {
    const auto phases = recorder.phases();
    return static_cast<std::size_t>(std::count(phases.begin(), phases.end(), "error"));
  }

  CommandWorld world_;
};

// A body with neither Content-Length nor chunked framing ends with the
// connection. Over TLS only close_notify ends it: a connection cut without
// one (a FIN anyone on the path can send) is a failed body read, and the
// file goes. Over plain HTTP the connection's end is the body's end.
TEST_F(DownloadFramingTest, ABodyThatEndsWithTheConnection) {
  constexpr std::size_t kWhole = 100'000, kCut = 60'000;
  enum class End { Fin, FinInsideARecord, CloseNotify };
  struct Case {
    const char* what;
    bool tls;
    const char* version;
    End end;
    std::size_t sent;                    // bytes of the body that go out before the end
    std::optional<std::string> failure;  // nothing: done, with `sent` bytes
  };
  const std::string truncated = "전송 중 오류: stream truncated";
  const std::vector<Case> cases = {
      {"https 1.1, FIN", true, "1.1", End::Fin, kCut, truncated},
      {"https 1.0, FIN", true, "1.0", End::Fin, kCut, truncated},
      {"https 1.1, FIN inside a record", true, "1.1", End::FinInsideARecord, kCut, truncated},
      {"https 1.1, close_notify after the whole body", true, "1.1", End::CloseNotify, kWhole, {}},
      {"https 1.0, close_notify after the whole body", true, "1.0", End::CloseNotify, kWhole, {}},
      {"http 1.1, FIN", false, "1.1", End::Fin, kCut, {}},
      {"http 1.0, FIN", false, "1.0", End::Fin, kCut, {}},
  };
  const std::string body = body_of(kWhole);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostileOptions options;
    options.tls = c.tls;
    HostileServer server(options, [&c, &body](HostileConnection& conn) {
      if (!conn.handshake() || !conn.read_request()) return;
      conn.send(std::string("HTTP/") + c.version +
                " 200 OK\r\nContent-Type: application/gzip\r\n\r\n");
      conn.send(std::string_view(body).substr(0, c.sent));
      switch (c.end) {
        case End::Fin: conn.fin(); break;
        case End::FinInsideARecord:
          conn.cut_after(1000);  // of the next record's 16 KiB
          conn.send(std::string_view(body).substr(c.sent));
          break;
        case End::CloseNotify: conn.close_notify(); break;
      }
      conn.hold(10s);  // until the client lets go
    });
    ChannelRecorder recorder;
    auto result = download(server, recorder);
    const auto last = recorder.events().back();
    if (c.failure) {
      EXPECT_FALSE(result.ok()) << "done with " << result->bytes << " bytes";
      if (result.ok()) continue;
      EXPECT_EQ(result.error(), AppError::message(*c.failure));
      EXPECT_EQ(errors_in(recorder), 1u);
      EXPECT_EQ(last["phase"], "error");
      EXPECT_EQ(last["message"], *c.failure);
      EXPECT_EQ(last["received"], c.sent);
      EXPECT_TRUE(world_.downloaded_files().empty()) << "nothing stays under the final name";
    } else {
      EXPECT_TRUE(result.ok()) << result.error().debug();
      if (!result.ok()) continue;
      EXPECT_EQ(result->bytes, c.sent);
      EXPECT_EQ(read_file(result->path), body.substr(0, c.sent));
      EXPECT_EQ(last["phase"], "done");
      fs::remove(result->path);
    }
  }
}

// Interim replies (1xx) before the final one are read and dropped, up to
// eight; a ninth fails the request as a malformed head does. 101 is a final
// reply (of an upgrade), a status outside 2xx like any other.
TEST_F(DownloadFramingTest, InterimRepliesBeforeTheFinalOne) {
  const std::string body = body_of(5000);
  const std::string final_reply =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const auto repeat = [](const std::string& head, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += head;
    return out;
  };
  const std::string continue_head = "HTTP/1.1 100 Continue\r\n\r\n";
  const auto serve = [](bool tls, std::string reply) {
    HostileOptions options;
    options.tls = tls;
    return std::make_unique<HostileServer>(options, [reply](HostileConnection& conn) {
      if (conn.handshake() && conn.read_request() && conn.send(reply)) conn.hold(10s);
    });
  };

  // The failure that a malformed head gives, to compare the ninth with.
  AppError malformed;
  {
    auto server = serve(false, "HTTP/1.1 1x0 Continue\r\n\r\n" + final_reply);
    ChannelRecorder recorder;
    auto result = download(*server, recorder);
    ASSERT_FALSE(result.ok());
    malformed = result.error();
    ASSERT_TRUE(malformed.text().starts_with("다운로드 요청 실패: ")) << malformed.text();
  }

  struct Case {
    const char* what;
    bool tls;
    std::string interim;
    std::optional<AppError> failure;  // nothing: the body arrives
    // A failure with no reply (only "preparing"), or one with a status.
    const char* last_phase = "done";
  };
  const std::vector<Case> cases = {
      {"100 Continue", false, continue_head, {}},
      {"100 Continue over https", true, continue_head, {}},
      {"102 and 103 with fields",
       false,
       "HTTP/1.1 102 Processing\r\n\r\n"
       "HTTP/1.1 103 Early Hints\r\nLink: </x.css>; rel=preload\r\n\r\n",
       {}},
      {"eight", false, repeat(continue_head, 8), {}},
      {"nine", false, repeat(continue_head, 9), malformed, "preparing"},
      {"101 is final", false, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n",
       AppError::message("서버 오류 (HTTP 101)"), "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = serve(c.tls, c.interim + final_reply);
    ChannelRecorder recorder;
    auto result = download(*server, recorder);
    if (!c.failure) {
      EXPECT_TRUE(result.ok()) << result.error().debug();
      if (!result.ok()) continue;
      EXPECT_EQ(read_file(result->path), body);
      EXPECT_EQ(recorder.events().back()["httpStatus"], 200);
      fs::remove(result->path);
      continue;
    }
    EXPECT_FALSE(result.ok());
    if (result.ok()) continue;
    EXPECT_EQ(result.error(), *c.failure);
    EXPECT_EQ(recorder.phases().back(), c.last_phase);
    EXPECT_TRUE(world_.downloaded_files().empty());
  }
}

}  // namespace
}  // namespace torvek
