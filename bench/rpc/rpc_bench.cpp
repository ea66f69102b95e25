// Round-trip latency and throughput of Connection over loopback, ws and
// wss, against the fixture server, beside a minimal synchronous Beast client
// that sends the same frames to the same server (the floor).
//
//   bench_rpc [--requests N] [--pairs P]
//
// Each pair measures the program and the floor on fresh connections, one
// after the other, the order alternating from pair to pair: N sequential
// "ping" requests (median and 99th percentile of the round trip), then N
// requests with 1, 8 and 64 outstanding at any time (requests per second).
// For every figure the report gives the medians of both sides and the
// ratio (program / floor) as its median and min–max over the pairs.
//
// Allocations and CPU time per request are counted per thread: the
// program's on the runtime's worker threads (where its requests, its reader
// and its callers run), the floor's on the main thread, neither counting the
// fixture server's thread.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <new>
#include <string>
#include <vector>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "fixture/block_on.hpp"
#include "fixture/fixture_server.hpp"
#include "rpc/rpc.hpp"

// ---------------------------------------------------------------------------
// Allocations, counted per thread (a slot per thread, no allocation of its own)

namespace alloc_count {

// A thread gets one slot for its whole life, and slots are not handed back when threads end. From
// the 1024th allocating thread on, all share the last slot, index 1023.
constexpr int kSlots = 1024;
// Both fields are atomic because the owning thread writes them while account() reads them from
// another thread.
struct Slot {
  std::atomic<long> tid{0};
  std::atomic<std::uint64_t> count{0};
};
// Static storage with constant initial values, so the table is ready for allocations made by
// static initialisers before main starts.
Slot slots[kSlots];
// Counts the threads that have asked for a slot, not the slots in use: it can go past kSlots, so
// readers clamp it.
std::atomic<int> used{0};
// The calling thread's index in slots; -1 until its first counted allocation.
thread_local int own = -1;

// Runs inside operator new, so it must not allocate through it: that would call back into this
// function.
inline void note() noexcept {
  if (own < 0) {
    // fetch_add returns the value before the addition, so the first thread gets 0 and no two
    // threads get the same index below the last one.
    own = std::min(used.fetch_add(1, std::memory_order_relaxed), kSlots - 1);
    // Until this store the slot's tid is 0, which matches no thread, so account() passes over it.
    slots[own].tid.store(::syscall(SYS_gettid), std::memory_order_relaxed);
  }
  // Relaxed order is enough for a plain tally; nothing else is published through it.
  slots[own].count.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace alloc_count

// Replaces the global operator new for the whole program, so libraries that allocate through it
// are counted as well. Direct calls to malloc are not.
void* operator new(std::size_t size) {
  alloc_count::note();
  // malloc(0) may return null, which would be taken for exhausted memory and thrown as bad_alloc;
  // asking for one byte avoids that.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The array forms forward to the single-object forms, which do the counting, so that one
// allocation counts once.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  alloc_count::note();
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return ::operator new(size, std::nothrow);
}
void* operator new(std::size_t size, std::align_val_t align) {
  alloc_count::note();
  const auto a = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 100
  // bytes at alignment 64 give 163 / 64 * 64 = 128.
  if (void* p = std::aligned_alloc(a, (std::max<std::size_t>(size, 1) + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return ::operator new(size, align);
}
// Every operator new above takes its memory from malloc or aligned_alloc, and free accepts both,
// so all the delete forms come down to it. Changing the allocator on one side means changing the
// other. Frees are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace torvek;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// The order matters: per_second is filled by the same index and report() reads entries 0, 1 and 2
// under fixed labels. The value 64 is also tested for by both sides to fill their "_64" figures.
constexpr std::array<int, 3> kInFlight = {1, 8, 64};

// ---------------------------------------------------------------------------
// Per-thread accounts

long own_tid() { return ::syscall(SYS_gettid); }

// CPU time of one thread of this process, in microseconds.
double thread_cpu_us(long tid) {
  // The kernel's per-thread CPU clock (what pthread_getcpuclockid gives).
  const clockid_t clock = static_cast<clockid_t>((~tid) << 3) | 6;
  timespec at{};
  // A thread whose clock cannot be read adds nothing to the sum.
  if (::clock_gettime(clock, &at) != 0) return 0;
  return static_cast<double>(at.tv_sec) * 1e6 + static_cast<double>(at.tv_nsec) / 1e3;
}

// The runtime's worker threads, found by name.
std::vector<long> worker_tids() {
  std::vector<long> tids;
  // Linux lists each thread of the process here as a directory named by its thread id, the same id
  // that the allocation slots hold.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // The kernel keeps at most 15 characters of a thread's name; this one has 13, so it can be
    // compared whole.
    if (name == "torvek-worker") tids.push_back(std::stol(entry.path().filename().string()));
  }
  return tids;
}

// Running totals, not the cost of a step: a cost is the difference between two accounts of the
// same threads.
struct Account {
  std::uint64_t allocations = 0;
  double cpu_us = 0;
};

// Adds up the slots whose tid is in the list, then the CPU clocks of the same threads. Other
// threads, such as the fixture server's, stay out because their ids are not listed.
Account account(const std::vector<long>& tids) {
  Account sum;
  const int used = std::min(alloc_count::used.load(), alloc_count::kSlots);
  for (int i = 0; i < used; ++i) {
    const long tid = alloc_count::slots[i].tid.load();
    if (std::find(tids.begin(), tids.end(), tid) != tids.end()) {
      sum.allocations += alloc_count::slots[i].count.load();
    }
  }
  for (long tid : tids) sum.cpu_us += thread_cpu_us(tid);
  return sum;
}

// ---------------------------------------------------------------------------
// One side's figures from one run

struct Figures {
  double median_us = 0;
  double p99_us = 0;
  std::array<double, kInFlight.size()> per_second{};
  double allocations_seq = 0;  // per request, sequential
  double cpu_us_seq = 0;
  double allocations_64 = 0;  // per request, 64 in flight
  double cpu_us_64 = 0;
};

// Takes its own copy to sort, so the caller's samples keep their order. The position is rounded
// down: for 5000 samples the 0.99 share is at 4949.01, hence index 4949, and for 6 values the
// median is the lower middle one, index 2. The values must not be empty, since size() - 1 would
// wrap.
double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
  return values[at];
}

double micros(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The sequential round trips' figures: the samples' median and 99th
// percentile, and the allocations and CPU time per request between the two
// accounts.
void record_sequential(Figures& figures, const std::vector<double>& samples, const Account& before,
                       const Account& after, int requests) {
  figures.median_us = percentile(samples, 0.5);
  figures.p99_us = percentile(samples, 0.99);
  figures.allocations_seq = static_cast<double>(after.allocations - before.allocations) / requests;
  figures.cpu_us_seq = (after.cpu_us - before.cpu_us) / requests;
}

// --- the program's Connection

Task<std::vector<double>> sequential(std::shared_ptr<Connection> connection, int requests) {
  std::vector<double> samples;
  // Reserved at once, so that push_back does not reallocate and add to the allocations being
  // counted.
  samples.reserve(static_cast<std::size_t>(requests));
  for (int i = 0; i < requests; ++i) {
    // The clock starts before the method and parameters are built, as the floor's clock starts
    // before its frame is written.
    const auto start = Clock::now();
    std::string method = "ping";
    auto reply = co_await connection->request(std::move(method), nlohmann::json::object(), 30);
    if (!reply.ok()) std::abort();
    samples.push_back(micros(Clock::now() - start));
  }
  co_return samples;
}

// Shared by the tasks of one run: next hands out the requests, running counts the tasks still at
// work, and the last of them fulfils done.
struct InFlight {
  std::atomic<int> next{0};
  std::atomic<int> running{0};
  int requests = 0;
  std::promise<void> done;
};

Task<void> keep_asking(std::shared_ptr<Connection> connection, std::shared_ptr<InFlight> run) {
  // Each task claims a number before it sends, so exactly `requests` are sent however the tasks
  // interleave. With 5000 requests and 8 tasks, next ends at 5008: each task's last claim falls
  // past the end and stops it.
  while (run->next.fetch_add(1) < run->requests) {
    std::string method = "ping";
    auto reply = co_await connection->request(std::move(method), nlohmann::json::object(), 30);
    if (!reply.ok()) std::abort();
  }
  // fetch_sub returns the old value, so only the last task sees 1. The promise is thus set once; a
  // second set_value would throw.
  if (run->running.fetch_sub(1) == 1) run->done.set_value();
}

// Requests per second with `in_flight` outstanding; the tasks that keep them
// outstanding run on the runtime like any caller.
double in_flight_rate(const std::shared_ptr<Connection>& connection, int requests, int in_flight) {
  // Held by shared_ptr because the last task may still be inside set_value when the waiting caller
  // wakes and returns.
  auto run = std::make_shared<InFlight>();
  run->requests = requests;
  // Set to the full number before any task is spawned; counting up task by task could let an early
  // finisher reach zero while others had yet to start.
  run->running = in_flight;
  auto finished = run->done.get_future();
  const auto start = Clock::now();
  for (int i = 0; i < in_flight; ++i) spawn(keep_asking(connection, run));
  finished.wait();
  return requests / seconds(Clock::now() - start);
}

Figures measure_connection(const fixture::FixtureServer& server, int requests) {
  auto opened =
      fixture::block_on(Connection::connect(server.profile(TrustMode::AcceptInvalid), "bench"));
  if (!opened.ok()) {
    std::fprintf(stderr, "connect failed: %s\n", opened.error().text().c_str());
    std::exit(1);
  }
  auto connection = *opened;
  // Listed after the connect, when the runtime has already had work to do. The list is then fixed
  // for this run, so a worker that appeared later would not be in the accounts.
  const auto workers = worker_tids();
  Figures figures;

  const Account before_seq = account(workers);
  auto samples = fixture::block_on(sequential(connection, requests));
  // The second account is taken here, as the argument is evaluated, once all the round trips are
  // over.
  record_sequential(figures, samples, before_seq, account(workers), requests);

  for (std::size_t k = 0; k < kInFlight.size(); ++k) {
    const Account before = account(workers);
    figures.per_second[k] = in_flight_rate(connection, requests, kInFlight[k]);
    const Account after = account(workers);
    if (kInFlight[k] == 64) {
      figures.allocations_64 =
          static_cast<double>(after.allocations - before.allocations) / requests;
      figures.cpu_us_64 = (after.cpu_us - before.cpu_us) / requests;
    }
  }
  // Closing comes after the last account, so its cost is in none of the figures.
  fixture::block_on(connection->close());
  return figures;
}

// --- the floor: a minimal synchronous Beast client

template <class Ws>
Figures drive_floor(Ws& ws, int requests) {
  beast::flat_buffer buffer;
  std::uint64_t id = 0;
  auto send = [&] {
    ws.text(true);
    // The frame comes from the program's own writer, so both sides pay for building the same
    // request. The write blocks until it is done, so the temporary frame lives long enough.
    ws.write(net::buffer(write_request_frame(++id, "ping", nlohmann::json::object())));
  };
  auto receive = [&] {
    ws.read(buffer);
    // Emptying the buffer keeps its memory for the next reply. The reply is not parsed, so the
    // floor holds the transport's cost and not that of reading JSON.
    buffer.consume(buffer.size());
  };
  send();  // the first "ping", as the connection's own
  receive();
  // The client is synchronous, so all its work is on the calling thread and one id covers it.
  const std::vector<long> self = {own_tid()};
  Figures figures;
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(requests));
  const Account before_seq = account(self);
  for (int i = 0; i < requests; ++i) {
    const auto start = Clock::now();
    send();
    receive();
    samples.push_back(micros(Clock::now() - start));
  }
  record_sequential(figures, samples, before_seq, account(self), requests);

  for (std::size_t k = 0; k < kInFlight.size(); ++k) {
    const int in_flight = kInFlight[k];
    const Account before = account(self);
    const auto start = Clock::now();
    int sent = 0;
    // Fills the window first; with fewer requests than places, say 5 and 64, it stops at 5, so
    // that no reply is waited for that was never asked.
    for (; sent < std::min(in_flight, requests); ++sent) send();
    // Each reply makes room for one new request. With 100 requests and 64 in flight, 64 go out
    // first, the first 36 replies each send one more, and the last 64 only drain the window.
    for (int received = 0; received < requests; ++received) {
      receive();
      if (sent < requests) {
        send();
        ++sent;
      }
    }
    figures.per_second[k] = requests / seconds(Clock::now() - start);
    const Account after = account(self);
    if (in_flight == 64) {
      figures.allocations_64 =
          static_cast<double>(after.allocations - before.allocations) / requests;
      figures.cpu_us_64 = (after.cpu_us - before.cpu_us) / requests;
    }
  }
  return figures;
}

template <class Ws>
void upgrade_floor(Ws& ws, const fixture::FixtureServer& server) {
  // The decorator edits the upgrade request, so it has to be set before the handshake sends it.
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.set("X-Desktop-Token", "bench"); }));
  ws.handshake(server.address() + ":" + std::to_string(server.port()), "/ws/desktop");
}

Figures measure_floor(const fixture::FixtureServer& server, int requests) {
  net::io_context io;
  const tcp::endpoint endpoint(net::ip::make_address(server.address()), server.port());
  if (!server.tls()) {
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect(endpoint);
    // Without this, Nagle's algorithm could hold a small frame back until earlier data were
    // acknowledged, and the floor would measure that wait.
    ws.next_layer().set_option(tcp::no_delay(true));
    upgrade_floor(ws, server);
    return drive_floor(ws, requests);
  }
  net::ssl::context context(net::ssl::context::tls_client);
  // Matches the AcceptInvalid profile that measure_connection uses: neither side insists on a
  // valid certificate.
  context.set_verify_mode(net::ssl::verify_none);
  websocket::stream<beast::ssl_stream<tcp::socket>> ws(io, context);
  // The layers open from the bottom up: TCP here, then the TLS handshake, then the WebSocket
  // upgrade, each running over the one before.
  beast::get_lowest_layer(ws).connect(endpoint);
  beast::get_lowest_layer(ws).set_option(tcp::no_delay(true));
  ws.next_layer().handshake(net::ssl::stream_base::client);
  upgrade_floor(ws, server);
  return drive_floor(ws, requests);
}

// ---------------------------------------------------------------------------
// The report

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// The two sides measured one right after the other, so that a slow spell of the machine tends to
// touch both and their ratio moves less than either figure.
struct Pair {
  Figures ours;
  Figures floor;
};

// The ratio is taken within each pair and its median afterwards, so it need not equal the quotient
// of the two medians printed beside it. Figures of 10, 20, 30 against 30, 10, 20 have equal
// medians, yet their ratios 0.33, 2 and 1.5 have the median 1.5. The format must take exactly one
// double.
void row(const char* name, const std::vector<Pair>& pairs, double (*pick)(const Figures&),
         const char* format) {
  std::vector<double> ours, floor, ratio;
  for (const auto& pair : pairs) {
    ours.push_back(pick(pair.ours));
    floor.push_back(pick(pair.floor));
    ratio.push_back(pick(pair.ours) / pick(pair.floor));
  }
  char ours_text[32], floor_text[32];
  std::snprintf(ours_text, sizeof ours_text, format, median(ours));
  std::snprintf(floor_text, sizeof floor_text, format, median(floor));
  std::printf("  %-26s %12s %12s   %6.2f [%.2f–%.2f]\n", name, ours_text, floor_text, median(ratio),
              *std::min_element(ratio.begin(), ratio.end()),
              *std::max_element(ratio.begin(), ratio.end()));
}

// For latencies, allocations and CPU time a ratio below 1 favours the Connection; for the rates it
// is a ratio above 1. Each lambda captures nothing, which lets it pass as the plain function
// pointer that row() takes.
void report(const char* transport, const std::vector<Pair>& pairs) {
  std::printf("%s (%zu pairs)\n", transport, pairs.size());
  std::printf("  %-26s %12s %12s   %s\n", "", "Connection", "floor",
              "ratio Connection/floor: median [min–max]");
  row(
      "sequential median (us)", pairs, [](const Figures& f) { return f.median_us; }, "%.1f");
  row(
      "sequential p99 (us)", pairs, [](const Figures& f) { return f.p99_us; }, "%.1f");
  row(
      "1 in flight (req/s)", pairs, [](const Figures& f) { return f.per_second[0]; }, "%.0f");
  row(
      "8 in flight (req/s)", pairs, [](const Figures& f) { return f.per_second[1]; }, "%.0f");
  row(
      "64 in flight (req/s)", pairs, [](const Figures& f) { return f.per_second[2]; }, "%.0f");
  row(
      "allocations/req, seq", pairs, [](const Figures& f) { return f.allocations_seq; }, "%.1f");
  row(
      "CPU us/req, seq", pairs, [](const Figures& f) { return f.cpu_us_seq; }, "%.1f");
  row(
      "allocations/req, 64", pairs, [](const Figures& f) { return f.allocations_64; }, "%.1f");
  row(
      "CPU us/req, 64", pairs, [](const Figures& f) { return f.cpu_us_64; }, "%.1f");
  std::printf("\n");
}

std::string load_average() {
  std::ifstream loadavg("/proc/loadavg");
  std::string text;
  std::getline(loadavg, text);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 5000;
  int pairs = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--requests") == 0) {
      requests = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--pairs") == 0) {
      pairs = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: bench_rpc [--requests N] [--pairs P]\n");
      return 2;
    }
  }
  std::printf(
      "%d requests per figure, %d pairs (Connection, floor) in alternating order, "
      "over loopback; load average at start: %s\n",
      requests, pairs, load_average().c_str());
  std::printf(
      "throughput ratios are the Connection's share of the floor's rate; allocations and "
      "CPU are the client side's only\n\n");
  // Each transport has a server of its own, which is destroyed at the end of its turn, before the
  // next one starts.
  for (bool tls : {false, true}) {
    fixture::ServerOptions options;
    options.tls = tls;
    fixture::FixtureServer server(std::move(options));
    // Warm both up once, then measure.
    (void)measure_floor(server, 500);
    (void)measure_connection(server, 500);
    std::vector<Pair> measured;
    for (int p = 0; p < pairs; ++p) {
      Pair pair;
      // Even pairs start with the program and odd ones with the floor, so a drift in the machine's
      // speed does not always favour the same side. With 7 pairs the program goes first four
      // times.
      if (p % 2 == 0) {
        pair.ours = measure_connection(server, requests);
        pair.floor = measure_floor(server, requests);
      } else {
        pair.floor = measure_floor(server, requests);
        pair.ours = measure_connection(server, requests);
      }
      measured.push_back(pair);
    }
    report(tls ? "wss" : "ws", measured);
  }
  std::printf("load average at end: %s\n", load_average().c_str());
  return 0;
}
