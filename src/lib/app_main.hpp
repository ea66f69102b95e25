// The process entry: logger, panic hook, the shell with the command handler
// and the set-up hook, the context built on its own thread, then the event
// loop. Closing the window ends the process with status 0 at once.
#pragma once

#include <cstddef>
#include <optional>

#include "shell/shell.hpp"

namespace torvek {

// The stack reserved for the start-up thread that builds the context.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Builds the context on a named thread with an 8 MiB stack and joins it; a
// thread that cannot be created is fatal.
shell::Context build_context_on_thread();

// Never returns: the process ends with the loop's exit code or by a panic.
[[noreturn]] void app_main();

}  // namespace torvek
