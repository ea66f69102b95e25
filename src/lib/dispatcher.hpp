// The command dispatcher: routes each command call of the page, by its exact
// name, to its handler, started as a detached task on the runtime. The task
// decodes the arguments by key (rejecting the call with the shell's
// "invalid args `{}` for command `{}`: {}" text on the first failure), runs
// the handler and answers with its JSON reply or its error's display text.
#pragma once

#include <string_view>

#include "shell/invoke.hpp"

namespace torvek {

// Called by the shell on the main thread for every command call; only spawns.
// Returns false (leaving the invoke untouched) when the name is not one of
// the program's 13 commands.
bool dispatch_command(shell::Invoke& invoke);

// Whether `name` is one of the 13 command names (exact, case-sensitive).
bool is_command(std::string_view name);

}  // namespace torvek
