// Backup download throughput over loopback, http and https: the program's
// download (download_backup_body, end to end: keyring, request, file) against
// curl (the reference) fetching the same URL from the same fixture server
// into the same folder, its file then synced (fdatasync) within its time as
// the program syncs its own before the rename. Each pair runs both, taking
// turns at going first; the folder's dirty pages are written back before
// each run, so that neither pays for the other's write-back. Reported per scheme: the median and
// the spread (min-max) of the program/curl ratio over the pairs, the median MiB/s of each, and the
// program's largest resident-memory growth. Every downloaded file is deleted after its run.
//
//   scripts/session build/bench/download/bench_download [--mib N] [--pairs K] [--scheme http|https]
//
// (under scripts/session: the token lives in the keyring). Defaults: a body
// of 2048 MiB, 5 pairs per scheme. It needs curl on the PATH, which the
// set-up does not install: `apt-get install -y curl`.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/download_backup.hpp"
#include "fixture/block_on.hpp"
#include "fixture/fixture_server.hpp"
#include "profiles/profile_store.hpp"
#include "secure/token_store.hpp"

namespace {

using namespace torvek;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kToken = "bench-download-token";

std::uint64_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

struct Run {
  double seconds = 0;
  std::uint64_t memory_growth = 0;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_download: %s\n", what.c_str());
  std::exit(1);
}

Run run_program(const std::shared_ptr<ProfileStore>& store, const std::string& profile_id,
                std::uint64_t length) {
  const std::uint64_t baseline = resident_bytes();
  std::atomic<std::uint64_t> peak{baseline};
  std::atomic<bool> stop{false};
  std::thread watch([&] {
    while (!stop) {
      peak = std::max(peak.load(), resident_bytes());
      std::this_thread::sleep_for(2ms);
    }
  });
  shell::Channel channel(1, [](std::uint64_t, std::optional<std::string>) { return true; });
  const auto start = Clock::now();
  auto result =
      fixture::block_on(download_backup_body(store, {profile_id, "bench"}, channel), 600s);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  watch.join();
  if (!result) fail("download failed: " + result.error().text());
  const std::uint64_t bytes = result->bytes;
  fs::remove(result->path);
  if (bytes != length) fail("download wrote " + std::to_string(bytes) + " bytes");
  return {seconds, peak > baseline ? peak - baseline : 0};
}

Run run_curl(const std::string& url, const fs::path& folder, std::uint64_t length) {
  const fs::path out = folder / "curl.bin";
  const std::string header = std::string("x-desktop-token: ") + kToken;
  const std::vector<std::string> arguments = {"curl",
                                              "--silent",
                                              "--show-error",
                                              "--fail",
                                              "--insecure",
                                              "--http1.1",
                                              "--header",
                                              header,
                                              "--header",
                                              "Accept: application/octet-stream, */*",
                                              "--output",
                                              out.string(),
                                              url};
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t child = 0;
  if (::posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
    fail("cannot start curl");
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The program's data reach the disk before its file takes the name; curl
  // leaves its own to the write-back, so its run ends the same way here.
  if (const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::fdatasync(fd);
    ::close(fd);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::error_code size_error;
  const std::uint64_t bytes = fs::file_size(out, size_error);
  fs::remove(out, size_error);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("curl failed");
  if (bytes != length) fail("curl wrote the wrong size");
  return {seconds, 0};
}

double mib_per_second(std::uint64_t length, double seconds) {
  return static_cast<double>(length) / (1024.0 * 1024.0) / seconds;
}

// Writes back what is dirty on the folder's file system, so that a run does
// not start while the previous one's pages are still being written.
void settle(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + folder.string());
  ::syncfs(fd);
  ::close(fd);
}

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};

Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  const double median =
      values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return {median, values.front(), values.back()};
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mib = 2048;
  int pairs = 5;
  std::string only;  // "http" or "https": that one alone
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--pairs") == 0) pairs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--scheme") == 0) only = argv[i + 1];
  }
  if (pairs < 5) fail("at least 5 pairs");
  const std::uint64_t length = mib << 20;

  // A Downloads folder of the benchmark's own, named before any thread runs.
  const fs::path root = fs::temp_directory_path() / ("torvek-bench-" + std::to_string(::getpid()));
  const fs::path downloads = root / "Downloads";
  fs::create_directories(downloads);
  std::ofstream(root / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";
  ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);

  std::printf("a body of %llu MiB over loopback, %d pairs (program, curl) per scheme, into %s\n\n",
              static_cast<unsigned long long>(mib), pairs, downloads.c_str());
  for (const bool tls : {false, true}) {
    if (!only.empty() && only != (tls ? "https" : "http")) continue;
    fixture::ServerOptions options;
    options.tls = tls;
    fixture::FixtureServer server(std::move(options));
    // The body's length, changed for the warm-up.
    auto body_length = std::make_shared<std::atomic<std::uint64_t>>(16 << 20);
    server.set_http_handler([body_length](const fixture::HttpRequest&) {
      fixture::HttpResponse response;
      response.generated_length = body_length->load();
      return response;
    });
    ServerProfile profile = server.profile(TrustMode::AcceptInvalid);
    profile.id = "bench-download-" + std::to_string(::getpid());
    ProfilesFile file;
    file.profiles = {profile};
    auto store = std::make_shared<ProfileStore>(root / "profiles.json", file);
    if (auto stored = fixture::block_on(store_token(profile.id, kToken)); !stored) {
      fail("cannot store the token (run under scripts/session): " + stored.error().text());
    }
    // The runtime's threads and buffers exist before anything is measured.
    run_program(store, profile.id, *body_length);
    *body_length = length;
    const std::string url = std::string(tls ? "https" : "http") +
                            "://127.0.0.1:" + std::to_string(server.port()) +
                            "/api/desktop/backup/download?id=bench";

    const char* scheme = tls ? "https" : "http";
    std::vector<double> ratios, ours_rates, curl_rates;
    std::uint64_t memory = 0;
    for (int pair = 0; pair < pairs; ++pair) {
      // Taking turns at going first.
      Run ours, curl;
      for (int side = 0; side < 2; ++side) {
        settle(downloads);
        if ((side == 0) == (pair % 2 == 0)) {
          ours = run_program(store, profile.id, length);
        } else {
          curl = run_curl(url, downloads, length);
        }
      }
      memory = std::max(memory, ours.memory_growth);
      ours_rates.push_back(mib_per_second(length, ours.seconds));
      curl_rates.push_back(mib_per_second(length, curl.seconds));
      ratios.push_back(ours_rates.back() / curl_rates.back());
      std::printf("%-5s pair %d (%s first)  program %8.1f MiB/s   curl %8.1f MiB/s   ratio %.3f\n",
                  scheme, pair + 1, pair % 2 == 0 ? "program" : "curl", ours_rates.back(),
                  curl_rates.back(), ratios.back());
    }
    (void)fixture::block_on(delete_token(profile.id));
    const Spread ratio = spread_of(ratios);
    const Spread ours = spread_of(ours_rates);
    const Spread theirs = spread_of(curl_rates);
    std::printf("%-5s ratio program/curl: median %.3f [%.3f-%.3f] (aim >= 0.90)\n", scheme,
                ratio.median, ratio.min, ratio.max);
    std::printf(
        "%-5s program MiB/s: median %.1f [%.1f-%.1f]   curl MiB/s: median %.1f [%.1f-%.1f]\n",
        scheme, ours.median, ours.min, ours.max, theirs.median, theirs.min, theirs.max);
    std::printf("%-5s memory growth: largest %.1f MiB (aim < 16)\n\n", scheme,
                static_cast<double>(memory) / (1024.0 * 1024.0));
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
