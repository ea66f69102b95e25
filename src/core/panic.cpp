/*
 * A panic is reported once through a replaceable reporter, and then the process aborts. panic()
 * packs message and source location into a PanicInfo for raise_panic, which does not return.
 */
#include "core/panic.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace torvek {

namespace {

// Written once at start-up, before any other thread exists; read-only after.
PanicReporter g_reporter = print_panic_report;
std::atomic<bool> g_panicking{false};

[[noreturn]] void terminate_process() {
  // Fail fast: no unwinding, no destructors, no exit handlers.
  (void)std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

std::string compose_panic_report(const PanicInfo& info) {
  std::string report = "panicked at " + info.file + ":" + std::to_string(info.line) + ":" +
                       std::to_string(info.column);
  if (info.message) report += ":\n" + *info.message;
  return report;
}

void set_panic_reporter(PanicReporter reporter) {
  // Null restores the default, so raise_panic can call g_reporter unchecked.
  g_reporter = reporter ? reporter : print_panic_report;
}

void print_panic_report(const PanicInfo& info) {
  // Built whole and handed over in one write, past the stdio buffers, which abort need not flush.
  const std::string line = "panic: " + compose_panic_report(info) + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

void raise_panic(const PanicInfo& info) {
  // The first caller gets false and reports; later threads sleep until the abort ends them.
  if (g_panicking.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  g_reporter(info);
  terminate_process();
}

void panic(std::string_view message, std::source_location where) {
  raise_panic({where.file_name(), static_cast<unsigned>(where.line()),
               static_cast<unsigned>(where.column()), std::string(message)});
}

}  // namespace torvek
