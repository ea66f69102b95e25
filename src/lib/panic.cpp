/*
 * Leads std::terminate and uncaught exceptions into the same panic path as explicit panics:
 * on_terminate describes the cause and raises a panic, and write_panic_log is the registered
 * reporter.
 */
#include "lib/panic.hpp"

#include <exception>
#include <fstream>

namespace torvek {

namespace {

// Written once at start-up, before any other thread exists; read-only after.
std::optional<std::filesystem::path> g_log_folder;

[[noreturn]] void on_terminate() {
  PanicInfo info{"<unknown>", 0, 0, std::nullopt};
  if (auto error = std::current_exception()) {
    // The stored exception can only be examined by throwing it again and catching it by type.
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
  raise_panic(info);
}

}  // namespace

void install_panic_hook(std::optional<std::filesystem::path> log_folder) {
  // Set before the reporter is registered, so the reporter finds the folder in place.
  g_log_folder = std::move(log_folder);
  set_panic_reporter(write_panic_log);
  std::set_terminate(on_terminate);
}

void write_panic_log(const PanicInfo& info) {
  // Printing comes first, so the report is out even if the file cannot be written.
  print_panic_report(info);
  if (!g_log_folder) return;
  const std::string report = compose_panic_report(info);
  std::error_code ignored;
  std::filesystem::create_directories(*g_log_folder, ignored);
  std::ofstream out(*g_log_folder / "panic.log", std::ios::binary | std::ios::trunc);
  if (out) out.write(report.data(), static_cast<std::streamsize>(report.size()));
}

}  // namespace torvek
