// A runtime of its own (as an embedder of the client makes) that is stopped
// and destroyed ends every connection it carries, whatever was under way: a
// close that had just returned, the release of the last holder, a request
// waiting for its reply. The server sees its socket end, and nothing of the
// connection is left behind (the sanitizer build's leak check at the end of
// the test program would report it).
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

TEST(RuntimeEnd, ARuntimesEndEndsItsConnections) {
  enum class Under { Close, Release, Request };
  struct Case {
    const char* what;
    bool tls;
    Under under;
  };
  const Case cases[] = {
      {"right after a close, ws", false, Under::Close},
      {"right after a close, wss", true, Under::Close},
      {"right after a release without a close, ws", false, Under::Release},
      {"right after a release without a close, wss", true, Under::Release},
      {"with a request in flight, ws", false, Under::Request},
      {"with a request in flight, wss", true, Under::Request},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(round);
      std::promise<void> held;
      auto request_held = held.get_future();
      std::promise<std::string> ended;
      auto end = ended.get_future();
      HostileOptions options;
      options.tls = c.tls;
      HostileServer server(options, [&](HostileConnection& s) {
        if (!s.handshake() || !s.accept_websocket() || !s.answer_requests(1)) {
          ended.set_value("no connection");
          return;
        }
        // The request that the runtime's end finds waiting.
        if (c.under == Under::Request && !s.read_request_frame()) {
          ended.set_value("no request");
          return;
        }
        held.set_value();
        // Reads (and drops) whatever comes until the end of the stream.
        while (s.read_message(kHang)) {
        }
        ended.set_value(s.failure());
      });

      auto runtime = std::make_unique<Runtime>();
      const auto executor = runtime->executor();
      auto opened = fixture::block_on(
          Connection::connect(server.profile(), kToken, ConnectLimits{}), executor);
      ASSERT_TRUE(opened.ok()) << opened.error().debug();
      std::shared_ptr<Connection> connection = std::move(opened).value();
      if (c.under == Under::Request) {
        net::co_spawn(
            executor,
            [](std::shared_ptr<Connection> connection) -> Task<void> {
              (void)co_await connection->request("log.audit", Json::object(), 600);
            }(connection),
            net::detached);
        ASSERT_EQ(request_held.wait_for(kHang), std::future_status::ready);
      }
      if (c.under == Under::Close) fixture::block_on(connection->close(), executor);
      connection.reset();  // the last holder (but a request in flight) lets go
      runtime.reset();

      ASSERT_EQ(end.wait_for(kHang), std::future_status::ready)
          << "the server never saw the socket end";
      const std::string how = end.get();
      EXPECT_TRUE(how == "closed" || how == "Connection reset by peer") << how;
      server.stop();
    }
  }
}

}  // namespace
}  // namespace torvek
