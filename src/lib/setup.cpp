#include "lib/setup.hpp"

#include <system_error>

#include "commands/app_state.hpp"
#include "lib/background_poller.hpp"
#include "lib/setup_recovery.hpp"
#include "lib/shell_event_sink.hpp"
#include "platform/folders.hpp"
#include "platform/os_error.hpp"
#include "pool/connection_pool.hpp"
#include "profiles/profile_store.hpp"

namespace torvek {

namespace fs = std::filesystem;

namespace {

// The shell's word for a folder it cannot resolve.
constexpr std::string_view kUnknownPath = "unknown path";

}  // namespace

AppResult<void> setup_app(shell::AppHandle app) {
  SetupOptions options;
  options.app_data_dir = platform::roaming_app_data_dir;
  return setup_app_with(std::move(app), options);
}

AppResult<void> setup_app_with(shell::AppHandle app, const SetupOptions& options) {
  auto app_data = options.app_data_dir ? options.app_data_dir() : std::nullopt;
  if (!app_data) return AppError::store(std::string(kUnknownPath));
  const fs::path data_dir = *app_data / kDataFolderName;

  std::error_code created;
  fs::create_directories(data_dir, created);
  if (created) return AppError::store(platform::os_error_text(created.value()));

  const fs::path profile_file = data_dir / kProfileFileName;
  auto document = load_profiles_at_start(profile_file);
  if (!document) return std::move(document).error();

  auto store = std::make_shared<ProfileStore>(profile_file, std::move(document).value());
  auto pool = std::make_shared<ConnectionPool>(shell_event_sink(app), store, options.pool_limits,
                                               options.pool_clock);
  auto state = std::make_shared<AppState>();
  state->store = store;
  state->pool = pool;
  // A value registered before stays; these handles are then released.
  (void)app.manage(std::move(state));
  spawn_background_poller(std::move(store), std::move(pool));
  return {};
}

}  // namespace torvek
