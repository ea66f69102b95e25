// Start-up benchmark: the program against a bare WebKitGTK host that loads
// the same embedded page from the same kind of custom scheme.
//
// For each host and run: the time from process start to the page's first
// bridge call, and, once the page has settled, the proportional set size of
// the whole process tree (the host and WebKit's web and network processes).
// Prints the medians and the program's ratios to the bare host.
//
//   scripts/session build/bench/startup/bench_startup [runs] [settle-ms]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// CLOCK_MONOTONIC is one clock for the whole machine, so the time a host prints can be subtracted
// from one taken in this process.
long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Every descendant of `root`, by the parent ids in /proc/*/stat.
std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the directory listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    // The command name stands in parentheses and may itself hold spaces or ')', so the fields are
    // counted from the last one: "42 (a) b) S 7" gives state S and parent 7.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    children.emplace(parent, static_cast<pid_t>(std::stoi(name)));
  }
  std::vector<pid_t> tree{root};
  // The list grows while it is walked, parents before their children. An index is used because
  // push_back may move the elements and invalidate iterators.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto [begin, end] = children.equal_range(tree[i]);
    for (auto it = begin; it != end; ++it) tree.push_back(it->second);
  }
  return tree;
}

// Gives 0 when the file cannot be read, for instance because the process has ended; measure still
// counts such a process but adds no memory for it.
long pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  std::string unit;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value >> unit;
      return value;
    }
    std::getline(rollup, unit);
  }
  return 0;
}

struct Sample {
  double first_call_ms;
  double pss_mib;
  int processes;
};

// Starts one host with its standard output on a pipe, waits for the first-call line, lets the page
// settle, adds up the memory of the tree and then kills it. The result is empty when the pipe
// cannot be made or no first call arrives.
std::optional<Sample> measure(const char* binary, int settle_ms) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  // Taken before the fork, so the cost of fork, exec and dynamic loading is part of the measured
  // time.
  const auto started = monotonic_ns();
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // A process group of its own lets the parent signal the host's group later without hitting
    // itself.
    setpgid(0, 0);
    execl(binary, binary, static_cast<char*>(nullptr));
    // Reached only if exec fails. _exit leaves out the exit handlers and stdio buffers copied from
    // the parent, which would otherwise run or be written twice.
    _exit(127);
  }
  // While the parent held a write end, read could not report end of file for a host that quit
  // early, and the loop would last the full 30 seconds.
  close(out[1]);

  std::optional<long long> first_call;
  std::string buffer;
  const auto limit = started + 30'000'000'000LL;
  while (!first_call && monotonic_ns() < limit) {
    // Waking every 200 ms lets the loop test the time limit even when the host prints nothing.
    pollfd fd{out[0], POLLIN, 0};
    if (poll(&fd, 1, 200) <= 0) continue;
    char chunk[256];
    const auto got = read(out[0], chunk, sizeof chunk);
    if (got <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(got));
    const auto at = buffer.find("first-call ");
    // A line can arrive in pieces, so the number is read only once its newline is there;
    // "first-call 12" followed by "34\n" must give 1234. The 11 below is the length of "first-call
    // ".
    if (at != std::string::npos && buffer.find('\n', at) != std::string::npos) {
      first_call = std::stoll(buffer.substr(at + 11));
    }
  }
  std::optional<Sample> sample;
  if (first_call) {
    usleep(static_cast<useconds_t>(settle_ms) * 1000);
    const auto tree = process_tree(child);
    long total = 0;
    for (pid_t pid : tree) total += pss_kib(pid);
    // Nanoseconds become milliseconds and KiB become MiB: a difference of 250,000,000 gives 250
    // ms, and 2048 KiB gives 2 MiB.
    sample = Sample{(*first_call - started) / 1e6, total / 1024.0, static_cast<int>(tree.size())};
  }
  // The tree is read again in full before the first kill, because children of a dead process get
  // another parent and could no longer be found. The group signal then reaches group members that
  // the walk missed.
  for (pid_t pid : process_tree(child)) kill(pid, SIGKILL);
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(out[0]);
  return sample;
}

// Needs at least one value, which main checks first. It sorts its own copy: 3, 1, 2 gives 2, and
// 4, 1, 3, 2 gives 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A failed run adds to neither list, so times and memory stay equally long and the medians cover
// successful runs only.
struct Series {
  const char* name;
  const char* binary;
  std::vector<double> times, memory;

  void sample(int run, int settle_ms) {
    auto sample = measure(binary, settle_ms);
    if (!sample) {
      std::fprintf(stderr, "%s: run %d gave no first call\n", name, run);
      return;
    }
    std::printf("  %-8s run %d: first call %7.1f ms, %6.1f MiB PSS in %d processes\n", name, run,
                sample->first_call_ms, sample->pss_mib, sample->processes);
    std::fflush(stdout);
    times.push_back(sample->first_call_ms);
    memory.push_back(sample->pss_mib);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, so such an argument means one run here and no
  // settling time below.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int settle_ms = argc > 2 ? std::max(0, std::atoi(argv[2])) : 3000;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_startup needs a display: run it under scripts/session\n");
    return 2;
  }
  // The hosts take turns, so that both see the same machine state.
  std::printf("start-up: %d runs each, memory %d ms after the first call\n", runs, settle_ms);
  Series bare{"bare", BENCH_BARE_HOST, {}, {}};
  Series program{"program", BENCH_PROGRAM_HOST, {}, {}};
  for (int i = 1; i <= runs; ++i) {
    bare.sample(i, settle_ms);
    program.sample(i, settle_ms);
  }
  // One successful run of each host is enough to go on; with none there is no median to take.
  if (bare.times.empty() || program.times.empty()) return 1;
  const double program_ms = median(program.times), bare_ms = median(bare.times);
  const double program_mib = median(program.memory), bare_mib = median(bare.memory);
  std::printf("\n%-22s %12s %12s %8s\n", "median", "program", "bare host", "ratio");
  std::printf("%-22s %9.1f ms %9.1f ms %8.3f\n", "first bridge call", program_ms, bare_ms,
              program_ms / bare_ms);
  std::printf("%-22s %8.1f MiB %8.1f MiB %8.3f\n", "process tree PSS", program_mib, bare_mib,
              program_mib / bare_mib);
  return 0;
}
