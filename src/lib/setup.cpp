/*
 * Builds the application's shared state in dependency order. setup_app_with prepares the data
 * folder, loads the profile document from it, makes the store, the pool and AppState, registers
 * the state with the shell and then starts the poller. The folder and document steps can fail, and
 * each returns before anything is registered or started, so a failed set-up leaves no half-built
 * state behind. AppState and the poller share the same store and pool through shared pointers.
 */
#include "lib/setup.hpp"

#include "commands/app_state.hpp"
#include "lib/background_poller.hpp"
#include "lib/setup_folder.hpp"
#include "lib/setup_recovery.hpp"
#include "lib/shell_event_sink.hpp"
#include "platform/folders.hpp"
#include "pool/connection_pool.hpp"
#include "profiles/profile_store.hpp"

namespace torvek {

namespace fs = std::filesystem;

namespace {

// The shell's word for a folder it cannot resolve.
constexpr std::string_view kUnknownPath = "unknown path";

}  // namespace

SetupOptions program_setup_options() {
  SetupOptions options;
  options.app_data_dir = platform::roaming_app_data_dir;
  return options;
}

AppResult<void> setup_app(const shell::AppHandle& app) {
  // The file named in SetupFailure is dropped here; a caller that needs it must use
  // setup_app_with.
  auto done = setup_app_with(app, program_setup_options());
  if (!done) return std::move(done).error().error;
  return {};
}

Result<void, SetupFailure> setup_app_with(const shell::AppHandle& app,
                                          const SetupOptions& options) {
  // An empty function counts as an unresolved folder, since calling it would throw.
  auto app_data = options.app_data_dir ? options.app_data_dir() : std::nullopt;
  if (!app_data) return SetupFailure{AppError::store(std::string(kUnknownPath)), std::nullopt};
  const fs::path data_dir = *app_data / kDataFolderName;

  if (auto prepared = prepare_data_folder(data_dir); !prepared)
    return SetupFailure{AppError::store(std::move(prepared).error()), std::nullopt};

  const fs::path profile_file = data_dir / kProfileFileName;
  auto document = load_profiles_at_start(profile_file);
  if (!document) {
    // Of the failures here, this one alone carries a file, which may be the profile file or its
    // recovery file.
    auto failure = std::move(document).error();
    return SetupFailure{std::move(failure.error), std::move(failure.file)};
  }

  auto store = std::make_shared<ProfileStore>(profile_file, std::move(document).value());
  auto pool = std::make_shared<ConnectionPool>(shell_event_sink(app), store, options.pool_limits,
                                               options.pool_clock);
  auto state = std::make_shared<AppState>();
  state->store = store;
  state->pool = pool;
  // A value registered before stays; these handles are then released.
  (void)app.manage(std::move(state));
  // The local handles are used for the last time, so they are moved; AppState already has its own
  // copies.
  spawn_background_poller(std::move(store), std::move(pool));
  return {};
}

}  // namespace torvek
