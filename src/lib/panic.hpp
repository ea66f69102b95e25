// The panic path: every fatal failure of the program (a fault raised by our
// code, std::terminate, an exception that escapes a task or thread) prints
// "panic: " and its report to standard error, overwrites "panic.log" with the
// same report and terminates the process at once, without unwinding.
#pragma once

#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace torvek {

struct PanicInfo {
  std::string file;
  unsigned line = 0;
  unsigned column = 0;
  std::optional<std::string> message;  // the payload, when it is text
};

// "panicked at {file}:{line}:{column}", then ":\n{message}" when there is one.
std::string compose_panic_report(const PanicInfo& info);

// Installs the process-wide hook (replacing std::terminate's default). The
// folder is where "panic.log" goes; without one panics are only printed.
void install_panic_hook(std::optional<std::filesystem::path> log_folder);

// The folder the installed hook writes to, if any.
std::optional<std::filesystem::path> panic_log_folder();

// The hook itself: prints the report and writes the log (each failure ignored).
void write_panic_log(const PanicInfo& info);

// Raises a panic at the caller's location; never returns.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace torvek
