// The set-up hook: builds the shared state once, on the main thread, after
// the main window exists and before any command can arrive: the data folder,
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

// Every failure is fatal and a `Store` error.
AppResult<void> setup_app(shell::AppHandle app);
AppResult<void> setup_app_with(shell::AppHandle app, const SetupOptions& options);

}  // namespace torvek
