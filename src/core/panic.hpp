// Raising a panic: a fault of the program itself (never of its input) ends
// the process at once, without unwinding, after the installed hook has
// reported it. The application installs the hook that also writes
// "panic.log"; without one the report goes to standard error only.
#pragma once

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

// Reports one panic; it must not panic itself.
using PanicReporter = void (*)(const PanicInfo& info);

// Set once at start-up, before any other thread exists.
void set_panic_reporter(PanicReporter reporter);

// Prints "panic: " and the report to standard error.
void print_panic_report(const PanicInfo& info);

// Reports the panic and terminates the process. A second panic (another
// thread, or one inside the reporter) waits for the first to end the process.
[[noreturn]] void raise_panic(const PanicInfo& info);

// Raises a panic at the caller's location.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace torvek
