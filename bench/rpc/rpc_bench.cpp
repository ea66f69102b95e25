// Round-trip latency and throughput of Connection over loopback, ws and
// wss, against the fixture server, beside a minimal Beast client that sends
// the same frames to the same server (the floor).
//
//   bench_rpc [--requests N] [--in-flight K]
//
// Sequential: N "ping" requests one after the other (median and 99th
// percentile of the round trip). In flight: N requests with K outstanding
// at any time (requests per second).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "fixture/block_on.hpp"
#include "fixture/fixture_server.hpp"
#include "net/fingerprint.hpp"
#include "rpc/rpc.hpp"

namespace {

using namespace torvek;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Numbers {
  double median_us = 0;
  double p99_us = 0;
  double per_second = 0;
};

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
  return values[at];
}

double micros(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

// --- the program's Connection

Numbers measure_connection(const fixture::FixtureServer& server, int requests, int in_flight) {
  auto connection =
      fixture::block_on(Connection::connect(server.profile(TrustMode::AcceptInvalid), "bench"));
  if (!connection.ok()) {
    std::fprintf(stderr, "connect failed: %s\n", connection.error().text().c_str());
    std::exit(1);
  }
  auto shared = *connection;
  Numbers numbers;
  auto samples = fixture::block_on([](std::shared_ptr<Connection> connection,
                                      int requests) -> Task<std::vector<double>> {
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(requests));
    for (int i = 0; i < requests; ++i) {
      const auto start = Clock::now();
      std::string method = "ping";
      auto reply = co_await connection->request(std::move(method), nlohmann::json::object(), 30);
      if (!reply.ok()) std::abort();
      samples.push_back(micros(Clock::now() - start));
    }
    co_return samples;
  }(shared, requests));
  numbers.median_us = percentile(samples, 0.5);
  numbers.p99_us = percentile(samples, 0.99);

  const auto start = Clock::now();
  fixture::block_on(
      [](std::shared_ptr<Connection> connection, int requests, int in_flight) -> Task<void> {
        std::atomic<int> next{0};
        std::atomic<int> workers{in_flight};
        for (int w = 0; w < in_flight; ++w) {
          spawn([](std::shared_ptr<Connection> connection, int requests, std::atomic<int>& next,
                   std::atomic<int>& workers) -> Task<void> {
            while (next.fetch_add(1) < requests) {
              std::string method = "ping";
              auto reply =
                  co_await connection->request(std::move(method), nlohmann::json::object(), 30);
              if (!reply.ok()) std::abort();
            }
            --workers;
          }(connection, requests, next, workers));
        }
        while (workers > 0) co_await fixture::sleep_for(std::chrono::milliseconds(1));
      }(shared, requests, in_flight));
  numbers.per_second = requests / std::chrono::duration<double>(Clock::now() - start).count();
  fixture::block_on(shared->close());
  return numbers;
}

// --- the floor: a minimal synchronous Beast client

template <class Ws>
Numbers drive_floor(Ws& ws, int requests, int in_flight) {
  beast::flat_buffer buffer;
  std::uint64_t id = 0;
  auto send = [&] {
    ws.text(true);
    ws.write(net::buffer(write_request_frame(++id, "ping", nlohmann::json::object())));
  };
  auto receive = [&] {
    ws.read(buffer);
    buffer.consume(buffer.size());
  };
  send();  // the first "ping", as the connection's own
  receive();
  Numbers numbers;
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(requests));
  for (int i = 0; i < requests; ++i) {
    const auto start = Clock::now();
    send();
    receive();
    samples.push_back(micros(Clock::now() - start));
  }
  numbers.median_us = percentile(samples, 0.5);
  numbers.p99_us = percentile(samples, 0.99);

  const auto start = Clock::now();
  int sent = 0;
  for (; sent < std::min(in_flight, requests); ++sent) send();
  for (int received = 0; received < requests; ++received) {
    receive();
    if (sent < requests) {
      send();
      ++sent;
    }
  }
  numbers.per_second = requests / std::chrono::duration<double>(Clock::now() - start).count();
  return numbers;
}

template <class Ws>
void upgrade_floor(Ws& ws, const fixture::FixtureServer& server) {
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.set("X-Desktop-Token", "bench"); }));
  ws.handshake(server.address() + ":" + std::to_string(server.port()), "/ws/desktop");
}

Numbers measure_floor(const fixture::FixtureServer& server, int requests, int in_flight) {
  net::io_context io;
  const tcp::endpoint endpoint(net::ip::make_address(server.address()), server.port());
  if (!server.tls()) {
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect(endpoint);
    ws.next_layer().set_option(tcp::no_delay(true));
    upgrade_floor(ws, server);
    return drive_floor(ws, requests, in_flight);
  }
  net::ssl::context context(net::ssl::context::tls_client);
  context.set_verify_mode(net::ssl::verify_none);
  websocket::stream<beast::ssl_stream<tcp::socket>> ws(io, context);
  beast::get_lowest_layer(ws).connect(endpoint);
  beast::get_lowest_layer(ws).set_option(tcp::no_delay(true));
  ws.next_layer().handshake(net::ssl::stream_base::client);
  upgrade_floor(ws, server);
  return drive_floor(ws, requests, in_flight);
}

void report(const char* transport, const Numbers& ours, const Numbers& floor) {
  std::printf("%-4s %-11s median %8.1f us   p99 %8.1f us   %9.0f req/s (in flight)\n", transport,
              "Connection", ours.median_us, ours.p99_us, ours.per_second);
  std::printf("%-4s %-11s median %8.1f us   p99 %8.1f us   %9.0f req/s (in flight)\n", transport,
              "Beast floor", floor.median_us, floor.p99_us, floor.per_second);
  std::printf("%-4s ratio       median %8.2f      p99 %8.2f      throughput %6.2f (floor/ours)\n\n",
              transport, ours.median_us / floor.median_us, ours.p99_us / floor.p99_us,
              floor.per_second / ours.per_second);
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 10000;
  int in_flight = 64;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--requests") == 0) requests = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--in-flight") == 0) in_flight = std::atoi(argv[i + 1]);
  }
  std::printf("%d sequential requests, then %d with %d in flight, over loopback\n\n", requests,
              requests, in_flight);
  for (bool tls : {false, true}) {
    fixture::ServerOptions options;
    options.tls = tls;
    fixture::FixtureServer server(std::move(options));
    // Warm both up once, then measure.
    (void)measure_floor(server, 500, in_flight);
    (void)measure_connection(server, 500, in_flight);
    const Numbers floor = measure_floor(server, requests, in_flight);
    const Numbers ours = measure_connection(server, requests, in_flight);
    report(tls ? "wss" : "ws", ours, floor);
  }
  return 0;
}
