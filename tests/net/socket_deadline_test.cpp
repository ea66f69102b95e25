// The socket deadline over a real loopback connection whose peer never
// sends: only the guard ends a read while it is armed (the TCP stream's own
// expiry, set earlier, is off, so it can never close the socket and free its
// number under the guard), and a guard destroyed before its deadline does
// nothing.
#include "net/socket_deadline.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "fixture/block_on.hpp"

namespace torvek {
namespace {

using namespace std::chrono_literals;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

struct ReadEnd {
  boost::system::error_code error;
  bool fired = false;
  bool socket_open = false;
};

// Connects to `port`, sets the stream's own expiry to `expiry` from now,
// arms a guard for `deadline` from now, and reads until the read ends; the
// guard is destroyed after the read, or before it when `disarm_first`.
Task<ReadEnd> read_under_guard(std::uint16_t port, std::chrono::milliseconds expiry,
                               std::chrono::milliseconds deadline, bool disarm_first = false) {
  boost::beast::tcp_stream stream(net::make_strand(co_await net::this_coro::executor));
  co_await stream.async_connect(tcp::endpoint(net::ip::address_v4::loopback(), port),
                                net::use_awaitable);
  stream.expires_after(expiry);
  ReadEnd end;
  std::optional<SocketDeadline> guard(std::in_place, stream, Clock::now() + deadline);
  if (disarm_first) guard.reset();
  char byte = 0;
  auto [error, read] = co_await stream.async_read_some(net::buffer(&byte, 1), kAwaitTuple);
  end.error = error;
  end.fired = guard && guard->fired();
  end.socket_open = stream.socket().is_open();
  co_return end;
}

class SocketDeadlineTest : public ::testing::Test {
 protected:
  SocketDeadlineTest() : acceptor_(io_, tcp::endpoint(net::ip::address_v4::loopback(), 0)) {}
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Connections wait in the backlog: accepted by the system, never read
  // from or written to.
  net::io_context io_;
  tcp::acceptor acceptor_;
};

TEST_F(SocketDeadlineTest, WhileArmedOnlyTheGuardEndsTheSocket) {
  // The stream's own expiry would end the read after 50 ms with a close; the
  // guard's deadline comes later and ends it with a shutdown instead.
  const ReadEnd end = fixture::block_on(read_under_guard(port(), 50ms, 500ms));
  EXPECT_TRUE(end.fired);
  EXPECT_NE(end.error, boost::beast::error::timeout) << end.error.message();
  EXPECT_EQ(end.error, net::error::eof) << end.error.message();
  // Shut down, not closed: the descriptor is still the stream's.
  EXPECT_TRUE(end.socket_open);
}

TEST_F(SocketDeadlineTest, AGuardDestroyedBeforeItsDeadlineDoesNothing) {
  // With the guard gone, the stream has no expiry left and only the peer
  // can end the read: here the listener, by going away, which resets the
  // connection waiting in its backlog.
  const auto began = Clock::now();
  auto task = [](std::uint16_t port) -> Task<ReadEnd> {
    co_return co_await read_under_guard(port, 24h, 50ms, /*disarm_first=*/true);
  };
  auto pending = std::async(std::launch::async, [&] { return fixture::block_on(task(port())); });
  // Far beyond the guard's 50 ms: the read is still waiting.
  EXPECT_EQ(pending.wait_for(2s), std::future_status::timeout);
  acceptor_.close();
  const ReadEnd end = pending.get();
  EXPECT_FALSE(end.fired);
  EXPECT_NE(end.error, net::error::eof);
  EXPECT_GT(Clock::now() - began, 2s);
}

}  // namespace
}  // namespace torvek
