// The process entry: the logger from the environment, the claim on the data
// folder (a later start brings the running copy's window to the front and
// ends with status 0), then start-up with the command dispatcher and the
// set-up routine on the compiled-in context. Closing the window ends the
// process with status 0 at once. A failed set-up is also shown in a dialog
// that names the file it could not read.
#pragma once

namespace torvek {

// Never returns: the process ends with the loop's exit code or by a panic.
[[noreturn]] void app_main();

}  // namespace torvek
