// The program's panic hook: every fatal failure (a fault raised by our code,
// std::terminate, an exception that escapes a task or thread) prints
// "panic: " and its report to standard error, overwrites "panic.log" with the
// same report and terminates the process at once, without unwinding.
#pragma once

#include <filesystem>
#include <optional>

#include "core/panic.hpp"

namespace torvek {

// Installs the process-wide hook (replacing std::terminate's default). The
// folder is where "panic.log" goes; without one panics are only printed.
void install_panic_hook(std::optional<std::filesystem::path> log_folder);

// The hook itself: prints the report and writes the log (each failure ignored).
void write_panic_log(const PanicInfo& info);

}  // namespace torvek
