// The set-up hook: builds the shared state once, on the main thread, after
// the main window exists and before any command can arrive.
#pragma once

#include "lib/app_error.hpp"
#include "shell/app_handle.hpp"

namespace torvek {

AppResult<void> setup_app(shell::AppHandle app);

}  // namespace torvek
