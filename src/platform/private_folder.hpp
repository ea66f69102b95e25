// The program's own folder, reachable by its user alone: created with mode
// 0700, and tightened to it when an earlier start (or the system's defaults)
// left it open to the group or to others.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace torvek::platform {

enum class FolderAccess {
  Private,    // the folder was made, or already was private
  Tightened,  // it granted access to others; now it no longer does
  NotOwned,   // it belongs to another user and is left as it is
};

// Creates `folder` and every missing parent, each new one with mode 0700.
// An existing folder owned by this user loses every group and other access
// bit. The system's error text when it cannot be made or changed, or when
// something other than a folder has its name.
Result<FolderAccess, std::string> make_private_folder(const std::filesystem::path& folder);

// The folder's device and inode in hexadecimal ("803-1a2b4"): the folder as
// the kernel knows it, whatever path named it. Nothing when it cannot be
// read.
std::optional<std::string> folder_identity(const std::filesystem::path& folder);

}  // namespace torvek::platform
