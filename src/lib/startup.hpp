// The start-up sequence after the logger, shared by the program and by test
// programs on the shell: the panic hook, the builder with its two settings,
// the context built on its own thread, then the shell's event loop.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace torvek {

// The stack reserved for the start-up thread that builds the context.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// The title of the dialogs with which a start that cannot go on ends.
inline constexpr std::string_view kDialogTitle = "TORVEK Desktop";

// What the user is told of a failed set-up besides the fatal text: the
// lines that come before it in the dialog (empty: the fatal text alone).
using SetupFailureNote = std::function<std::string()>;

// Builds the context on a named thread with an 8 MiB stack and joins it; a
// thread that cannot be created is fatal.
shell::Context build_context_on_thread(const std::function<shell::Context()>& build);

// Installs the panic hook (panic.log under "Torvek Desktop" in the local
// application-data folder), makes the builder with the command handler and
// the set-up hook, builds the context on its thread, runs the shell and ends
// the process: status 0 at once when the window has closed, a panic when the
// shell cannot start ("Failed to setup app: {}" for the window or the hook).
// The window comes to the front whenever `present` asks for it. With a
// `setup_note`, a failed set-up is also shown: once the report is on
// standard error and in panic.log, a modal dialog holds the note and the
// fatal text, and the process ends as a panic does when it is closed.
[[noreturn]] void run_application(shell::CommandHandler handler, shell::SetupHook setup,
                                  const std::function<shell::Context()>& build,
                                  shell::PresentRequests present = {},
                                  const SetupFailureNote& setup_note = {});

}  // namespace torvek
