// The application: what wires every folder below into the program.
//
//   app_main.hpp           the process entry
//   startup.hpp            the panic hook, the context on its own thread, the shell's loop
//   single_copy.hpp        one running copy per data folder; a later start presents its window
//   panic.hpp              install_panic_hook, write_panic_log ("panic.log")
//   logging.hpp            the diagnostic logger (TORVEK_LOG, TORVEK_LOG_STYLE)
//   context.hpp            the compiled-in identity, window, policy, permissions and assets
//   setup.hpp              setup_app: data folder, profile file, store, pool, poller
//   setup_folder.hpp       the data folder, private to its user
//   setup_recovery.hpp     the profile document at start, recovered from its temporary file
//   shell_event_sink.hpp   the pool's events ("fleet-status") emitted through the shell
//   dispatcher.hpp         dispatch_command: the 13 commands by name
//   background_poller.hpp  the 45 s polling loop
#pragma once

#include "lib/app_main.hpp"
#include "lib/background_poller.hpp"
#include "lib/context.hpp"
#include "lib/dispatcher.hpp"
#include "lib/logging.hpp"
#include "lib/panic.hpp"
#include "lib/setup.hpp"
#include "lib/setup_folder.hpp"
#include "lib/setup_recovery.hpp"
#include "lib/shell_event_sink.hpp"
#include "lib/single_copy.hpp"
#include "lib/startup.hpp"
