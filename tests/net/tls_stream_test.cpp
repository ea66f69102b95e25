// The TLS stream against a plain OpenSSL server on loopback: bytes that had
// to wait for the socket arrive whole and in order, the two ways a peer can
// end are told apart, and deadlines, cancels and destruction end the
// operations that wait.
#include "net/tls_stream.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "fixture/block_on.hpp"
#include "fixture/test_pki.hpp"
#include "net/socket_bio.hpp"

namespace torvek {
namespace {

using namespace std::chrono_literals;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
constexpr auto kTuple = net::as_tuple(net::use_awaitable);

std::vector<char> pattern(std::size_t size, unsigned seed) {
  std::vector<char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
  return bytes;
}

// One connection's TLS server: accepts on 127.0.0.1, and runs `serve` on its
// own thread with the accepted connection, its handshake done unless
// `handshake` is false.
class TlsServer {
 public:
  using Serve = std::function<void(SSL*, int fd)>;

  explicit TlsServer(Serve serve, bool handshake = true) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no listening socket";
    }
    port_ = ntohs(address.sin_port);
    const auto& certificate = fixture::TestPki::instance().self_signed();
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(context_, certificate.certificate_file.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(context_, certificate.private_key_file.c_str(), SSL_FILETYPE_PEM);
    thread_ = std::thread([this, serve = std::move(serve), handshake] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      SSL* ssl = SSL_new(context_);
      // Sends with MSG_NOSIGNAL: a client that has gone must not end the test
      // program with SIGPIPE.
      BIO* bio = new_socket_bio(fd);
      SSL_set_bio(ssl, bio, bio);
      if (!handshake || SSL_accept(ssl) == 1) serve(ssl, fd);
      SSL_free(ssl);
      ::close(fd);
    });
  }

  ~TlsServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
  }

  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  SSL_CTX* context_ = nullptr;
  std::thread thread_;
};

// Reads exactly `size` bytes, or fewer when the connection ends.
std::vector<char> read_all(SSL* ssl, std::size_t size) {
  std::vector<char> got(size);
  std::size_t total = 0;
  while (total < size) {
    std::size_t read = 0;
    if (SSL_read_ex(ssl, got.data() + total, size - total, &read) != 1) break;
    total += read;
  }
  got.resize(total);
  return got;
}

bool write_all(SSL* ssl, const std::vector<char>& bytes) {
  std::size_t written = 0;
  return SSL_write_ex(ssl, bytes.data(), bytes.size(), &written) == 1 && written == bytes.size();
}

// A TCP connection to `port` on its own strand, wrapped in a TLS stream of
// the accept-any connector.
Task<TlsStream> open_stream(std::uint16_t port) {
  beast::tcp_stream tcp(net::make_strand(co_await net::this_coro::executor));
  auto [connected] =
      co_await tcp.async_connect(tcp::endpoint(net::ip::address_v4::loopback(), port), kTuple);
  EXPECT_FALSE(connected) << connected.message();
  auto connector = accept_any_tls_connector();
  EXPECT_TRUE(connector.ok());
  auto stream = TlsStream::over(std::move(tcp), *connector);
  if (!stream) ADD_FAILURE() << stream.error();
  co_return std::move(*stream);
}

// On the stream's strand: everything the stream does runs there.
template <class T>
T on_strand(TlsStream& stream, Task<T> task) {
  return fixture::block_on(run_on(stream.get_executor(), std::move(task)));
}

TEST(TlsStream, BytesThatWaitedArriveWholeAndTheEndIsToldApart) {
  // 16 MiB is more than loopback's socket buffers take while the server
  // does not read, so the client's writes have to wait and try again.
  const std::vector<char> sent = pattern(16u << 20, 7);
  const std::vector<char> answer = pattern(1u << 20, 11);
  struct Case {
    bool close_notify;
    beast::error_code end;
  };
  for (const Case& c :
       {Case{true, net::error::eof}, Case{false, net::ssl::error::stream_truncated}}) {
    SCOPED_TRACE(c.close_notify ? "close_notify" : "closed without close_notify");
    std::promise<std::vector<char>> received;
    TlsServer server([&](SSL* ssl, int fd) {
      std::this_thread::sleep_for(300ms);
      received.set_value(read_all(ssl, sent.size()));
      EXPECT_TRUE(write_all(ssl, answer));
      if (c.close_notify) SSL_shutdown(ssl);
      ::shutdown(fd, SHUT_RDWR);
    });
    auto stream = fixture::block_on(open_stream(server.port()));
    const auto [handshake_error, read_back, end] = on_strand(
        stream,
        [](TlsStream& stream, const std::vector<char>& sent)
            -> Task<std::tuple<beast::error_code, std::vector<char>, beast::error_code>> {
          auto [handshake_error, unused] = co_await stream.async_handshake(kTuple);
          if (handshake_error)
            co_return std::tuple{handshake_error, std::vector<char>{}, beast::error_code{}};
          // Pieces of 1000 and 3 bytes: every write gathers several of them.
          std::vector<net::const_buffer> pieces;
          for (std::size_t at = 0; at < sent.size();) {
            const std::size_t size =
                std::min<std::size_t>(pieces.size() % 2 ? 3 : 1000, sent.size() - at);
            pieces.emplace_back(sent.data() + at, size);
            at += size;
          }
          auto [write_error, written] = co_await net::async_write(stream, pieces, kTuple);
          EXPECT_FALSE(write_error) << write_error.message();
          EXPECT_EQ(written, sent.size());
          std::vector<char> back(4u << 20);
          auto [read_error, read] = co_await net::async_read(stream, net::buffer(back), kTuple);
          back.resize(read);
          co_return std::tuple{beast::error_code{}, std::move(back), read_error};
        }(stream, sent));
    ASSERT_FALSE(handshake_error) << handshake_error.message();
    EXPECT_TRUE(received.get_future().get() == sent);
    EXPECT_TRUE(read_back == answer);
    EXPECT_EQ(end, c.end) << end.message();
  }
}

TEST(TlsStream, ADeadlineEndsAWaitingHandshakeOrRead) {
  for (const bool handshake : {false, true}) {
    SCOPED_TRACE(handshake ? "a read after the handshake" : "the handshake");
    std::promise<void> done;
    auto finished = done.get_future();
    // The server says nothing until the client has given up.
    TlsServer server([&](SSL*, int) { finished.wait(); }, handshake);
    auto stream = fixture::block_on(open_stream(server.port()));
    const auto started = std::chrono::steady_clock::now();
    const beast::error_code error =
        on_strand(stream, [](TlsStream& stream, bool handshake) -> Task<beast::error_code> {
          if (handshake) {
            auto [error, unused] = co_await stream.async_handshake(kTuple);
            if (error) co_return error;
          }
          stream.expires_after(200ms);
          if (!handshake) {
            auto [error, unused] = co_await stream.async_handshake(kTuple);
            co_return error;
          }
          char byte = 0;
          auto [error, read] = co_await stream.async_read_some(net::buffer(&byte, 1), kTuple);
          co_return error;
        }(stream, handshake));
    EXPECT_EQ(error, beast::error::timeout) << error.message();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    done.set_value();
  }
}

TEST(TlsStream, ACancelAndTheStreamsEndStopAWaitingRead) {
  std::promise<void> done;
  auto finished = done.get_future();
  TlsServer server([&](SSL*, int) { finished.wait(); });
  auto stream = std::make_unique<TlsStream>(fixture::block_on(open_stream(server.port())));
  const auto handshake = on_strand(*stream, [](TlsStream& stream) -> Task<beast::error_code> {
    stream.expires_after(10s);
    auto [error, unused] = co_await stream.async_handshake(kTuple);
    stream.expires_never();
    co_return error;
  }(*stream));
  ASSERT_FALSE(handshake) << handshake.message();

  // A cancel ends the read as aborted.
  std::promise<beast::error_code> cancelled;
  char byte = 0;
  net::post(stream->get_executor(), [&] {
    stream->async_read_some(net::buffer(&byte, 1), [&](beast::error_code error, std::size_t) {
      cancelled.set_value(error);
    });
    stream->cancel();
  });
  auto cancelled_future = cancelled.get_future();
  ASSERT_EQ(cancelled_future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(cancelled_future.get(), net::error::operation_aborted);

  // Letting go of the stream with a read in progress ends that read.
  std::promise<beast::error_code> ended;
  net::post(stream->get_executor(), [&] {
    stream->async_read_some(net::buffer(&byte, 1),
                            [&](beast::error_code error, std::size_t) { ended.set_value(error); });
    stream.reset();
  });
  auto ended_future = ended.get_future();
  ASSERT_EQ(ended_future.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(ended_future.get());
  done.set_value();
}

}  // namespace
}  // namespace torvek
