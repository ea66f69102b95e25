// poll_fleet over many fixture servers on loopback, against the ideal of the
// group rule: groups of 8 one after another, each as long as its slowest
// poll, which with the fixture's reply delay D fixed is 6 D for a poll that
// connects (the connect's first "ping" and five requests) and 5 D for one on
// a pooled connection. Also the program's memory and CPU time per opened
// connection and the CPU time of one background cycle over the whole fleet.
//
// The servers run in a child process (torvek-fixture-server), so that the
// memory and CPU measured here are the program's own. With --tls they serve
// TLS and the profiles use that trust mode: "accept" (AcceptInvalid),
// "pinned" (the servers' fingerprint pinned) or "strict" (a certificate of
// the test CA, which this process then trusts alone).
//
//   scripts/session build/bench/pool/bench_pool [--servers N] [--delay-ms D] [--cycles C]
//       [--tls accept|pinned|strict]
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/app_state.hpp"
#include "commands/commands.hpp"
#include "core/oneshot.hpp"
#include "fixture/block_on.hpp"
#include "fixture/test_pki.hpp"
#include "lib/background_poller.hpp"
#include "pool/pool.hpp"
#include "profiles/profiles.hpp"
#include "secure/secure.hpp"

namespace {

using namespace torvek;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Options {
  int servers = 200;
  int delay_ms = 20;
  int cycles = 5;
  std::optional<TrustMode> tls;  // nothing: plain "ws"
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: bench_pool [--servers N] [--delay-ms D] [--cycles C]"
               " [--tls accept|pinned|strict]\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string text = argv[i + 1];
    const int value = std::atoi(text.c_str());
    if (name == "--servers") {
      options.servers = value;
    } else if (name == "--delay-ms") {
      options.delay_ms = value;
    } else if (name == "--cycles") {
      options.cycles = value;
    } else if (name == "--tls" && text == "accept") {
      options.tls = TrustMode::AcceptInvalid;
    } else if (name == "--tls" && text == "pinned") {
      options.tls = TrustMode::Pinned;
    } else if (name == "--tls" && text == "strict") {
      options.tls = TrustMode::Strict;
    } else {
      usage();
    }
  }
  if (argc % 2 == 0) usage();
  return options;
}

const char* mode_name(const std::optional<TrustMode>& tls) {
  if (!tls) return "ws";
  switch (*tls) {
    case TrustMode::AcceptInvalid: return "wss, AcceptInvalid";
    case TrustMode::Pinned: return "wss, Pinned";
    case TrustMode::Strict: return "wss, Strict";
  }
  return "wss";
}

// The fixture servers in a child process; their ports and fingerprints
// from its output.
class FixtureProcess {
 public:
  FixtureProcess(int servers, int delay_ms, const std::optional<TrustMode>& tls) {
    std::vector<std::string> args = {BENCH_FIXTURE_SERVER};
    for (int i = 0; i < servers; ++i) {
      if (i) args.push_back("--next");
      args.push_back("--reply-delay-ms");
      args.push_back(std::to_string(delay_ms));
      if (tls == TrustMode::Strict) {
        const auto& issued = fixture::TestPki::instance().ca_signed();
        args.insert(args.end(), {"--cert", issued.certificate_file.string(), "--key",
                                 issued.private_key_file.string()});
      } else if (tls) {
        args.push_back("--tls");
      }
    }
    int out[2];
    if (::pipe(out) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      std::_Exit(127);
    }
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    char line[4096];
    while (std::fgets(line, sizeof line, lines)) {
      if (std::strncmp(line, "ready", 5) == 0) break;
      const auto server = nlohmann::json::parse(line);
      ports_.push_back(server["port"].get<std::uint16_t>());
      fingerprints_.push_back(server["sha256"].is_string() ? server["sha256"].get<std::string>()
                                                           : std::string());
    }
    if (static_cast<int>(ports_.size()) != servers) {
      std::fprintf(stderr, "the fixture servers did not start\n");
      std::exit(1);
    }
  }
  ~FixtureProcess() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::vector<std::uint16_t>& ports() const { return ports_; }
  const std::vector<std::string>& fingerprints() const { return fingerprints_; }

 private:
  pid_t pid_ = -1;
  std::vector<std::uint16_t> ports_;
  std::vector<std::string> fingerprints_;
};

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

std::size_t heap_bytes() { return mallinfo2().uordblks; }

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Task<bool> next_cycle(std::shared_ptr<std::atomic<int>> cycles_left) {
  co_return cycles_left->fetch_sub(1) > 0;
}

// The token reads of a connecting poll_fleet alone: 8 at a time, group
// after group, as the connects make them.
Task<void> read_tokens_in_groups(std::vector<std::string> ids) {
  const auto executor = co_await net::this_coro::executor;
  for (std::size_t start = 0; start < ids.size(); start += 8) {
    std::vector<OneShot<bool>::Receiver> group;
    for (std::size_t i = start; i < std::min(ids.size(), start + 8); ++i) {
      auto [sender, receiver] = OneShot<bool>::make();
      spawn(executor, [](std::string id, OneShot<bool>::Sender done) -> Task<void> {
        auto token = co_await get_token(std::move(id));
        done.send(token.ok());
      }(ids[i], std::move(sender)));
      group.push_back(std::move(receiver));
    }
    for (auto& done : group) (void)co_await done.receive();
  }
}

int connected(const nlohmann::ordered_json& statuses) {
  int count = 0;
  for (const auto& status : statuses) count += status["state"] == "Connected";
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::fprintf(stderr,
                 "bench_pool keeps its tokens in the keyring: run it under scripts/session\n");
    return 1;
  }
  // Strict mode trusts the test CA alone, from before the first connect.
  if (options.tls == TrustMode::Strict) fixture::trust_test_ca();
  FixtureProcess fixture(options.servers, options.delay_ms, options.tls);

  char pattern[] = "/tmp/torvek-bench-pool-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path folder = pattern;
  auto store = std::make_shared<ProfileStore>(folder / "profiles.json", ProfilesFile{});
  // The poller's wait returns at once: the cycles run back to back.
  PoolClock clock;
  auto cycles_left = std::make_shared<std::atomic<int>>(0);
  clock.sleep = [cycles_left](std::chrono::milliseconds) { return next_cycle(cycles_left); };
  auto pool = std::make_shared<ConnectionPool>(EventSink(), store, PoolLimits{}, clock);
  auto state = std::make_shared<AppState>();
  state->store = store;
  state->pool = pool;

  std::vector<std::string> ids;
  for (std::size_t i = 0; i < fixture.ports().size(); ++i) {
    std::optional<std::string> pin;
    if (options.tls == TrustMode::Pinned) pin = fixture.fingerprints()[i];
    ProfileForm form{"서버 " + std::to_string(i),
                     "127.0.0.1",
                     fixture.ports()[i],
                     options.tls.has_value(),
                     options.tls.value_or(TrustMode::AcceptInvalid),
                     pin,
                     {}};
    auto profile = fixture::block_on(store->insert(form));
    if (!profile.ok() || !fixture::block_on(store_token(profile->id, "bench-token")).ok()) {
      std::fprintf(stderr, "could not add profile %zu\n", i);
      return 1;
    }
    ids.push_back(profile->id);
  }

  // Warm-up: one connection and everything it needs the first time.
  (void)fixture::block_on(commands::poll_profile(state, ids[0]));
  const long rss_before = rss_kib();
  const std::size_t heap_before = heap_bytes();
  const double connect_cpu_start = cpu_seconds();

  const double delay = options.delay_ms / 1000.0;
  const int groups = (options.servers + 7) / 8;
  auto started = Clock::now();
  auto first = fixture::block_on(commands::poll_fleet(state));
  const double connecting = seconds(Clock::now() - started);
  const double connect_cpu = cpu_seconds() - connect_cpu_start;
  const long rss_after = rss_kib();
  const std::size_t heap_after = heap_bytes();

  started = Clock::now();
  auto second = fixture::block_on(commands::poll_fleet(state));
  const double pooled = seconds(Clock::now() - started);
  if (!first.ok() || !second.ok()) return 1;

  cycles_left->store(options.cycles);
  const double cpu_start = cpu_seconds();
  started = Clock::now();
  fixture::block_on(background_poller(store, pool), std::chrono::seconds(3600));
  const double cycle_wall = seconds(Clock::now() - started) / options.cycles;
  const double cycle_cpu = (cpu_seconds() - cpu_start) / options.cycles;

  started = Clock::now();
  fixture::block_on(read_tokens_in_groups(ids));
  const double token_reads = seconds(Clock::now() - started);

  const int opened = options.servers - 1;
  const double ideal_connecting = groups * 6 * delay;
  const double ideal_pooled = groups * 5 * delay;
  std::printf("servers %d (%s), --delay-ms %d, %d groups of 8\n", options.servers,
              mode_name(options.tls), options.delay_ms, groups);
  std::printf("poll_fleet connecting: %.3f s, ideal %.3f s, ratio %.3f (%d connected)\n",
              connecting, ideal_connecting, connecting / ideal_connecting, connected(*first));
  std::printf(
      "  of which the keyring's token reads (8 at a time): %.3f s; without them, ratio %.3f\n",
      token_reads, (connecting - token_reads) / ideal_connecting);
  std::printf("poll_fleet pooled:     %.3f s, ideal %.3f s, ratio %.3f (%d connected)\n", pooled,
              ideal_pooled, pooled / ideal_pooled, connected(*second));
  std::printf("memory per open connection: %.1f KiB resident, %.1f KiB heap (aim < 100 KiB)\n",
              static_cast<double>(rss_after - rss_before) / opened,
              static_cast<double>(heap_after - heap_before) / 1024.0 / opened);
  std::printf("CPU per opened connection (its poll included): %.2f ms\n",
              connect_cpu * 1000 / opened);
  std::printf(
      "background cycle over %d servers: %.1f ms CPU, %.3f s wall (ideal %.3f s, ratio %.3f)\n",
      options.servers, cycle_cpu * 1000, cycle_wall, ideal_pooled, cycle_wall / ideal_pooled);

  for (const auto& id : ids) (void)fixture::block_on(delete_token(id));
  fs::remove_all(folder);
  return 0;
}
