#include "lib/panic.hpp"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <thread>

namespace torvek {

namespace {

// Written once at start-up, before any other thread exists; read-only after.
std::optional<std::filesystem::path> g_log_folder;
std::atomic<bool> g_panicking{false};

[[noreturn]] void terminate_process() {
  // Fail fast: no unwinding, no destructors, no exit handlers.
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

[[noreturn]] void on_terminate() {
  PanicInfo info{"<unknown>", 0, 0, std::nullopt};
  if (auto error = std::current_exception()) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      info.message = std::string("uncaught exception: ") + e.what();
    } catch (...) {
      info.message = "uncaught exception of unknown type";
    }
  } else {
    info.message = "terminate called without an active exception";
  }
  write_panic_log(info);
  terminate_process();
}

}  // namespace

std::string compose_panic_report(const PanicInfo& info) {
  std::string report = "panicked at " + info.file + ":" + std::to_string(info.line) + ":" +
                       std::to_string(info.column);
  if (info.message) report += ":\n" + *info.message;
  return report;
}

void install_panic_hook(std::optional<std::filesystem::path> log_folder) {
  g_log_folder = std::move(log_folder);
  std::set_terminate(on_terminate);
}

std::optional<std::filesystem::path> panic_log_folder() { return g_log_folder; }

void write_panic_log(const PanicInfo& info) {
  // A second panic (another thread, or one inside the hook) waits for the
  // first to end the process.
  if (g_panicking.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  const std::string report = compose_panic_report(info);
  const std::string line = "panic: " + report + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());

  if (!g_log_folder) return;
  std::error_code ignored;
  std::filesystem::create_directories(*g_log_folder, ignored);
  std::ofstream out(*g_log_folder / "panic.log", std::ios::binary | std::ios::trunc);
  if (out) out.write(report.data(), static_cast<std::streamsize>(report.size()));
}

void panic(std::string_view message, std::source_location where) {
  write_panic_log({where.file_name(), static_cast<unsigned>(where.line()),
                   static_cast<unsigned>(where.column()), std::string(message)});
  terminate_process();
}

}  // namespace torvek
