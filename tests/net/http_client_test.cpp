// The HTTP client's I/O around its reply machine, against the fixture
// server on loopback: what the server sees when the caller lets go, stops
// early or is slow.
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include "fixture/block_on.hpp"
#include "fixture/fixture_server.hpp"

namespace torvek {
namespace {

using namespace std::chrono_literals;
using fixture::FixtureServer;

HttpClient client_for(const FixtureServer& server, HttpLimits limits = {}) {
  if (!server.tls()) return HttpClient(std::nullopt, limits);
  auto connector = accept_any_tls_connector();
  EXPECT_TRUE(connector.ok());
  return HttpClient(HttpTls{std::move(*connector), false}, limits);
}

HttpGet get(const FixtureServer& server) {
  HttpGet request;
  request.url = std::string(server.tls() ? "https" : "http") +
                "://127.0.0.1:" + std::to_string(server.port()) +
                "/api/desktop/backup/download?id=x";
  return request;
}

// A body far larger than any buffer: its connection ends only when the
// client closes it.
void answer_endlessly(FixtureServer& server, unsigned status = 200) {
  server.set_http_handler([status](const fixture::HttpRequest&) {
    fixture::HttpResponse response;
    response.status = status;
    response.generated_length = 1ull << 40;
    return response;
  });
}

Task<void> sleep_for(std::chrono::milliseconds pause) {
  net::steady_timer timer(co_await net::this_coro::executor, pause);
  co_await timer.async_wait(net::use_awaitable);
}

TEST(HttpClient, LettingGoClosesTheConnection) {
  struct Case {
    const char* what;
    bool tls;
    int chunks;  // taken before the reply is let go
  };
  for (const Case c : {Case{"plain, after the head", false, 0}, Case{"plain, mid-body", false, 3},
                       Case{"TLS, after the head", true, 0}, Case{"TLS, mid-body", true, 3}}) {
    SCOPED_TRACE(c.what);
    fixture::ServerOptions options;
    options.tls = c.tls;
    FixtureServer server(options);
    answer_endlessly(server);
    const HttpClient client = client_for(server);
    const auto taken = fixture::block_on([&]() -> Task<Result<std::size_t, std::string>> {
      auto reply = co_await client.send(get(server));
      if (!reply) co_return std::move(reply).error();
      std::size_t bytes = 0;
      for (int i = 0; i < c.chunks; ++i) {
        auto chunk = co_await reply->read_chunk();
        if (!chunk) co_return std::move(chunk).error();
        bytes += chunk->size();
      }
      co_return bytes;  // the reply is let go here
    }());
    ASSERT_TRUE(taken.ok()) << taken.error();
    EXPECT_EQ(*taken > 0, c.chunks > 0);
    EXPECT_TRUE(server.wait_for_end(0)) << "the server still sends";
  }
}

TEST(HttpClient, TheCapOnABodyStopsTheReading) {
  // A failed reply's text: once the cap is read, the connection closes,
  // although the reply is still held.
  FixtureServer server;
  answer_endlessly(server, 500);
  const HttpClient client = client_for(server);
  std::string text;
  auto reply = fixture::block_on([&]() -> Task<Result<HttpReply, std::string>> {
    auto reply = co_await client.send(get(server));
    if (reply) text = co_await reply->read_text(64 * 1024);
    co_return std::move(reply);
  }());
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(server.wait_for_end(0)) << "the server still sends";
  ASSERT_EQ(text.size(), 64u * 1024);
  for (std::size_t i = 0; i < text.size(); ++i) {
    ASSERT_EQ(text[i], fixture::generated_byte(i)) << "at " << i;
  }
}

TEST(HttpClient, ASlowCallerIsNotIdle) {
  // The ring fills while the caller holds a piece for longer than the idle
  // limit: that wait is the caller's, and the body still arrives whole. The
  // limit is still far longer than any pause of a server that sends.
  HttpLimits limits;
  limits.body_idle_timeout = 500ms;
  limits.buffer_bytes = 64 * 1024;
  limits.chunk_bytes = 16 * 1024;
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    fixture::ServerOptions options;
    options.tls = tls;
    FixtureServer server(options);
    const std::uint64_t length = 1 << 20;
    server.set_http_handler([length](const fixture::HttpRequest&) {
      fixture::HttpResponse response;
      response.generated_length = length;
      return response;
    });
    const HttpClient client = client_for(server, limits);
    const auto received = fixture::block_on([&]() -> Task<Result<std::uint64_t, std::string>> {
      auto reply = co_await client.send(get(server));
      if (!reply) co_return std::move(reply).error();
      std::uint64_t at = 0;
      for (int pieces = 0;; ++pieces) {
        auto chunk = co_await reply->read_chunk();
        if (!chunk) co_return std::move(chunk).error();
        if (chunk->empty()) break;
        for (std::size_t i = 0; i < chunk->size(); ++i) {
          if ((*chunk)[i] != fixture::generated_byte(at + i)) co_return std::string("wrong byte");
        }
        at += chunk->size();
        if (pieces < 2) co_await sleep_for(1200ms);
      }
      co_return at;
    }());
    ASSERT_TRUE(received.ok()) << received.error();
    EXPECT_EQ(*received, length);
  }
}

}  // namespace
}  // namespace torvek
