// The user's known folders. On Linux the roaming and the local application
// data folders are both $XDG_DATA_HOME (else $HOME/.local/share), and the
// Downloads folder is XDG_DOWNLOAD_DIR from user-dirs.dirs (else
// $HOME/Downloads). The user's runtime folder is $XDG_RUNTIME_DIR. Each
// returns nothing when the folder cannot be resolved.
#pragma once

#include <filesystem>
#include <optional>

namespace torvek::platform {

std::optional<std::filesystem::path> roaming_app_data_dir();
std::optional<std::filesystem::path> local_app_data_dir();
std::optional<std::filesystem::path> downloads_dir();
std::optional<std::filesystem::path> runtime_dir();

}  // namespace torvek::platform
