// The set-up hook: builds the shared state once, on the main thread, after
// the main window exists and before any command can arrive: the data folder
// (private to its user: lib/setup_folder.hpp),
// the profile file (recovered from its temporary file when it is missing:
// lib/setup_recovery.hpp), the ProfileStore, the ConnectionPool, AppState and
// the background poller.
// Nothing else: no connection, no keyring access, no network.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/app_error.hpp"
#include "lib/setup_recovery.hpp"
#include "pool/pool_limits.hpp"
#include "profiles/server_profile.hpp"
#include "shell/app_handle.hpp"

namespace torvek {

// The data folder under the roaming application-data folder: the
// application's identifier.
inline constexpr std::string_view kDataFolderName = "dev.torvekpanel.desktop";
inline constexpr std::string_view kProfileFileName = "profiles.json";

struct SetupOptions {
  // The roaming application-data folder; nothing when it cannot be resolved.
  std::function<std::optional<std::filesystem::path>()> app_data_dir;
  PoolLimits pool_limits;
  PoolClock pool_clock;
};

// Why set-up failed: the `Store` error, and the file it could not read or
// parse when the failure was the profile file's or the recovery file's.
struct SetupFailure {
  AppError error;
  std::optional<std::filesystem::path> file;
};

// The program's options: the roaming application-data folder of the system.
SetupOptions program_setup_options();

// Every failure is fatal and a `Store` error.
AppResult<void> setup_app(const shell::AppHandle& app);
Result<void, SetupFailure> setup_app_with(const shell::AppHandle& app, const SetupOptions& options);

}  // namespace torvek
